// The smallest Qt window that does what the main window shows every 500 ms:
// a 10-row list cleared and refilled, and a 99-point line chart replaced.
// The CPU and memory figures of the program are read against this one.

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QRandomGenerator>
#include <QTimer>
#include <QTreeWidget>
#include <QValueAxis>
#include <QVBoxLayout>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Reference"));
    auto *layout = new QVBoxLayout(&window);
    auto *list = new QTreeWidget;
    list->setColumnCount(4);
    layout->addWidget(list);
    auto *series = new QLineSeries;
    auto *chart = new QChart;
    chart->addSeries(series);
    auto *axis = new QValueAxis;
    chart->addAxis(axis, Qt::AlignLeft);
    series->attachAxis(axis);
    chart->legend()->hide();
    layout->addWidget(new QChartView(chart));
    window.resize(739, 540);
    window.show();

    QTimer timer;
    int tick = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        list->setUpdatesEnabled(false);
        list->clear();
        for (int i = 0; i < 10; ++i)
            list->addTopLevelItem(
                new QTreeWidgetItem({QStringLiteral("10.0.0.%1").arg(i), QStringLiteral("Ethernet (9.31 Gb/sec)"),
                                     QStringLiteral("%1 Kb").arg(tick * i), QStringLiteral("%1 Kb").arg(tick)}));
        list->setUpdatesEnabled(true);
        QList<QPointF> points;
        for (int i = 0; i < 99; ++i)
            points.append(QPointF(i, QRandomGenerator::global()->bounded(1000)));
        series->replace(points);
        axis->setRange(0, 1000);
        ++tick;
    });
    timer.start(500);
    return app.exec();
}
