#include "app/tray/TraySpeedIcon.h"

#include <QPainter>

#include <algorithm>

namespace kelvora {

TTraySpeedLayout TraySpeedLayout(int side)
{
    // A bar's colour: 2 pixels at 16 and 22, 4 at 32, 5 at 48; the track's
    // edge: 1 pixel up to 63.
    const int bar = std::max(2, (side * 11 + 50) / 100);
    const int edge = std::max(1, side / 32);
    const int meter = 2 * edge + 2 * bar;
    TTraySpeedLayout layout;
    layout.Meter = QRect(side - meter, 0, meter, side);
    // The track's top edge stays dark: a full bar still shows its end.
    layout.Receive = QRect(side - meter + edge, edge, bar, side - edge);
    layout.Send = QRect(side - meter + edge + bar, edge, bar, side - edge);
    layout.Picture = QRect(0, 0, side - meter, side);
    // The icon's middle: its arrows fill about the middle half of it, and
    // lose nothing when the margins on both sides are cut alike.
    layout.Shift = meter / 2;
    return layout;
}

namespace {

// The program's icon at exactly side pixels, whatever the screen's scale.
QImage IconImage(const QIcon &icon, int side)
{
    QImage image = icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.size() != QSize(side, side))
        image = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(1.0);
    return image;
}

} // namespace

QImage TraySpeedImage(const QIcon &icon, int side, int receiveLevel, int sendLevel)
{
    QImage plain = IconImage(icon, side);
    receiveLevel = std::clamp(receiveLevel, 0, kSpeedLevels);
    sendLevel = std::clamp(sendLevel, 0, kSpeedLevels);
    if (receiveLevel == 0 && sendLevel == 0)
        return plain; // idle: the program's own icon, unchanged
    const TTraySpeedLayout layout = TraySpeedLayout(side);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setClipRect(layout.Picture);
    painter.drawImage(-layout.Shift, 0, plain);
    painter.setClipping(false);
    // A dark track, readable on light and dark panels alike, with the full
    // scale in it: a low bar is seen as low.
    painter.fillRect(layout.Meter, QColor(20, 20, 20, 210));
    const auto bar = [&](QRect full, int level, QColor colour) {
        if (level == 0)
            return;
        const int height = std::max(2, (full.height() * level + kSpeedLevels - 1) / kSpeedLevels);
        full.setTop(full.bottom() + 1 - height);
        painter.fillRect(full, colour);
    };
    bar(layout.Receive, receiveLevel, QColor(40, 200, 60));
    bar(layout.Send, sendLevel, QColor(255, 140, 0));
    return image;
}

const QList<int> &TrayIconSides()
{
    static const QList<int> sides = {16, 22, 24, 32, 33, 36, 44, 48, 64};
    return sides;
}

QIcon TraySpeedIcon(const QIcon &icon, int receiveLevel, int sendLevel)
{
    QIcon result;
    for (const int side : TrayIconSides())
        result.addPixmap(QPixmap::fromImage(TraySpeedImage(icon, side, receiveLevel, sendLevel)));
    return result;
}

} // namespace kelvora
