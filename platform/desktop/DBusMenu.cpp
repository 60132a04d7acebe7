/*
 * Presents a flat list of QActions as a one-level D-Bus menu. An entry's id is its position in the
 * list plus one, and id 0 is the menu itself; queries and clicks both resolve ids through
 * Action(). Properties are computed from the live action at each request, and a change to an
 * action raises the revision and signals the panel to read the layout again. Incoming events,
 * single or grouped, pass through Click(), which alone triggers actions.
 */
#include "DBusMenu.h"

#include "LogAreas.h"

#include <QAction>

namespace kelvora {

namespace {

// "&Выход" as dbusmenu writes access keys: "_Выход"; "&&" is a plain "&"
// and a plain "_" is doubled.
QString MenuLabel(const QString &text)
{
    // For example, "a_b && &c" becomes "a__b & _c". A single "&" at the very end also becomes "_".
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
    // An empty list of names asks for all properties; names the entry does not have are skipped.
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
    // Must come before the first reply that carries a layout or item list, so it is done before
    // the object can be used.
    RegisterDBusTrayTypes();
    for (QAction *action : actions) {
        FActions.append(action);
        // Parent 0 marks the whole menu as changed, whichever action it was. The revision is
        // raised before it is sent, so it matches what GetLayout() then returns.
        connect(action, &QAction::changed, this, [this] { emit LayoutUpdated(++FRevision, 0); });
    }
}

QAction *TDBusMenu::Action(int id) const
{
    // Null for id 0, for an id out of range and for an action since destroyed. A destroyed action
    // keeps its place in the list, so the ids of the others do not shift.
    return id >= 1 && id <= FActions.size() ? FActions.at(id - 1).data() : nullptr;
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
    // A separator carries neither label nor enabled state, only its type and visibility.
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

uint TDBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                          TDBusMenuLayout &layout) const
{
    // The menu has one level: the entries have no children of their own.
    layout = TDBusMenuLayout{parentId, Only(Properties(parentId), propertyNames), {}};
    // Depth 0 asks for the parent alone; any other value, negative ones included, gets the single
    // level there is.
    if (parentId == 0 && recursionDepth != 0) {
        for (int id = 1; id <= FActions.size(); ++id)
            if (Action(id))
                layout.Children.append(TDBusMenuLayout{id, Only(Properties(id), propertyNames), {}});
    }
    return FRevision;
}

TDBusMenuItemList TDBusMenu::GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames) const
{
    TDBusMenuItemList items;
    // Unknown ids are left out, so the answer may be shorter than the request.
    for (const int id : ids)
        if (id == 0 || Action(id))
            items.append(TDBusMenuItem{id, Only(Properties(id), propertyNames)});
    return items;
}

QDBusVariant TDBusMenu::GetProperty(int id, const QString &name) const
{
    return QDBusVariant(Properties(id).value(name));
}

// The result tells whether the id names a living action, not whether anything was triggered: a
// disabled entry or an event other than "clicked" still gives true.
bool TDBusMenu::Click(int id, const QString &eventId)
{
    QAction *action = Action(id);
    if (!action)
        return false;
    if (eventId == QLatin1String("clicked") && action->isEnabled()) {
        qCDebug(lcTray, "menu item clicked: %s", qUtf8Printable(action->text()));
        QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
    }
    return true;
}

void TDBusMenu::Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp)
{
    Q_UNUSED(data);
    Q_UNUSED(timestamp);
    Click(id, eventId);
}

QList<int> TDBusMenu::EventGroup(const TDBusMenuEventList &events)
{
    QList<int> idErrors;
    for (const TDBusMenuEvent &event : events)
        if (!Click(event.Id, event.EventId))
            idErrors.append(event.Id);
    return idErrors;
}

bool TDBusMenu::AboutToShow(int id)
{
    Q_UNUSED(id);
    return false; // the entries are always up to date
}

QList<int> TDBusMenu::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    for (const int id : ids)
        if (id != 0 && !Action(id))
            idErrors.append(id);
    // No entry ever needs a refresh before showing; only unknown ids are reported, through
    // idErrors.
    return {};
}

} // namespace kelvora
