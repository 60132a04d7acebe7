/*
 * Converts icons to raw pixels and streams the tray structures to and from D-Bus messages. Each
 * structure has a pair of operators that must name the same fields in the same order, because
 * D-Bus matches them by position. Nested values go through the operators of their own types, and
 * the menu layout calls itself for its children. RegisterDBusTrayTypes has to run before QtDBus
 * can use any of this.
 */
#include "platform/desktop/tray/DBusTrayTypes.h"

#include "platform/desktop/tray/DBusTypeRegistration.h"

#include <QIcon>
#include <QImage>
#include <QtEndian>

namespace kelvora {

TIconPixmapList IconPixmaps(const QIcon &icon)
{
    TIconPixmapList pixmaps;
    // An icon may yield a smaller pixmap than asked for, so each entry takes its width and height
    // from the image and not from side. An icon without pixels gives null images and thus an empty
    // list.
    for (const int side : {48, 32, 24, 22, 16}) {
        const QImage image = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        TIconPixmap pixmap{image.width(), image.height(), {}};
        // Four bytes a pixel without row padding: 22 x 22 takes 1936 bytes.
        pixmap.Data.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<uchar *>(pixmap.Data.data());
        for (int y = 0; y < image.height(); ++y) {
            // Format_ARGB32 holds each pixel as a host-order 32-bit number, so the bytes are put
            // in order one pixel at a time: 0xFF102030 is written as FF 10 20 30 on any machine.
            // The out pointer runs on across rows.
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, out += 4)
                qToBigEndian(line[x], out);
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

void RegisterDBusTrayTypes()
{
    // The list types are registered beside their elements because they cross the bus as types of
    // their own. A structure added here needs both stream operators first.
    RegisterDBusTypesOnce<TIconPixmap, TIconPixmapList, TItemToolTip, TDBusMenuLayout, TDBusMenuItem, TDBusMenuItemList,
                          TDBusMenuItemKeys, TDBusMenuItemKeysList, TDBusMenuEvent, TDBusMenuEventList>();
}

QDBusArgument &operator<<(QDBusArgument &argument, const TIconPixmap &pixmap)
{
    argument.beginStructure();
    argument << pixmap.Width << pixmap.Height << pixmap.Data;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, TIconPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.Width >> pixmap.Height >> pixmap.Data;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const TItemToolTip &toolTip)
{
    argument.beginStructure();
    // The icon list is written as an array through the TIconPixmap operator above.
    argument << toolTip.IconName << toolTip.Icon << toolTip.Title << toolTip.Text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, TItemToolTip &toolTip)
{
    argument.beginStructure();
    argument >> toolTip.IconName >> toolTip.Icon >> toolTip.Title >> toolTip.Text;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const TDBusMenuLayout &layout)
{
    argument.beginStructure();
    argument << layout.Id << layout.Properties;
    // A D-Bus signature cannot refer to itself, so children travel as variants, each carrying its
    // own signature. The element type is stated up front because an entry without children still
    // has to send a typed empty array.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const TDBusMenuLayout &child : layout.Children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, TDBusMenuLayout &layout)
{
    argument.beginStructure();
    argument >> layout.Id >> layout.Properties;
    // The target may hold children from earlier use, and the loop only appends.
    layout.Children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // The variant holds a still-packed structure; qdbus_cast unpacks it through this same
        // operator, one level deeper each time.
        layout.Children.append(qdbus_cast<TDBusMenuLayout>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const TDBusMenuItem &item)
{
    argument.beginStructure();
    argument << item.Id << item.Properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, TDBusMenuItem &item)
{
    argument.beginStructure();
    argument >> item.Id >> item.Properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const TDBusMenuItemKeys &keys)
{
    argument.beginStructure();
    argument << keys.Id << keys.Names;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, TDBusMenuItemKeys &keys)
{
    argument.beginStructure();
    argument >> keys.Id >> keys.Names;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const TDBusMenuEvent &event)
{
    argument.beginStructure();
    // Data is already a QDBusVariant, so an event can carry a value of any type without changing
    // the signature.
    argument << event.Id << event.EventId << event.Data << event.Timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, TDBusMenuEvent &event)
{
    argument.beginStructure();
    argument >> event.Id >> event.EventId >> event.Data >> event.Timestamp;
    argument.endStructure();
    return argument;
}

} // namespace kelvora
