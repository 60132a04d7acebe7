// The tray icon's menu on a private session bus, called as the panels'
// client libraries call it: libdbusmenu-glib (Xfce's panel, waybar) clicks
// with EventGroup, libdbusmenu-qt (LXQt) with Event, and both read the
// layout with a list of the properties they want. What the interface
// offers, with its signatures; which events trigger an entry; what an id
// that is no entry, or a property an entry lacks, brings back; and how a
// changed entry is told.

#include "platform/desktop/tray/DBusMenu.h"
#include "tests/fakes/PrivateSessionBus.h"
#include "tests/fakes/QStringPrinter.h"
#include "platform/desktop/tray/StatusNotifierItem.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QMap>
#include <QTest>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <memory>

using namespace kelvora;

namespace {

const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// What Qt says while the menu goes on the bus.
QStringList qtMessages;
void KeepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    qtMessages.append(message);
}

// Receives the menu's signals on the panel's connection.
class TSignalLog : public QObject {
    Q_OBJECT
public:
    QList<QDBusMessage> Messages;
public slots:
    void Take(const QDBusMessage &message) { Messages.append(message); }
};

class DBusMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString failure = sessionBus.Start(QStringLiteral(KELVORA_SESSION_BUS_CONF));
        ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
        const QString &address = sessionBus.Address();
        programBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "program"));
        panelBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "panel"));
        ASSERT_TRUE(programBus->isConnected() && panelBus->isConnected());

        show.setText(QStringLiteral("Показать/скрыть окно"));
        exit.setText(QStringLiteral("&Выход"));
        for (QAction *action : {&show, &exit})
            QObject::connect(action, &QAction::triggered, [this, action] { ++triggered[action]; });
        item = std::make_unique<TStatusNotifierItem>(QStringLiteral("Kelvora"), QList<QAction *>{&show, &exit},
                                                     *programBus);
        qtMessages.clear();
        const QtMessageHandler old = qInstallMessageHandler(KeepMessage);
        item->Start();
        service = programBus->baseService();
        const QDBusMessage reply = Call("org.freedesktop.DBus.Introspectable", "Introspect", {});
        qInstallMessageHandler(old);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        introspection = reply.arguments().value(0).toString();
    }

    void TearDown() override
    {
        item.reset();
        programBus.reset();
        panelBus.reset();
        QDBusConnection::disconnectFromBus("program");
        QDBusConnection::disconnectFromBus("panel");
        sessionBus.Stop();
    }

    // A call from the panel, answered by the program in this same thread;
    // a reply that does not come within 5 s is a failure.
    QDBusMessage Call(const char *interface, const char *method, const QVariantList &arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"),
                                                           QString::fromLatin1(interface), QString::fromLatin1(method));
        call.setArguments(arguments);
        QDBusPendingCall pending = panelBus->asyncCall(call, 5000);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 8000))
            return QDBusMessage::createError(QStringLiteral("test.NoReply"), QStringLiteral("no reply"));
        // The clicks are triggered after the reply, by queued calls.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return pending.reply();
    }
    QDBusMessage Menu(const char *method, const QVariantList &arguments)
    {
        return Call("com.canonical.dbusmenu", method, arguments);
    }

    static QVariant Events(const QList<TDBusMenuEvent> &events) { return QVariant::fromValue(events); }
    static TDBusMenuEvent MenuEvent(int id, const char *eventId)
    {
        return {id, QString::fromLatin1(eventId), QDBusVariant(QString()), 0};
    }

    // "method Name: in ..., out ..." or "signal Name: ..." per member of the
    // menu's interface, as the program introspects it.
    QMap<QString, QString> Members() const
    {
        QMap<QString, QString> members;
        QXmlStreamReader xml(introspection);
        bool inMenu = false;
        QString key;
        QStringList in, out;
        while (!xml.atEnd()) {
            xml.readNext();
            const auto name = xml.name();
            if (xml.isStartElement() && name == QLatin1String("interface"))
                inMenu = xml.attributes().value("name") == kMenuInterface;
            if (!inMenu)
                continue;
            if (xml.isStartElement() && (name == QLatin1String("method") || name == QLatin1String("signal"))) {
                key = name.toString() + QLatin1Char(' ') + xml.attributes().value("name").toString();
                in.clear();
                out.clear();
            } else if (xml.isStartElement() && name == QLatin1String("arg")) {
                const bool isIn = xml.attributes().value("direction") == QLatin1String("in");
                (isIn ? in : out).append(xml.attributes().value("type").toString());
            } else if (xml.isStartElement() && name == QLatin1String("property")) {
                members.insert(QStringLiteral("property ") + xml.attributes().value("name").toString(),
                               xml.attributes().value("type").toString());
            } else if (xml.isEndElement() && (name == QLatin1String("method") || name == QLatin1String("signal"))) {
                // A signal's arguments all go out.
                members.insert(
                    key,
                    key.startsWith(QLatin1String("signal"))
                        ? out.join(QLatin1Char(' '))
                        : QStringLiteral("in %1, out %2").arg(in.join(QLatin1Char(' ')), out.join(QLatin1Char(' '))));
            }
        }
        return members;
    }

    kelvora::testing::TPrivateSessionBus sessionBus;
    std::unique_ptr<QDBusConnection> programBus;
    std::unique_ptr<QDBusConnection> panelBus;
    QAction show;
    QAction exit;
    QMap<QAction *, int> triggered;
    std::unique_ptr<TStatusNotifierItem> item;
    QString service;
    QString introspection;
};

TEST_F(DBusMenu, OffersTheWholeInterfaceWithTheProtocolsSignatures)
{
    const QMap<QString, QString> expected{
        {"property Version", "u"},
        {"property TextDirection", "s"},
        {"property Status", "s"},
        {"property IconThemePath", "as"},
        {"method GetLayout", "in i i as, out u (ia{sv}av)"},
        {"method GetGroupProperties", "in ai as, out a(ia{sv})"},
        {"method GetProperty", "in i s, out v"},
        {"method Event", "in i s v u, out "},
        {"method EventGroup", "in a(isvu), out ai"},
        {"method AboutToShow", "in i, out b"},
        {"method AboutToShowGroup", "in ai, out ai ai"},
        {"signal ItemsPropertiesUpdated", "a(ia{sv}) a(ias)"},
        {"signal LayoutUpdated", "u i"},
    };
    const QMap<QString, QString> members = Members();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(members.value(it.key(), "(missing)"), it.value()) << qPrintable(it.key());
    EXPECT_EQ(members.size(), expected.size()) << qPrintable(QStringList(members.keys()).join(", "));
    for (const QString &message : qtMessages)
        ADD_FAILURE() << "Qt said, as the menu went on the bus: " << qPrintable(message);

    const QDBusMessage all = Call("org.freedesktop.DBus.Properties", "GetAll", {kMenuInterface});
    ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage) << qPrintable(all.errorMessage());
    const QVariantMap properties = qdbus_cast<QVariantMap>(all.arguments().value(0));
    EXPECT_EQ(properties.value("Version").toUInt(), 3u);
    EXPECT_EQ(properties.value("TextDirection").toString(), "ltr");
    EXPECT_EQ(properties.value("Status").toString(), "normal");
    EXPECT_TRUE(properties.contains("IconThemePath"));
}

struct TEventCase {
    const char *name;
    bool group; // EventGroup, as libdbusmenu-glib sends it, or Event
    const char *eventId;
    int triggers;
};

void PrintTo(const TEventCase &c, std::ostream *os)
{
    *os << c.name;
}

class DBusMenuEvents : public DBusMenu, public ::testing::WithParamInterface<TEventCase> {};

// The panels send "hovered" as the pointer passes over an entry and
// "opened"/"closed" with the menu: only "clicked" may do what the entry does.
TEST_P(DBusMenuEvents, OnlyAClickTriggersAnEntry)
{
    const TEventCase &c = GetParam();
    const QDBusMessage reply = c.group
        ? Menu("EventGroup", {Events({MenuEvent(1, c.eventId)})})
        : Menu("Event", {1, QString::fromLatin1(c.eventId), QVariant::fromValue(QDBusVariant(0)), 0u});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    if (c.group) {
        EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments().value(0)), QList<int>{});
    }
    // One more round trip: a trigger on its way would have come by then.
    Menu("AboutToShow", {0});
    EXPECT_EQ(triggered.value(&show), c.triggers);
    EXPECT_EQ(triggered.value(&exit), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Events, DBusMenuEvents,
    ::testing::Values(TEventCase{"EventClicked", false, "clicked", 1}, TEventCase{"EventHovered", false, "hovered", 0},
                      TEventCase{"EventOpened", false, "opened", 0}, TEventCase{"EventClosed", false, "closed", 0},
                      TEventCase{"GroupClicked", true, "clicked", 1}, TEventCase{"GroupHovered", true, "hovered", 0},
                      TEventCase{"GroupOpened", true, "opened", 0}, TEventCase{"GroupClosed", true, "closed", 0}),
    [](const auto &info) { return std::string(info.param.name); });

// What a host sends as the pointer moves down the menu and clicks the last
// entry: one group, one trigger.
TEST_F(DBusMenu, AGroupOfHoversAndAClickTriggersTheClickedEntryOnce)
{
    const QDBusMessage reply = Menu("EventGroup",
                                    {Events({MenuEvent(0, "opened"), MenuEvent(1, "hovered"), MenuEvent(2, "hovered"),
                                             MenuEvent(2, "clicked"), MenuEvent(0, "closed")})});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    Menu("AboutToShow", {0});
    EXPECT_EQ(triggered.value(&show), 0);
    EXPECT_EQ(triggered.value(&exit), 1);
}

TEST_F(DBusMenu, ADisabledEntryIsNotTriggered)
{
    show.setEnabled(false);
    Menu("Event", {1, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    Menu("EventGroup", {Events({MenuEvent(1, "clicked")})});
    Menu("AboutToShow", {0});
    EXPECT_EQ(triggered.value(&show), 0);
}

// An id that is no entry is an error, and a group names the ones that were;
// nothing waits for a reply that never comes.
TEST_F(DBusMenu, IdsThatAreNoEntryAndMissingPropertiesAreErrors)
{
    const QVariant zero = QVariant::fromValue(QDBusVariant(0));
    struct TErrorCase {
        const char *what;
        const char *method;
        QVariantList arguments;
    };
    const TErrorCase errors[] = {
        {"Event on no entry", "Event", {7, QStringLiteral("clicked"), zero, 0u}},
        {"EventGroup of no entry", "EventGroup", {Events({MenuEvent(7, "clicked")})}},
        {"GetLayout of no entry", "GetLayout", {7, -1, QStringList()}},
        {"AboutToShow of no entry", "AboutToShow", {7}},
        {"AboutToShowGroup of no entry", "AboutToShowGroup", {QVariant::fromValue(QList<int>{7})}},
        {"GetProperty of no entry", "GetProperty", {7, QStringLiteral("label")}},
        {"GetProperty an entry lacks", "GetProperty", {1, QStringLiteral("icon-name")}},
    };
    for (const TErrorCase &e : errors) {
        const QDBusMessage reply = Menu(e.method, e.arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << e.what;
        EXPECT_NE(reply.errorName(), "test.NoReply") << e.what;
    }

    const QDBusMessage group = Menu("EventGroup", {Events({MenuEvent(7, "clicked"), MenuEvent(2, "clicked")})});
    ASSERT_EQ(group.type(), QDBusMessage::ReplyMessage) << qPrintable(group.errorMessage());
    EXPECT_EQ(qdbus_cast<QList<int>>(group.arguments().value(0)), QList<int>{7});
    const QDBusMessage about = Menu("AboutToShowGroup", {QVariant::fromValue(QList<int>{0, 1, 9})});
    ASSERT_EQ(about.type(), QDBusMessage::ReplyMessage) << qPrintable(about.errorMessage());
    EXPECT_EQ(qdbus_cast<QList<int>>(about.arguments().value(0)), QList<int>{}) << "updates needed";
    EXPECT_EQ(qdbus_cast<QList<int>>(about.arguments().value(1)), QList<int>{9}) << "id errors";
    Menu("AboutToShow", {0});
    EXPECT_EQ(triggered.value(&exit), 1) << "the group's entry that is one";

    const QDBusMessage label = Menu("GetProperty", {2, QStringLiteral("label")});
    ASSERT_EQ(label.type(), QDBusMessage::ReplyMessage) << qPrintable(label.errorMessage());
    EXPECT_EQ(label.arguments().value(0).value<QDBusVariant>().variant().toString(), QStringLiteral("_Выход"));
}

// The properties of the entries as GetLayout and GetGroupProperties give
// them: all of them, or only those asked for.
TEST_F(DBusMenu, TheLayoutAndGroupPropertiesGiveTheAskedProperties)
{
    const auto layout = [&](const QStringList &names) {
        const QDBusMessage reply = Menu("GetLayout", {0, -1, names});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        return qdbus_cast<TDBusMenuLayout>(reply.arguments().value(1));
    };
    const TDBusMenuLayout full = layout({});
    ASSERT_EQ(full.Children.size(), 2);
    EXPECT_EQ(full.Children.at(0).Id, 1);
    EXPECT_EQ(full.Children.at(0).Properties.value("label").toString(), QStringLiteral("Показать/скрыть окно"));
    EXPECT_EQ(full.Children.at(1).Properties.value("label").toString(), QStringLiteral("_Выход"));
    EXPECT_EQ(QStringList(full.Children.at(1).Properties.keys()), (QStringList{"enabled", "label", "visible"}));
    EXPECT_EQ(full.Properties.value("children-display").toString(), "submenu");

    // libdbusmenu-qt's list, which names properties an entry does not have.
    const TDBusMenuLayout some = layout({"type", "label", "enabled", "icon-name", "shortcut", "toggle-type"});
    ASSERT_EQ(some.Children.size(), 2);
    EXPECT_EQ(QStringList(some.Children.at(1).Properties.keys()), (QStringList{"enabled", "label"}));
    EXPECT_TRUE(some.Properties.isEmpty());

    const QDBusMessage reply =
        Menu("GetGroupProperties", {QVariant::fromValue(QList<int>{2, 5, 1}), QStringList{"label"}});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    const auto items = qdbus_cast<TDBusMenuItemList>(reply.arguments().value(0));
    ASSERT_EQ(items.size(), 2) << "the id that is no entry is left out";
    EXPECT_EQ(items.at(0).Id, 2);
    EXPECT_EQ(QStringList(items.at(0).Properties.keys()), QStringList{"label"});
    EXPECT_EQ(items.at(1).Id, 1);
}

// A panel changes what it is told of; an entry that changes is told by the
// properties that changed, and one that loses a property by its name.
TEST_F(DBusMenu, AChangedEntryIsToldByItsChangedAndRemovedProperties)
{
    TSignalLog log;
    ASSERT_TRUE(panelBus->connect(service, QStringLiteral("/MenuBar"), kMenuInterface,
                                  QStringLiteral("ItemsPropertiesUpdated"), &log, SLOT(Take(QDBusMessage))));
    // The match rule is in place once a call after it has come back.
    Menu("AboutToShow", {0});
    show.setEnabled(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.Messages.size() == 1; }, 5000));
    auto updated = qdbus_cast<TDBusMenuItemList>(log.Messages.at(0).arguments().value(0));
    auto removed = qdbus_cast<TDBusMenuItemKeysList>(log.Messages.at(0).arguments().value(1));
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated.at(0).Id, 1);
    EXPECT_EQ(updated.at(0).Properties, (QVariantMap{{"enabled", false}}));
    EXPECT_TRUE(removed.isEmpty());

    exit.setCheckable(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.Messages.size() == 2; }, 5000));
    updated = qdbus_cast<TDBusMenuItemList>(log.Messages.at(1).arguments().value(0));
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated.at(0).Id, 2);
    EXPECT_EQ(updated.at(0).Properties, (QVariantMap{{"toggle-type", "checkmark"}, {"toggle-state", 0}}));
    exit.setCheckable(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.Messages.size() == 3; }, 5000));
    removed = qdbus_cast<TDBusMenuItemKeysList>(log.Messages.at(2).arguments().value(1));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).Id, 2);
    EXPECT_EQ(removed.at(0).Names, (QStringList{"toggle-state", "toggle-type"}));
    EXPECT_TRUE(qdbus_cast<TDBusMenuItemList>(log.Messages.at(2).arguments().value(0)).isEmpty());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "test_dbus_menu.moc"
