// The tray icon with the speed in it, as a picture: which speed gives which
// level, and what the meter and the program's icon beside it look like at
// the sizes panels draw, in the pixels of the screen's scale (the tests run
// once more at the scale 1.5).

#include "app/tray/TraySpeedIcon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>

// Resources of a static library are registered by name, outside any namespace.
static void InitIconResource()
{
    Q_INIT_RESOURCE(icon);
}

using namespace kelvora;

namespace {

// :/icon/kelvora.png, as the tray shows it.
QIcon ProgramIcon()
{
    InitIconResource();
    return QIcon(QStringLiteral(":/icon/kelvora.png"));
}

TEST(TraySpeedIcon, SpeedLevels)
{
    const struct {
        int64_t speed;
        int level;
    } cases[] = {
        {0, 0},          {-5, 0},
        {1, 1},          {1023, 1},
        {1024, 2},       {8 * 1024 - 1, 2},
        {8 * 1024, 3},   {1000000, 5},
        {64LL << 20, 7}, {1LL << 40, kSpeedLevels},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpeedLevel(c.speed), c.level) << c.speed << " b/s";
}

// The bars' own colours, not the arrows' lighter ones nor their blended edges.
bool Near(QColor c, int r, int g, int b)
{
    return c.alpha() > 240 && std::abs(c.red() - r) < 20 && std::abs(c.green() - g) < 20 && std::abs(c.blue() - b) < 20;
}
bool Green(QColor c)
{
    return Near(c, 40, 200, 60);
}
bool Orange(QColor c)
{
    return Near(c, 255, 140, 0);
}
// The program's arrows: light green and yellow on the icon's blue ground.
bool Arrow(QColor c)
{
    return c.alpha() > 128 && c.blue() < std::max(c.red(), c.green()) && c.green() > 120;
}

struct TBars {
    int left = -1, right = -1; // the columns where the bar's colour is
    int height = 0;            // the most pixels of its colour in a column
    int Width() const { return left < 0 ? 0 : right - left + 1; }
};

TBars Bar(const QImage &image, bool (*colour)(QColor))
{
    TBars bar;
    for (int x = 0; x < image.width(); ++x) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            n += colour(image.pixelColor(x, y)) ? 1 : 0;
        if (n == 0)
            continue;
        if (bar.left < 0)
            bar.left = x;
        bar.right = x;
        bar.height = std::max(bar.height, n);
    }
    return bar;
}

int ArrowPixels(const QImage &image, int right)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x <= right; ++x)
            n += Arrow(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

// The icon as a tray asks for it at the panel's size in logical pixels: a
// picture of that size in the screen's own pixels.
QImage AtPanelSize(const QIcon &icon, int logical)
{
    return icon.pixmap(QSize(logical, logical)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// At every panel size, in the screen's pixels: receive left of send, each
// at least 2 pixels wide, full height at the top level (nothing cut off at
// a scaled screen), lower for a lower level, none for no traffic; and the
// program's arrows whole beside them, none of their pixels under the meter.
TEST(TraySpeedIcon, TheLevelIsReadableBesideTheWholeArrowsAtEveryPanelSize)
{
    const QIcon icon = ProgramIcon();
    const qreal scale = qApp->devicePixelRatio();
    for (const int logical : {16, 22, 24, 32}) {
        const int side = qRound(logical * scale);
        SCOPED_TRACE(QStringLiteral("%1 px at scale %2: %3 px").arg(logical).arg(scale).arg(side).toStdString());
        const QImage full = AtPanelSize(TraySpeedIcon(icon, kSpeedLevels, kSpeedLevels), logical);
        ASSERT_EQ(full.size(), QSize(side, side));
        const TBars receive = Bar(full, Green);
        const TBars send = Bar(full, Orange);
        EXPECT_GE(receive.Width(), 2);
        EXPECT_GE(send.Width(), 2);
        EXPECT_LT(receive.right, send.left) << "receive left of send";
        EXPECT_EQ(send.right, side - 2) << "the meter at the right edge, in its track";
        EXPECT_GE(receive.height, side - 2) << "a full bar is cut off";
        EXPECT_GE(send.height, side - 2) << "a full bar is cut off";

        const QImage plain = AtPanelSize(icon, logical);
        EXPECT_EQ(ArrowPixels(full, receive.left - 1), ArrowPixels(plain, side - 1)) << "the arrows lost pixels";

        const QImage low = AtPanelSize(TraySpeedIcon(icon, 2, 5), logical);
        EXPECT_GT(Bar(low, Green).height, 0);
        EXPECT_LT(Bar(low, Green).height, Bar(low, Orange).height);
        EXPECT_LT(Bar(low, Orange).height, send.height);
        EXPECT_EQ(Bar(AtPanelSize(TraySpeedIcon(icon, 0, 3), logical), Green).Width(), 0) << "no receive bar";
    }
}

// Each level its own height at 16 pixels: seven steps in 15 rows.
TEST(TraySpeedIcon, EveryLevelHasItsOwnHeightAtSixteenPixels)
{
    const QIcon icon = ProgramIcon();
    int last = 0;
    for (int level = 1; level <= kSpeedLevels; ++level) {
        const int height = Bar(TraySpeedImage(icon, 16, level, 0), Green).height;
        EXPECT_GT(height, last) << "level " << level;
        last = height;
    }
}

TEST(TraySpeedIcon, IdleIsTheProgramsIconAndTheSameLevelsTheSamePicture)
{
    const QIcon icon = ProgramIcon();
    const QImage plain = icon.pixmap(QSize(22, 22), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(TraySpeedImage(icon, 22, 0, 0), plain);
    EXPECT_EQ(TraySpeedImage(icon, 22, 3, 4), TraySpeedImage(icon, 22, 3, 4));
    EXPECT_NE(TraySpeedImage(icon, 22, 3, 4), TraySpeedImage(icon, 22, 4, 3));
    EXPECT_EQ(TraySpeedImage(icon, 22, 99, -1), TraySpeedImage(icon, 22, kSpeedLevels, 0)) << "levels are clamped";
}

} // namespace
