#include "app/tray/TrayIconMark.h"

#include "app/tray/TraySpeedIcon.h"

#include <QList>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace kelvora {

namespace {

const QColor kWarningColour(0xF0, 0xA0, 0x00);
const QColor kLimitColour(0xD0, 0x10, 0x10);

// The badge's square, on whole pixels: as wide as the picture beside the
// meter leaves room for, about half the icon, and never so small that a
// 16-pixel tray loses it.
QRect BadgeIn(int side)
{
    const QRect picture = TraySpeedLayout(side).Picture;
    const int diameter = std::min(picture.width(), std::max(8, qRound(side * 0.45)));
    return QRect(picture.right() + 1 - diameter, side - diameter, diameter, diameter);
}

// The length nearest to `want` that centres on whole pixels in `within`:
// of the same parity.
int Centred(qreal want, int within)
{
    const int parity = within % 2;
    return std::max(2, parity + 2 * qRound((want - parity) / 2));
}

QPixmap Marked(QPixmap pixmap, TTrayMark mark)
{
    // Drawn in the pixmap's own pixels, whatever the screen's scale.
    pixmap.setDevicePixelRatio(1.0);
    const int side = std::min(pixmap.width(), pixmap.height());
    const QRect badge = BadgeIn(side);
    const int diameter = badge.width();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A white ring keeps the badge apart from a dark or coloured icon; all
    // of it inside the badge's square, none over the meter beside it.
    const qreal ring = std::max<qreal>(1.0, diameter / 8.0);
    painter.setPen(QPen(Qt::white, ring));
    painter.setBrush(mark == TTrayMark::Limit ? kLimitColour : kWarningColour);
    painter.drawEllipse(QRectF(badge).adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    if (mark == TTrayMark::Limit) {
        // The bar of a "no entry" sign: red alone would not tell the two
        // marks apart to a user who cannot tell the colours apart. On whole
        // pixels, so that at 16 it stays white, not pink.
        const int w = Centred(diameter * 0.56, diameter);
        const int h = Centred(diameter / 4.0, diameter);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(QRect(badge.left() + (diameter - w) / 2, badge.top() + (diameter - h) / 2, w, h), Qt::white);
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
    QList<QSize> sizes;
    for (const int side : TrayIconSides())
        sizes.append(QSize(side, side));
    for (const QSize &size : icon.availableSizes())
        if (!sizes.contains(size))
            sizes.append(size);
    QIcon marked;
    for (const QSize &size : sizes)
        marked.addPixmap(Marked(icon.pixmap(size, 1.0), mark));
    return marked;
}

} // namespace kelvora
