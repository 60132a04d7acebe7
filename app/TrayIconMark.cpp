#include "TrayIconMark.h"

#include <QList>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace kelvora {

namespace {

const QColor kWarningColour(0xF0, 0xA0, 0x00);
const QColor kLimitColour(0xD0, 0x10, 0x10);

QPixmap Marked(QPixmap pixmap, TTrayMark mark)
{
    const int side = std::min(pixmap.width(), pixmap.height());
    // Half the icon, and never so small that a 16-pixel tray loses it.
    const qreal diameter = std::max<qreal>(7.0, side * 0.5);
    const QRectF badge(pixmap.width() - diameter, pixmap.height() - diameter, diameter, diameter);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A white ring keeps the badge apart from a dark or coloured icon.
    painter.setPen(QPen(Qt::white, std::max<qreal>(1.0, diameter / 8.0)));
    painter.setBrush(mark == TTrayMark::Limit ? kLimitColour : kWarningColour);
    painter.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
    if (mark == TTrayMark::Limit) {
        // The bar of a "no entry" sign: red alone would not tell the two
        // marks apart to a user who cannot tell the colours apart.
        const qreal h = std::max<qreal>(2.0, std::round(diameter / 4.0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(badge.left() + diameter * 0.22, badge.center().y() - h / 2, diameter * 0.56, h));
    }
    return pixmap;
}

} // namespace

QIcon MarkedTrayIcon(const QIcon &icon, TTrayMark mark)
{
    if (mark == TTrayMark::None || icon.isNull())
        return icon;
    // Drawn at the sizes trays ask for, not scaled down from a large one,
    // where a small mark would blur into the icon.
    QList<QSize> sizes = {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    for (const QSize &size : icon.availableSizes())
        if (!sizes.contains(size))
            sizes.append(size);
    QIcon marked;
    for (const QSize &size : sizes)
        marked.addPixmap(Marked(icon.pixmap(size), mark));
    return marked;
}

} // namespace kelvora
