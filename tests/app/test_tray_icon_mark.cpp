// The caps' mark on the tray icon: on the program's own icon and on a plain
// one, at the sizes trays ask for, the badge is where the eye looks (the
// lower right quarter), amber for a warning and red with a white bar at the
// limit, and the rest of the icon is left as it was.

#include "TrayIconMark.h"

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

QImage At(const QIcon &icon, int side)
{
    return icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool Amber(QRgb p) { return qRed(p) > 200 && qGreen(p) > 120 && qGreen(p) < 200 && qBlue(p) < 60; }
bool Red(QRgb p) { return qRed(p) > 180 && qGreen(p) < 60 && qBlue(p) < 60; }
bool White(QRgb p) { return qRed(p) > 230 && qGreen(p) > 230 && qBlue(p) > 230 && qAlpha(p) > 230; }

// The pixels of the lower right quarter that are of a colour.
int InQuarter(const QImage &image, const std::function<bool(QRgb)> &colour)
{
    int n = 0;
    for (int y = image.height() / 2; y < image.height(); ++y)
        for (int x = image.width() / 2; x < image.width(); ++x)
            n += colour(image.pixel(x, y)) ? 1 : 0;
    return n;
}

QIcon PlainIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(QColor(20, 40, 160));
    return QIcon(pixmap);
}

TEST(TrayIconMark, NoMarkLeavesTheIconAsItIs)
{
    InitIcon();
    const QIcon icon(QStringLiteral(":/icon/kelvora.png"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(At(MarkedTrayIcon(icon, TTrayMark::None), 32), At(icon, 32));
}

TEST(TrayIconMark, WarningAndLimitShowTwoDifferentBadgesAtEverySize)
{
    InitIcon();
    for (const QIcon &icon : {QIcon(QStringLiteral(":/icon/kelvora.png")), PlainIcon()}) {
        for (int side : {16, 22, 24, 32, 48}) {
            SCOPED_TRACE(side);
            const QImage plain = At(icon, side);
            const QImage warning = At(MarkedTrayIcon(icon, TTrayMark::Warning), side);
            const QImage limit = At(MarkedTrayIcon(icon, TTrayMark::Limit), side);
            ASSERT_EQ(warning.size(), plain.size());
            ASSERT_EQ(limit.size(), plain.size());
            // The fill is most of the badge, which is a quarter of the icon.
            const int enough = side * side / 24;
            EXPECT_GE(InQuarter(warning, Amber), enough);
            EXPECT_EQ(InQuarter(warning, Red), 0);
            EXPECT_GE(InQuarter(limit, Red), enough);
            EXPECT_EQ(InQuarter(limit, Amber), 0);
            // The limit's bar.
            EXPECT_GE(InQuarter(limit, White), InQuarter(warning, White) + side / 8);
            // The upper left quarter is the icon's own.
            for (int y = 0; y < side / 2 - 1; ++y)
                for (int x = 0; x < side / 2 - 1; ++x) {
                    ASSERT_EQ(warning.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
                    ASSERT_EQ(limit.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
                }
        }
    }
}

} // namespace
