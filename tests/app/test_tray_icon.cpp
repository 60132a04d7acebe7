// The tray icon's tooltip on a fake monitor: what it adds up, for which
// connections, and how often it changes.

#include "tests/fakes/QStringPrinter.h"
#include "app/tray/TrayIcon.h"
#include "tests/app/WindowFixture.h"

#include <QAction>
#include <QFile>
#include <QIcon>

#include <QAbstractItemModel>
#include <QLocale>
#include <QSystemTrayIcon>
#include <QTreeView>

#include <functional>
#include <ostream>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Links[0] is lo (127.0.0.1), Links[2] eth1 (192.168.0.10).
struct TToolTipCase {
    const char *name;
    std::function<void(TFakeIfTableSource &)> setUp;
    const char *selected; // caption to select in the list, or nothing
    const char *toolTip;
};

void PrintTo(const TToolTipCase &c, std::ostream *os)
{
    *os << c.name;
}

const TToolTipCase ToolTipCases[] = {
    {"NothingSelectedAddsUpAllConnections", [](TFakeIfTableSource &) {}, nullptr,
     "Kelvora\nПолучено за сегодня: 7.50 Kb\nОтправлено за сегодня: 5.00 Kb\nТекущая скорость: 3.00 Kb/s\n"
     "Скорость отправки: 2.00 Kb/s"},
    {"TheSelectedConnectionAlone", [](TFakeIfTableSource &) {}, "192.168.0.10",
     "Kelvora\nПолучено за сегодня: 5.00 Kb\nОтправлено за сегодня: 3.75 Kb\nТекущая скорость: 2.00 Kb/s\n"
     "Скорость отправки: 1.50 Kb/s"},
    // eth0 takes the address of eth1: one record, counted once.
    {"AnAddressOnTwoInterfacesCountsOnce", [](TFakeIfTableSource &s) { s.AddAddress(2, "192.168.0.10"); }, nullptr,
     "Kelvora\nПолучено за сегодня: 7.50 Kb\nОтправлено за сегодня: 5.00 Kb\nТекущая скорость: 3.00 Kb/s\n"
     "Скорость отправки: 2.00 Kb/s"},
};

class TrayToolTip : public TWindowFixture, public ::testing::WithParamInterface<TToolTipCase> {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        UseTwoConnectionsAndAnUnaddressedLink();
        // Outside any earlier run of this boot: nothing counted before.
        services.BootIdentity = QStringLiteral("boot-tooltip");
    }
    void Open()
    {
        TWindowFixture::Open();
        icon = Find<QSystemTrayIcon>("MyTrayIcon");
        ASSERT_NE(icon, nullptr);
    }
    // Half a second: lo receives 512 bytes and sends 256, eth1 receives
    // 1024 and sends 768.
    void Tick()
    {
        clock.Tick += 500;
        source.Links[0].InOctets += 512;
        source.Links[0].OutOctets += 256;
        source.Links[2].InOctets += 1024;
        source.Links[2].OutOctets += 768;
        window->TimerTimer();
    }
    void Select(const QString &caption)
    {
        auto *list = Find<QTreeView>("lvConnections");
        for (int i = 0; i < list->model()->rowCount(); ++i)
            if (list->model()->index(i, 0).data().toString() == caption)
                list->setCurrentIndex(list->model()->index(i, 0));
        ASSERT_EQ(window->SelectedCaption(), caption);
    }

    QSystemTrayIcon *icon = nullptr;
};

TEST_P(TrayToolTip, ShowsTodaysTotalsAndTheCurrentSpeed)
{
    GetParam().setUp(source);
    Open();
    EXPECT_EQ(icon->toolTip(), "Kelvora");
    Tick();
    if (GetParam().selected)
        Select(QString::fromUtf8(GetParam().selected));
    for (int i = 0; i < 4; ++i)
        Tick();
    EXPECT_EQ(icon->toolTip(), QString::fromUtf8(GetParam().toolTip));
}

INSTANTIATE_TEST_SUITE_P(Connections, TrayToolTip, ::testing::ValuesIn(ToolTipCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TrayToolTip, ChangesAtMostOnceASecond)
{
    Open();
    Tick();
    const QString first = icon->toolTip();
    ASSERT_NE(first, "Kelvora");
    Tick();
    EXPECT_EQ(icon->toolTip(), first) << "half a second later";
    Tick();
    const QString second = icon->toolTip();
    EXPECT_NE(second, first) << "a second later";
    // A late tick, a second and a half after: the next one may come sooner.
    clock.Tick += 1000;
    Tick();
    EXPECT_NE(icon->toolTip(), second);
}

TEST_F(TrayToolTip, ASelectedConnectionThatIsGoneGivesAllConnectionsAgain)
{
    Open();
    Tick();
    Select(QStringLiteral("192.168.0.10"));
    std::erase_if(source.Addresses, [](const TIpAddrRow &row) { return row.Index == 3; }); // eth1 loses its address
    Tick();
    Tick();
    EXPECT_EQ(icon->toolTip(),
              "Kelvora\nПолучено за сегодня: 1.50 Kb\nОтправлено за сегодня: 768 b\n"
              "Текущая скорость: 1.00 Kb/s\nСкорость отправки: 512 b/s");
}

// "Скорость в значке": off by default; on, the icon follows the traffic at
// most once a second and stays still while the speed does.
class TraySpeedInIcon : public TrayToolTip {
protected:
    void Open()
    {
        // The option is stored as it is turned.
        services.Settings.UserConfigFolder = dir.filePath(QStringLiteral("config"));
        TrayToolTip::Open();
        tray = Find<TTrayIcon>("TrayIcon");
        ASSERT_NE(tray, nullptr);
    }
    qint64 IconKey() const { return tray->Icon().cacheKey(); }
    void IdleTick()
    {
        clock.Tick += 500;
        window->TimerTimer();
    }
    TTrayIcon *tray = nullptr;
};

TEST_F(TraySpeedInIcon, OffByDefaultTheIconNeverChanges)
{
    Open();
    const qint64 plain = IconKey();
    for (int i = 0; i < 6; ++i)
        Tick();
    EXPECT_EQ(IconKey(), plain);
    EXPECT_FALSE(Find<QAction>("speed")->isChecked());
}

TEST_F(TraySpeedInIcon, OnItFollowsTheTrafficAndStaysStillWhileIdle)
{
    Open();
    const qint64 plain = IconKey();
    Find<QAction>("speed")->trigger();
    ASSERT_TRUE(Find<QAction>("speed")->isChecked());
    for (int i = 0; i < 3; ++i)
        Tick();
    const qint64 busy = IconKey();
    EXPECT_NE(busy, plain) << "traffic flows";
    for (int i = 0; i < 6; ++i)
        Tick();
    EXPECT_EQ(IconKey(), busy) << "the same speed, the same icon, not set again";
    for (int i = 0; i < 3; ++i)
        IdleTick();
    const qint64 idle = IconKey();
    EXPECT_NE(idle, busy) << "the traffic stopped";
    EXPECT_EQ(tray->Icon().pixmap(22).toImage(), QIcon(QStringLiteral(":/icon/kelvora.png")).pixmap(22).toImage());
    for (int i = 0; i < 6; ++i)
        IdleTick();
    EXPECT_EQ(IconKey(), idle) << "idle, the icon stays still";
    QFile conf(dir.filePath(QStringLiteral("config/Kelvora.conf")));
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(conf.readAll().contains("\"speed-icon\"=\"yes\"\n")) << "kept in the settings";
}

} // namespace
