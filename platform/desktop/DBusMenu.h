#pragma once
// A menu on the session bus as com.canonical.dbusmenu, the menu of a
// StatusNotifierItem: the panel reads its entries and sends back the click.
// The entries are the actions given; a click triggers the action, after the
// reply has gone, so that an action that ends the program does not leave
// the panel waiting.

#include "DBusTrayTypes.h"

#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QAction;

namespace kelvora {

class TDBusMenu : public QObject {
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

public slots:
    Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                kelvora::TDBusMenuLayout &layout) const;
    Q_SCRIPTABLE kelvora::TDBusMenuItemList GetGroupProperties(const QList<int> &ids,
                                                              const QStringList &propertyNames) const;
    Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString &name) const;
    Q_SCRIPTABLE void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    Q_SCRIPTABLE QList<int> EventGroup(const kelvora::TDBusMenuEventList &events);
    Q_SCRIPTABLE bool AboutToShow(int id);
    Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

signals:
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);

private:
    QAction *Action(int id) const;
    bool Click(int id, const QString &eventId);

    QList<QPointer<QAction>> FActions; // entry i + 1
    uint FRevision = 1;
};

} // namespace kelvora
