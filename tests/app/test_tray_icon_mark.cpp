// The caps' mark on the tray icon: on the program's own icon, with and
// without the speed meter, and on a plain one, at the sizes trays ask for
// in the screen's pixels (the tests run once more at the scale 1.5): the
// badge is whole, amber for a warning and red with a white bar at the
// limit, at the bottom beside the meter and never over it, and the rest of
// the icon is left as it was.

#include "app/tray/TrayIconMark.h"
#include "app/tray/TraySpeedIcon.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include <functional>

using namespace kelvora;

// Resources of a static library are registered by name, outside any namespace.
static void InitIcon()
{
    Q_INIT_RESOURCE(icon);
}

namespace {

// As a tray asks for it at the panel's size in logical pixels.
QImage At(const QIcon &icon, int logical)
{
    return icon.pixmap(QSize(logical, logical)).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool Amber(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) > 120 && qGreen(p) < 200 && qBlue(p) < 60 && qAlpha(p) > 200;
}
bool Red(QRgb p)
{
    return qRed(p) > 180 && qGreen(p) < 60 && qBlue(p) < 60 && qAlpha(p) > 200;
}
bool White(QRgb p)
{
    return qRed(p) > 230 && qGreen(p) > 230 && qBlue(p) > 230 && qAlpha(p) > 230;
}

// The pixels of a colour that the mark drew: the meter's orange is no
// warning's amber.
int Count(const QImage &image, const QImage &before, const std::function<bool(QRgb)> &colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) != before.pixel(x, y) && colour(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// The pixels the mark changed: their bounding box.
QRect Changed(const QImage &before, const QImage &after)
{
    QRect box;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

QIcon ProgramIcon()
{
    InitIcon();
    return QIcon(QStringLiteral(":/icon/kelvora.png"));
}

QIcon PlainIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(QColor(20, 40, 160));
    return QIcon(pixmap);
}

TEST(TrayIconMark, NoMarkLeavesTheIconAsItIs)
{
    const QIcon icon = ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(At(MarkedTrayIcon(icon, TTrayMark::None), 32), At(icon, 32));
}

struct TIconCase {
    const char *name;
    std::function<QIcon()> icon;
};

void PrintTo(const TIconCase &c, std::ostream *os)
{
    *os << c.name;
}

class MarkedIcon : public ::testing::TestWithParam<TIconCase> {};

TEST_P(MarkedIcon, WarningAndLimitShowTwoWholeBadgesBesideTheMeterAtEverySize)
{
    const QIcon icon = GetParam().icon();
    const qreal scale = qApp->devicePixelRatio();
    for (const int logical : {16, 22, 24, 32}) {
        const int side = qRound(logical * scale);
        SCOPED_TRACE(QStringLiteral("%1 px at scale %2: %3 px").arg(logical).arg(scale).arg(side).toStdString());
        const QImage plain = At(icon, logical);
        const QImage warning = At(MarkedTrayIcon(icon, TTrayMark::Warning), logical);
        const QImage limit = At(MarkedTrayIcon(icon, TTrayMark::Limit), logical);
        ASSERT_EQ(plain.size(), QSize(side, side));
        ASSERT_EQ(warning.size(), plain.size());
        ASSERT_EQ(limit.size(), plain.size());
        // Most of a round badge of about half the icon: none cut off.
        const int enough = side * side / 16;
        EXPECT_GE(Count(warning, plain, Amber), enough);
        EXPECT_EQ(Count(warning, plain, Red), 0);
        EXPECT_GE(Count(limit, plain, Red), enough / 2);
        EXPECT_EQ(Count(limit, plain, Amber), 0);
        EXPECT_GE(Count(limit, plain, White), Count(warning, plain, White) + side / 8) << "the limit's bar";
        for (const QImage &marked : {warning, limit}) {
            const QRect badge = Changed(plain, marked);
            ASSERT_FALSE(badge.isEmpty());
            // Round and whole: as wide as high, at least 7 pixels, inside
            // the picture, at its bottom.
            EXPECT_GE(badge.width(), 7);
            EXPECT_LE(std::abs(badge.width() - badge.height()), 1) << "a badge cut off";
            EXPECT_GE(badge.bottom(), side - 2);
            // Left of where the meter goes, with or without it.
            EXPECT_LT(badge.right(), TraySpeedLayout(side).Meter.left());
            // The upper left quarter is the icon's own.
            EXPECT_GE(std::max(badge.left(), badge.top()), side / 2 - 1);
        }
    }
}

const TIconCase IconCases[] = {
    {"ProgramsIcon", [] { return ProgramIcon(); }},
    {"WithTheMeterFull", [] { return TraySpeedIcon(ProgramIcon(), kSpeedLevels, kSpeedLevels); }},
    {"WithTheMeterLow", [] { return TraySpeedIcon(ProgramIcon(), 1, 2); }},
    {"PlainIcon", [] { return PlainIcon(); }},
};

INSTANTIATE_TEST_SUITE_P(Icons, MarkedIcon, ::testing::ValuesIn(IconCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The meter's bars keep every pixel under a mark.
TEST(TrayIconMark, TheMarkLeavesTheMetersBarsAsTheyAre)
{
    const QIcon speed = TraySpeedIcon(ProgramIcon(), kSpeedLevels, 3);
    const qreal scale = qApp->devicePixelRatio();
    for (const int logical : {16, 22, 24, 32}) {
        SCOPED_TRACE(logical);
        const QImage plain = At(speed, logical);
        const QImage marked = At(MarkedTrayIcon(speed, TTrayMark::Limit), logical);
        const QRect meter = TraySpeedLayout(qRound(logical * scale)).Meter;
        for (int y = meter.top(); y <= meter.bottom(); ++y)
            for (int x = meter.left(); x <= meter.right(); ++x)
                ASSERT_EQ(marked.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
    }
}

} // namespace
