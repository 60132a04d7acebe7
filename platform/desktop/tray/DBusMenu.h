#pragma once
// A menu on the session bus as com.canonical.dbusmenu, the menu of a
// StatusNotifierItem: the panel reads its entries and sends back the click.
// The entries are the actions given; a click triggers the action, after the
// reply has gone, so that an action that ends the program does not leave
// the panel waiting.
//
// Panels speak it through one of two client libraries, and each uses its
// own part of the interface: libdbusmenu-glib (Xfce's panel, waybar, the
// GTK hosts) sends its clicks as EventGroup, libdbusmenu-qt (LXQt) as
// Event; both ask for the layout with a list of the properties they read.

#include "platform/desktop/tray/DBusTrayTypes.h"

#include <QDBusContext>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QAction;

namespace kelvora {

class TDBusMenu : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ Version)
    Q_PROPERTY(QString TextDirection READ TextDirection)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(QStringList IconThemePath READ IconThemePath)
public:
    explicit TDBusMenu(const QList<QAction *> &actions, QObject *parent = nullptr);

    uint Version() const { return 3; }
    QString TextDirection() const { return QStringLiteral("ltr"); }
    QString Status() const { return QStringLiteral("normal"); }
    QStringList IconThemePath() const { return {}; }

    // An entry's properties, as the panel reads them; id 0 is the menu.
    QVariantMap Properties(int id) const;

    // QtDBus finds a method's argument types by the names they are written
    // with, and knows a structure's list by its own name only: written as a
    // typedef, the argument is unknown to it and the method is left off the
    // bus. So the lists are spelt out here.
public slots:
    Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                kelvora::TDBusMenuLayout &layout) const;
    Q_SCRIPTABLE QList<kelvora::TDBusMenuItem> GetGroupProperties(const QList<int> &ids,
                                                                  const QStringList &propertyNames) const;
    Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString &name) const;
    Q_SCRIPTABLE void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    // Returns the ids that are no entry.
    Q_SCRIPTABLE QList<int> EventGroup(const QList<kelvora::TDBusMenuEvent> &events);
    Q_SCRIPTABLE bool AboutToShow(int id) const;
    // Returns the entries to read again (none: they are always up to date).
    Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors) const;

signals:
    Q_SCRIPTABLE void ItemsPropertiesUpdated(const QList<kelvora::TDBusMenuItem> &updatedProps,
                                             const QList<kelvora::TDBusMenuItemKeys> &removedProps);
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);

private:
    QAction *Action(int id) const;
    bool Exists(int id) const { return id == 0 || Action(id); }
    // A call from the bus about an id that is no entry fails with an error.
    void UnknownId(int id) const;
    // call: the method that brought the event, for the log.
    void HandleEvent(int id, const QString &eventId, const char *call);
    void ActionChanged(int id);

    QList<QPointer<QAction>> FActions;  // entry i + 1
    QList<QVariantMap> FSentProperties; // as the panels last learnt them, entry i + 1
    uint FRevision = 1;
};

} // namespace kelvora
