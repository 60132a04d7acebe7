// The main window in a Wayland session, minimised as the title bar's button
// of Qt's decoration does it: the compositor keeps it minimised and tells Qt
// nothing back, so only a new mapping brings it back. Whether the screen
// shows it is read from the compositor's own screenshots.
//
// Run by wayland_session.sh inside weston, which it starts.

#include "tests/app/WindowFixture.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest/QTest>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// The share of the output's pixels that are not black, or -1 without a
// screenshot.
double LitShare()
{
    QTemporaryDir shots;
    QProcess shooter;
    shooter.setWorkingDirectory(shots.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(10000) || shooter.exitCode() != 0)
        return -1;
    const QStringList files = QDir(shots.path()).entryList({QStringLiteral("*.png")});
    if (files.isEmpty())
        return -1;
    const QImage image = QImage(QDir(shots.path()).filePath(files.first())).convertToFormat(QImage::Format_RGB32);
    qint64 lit = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            lit += qGray(line[x]) > 5;
    }
    return image.isNull() ? -1 : double(lit) / (qint64(image.width()) * image.height());
}

bool WindowOnScreen()
{
    return QTest::qWaitFor([] { return LitShare() > 0.02; }, 15000);
}

class WaylandWindow : public TWindowFixture {
protected:
    void SetUp() override
    {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            GTEST_SKIP() << "needs a Wayland session";
        Open();
        ASSERT_TRUE(WindowOnScreen());
    }
    // What the minimise button of Qt's window decoration does. A user
    // clicks it on a window the compositor has shown for a while; weston may
    // drop the request on a surface it mapped a moment ago, as on a loaded
    // machine, so an unanswered request is made again, as a second click.
    void Minimise()
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->windowHandle()));
        for (int click = 0; click < 3; ++click) {
            window->windowHandle()->setWindowStates(Qt::WindowMinimized);
            if (QTest::qWaitFor([] { return LitShare() == 0; }, 5000))
                return;
        }
        FAIL() << "the compositor did not minimise the window";
    }
    QAction *TrayShowHide() const { return Find<QAction>("TrayShowHide"); }
};

TEST_F(WaylandWindow, AnotherStartBringsAMinimisedWindowBack)
{
    Minimise();
    window->ShowFromAnotherStart();
    EXPECT_TRUE(WindowOnScreen());
    EXPECT_FALSE(window->Hidden());
}

TEST_F(WaylandWindow, TheTrayMenuBringsAMinimisedWindowBack)
{
    Minimise();
    TrayShowHide()->trigger();
    EXPECT_TRUE(WindowOnScreen()) << "a click for a minimised window shows it";
    EXPECT_FALSE(window->Hidden());
}

// A window the compositor shows, without the focus (a headless weston has
// no keyboard to give it): another start maps it anew, and it stays on the
// screen.
TEST_F(WaylandWindow, AnotherStartKeepsAShownWindowOnScreen)
{
    window->ShowFromAnotherStart();
    EXPECT_TRUE(WindowOnScreen());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->Hidden());
}

TEST_F(WaylandWindow, MinimisedTwiceComesBackTwice)
{
    Minimise();
    window->ShowFromAnotherStart();
    ASSERT_TRUE(WindowOnScreen());
    Minimise();
    window->ShowFromAnotherStart();
    EXPECT_TRUE(WindowOnScreen());
}

} // namespace
