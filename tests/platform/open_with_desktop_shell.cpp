// Opens its one argument through TDesktopShell on the display Qt is given:
// exit code 0 when the desktop started a handler, 1 with the reason on
// standard error when it did not, 2 on wrong use.

#include "DesktopShell.h"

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
    const kelvora::TResult<> opened = shell.Open(QString::fromLocal8Bit(argv[1]));
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.Error().Text().c_str());
        return 1;
    }
    return 0;
}
