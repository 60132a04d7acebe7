/*
 * Reduces a byte rate to a small level and paints two such levels as bars over an icon.
 * TraySpeedIcon has TraySpeedImage draw each size separately, so the bars are laid out in that
 * size's own pixels.
 */
#include "TraySpeedIcon.h"

#include <QPainter>

#include <algorithm>

namespace kelvora {

int SpeedLevel(int64_t bytesPerSecond)
{
    if (bytesPerSecond <= 0)
        return 0;
    int level = 1;
    // 5000 passes 1024 but not 8192, giving level 2. The bound on level also ends the loop long
    // before threshold could overflow.
    for (int64_t threshold = 1024; level < kSpeedLevels && bytesPerSecond >= threshold; threshold *= 8)
        ++level;
    return level;
}

QImage TraySpeedImage(const QIcon &icon, int side, int receiveLevel, int sendLevel)
{
    QImage image = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // QIcon may return a smaller pixmap than asked for, while the bars are placed by side.
    if (image.size() != QSize(side, side))
        image = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    receiveLevel = std::clamp(receiveLevel, 0, kSpeedLevels);
    sendLevel = std::clamp(sendLevel, 0, kSpeedLevels);
    if (receiveLevel == 0 && sendLevel == 0)
        return image; // idle: the program's own icon, unchanged
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A bar with its dark edge: 3 pixels wide at 16, 5 at 32.
    const int width = std::max(3, side / 6);
    const int gap = std::max(1, side / 16);
    const auto bar = [&](int right, int level, QColor colour) {
        if (level == 0)
            return;
        // Rounded up: at side 16, level 1 gives 3 pixels and level 7 the full 16.
        const int height = std::max(2, (side * level + kSpeedLevels - 1) / kSpeedLevels);
        const QRect rect(right - width + 1, side - height, width, height);
        painter.fillRect(rect, QColor(20, 20, 20));
        painter.fillRect(rect.adjusted(1, 1, -1, 0), colour);
    };
    bar(side - 1, sendLevel, QColor(255, 140, 0));
    // At side 16 send takes columns 13 to 15 and receive 9 to 11.
    bar(side - 1 - width - gap, receiveLevel, QColor(40, 200, 60));
    return image;
}

QIcon TraySpeedIcon(const QIcon &icon, int receiveLevel, int sendLevel)
{
    QIcon result;
    for (const int side : {16, 22, 24, 32, 48})
        result.addPixmap(QPixmap::fromImage(TraySpeedImage(icon, side, receiveLevel, sendLevel)));
    return result;
}

} // namespace kelvora
