#include "platform/desktop/tray/DBusMenu.h"

#include "platform/interfaces/LogAreas.h"

#include <QAction>

namespace kelvora {

namespace {

// "&Выход" as dbusmenu writes access keys: "_Выход"; "&&" is a plain "&"
// and a plain "_" is doubled.
QString MenuLabel(const QString &text)
{
    QString label;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
                label += QLatin1Char('&');
                ++i;
            } else {
                label += QLatin1Char('_');
            }
        } else if (c == QLatin1Char('_')) {
            label += QLatin1String("__");
        } else {
            label += c;
        }
    }
    return label;
}

QVariantMap Only(const QVariantMap &properties, const QStringList &names)
{
    if (names.isEmpty())
        return properties;
    QVariantMap chosen;
    for (const QString &name : names)
        if (properties.contains(name))
            chosen.insert(name, properties.value(name));
    return chosen;
}

} // namespace

TDBusMenu::TDBusMenu(const QList<QAction *> &actions, QObject *parent)
    : QObject(parent)
{
    RegisterDBusTrayTypes();
    for (QAction *action : actions) {
        FActions.append(action);
        const int id = int(FActions.size());
        FSentProperties.append(Properties(id));
        connect(action, &QAction::changed, this, [this, id] { ActionChanged(id); });
        // An entry that goes leaves the layout.
        connect(action, &QObject::destroyed, this, [this] { emit LayoutUpdated(++FRevision, 0); });
    }
}

QAction *TDBusMenu::Action(int id) const
{
    return id >= 1 && id <= FActions.size() ? FActions.at(id - 1).data() : nullptr;
}

void TDBusMenu::UnknownId(int id) const
{
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no menu entry %1").arg(id));
}

QVariantMap TDBusMenu::Properties(int id) const
{
    QVariantMap properties;
    if (id == 0) {
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        return properties;
    }
    const QAction *action = Action(id);
    if (!action)
        return properties;
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        properties.insert(QStringLiteral("label"), MenuLabel(action->text()));
        properties.insert(QStringLiteral("enabled"), action->isEnabled());
        if (action->isCheckable()) {
            properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
            properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
        }
    }
    properties.insert(QStringLiteral("visible"), action->isVisible());
    return properties;
}

// The panels keep the entries they have read and change only what they are
// told of: the properties that changed and those that are gone.
void TDBusMenu::ActionChanged(int id)
{
    if (!Action(id))
        return;
    const QVariantMap now = Properties(id);
    QVariantMap &sent = FSentProperties[id - 1];
    TDBusMenuItem updated{id, {}};
    TDBusMenuItemKeys removed{id, {}};
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (!sent.contains(it.key()) || sent.value(it.key()) != it.value())
            updated.Properties.insert(it.key(), it.value());
    for (auto it = sent.cbegin(); it != sent.cend(); ++it)
        if (!now.contains(it.key()))
            removed.Names.append(it.key());
    sent = now;
    if (updated.Properties.isEmpty() && removed.Names.isEmpty())
        return;
    TDBusMenuItemList updatedList;
    if (!updated.Properties.isEmpty())
        updatedList.append(updated);
    TDBusMenuItemKeysList removedList;
    if (!removed.Names.isEmpty())
        removedList.append(removed);
    emit ItemsPropertiesUpdated(updatedList, removedList);
}

uint TDBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                          TDBusMenuLayout &layout) const
{
    if (!Exists(parentId)) {
        UnknownId(parentId);
        return FRevision;
    }
    // The menu has one level: the entries have no children of their own.
    layout = TDBusMenuLayout{parentId, Only(Properties(parentId), propertyNames), {}};
    if (parentId == 0 && recursionDepth != 0) {
        for (int id = 1; id <= FActions.size(); ++id)
            if (Action(id))
                layout.Children.append(TDBusMenuLayout{id, Only(Properties(id), propertyNames), {}});
    }
    return FRevision;
}

// Ids that are no entry are left out, as the protocol has it.
TDBusMenuItemList TDBusMenu::GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames) const
{
    TDBusMenuItemList items;
    for (const int id : ids)
        if (Exists(id))
            items.append(TDBusMenuItem{id, Only(Properties(id), propertyNames)});
    return items;
}

// An entry without the property is an error: an empty variant cannot be
// sent, and the panel would wait for a reply that never comes.
QDBusVariant TDBusMenu::GetProperty(int id, const QString &name) const
{
    if (!Exists(id)) {
        UnknownId(id);
        return QDBusVariant(QVariant(0));
    }
    const QVariantMap properties = Properties(id);
    const auto it = properties.constFind(name);
    if (it == properties.cend()) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("menu entry %1 has no property %2").arg(id).arg(name));
        return QDBusVariant(QVariant(0));
    }
    return QDBusVariant(*it);
}

// Only a click triggers an entry: panels send "hovered" as the pointer
// passes over it, and "opened" and "closed" with the menu.
void TDBusMenu::HandleEvent(int id, const QString &eventId, const char *call)
{
    qCDebug(lcTray, "menu event %s on entry %d (%s)", qUtf8Printable(eventId), id, call);
    QAction *action = Action(id);
    if (!action || eventId != QLatin1String("clicked") || !action->isEnabled())
        return;
    qCDebug(lcTray, "menu item clicked: %s", qUtf8Printable(action->text()));
    QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
}

void TDBusMenu::Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp)
{
    Q_UNUSED(data);
    Q_UNUSED(timestamp);
    if (!Exists(id)) {
        UnknownId(id);
        return;
    }
    HandleEvent(id, eventId, "Event");
}

QList<int> TDBusMenu::EventGroup(const QList<TDBusMenuEvent> &events)
{
    QList<int> idErrors;
    for (const TDBusMenuEvent &event : events) {
        if (Exists(event.Id))
            HandleEvent(event.Id, event.EventId, "EventGroup");
        else
            idErrors.append(event.Id);
    }
    // None of them an entry: the whole call fails, as Event would.
    if (!events.isEmpty() && idErrors.size() == events.size())
        UnknownId(idErrors.constFirst());
    return idErrors;
}

bool TDBusMenu::AboutToShow(int id) const
{
    if (!Exists(id))
        UnknownId(id);
    return false; // the entries are always up to date
}

QList<int> TDBusMenu::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors) const
{
    idErrors.clear();
    for (const int id : ids)
        if (!Exists(id))
            idErrors.append(id);
    if (!ids.isEmpty() && idErrors.size() == ids.size())
        UnknownId(idErrors.constFirst());
    return {};
}

} // namespace kelvora
