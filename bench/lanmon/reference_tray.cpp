// The smallest Qt program that sits in the tray as the program does when
// hidden: no window shown, a tray icon shown, and a 500 ms timer whose slot
// does nothing. The tray figures of the program are read against this one
// plus the least poll.

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkGreen);
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.setToolTip(QStringLiteral("Reference"));
    icon.show();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start(500);
    return app.exec();
}
