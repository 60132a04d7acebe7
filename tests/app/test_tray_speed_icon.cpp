// The tray icon with the speed in it, as a picture: which speed gives which
// level, and what the bars look like at the sizes panels draw.

#include "TraySpeedIcon.h"

#include <QIcon>
#include <QImage>
#include <gtest/gtest.h>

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
        {0, 0},          {-5, 0},          {1, 1},           {1023, 1},        {1024, 2},
        {8 * 1024 - 1, 2}, {8 * 1024, 3},  {1000000, 5},     {64LL << 20, 7},  {1LL << 40, kSpeedLevels},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpeedLevel(c.speed), c.level) << c.speed << " b/s";
}

// The coloured pixels of a column: a bar's height.
int ColouredInColumn(const QImage &image, int x, bool green)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        if (green ? (c.green() > 150 && c.red() < 100) : (c.red() > 200 && c.green() > 100 && c.green() < 180 && c.blue() < 60))
            ++n;
    }
    return n;
}

// Receive bar left of the send bar at the right edge, each 3 pixels wide at
// 16 (its middle column coloured), taller for a higher level, full height
// at the top level.
TEST(TraySpeedIcon, BarsAreReadableAtEveryPanelSize)
{
    const QIcon icon = ProgramIcon();
    for (const int side : {16, 22, 24}) {
        SCOPED_TRACE(side);
        const int width = std::max(3, side / 6);
        const int sendColumn = side - 1 - width / 2;
        const int receiveColumn = sendColumn - width - std::max(1, side / 16);
        const QImage full = TraySpeedImage(icon, side, kSpeedLevels, kSpeedLevels);
        ASSERT_EQ(full.size(), QSize(side, side));
        EXPECT_EQ(ColouredInColumn(full, receiveColumn, true), side - 1);
        EXPECT_EQ(ColouredInColumn(full, sendColumn, false), side - 1);
        const QImage low = TraySpeedImage(icon, side, 2, 5);
        EXPECT_LT(ColouredInColumn(low, receiveColumn, true), ColouredInColumn(low, sendColumn, false));
        EXPECT_GT(ColouredInColumn(low, receiveColumn, true), 0);
        EXPECT_EQ(ColouredInColumn(TraySpeedImage(icon, side, 0, 3), receiveColumn, true), 0) << "no receive bar";
    }
}

TEST(TraySpeedIcon, IdleIsTheProgramsIconAndTheSameLevelsTheSamePicture)
{
    const QIcon icon = ProgramIcon();
    const QImage plain = icon.pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(TraySpeedImage(icon, 22, 0, 0), plain);
    EXPECT_EQ(TraySpeedImage(icon, 22, 3, 4), TraySpeedImage(icon, 22, 3, 4));
    EXPECT_NE(TraySpeedImage(icon, 22, 3, 4), TraySpeedImage(icon, 22, 4, 3));
    EXPECT_EQ(TraySpeedImage(icon, 22, 99, -1), TraySpeedImage(icon, 22, kSpeedLevels, 0)) << "levels are clamped";
}

} // namespace
