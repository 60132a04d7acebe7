#pragma once
// The structures that the tray's two D-Bus protocols carry, as QtDBus
// marshals them: the StatusNotifierItem's icons and tooltip, and the
// com.canonical.dbusmenu layout of its menu.

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QIcon;

namespace kelvora {

// (iiay): one size of an icon, ARGB32 in network byte order.
struct TIconPixmap {
    int Width = 0;
    int Height = 0;
    QByteArray Data;
};
using TIconPixmapList = QList<TIconPixmap>;

// (sa(iiay)ss): icon name, icon pixmaps, title, description.
struct TItemToolTip {
    QString IconName;
    TIconPixmapList Icon;
    QString Title;
    QString Text;
};

// (ia{sv}av): a menu entry with its properties and, as variants, its
// children.
struct TDBusMenuLayout {
    int Id = 0;
    QVariantMap Properties;
    QList<TDBusMenuLayout> Children;
};

// (ia{sv}): an entry's properties alone.
struct TDBusMenuItem {
    int Id = 0;
    QVariantMap Properties;
};
using TDBusMenuItemList = QList<TDBusMenuItem>;

// (ias): the properties an entry no longer has, as ItemsPropertiesUpdated
// tells them.
struct TDBusMenuItemKeys {
    int Id = 0;
    QStringList Names;
};
using TDBusMenuItemKeysList = QList<TDBusMenuItemKeys>;

// (isvu): one event of EventGroup.
struct TDBusMenuEvent {
    int Id = 0;
    QString EventId;
    QDBusVariant Data;
    uint Timestamp = 0;
};
using TDBusMenuEventList = QList<TDBusMenuEvent>;

// The icon's pixmaps at the sizes panels draw (16 to 48 pixels), largest
// first where the icon has them.
TIconPixmapList IconPixmaps(const QIcon &icon);

// Once, before any of these types crosses the bus.
void RegisterDBusTrayTypes();

QDBusArgument &operator<<(QDBusArgument &argument, const TIconPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &argument, TIconPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &argument, const TItemToolTip &toolTip);
const QDBusArgument &operator>>(const QDBusArgument &argument, TItemToolTip &toolTip);
QDBusArgument &operator<<(QDBusArgument &argument, const TDBusMenuLayout &layout);
const QDBusArgument &operator>>(const QDBusArgument &argument, TDBusMenuLayout &layout);
QDBusArgument &operator<<(QDBusArgument &argument, const TDBusMenuItem &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, TDBusMenuItem &item);
QDBusArgument &operator<<(QDBusArgument &argument, const TDBusMenuItemKeys &keys);
const QDBusArgument &operator>>(const QDBusArgument &argument, TDBusMenuItemKeys &keys);
QDBusArgument &operator<<(QDBusArgument &argument, const TDBusMenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &argument, TDBusMenuEvent &event);

} // namespace kelvora

Q_DECLARE_METATYPE(kelvora::TIconPixmap)
Q_DECLARE_METATYPE(kelvora::TItemToolTip)
Q_DECLARE_METATYPE(kelvora::TDBusMenuLayout)
Q_DECLARE_METATYPE(kelvora::TDBusMenuItem)
Q_DECLARE_METATYPE(kelvora::TDBusMenuItemKeys)
Q_DECLARE_METATYPE(kelvora::TDBusMenuEvent)
