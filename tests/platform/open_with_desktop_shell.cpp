// Opens its one argument through TDesktopShell on the display Qt is given
// and waits for the outcome: exit code 0 when the desktop opened it, 1 with
// the reason on standard error when it did not, 2 on wrong use.

#include "platform/desktop/DesktopShell.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TARGET\n", argv[0]);
        return 2;
    }
    kelvora::TDesktopShell shell;
    int rc = -1;
    shell.Open(QString::fromLocal8Bit(argv[1]), [&rc](const kelvora::TResult<> &opened) {
        rc = 0;
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.Error().Text().c_str());
            rc = 1;
        }
        QCoreApplication::quit();
    });
    if (rc < 0)
        QGuiApplication::exec();
    return rc;
}
