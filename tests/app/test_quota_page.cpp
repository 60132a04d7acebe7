// The data caps in the window, on a fake monitor whose eth1 (192.168.0.10)
// receives 1 Kb every half-second tick: the notices the ticks bring (once per
// threshold, also across a restart), the tray icon's mark and tooltip lines,
// the fallback when neither a notification server nor a tray is there, the
// page opened by a click on a notice, the rules file edited through the
// dialog, and a rules file with a fault, shown and never rewritten.

#include "platform/interfaces/DayNumber.h"
#include "platform/desktop/DesktopNotifier.h"
#include "run/MonitorRun.h"
#include "app/NavigationTree.h"
#include "platform/interfaces/Notifier.h"
#include "tests/fakes/QStringPrinter.h"
#include "app/quota/QuotaBarDelegate.h"
#include "tests/fakes/PrivateSessionBus.h"
#include "stats/quota/QuotaFiles.h"
#include "app/quota/QuotaLimitActions.h"
#include "stats/quota/QuotaLiveState.h"
#include "app/lists/QuotaListModel.h"
#include "app/quota/QuotaPage.h"
#include "app/quota/QuotaRuleDialog.h"
#include "app/quota/QuotaWatch.h"
#include "app/tray/TraySpeedIcon.h"
#include "tests/app/WindowFixture.h"

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTreeView>
#include <QTest>

#include <cmath>
#include <functional>

#include <cstdio>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Takes every notice, or tells each back as not shown (Fail), as a bus with
// no server would: after Send has returned.
class TRecordingNotifier : public INotifier {
public:
    std::vector<TNotice> Sent;
    bool Fail = false;
    std::function<void(const QString &)> Activated;

    void Send(const TNotice &notice, std::function<void(const QString &)> notShown) override
    {
        Sent.push_back(notice);
        if (Fail)
            QTimer::singleShot(0, [notShown] { notShown(QStringLiteral("no server")); });
    }
    void SetActivated(std::function<void(const QString &)> handler) override { Activated = std::move(handler); }
};

// The lines the program logs while it lives.
class TLogLines {
public:
    TLogLines()
    {
        Current = this;
        FPrevious = qInstallMessageHandler(&TLogLines::Handle);
    }
    ~TLogLines()
    {
        qInstallMessageHandler(FPrevious);
        Current = nullptr;
    }
    qsizetype Containing(const QString &text) const
    {
        return std::count_if(Lines.cbegin(), Lines.cend(), [&](const QString &l) { return l.contains(text); });
    }
    QStringList Lines;

private:
    static void Handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (Current)
            Current->Lines.append(message);
    }
    static inline TLogLines *Current = nullptr;
    QtMessageHandler FPrevious = nullptr;
};

const QByteArray kRules = R"({"quotas": [
  {"name": "Канал", "addresses": ["192.168.0.10"], "direction": "received",
   "limit_bytes": 20480, "period": "day", "warn_percent": [80]}
]})";

class QuotaPage : public TWindowFixture {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        UseTwoConnectionsAndAnUnaddressedLink();
        services.DatabaseFileName = dir.filePath("kelvora.db");
        services.BootIdentity = QStringLiteral("boot-quota");
        services.Settings.UserConfigFolder = dir.filePath("config");
        services.Notifier = &notifier;
        QDir().mkpath(services.Settings.UserConfigFolder);
    }
    QString RulesFile() const { return QuotaRulesFileIn(services.Settings.UserConfigFolder); }
    void WriteRules(const QByteArray &text)
    {
        QFile file(RulesFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    void Tick()
    {
        clock.Tick += 500;
        source.Links[2].InOctets += 1024;
        window->TimerTimer();
    }
    // Ticks until the notifier has count notices, at most `limit` ticks.
    bool TickUntilSent(size_t count, int limit = 40)
    {
        for (int i = 0; i < limit && notifier.Sent.size() < count; ++i)
            Tick();
        return notifier.Sent.size() == count;
    }
    QSystemTrayIcon *Icon() const { return Find<QSystemTrayIcon>("MyTrayIcon"); }
    // A colour of the caps' mark's fill in the 32-pixel tray icon: low in
    // the badge beside the speed meter's place, under the limit's bar.
    QRgb MarkPixel() const
    {
        const QImage image = Icon()->icon().pixmap(QSize(32, 32), 1.0).toImage();
        return image.pixel(TraySpeedLayout(32).Picture.right() - 6, 28);
    }
    TQuotaPage *Page() const { return Find<TQuotaPage>("catQuotas"); }

    TRecordingNotifier notifier;
};

TEST_F(QuotaPage, NoticesComeOncePerThresholdAndNotAgainAfterARestart)
{
    WriteRules(kRules);
    Open();
    const QRgb plain = MarkPixel();

    ASSERT_TRUE(TickUntilSent(1)) << notifier.Sent.size();
    EXPECT_EQ(notifier.Sent[0].Key, QStringLiteral("Канал"));
    EXPECT_EQ(notifier.Sent[0].Urgency, TNoticeUrgency::Normal);
    EXPECT_TRUE(notifier.Sent[0].Summary.contains(QStringLiteral("Канал")));
    const QRgb warning = MarkPixel();
    EXPECT_NE(warning, plain) << "the warning's mark";
    Tick();
    Tick();
    // The tooltip's last line: the rule's use, limit and whole percentage.
    const QString line = Icon()->toolTip().section(QLatin1Char('\n'), -1);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Канал: .+ из 20\\.00 Kb \\((\\d+)%\\)$")).match(line);
    ASSERT_TRUE(match.hasMatch()) << qPrintable(Icon()->toolTip());
    EXPECT_GE(match.captured(1).toInt(), 80);
    EXPECT_LT(match.captured(1).toInt(), 100);

    ASSERT_TRUE(TickUntilSent(2));
    EXPECT_EQ(notifier.Sent[1].Urgency, TNoticeUrgency::Critical);
    EXPECT_EQ(notifier.Sent[1].Key, QStringLiteral("Канал"));
    const QRgb limit = MarkPixel();
    EXPECT_NE(limit, warning) << "the limit's mark";
    EXPECT_NE(limit, plain);
    for (int i = 0; i < 6; ++i)
        Tick();
    EXPECT_EQ(notifier.Sent.size(), 2u);

    // A restart in the same cycle: the limit's mark at once, no notice.
    window.reset();
    Open();
    for (int i = 0; i < 6; ++i)
        Tick();
    EXPECT_EQ(notifier.Sent.size(), 2u);
    EXPECT_EQ(MarkPixel(), limit);
}

// A cap raised after its limit: the tray's mark follows the raise at once,
// and the new limit's warning comes when use reaches it.
TEST_F(QuotaPage, ARaisedLimitClearsTheMarkAndWarnsAgain)
{
    WriteRules(kRules);
    Open();
    const QRgb plain = MarkPixel();
    ASSERT_TRUE(TickUntilSent(2)) << notifier.Sent.size();
    ASSERT_EQ(notifier.Sent[1].Urgency, TNoticeUrgency::Critical);
    ASSERT_NE(MarkPixel(), plain);

    auto *watch = window->findChild<TQuotaWatch *>("QuotaWatch");
    ASSERT_NE(watch, nullptr);
    TQuotaRules raised = watch->Rules();
    raised.at(0).LimitBytes *= 4; // about 25% now
    ASSERT_TRUE(watch->Save(raised));
    Tick();
    EXPECT_EQ(MarkPixel(), plain) << "the old limit's mark stayed";
    EXPECT_EQ(notifier.Sent.size(), 2u);
    ASSERT_TRUE(TickUntilSent(3, 80)) << "the new limit never warned";
    EXPECT_EQ(notifier.Sent[2].Urgency, TNoticeUrgency::Normal);
    EXPECT_TRUE(notifier.Sent[2].Summary.contains(QStringLiteral("80%"))) << qPrintable(notifier.Sent[2].Summary);
}

// Each check leaves what the window counts where `--check-quota` finds it:
// the database is saved only every 5 minutes.
TEST_F(QuotaPage, EachCheckWritesWhatTheWindowCountsForTheMonitoringCheck)
{
    WriteRules(kRules);
    Open();
    auto *watch = window->findChild<TQuotaWatch *>("QuotaWatch");
    ASSERT_NE(watch, nullptr);
    const QString file = dir.filePath("run/kelvora-quotas.json");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("run")));
    auto *run = window->findChild<TMonitorRun *>("MonitorRun");
    ASSERT_NE(run, nullptr);
    run->SetQuotaLiveState(file, services.DatabaseFileName);
    for (int i = 0; i < 6; ++i)
        Tick();
    const auto state = ReadQuotaLiveState(file);
    ASSERT_TRUE(state);
    ASSERT_EQ(watch->States().size(), 1u);
    const TQuotaState &now = watch->States()[0];
    EXPECT_GT(now.Usage.UsedBytes, 0);
    const auto used =
        LiveUsedBytes(*state, services.DatabaseFileName, now.Rule, now.Usage.Cycle.FirstDay, clock.WallTimeMs());
    ASSERT_TRUE(used);
    EXPECT_EQ(*used, now.Usage.UsedBytes);
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
}

// The file is made again when a figure in it changes, and otherwise only as
// often as a check needs to find it fresh: not a new file every second for
// nobody.
TEST_F(QuotaPage, TheMonitoringCheckFileIsRewrittenWhenItsFiguresChangeOrItAges)
{
    WriteRules(kRules);
    clock.Wall = 1'800'000'000'000;
    Open();
    auto *watch = window->findChild<TQuotaWatch *>("QuotaWatch");
    ASSERT_NE(watch, nullptr);
    const QString file = dir.filePath("run/kelvora-quotas.json");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("run")));
    auto *run = window->findChild<TMonitorRun *>("MonitorRun");
    ASSERT_NE(run, nullptr);
    run->SetQuotaLiveState(file, services.DatabaseFileName);
    // The caps are checked once a second, every other tick.
    const auto idleSeconds = [&](int seconds) {
        for (int i = 0; i < 2 * seconds; ++i) {
            clock.Tick += 500;
            *clock.Wall += 500;
            window->TimerTimer();
        }
    };
    for (int i = 0; i < 4; ++i)
        Tick();
    idleSeconds(1); // the check that sees the last tick's traffic
    const auto first = ReadQuotaLiveState(file);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->Caps.size(), 1u);

    idleSeconds(3);
    const auto idle = ReadQuotaLiveState(file);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->WrittenMs, first->WrittenMs) << "written again with nothing new";

    idleSeconds(int(QuotaLiveStateFreshMs / 3 / 1000));
    const auto aged = ReadQuotaLiveState(file);
    ASSERT_TRUE(aged);
    EXPECT_GT(aged->WrittenMs, first->WrittenMs) << "left to grow stale";
    EXPECT_LE(*clock.Wall - aged->WrittenMs, QuotaLiveStateFreshMs / 3);

    for (int i = 0; i < 2; ++i)
        Tick();
    const auto moved = ReadQuotaLiveState(file);
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->Caps.size(), 1u);
    EXPECT_GT(moved->Caps[0].UsedBytes, aged->Caps[0].UsedBytes);
    EXPECT_EQ(moved->Caps[0].UsedBytes, watch->States()[0].Usage.UsedBytes);
}

TEST_F(QuotaPage, WithoutANotificationServerOrATrayANoticeIsOneLogLine)
{
    // The desktop's own notifier on a bus that is not there; offscreen, no
    // tray shows the icon.
    TDesktopNotifier noBus(QDBusConnection(QStringLiteral("no-bus")));
    services.Notifier = &noBus;
    WriteRules(R"({"quotas": [{"name": "Канал", "addresses": ["192.168.0.10"], "direction": "received",
                   "limit_bytes": 102400, "period": "day", "warn_percent": [80]}]})");
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    TLogLines log;
    Open();
    for (int i = 0; i < 100 && log.Containing(QStringLiteral("«Канал»")) == 0; ++i) {
        Tick();
        QCoreApplication::processEvents(); // where the bus's answer comes
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.Containing(QStringLiteral("«Канал»")) > 0; }, 5000))
        << qPrintable(log.Lines.join('\n'));
    for (int i = 0; i < 6; ++i)
        Tick();
    QTest::qWait(100);
    EXPECT_EQ(log.Containing(QStringLiteral("«Канал»")), 1) << qPrintable(log.Lines.join('\n'));
}

TEST_F(QuotaPage, AClickOnANoticeShowsTheCapsPage)
{
    WriteRules(kRules);
    Open();
    ASSERT_TRUE(notifier.Activated);
    window->hide();
    notifier.Activated(QStringLiteral("Канал"));
    EXPECT_EQ(window->Category(), TagQuotas);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(Page()->isVisible());
}

TEST_F(QuotaPage, TheDialogsRuleIsWrittenToTheFileAndListed)
{
    Open();
    window->findChild<TNavigationTree *>("tvNavigation")->SelectPage(TagQuotas);
    ASSERT_EQ(Page()->Model()->rowCount(), 0);
    // The page is named, and its empty list says how to fill it.
    const auto *caption = Page()->findChild<QLabel *>("lbQuotaCaption");
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->text(), QStringLiteral("Лимиты трафика"));
    const auto *hint = Page()->findChild<QLabel *>("lvQuotasEmptyHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(hint->text().contains(QStringLiteral("«Добавить…»"))) << qPrintable(hint->text());
    Page()->findChild<QPushButton *>("btnQuotaAdd")->click();
    TQuotaRuleDialog *dialog = Page()->OpenDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit *>("edName")->setText(QStringLiteral("Мобильный"));
    dialog->findChild<QLineEdit *>("edAddresses")->setText(QStringLiteral("10.0.0.2"));
    dialog->findChild<QLineEdit *>("edLimit")->setText(QStringLiteral("50"));
    dialog->findChild<QComboBox *>("cbLimitUnit")->setCurrentText(QStringLiteral("GiB"));
    dialog->findChild<QComboBox *>("cbPeriod")->setCurrentText(QStringLiteral("Месяц"));
    dialog->findChild<QSpinBox *>("seStart")->setValue(5);
    dialog->findChild<QDialogButtonBox *>("buttons")->button(QDialogButtonBox::Ok)->click();

    const auto rules = LoadQuotaRules(RulesFile());
    ASSERT_TRUE(rules) << qPrintable(rules.Error().Text());
    ASSERT_EQ(rules->size(), 1u);
    EXPECT_EQ(rules->at(0).Name, QStringLiteral("Мобильный"));
    EXPECT_EQ(rules->at(0).LimitBytes, 50LL * 1073741824);
    EXPECT_EQ(rules->at(0).Period, TQuotaPeriod::Month);
    EXPECT_EQ(rules->at(0).Start, 5);
    EXPECT_EQ(rules->at(0).Addresses, std::vector<uint32_t>{Ip("10.0.0.2")});
    Tick();
    ASSERT_EQ(Page()->Model()->rowCount(), 1);
    EXPECT_EQ(Page()->Model()->RuleName(0), QStringLiteral("Мобильный"));
    EXPECT_FALSE(hint->isVisible()) << "a rule is listed";

    // Edit and remove wait for a rule to be chosen, and stay usable while
    // the figures come in.
    auto *edit = Page()->findChild<QPushButton *>("btnQuotaEdit");
    auto *remove = Page()->findChild<QPushButton *>("btnQuotaRemove");
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    auto *list = Page()->findChild<QTreeView *>("lvQuotas");
    list->setCurrentIndex(Page()->Model()->index(0, 0));
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(remove->isEnabled());
    Tick();
    EXPECT_TRUE(edit->isEnabled());
    list->clearSelection();
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(remove->isEnabled());

    // Removed again, once the user says yes.
    list->setCurrentIndex(Page()->Model()->index(0, 0));
    boxes.Answer = QMessageBox::Yes;
    Page()->findChild<QPushButton *>("btnQuotaRemove")->click();
    const auto left = LoadQuotaRules(RulesFile());
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->empty());
    Tick();
    EXPECT_FALSE(edit->isEnabled()) << "no rule is left to choose";
    EXPECT_FALSE(remove->isEnabled());
}

// The check goes on every second with the window in the tray; the hidden
// page's list is left alone meanwhile, and shows the latest figures the
// moment the page is shown.
TEST_F(QuotaPage, AHiddenPageIsBroughtUpToDateWhenShown)
{
    WriteRules(kRules);
    Open();
    auto *navigation = window->findChild<TNavigationTree *>("tvNavigation");
    navigation->SelectPage(TagQuotas);
    Tick();
    ASSERT_EQ(Page()->Model()->rowCount(), 1);
    navigation->SelectPage(TagConnections);
    ASSERT_FALSE(Page()->isVisible());
    QSignalSpy changes(Page()->Model(), &QAbstractItemModel::dataChanged);
    const QString before = Page()->Model()->index(0, 1).data().toString();
    for (int i = 0; i < 6; ++i)
        Tick();
    EXPECT_EQ(changes.count(), 0) << "the hidden list was not touched";
    navigation->SelectPage(TagQuotas);
    const QString shown = Page()->Model()->index(0, 1).data().toString();
    EXPECT_NE(shown, before) << qPrintable(shown);
    const auto *watch = window->findChild<TQuotaWatch *>("QuotaWatch");
    ASSERT_NE(watch, nullptr);
    ASSERT_EQ(watch->States().size(), 1u);
    EXPECT_TRUE(shown.startsWith(TQuotaListModel::UsedText(watch->States()[0].Usage))) << qPrintable(shown);
}

// A folder in the notices file's place: every start would tell the cycle's
// notices again. The page says so, not only the log.
TEST_F(QuotaPage, ANoticesFileThatCannotBeReadIsToldOnThePage)
{
    const QString ledger = QuotaLedgerFileIn(services.Settings.UserConfigFolder);
    ASSERT_TRUE(QDir().mkpath(ledger));
    WriteRules(kRules);
    Open();
    window->findChild<TNavigationTree *>("tvNavigation")->SelectPage(TagQuotas);
    Tick();
    auto *error = Page()->findChild<QLabel *>("lbQuotaNoticesError");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().contains(ledger)) << qPrintable(error->text());
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("Уведомления о лимитах могут прийти снова")))
        << qPrintable(error->text());
    EXPECT_FALSE(Page()->findChild<QLabel *>("lbQuotaError")->isVisible()) << "the rules are fine";
    EXPECT_TRUE(Page()->findChild<QPushButton *>("btnQuotaAdd")->isEnabled());
}

TEST_F(QuotaPage, ARulesFileWithAFaultIsShownAndNeverRewritten)
{
    const QByteArray broken =
        R"({"quotas": [{"name": "Канал", "direction": "total", "limit_bytes": 10240, "period": "month", "start": 32}]})";
    WriteRules(broken);
    TLogLines log;
    Open();
    for (int i = 0; i < 4; ++i)
        Tick();
    window->findChild<TNavigationTree *>("tvNavigation")->SelectPage(TagQuotas);
    auto *error = Page()->findChild<QLabel *>("lbQuotaError");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().contains(QStringLiteral("«Канал»"))) << qPrintable(error->text());
    EXPECT_TRUE(error->text().contains(QStringLiteral("«start»"))) << qPrintable(error->text());
    EXPECT_EQ(log.Containing(error->text()), 1) << qPrintable(log.Lines.join('\n'));
    for (const char *name : {"btnQuotaAdd", "btnQuotaEdit", "btnQuotaRemove"})
        EXPECT_FALSE(Page()->findChild<QPushButton *>(name)->isEnabled()) << name;
    const auto *hint = Page()->findChild<QLabel *>("lvQuotasEmptyHint");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_FALSE(hint->text().contains(QStringLiteral("Добавить")))
        << "nothing can be added: " << qPrintable(hint->text());
    EXPECT_TRUE(notifier.Sent.empty());
    window.reset();
    QFile file(RulesFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), broken);
}

// The rules file edited by hand while the window runs: the window takes the
// change in (also when an editor replaces the file), a save never writes
// over a change it has not read, a file broken by hand is never written,
// and its error goes once the file is mended.
TEST_F(QuotaPage, HandEditsAreReadAndNeverWrittenOver)
{
    WriteRules(kRules);
    Open();
    window->findChild<TNavigationTree *>("tvNavigation")->SelectPage(TagQuotas);
    auto *watch = window->findChild<TQuotaWatch *>("QuotaWatch");
    ASSERT_NE(watch, nullptr);
    ASSERT_EQ(watch->Rules().size(), 1u);
    const auto names = [&] {
        QStringList list;
        for (const TQuotaRule &rule : watch->Rules())
            list << rule.Name;
        return list;
    };

    // Replaced as editors save: a new file renamed over the old one.
    const QByteArray twoRules = R"({"quotas": [
  {"name": "Канал", "addresses": ["192.168.0.10"], "direction": "received", "limit_bytes": 20480, "period": "day"},
  {"name": "Вручную", "direction": "total", "limit_bytes": 1000000, "period": "day"}
]})";
    {
        QFile file(RulesFile() + QStringLiteral(".new"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(twoRules);
    }
    ASSERT_EQ(::rename(QFile::encodeName(RulesFile() + QStringLiteral(".new")).constData(),
                       QFile::encodeName(RulesFile()).constData()),
              0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch->Rules().size() == 2; }, 10000)) << qPrintable(names().join(','));

    // The window's own change keeps the hand-written rule.
    TQuotaRules rules = watch->Rules();
    TQuotaRule third = rules.at(1);
    third.Name = QStringLiteral("Третий");
    rules.push_back(third);
    ASSERT_TRUE(watch->Save(rules));
    auto onDisk = LoadQuotaRules(RulesFile());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->size(), 3u);

    // Written by hand, and saved from the window before the change is seen:
    // the save is refused, the hand edit stays and is taken in.
    WriteRules(twoRules);
    const auto refused = watch->Save(rules);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.Error().Text().contains(QStringLiteral("изменён вне программы")))
        << qPrintable(refused.Error().Text());
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Канал"), QStringLiteral("Вручную")}));
    QFile file(RulesFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), twoRules);
    file.close();

    // Broken by hand: shown, and never written.
    const QByteArray broken =
        R"({"quotas": [{"name": "Канал", "direction": "total", "limit_bytes": 1, "period": "month", "start": 40}]})";
    WriteRules(broken);
    auto *error = Page()->findChild<QLabel *>("lbQuotaError");
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 10000));
    EXPECT_TRUE(error->text().contains(QStringLiteral("«start»"))) << qPrintable(error->text());
    EXPECT_FALSE(watch->Save(rules));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), broken);
    file.close();

    // Mended: the error goes.
    WriteRules(kRules);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !error->isVisible(); }, 10000)) << qPrintable(error->text());
    EXPECT_EQ(names(), QStringList{QStringLiteral("Канал")});
    EXPECT_TRUE(Page()->findChild<QPushButton *>("btnQuotaAdd")->isEnabled());
}

} // namespace

namespace {

// Each rule says what it counts; without any uplink a page of rules that
// count the uplinks says so, once, above them.
TEST_F(QuotaPage, EachRuleSaysWhatItCountsAndNoUplinkIsToldOnce)
{
    WriteRules(R"({"quotas": [
      {"name": "Счёт", "direction": "total", "limit_bytes": 20480, "period": "day"},
      {"name": "Всё", "links": "all", "direction": "total", "limit_bytes": 20480, "period": "day"},
      {"name": "Канал", "addresses": ["192.168.0.10"], "direction": "received", "limit_bytes": 20480, "period": "day"}
    ]})");
    source.Links[0].Role = TLinkRole::Loopback;
    source.Links[2].Role = TLinkRole::Local;
    Open();
    // The page's list follows the caps while it is shown, as a user sees it.
    window->findChild<TNavigationTree *>("tvNavigation")->SelectPage(TagQuotas);
    window->TimerTimer();
    const auto counts = [this](int row) { return Page()->Model()->Piece(row, TQuotaListModel::PieceCounts); };
    EXPECT_EQ(counts(0), "выход в интернет: сейчас его нет");
    EXPECT_EQ(counts(1), "все подключения");
    EXPECT_EQ(counts(2), "адреса 192.168.0.10");
    auto *note = Find<QLabel>("lbNoUplink");
    EXPECT_FALSE(note->isHidden()) << "no uplink, and a rule counts the uplinks";

    clock.Tick += 1000;
    source.Links[2].Role = TLinkRole::Uplink;
    window->TimerTimer();
    clock.Tick += 1000;
    window->TimerTimer();
    EXPECT_EQ(counts(0), "выход в интернет: eth1");
    EXPECT_TRUE(note->isHidden());
}

// «Начать цикл заново сегодня»: the chosen rule's cycle starts today, kept
// in the rules file, and its use from today's traffic alone; the days
// before are left out of it, also by the sums the window keeps.
TEST_F(QuotaPage, ACycleStartedAnewTodayCountsFromToday)
{
    WriteRules(R"({"quotas": [
      {"name": "Канал", "addresses": ["192.168.0.10"], "direction": "received", "limit": "1 GB", "period": "month",
       "start": 1}
    ]})");
    clock.Day = DayNumberOf(QDate(2026, 1, 14));
    Open();
    window->findChild<TNavigationTree *>("tvNavigation")->SelectPage(TagQuotas);
    const auto *watch = window->findChild<TQuotaWatch *>("QuotaWatch");
    for (int i = 0; i < 4; ++i)
        Tick();
    ASSERT_EQ(watch->States().size(), 1u);
    const int64_t yesterday = watch->States()[0].Usage.UsedBytes;
    ASSERT_GT(yesterday, 0);
    clock.Day += 1;
    for (int i = 0; i < 4; ++i)
        Tick();
    const int64_t both = watch->States()[0].Usage.UsedBytes;
    ASSERT_GT(both, yesterday);

    auto *reset = Find<QPushButton>("btnQuotaReset");
    EXPECT_FALSE(reset->isEnabled()) << "no rule chosen";
    Find<QTreeView>("lvQuotas")->setCurrentIndex(Page()->Model()->index(0, 0));
    ASSERT_TRUE(reset->isEnabled());
    boxes.Answer = QMessageBox::No;
    reset->click();
    EXPECT_FALSE(LoadQuotaRules(RulesFile())->at(0).ResetDate.isValid()) << "not without a yes";
    boxes.Answer = QMessageBox::Yes;
    reset->click();
    const auto rules = LoadQuotaRules(RulesFile());
    ASSERT_TRUE(rules) << qPrintable(rules.Error().Text());
    EXPECT_EQ(rules->at(0).ResetDate, QDate(2026, 1, 15));
    EXPECT_EQ(rules->at(0).LimitUnit, TQuotaUnit::GB) << "the rest of the rule as it was";
    Tick();
    ASSERT_EQ(watch->States().size(), 1u);
    const TQuotaUsage &usage = watch->States()[0].Usage;
    EXPECT_EQ(usage.Cycle.FirstDay, clock.Day);
    EXPECT_EQ(DateOfDayNumber(usage.Cycle.LastDay), QDate(2026, 1, 31)) << "the regular end";
    EXPECT_LT(usage.UsedBytes, both - yesterday + 2048) << "today's traffic only";
    EXPECT_GE(usage.UsedBytes, both - yesterday);
    EXPECT_TRUE(Page()->Model()->Piece(0, TQuotaListModel::PieceCycle).startsWith(QStringLiteral("2026.01.15")));
    EXPECT_FALSE(reset->isEnabled()) << "the cycle starts today already";
}

// At the limit the rule's own command runs once a cycle, as a list of
// arguments no shell reads (a "$(...)" in an argument or in the name stays
// text), with the rule's figures and links in its environment.
TEST_F(QuotaPage, AtTheLimitTheRulesCommandRunsOnceWithItsFigures)
{
    const QString out = dir.filePath("command.out");
    const QString trap = dir.filePath("expanded");
    // One field a line, and a line "--" after each run.
    const QString script =
        QStringLiteral("printf '%s\\n' \"$1\" \"$KELVORA_QUOTA_NAME\" \"$KELVORA_QUOTA_LIMIT_BYTES\" "
                       "\"$KELVORA_QUOTA_PERCENT\" \"$KELVORA_QUOTA_LINKS\" -- >> \"$2\"");
    QJsonArray command{QStringLiteral("/bin/sh"),
                       QStringLiteral("-c"),
                       script,
                       QStringLiteral("sh"),
                       QStringLiteral("$(touch %1); `touch %1` ; | &").arg(trap),
                       out};
    QJsonObject rule{{"name", QStringLiteral("Канал $(touch %1)").arg(trap)},
                     {"addresses", QJsonArray{QStringLiteral("192.168.0.10")}},
                     {"direction", "received"},
                     {"limit_bytes", 20480},
                     {"period", "day"},
                     {"on_limit_command", command}};
    WriteRules(QJsonDocument(QJsonObject{{"quotas", QJsonArray{rule}}}).toJson());
    Open();
    ASSERT_TRUE(TickUntilSent(2)) << notifier.Sent.size(); // the warning, then the limit
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(out).size() > 0; }, 10000)) << "the command did not run";
    for (int i = 0; i < 10; ++i)
        Tick();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList fields = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(fields.count(QStringLiteral("--")), 1) << "once a cycle";
    ASSERT_EQ(fields.size(), 6) << qPrintable(fields.join('\n'));
    EXPECT_EQ(fields[0], QStringLiteral("$(touch %1); `touch %1` ; | &").arg(trap));
    EXPECT_EQ(fields[1], QStringLiteral("Канал $(touch %1)").arg(trap));
    EXPECT_EQ(fields[2], "20480");
    EXPECT_EQ(fields[3].toInt() >= 100, true) << qPrintable(fields[3]);
    EXPECT_EQ(fields[4], "eth1");
    EXPECT_FALSE(QFileInfo::exists(trap)) << "nothing of the user's text was run";
}

// At the limit the connections of the rule's links are marked metered in
// NetworkManager (a fake of its objects on a bus standing in for the
// system's): once, and only the rule's link.
TEST_F(QuotaPage, AtTheLimitTheRulesLinksAreMarkedMetered)
{
    TPrivateSessionBus systemBus;
    const QString failure = systemBus.Start(QStringLiteral(KELVORA_SESSION_BUS_CONF));
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    const QString log = dir.filePath("nm.jsonl");
    QProcess nm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), systemBus.Address());
    nm.setProcessEnvironment(env);
    nm.setProcessChannelMode(QProcess::ForwardedChannels);
    nm.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(KELVORA_FAKE_NETWORK_MANAGER), log, QStringLiteral("eth0"), QStringLiteral("eth1")});
    ASSERT_TRUE(nm.waitForStarted(10000));
    // The program's system bus is this one, as Qt reads it at its first use.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus.Address().toUtf8());
    {
        QDBusConnection probe = QDBusConnection::connectToBus(systemBus.Address(), QStringLiteral("probe"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.NetworkManager")).value();
            },
            20000));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
    WriteRules(R"({"quotas": [
      {"name": "Канал", "addresses": ["192.168.0.10"], "direction": "received", "limit_bytes": 20480,
       "period": "day", "on_limit_metered": true}
    ]})");
    Open();
    ASSERT_TRUE(TickUntilSent(2)) << notifier.Sent.size();
    const auto calls = [&] {
        QStringList lines;
        QFile file(log);
        if (file.open(QIODevice::ReadOnly))
            while (!file.atEnd())
                if (const QByteArray line = file.readLine().trimmed(); !line.isEmpty())
                    lines << QString::fromUtf8(line);
        return lines;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() >= 2; }, 20000)) << qPrintable(calls().join('\n'));
    for (int i = 0; i < 10; ++i)
        Tick();
    const QStringList lines = calls();
    ASSERT_EQ(lines.size(), 2) << qPrintable(lines.join('\n'));
    const QJsonObject update = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_EQ(update.value("call").toString(), "Update2");
    EXPECT_EQ(update.value("link").toString(), "eth1");
    EXPECT_EQ(update.value("settings").toObject().value("connection").toObject().value("metered").toInt(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(lines[1].toUtf8()).object().value("call").toString(), "Reapply");
    nm.terminate();
    nm.waitForFinished(5000);
}

// A command that cannot start is told with the system's reason, and the
// rule's other action still comes.
TEST(QuotaLimitActions, ACommandThatCannotStartIsToldWithItsReason)
{
    TLogLines log;
    TQuotaLimitActions actions([] { return TMonitorSnapshot(); });
    QSignalSpy started(&actions, &TQuotaLimitActions::CommandStarted);
    TQuotaState state;
    state.Rule.Name = QStringLiteral("Канал");
    state.Rule.LimitCommand = {QStringLiteral("/nonexistent/kelvora-limit-command"), QStringLiteral("x")};
    actions.AtLimit(state);
    ASSERT_EQ(started.count(), 1);
    const QString error = started.at(0).at(1).toString();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(log.Containing(QStringLiteral("/nonexistent/kelvora-limit-command не запущена: ") + error), 1)
        << qPrintable(log.Lines.join('\n'));
}

// The links whose connections a rule marks metered: those of its
// addresses, the links it names (up or not), every link but loopback, or,
// by default, the uplinks.
TEST(QuotaLimitActions, TheLinksOfARule)
{
    TMonitorSnapshot snapshot;
    const auto link = [&](const char *name, const char *address, TLinkRole role) {
        TConnectionRow row;
        row.Info.Description = QString::fromLatin1(name);
        row.Info.Address = Ip(address);
        row.Info.Role = role;
        snapshot.push_back(row);
    };
    link("lo", "127.0.0.1", TLinkRole::Loopback);
    link("wlan0", "192.168.1.5", TLinkRole::Uplink);
    link("wwan0", "10.64.0.2", TLinkRole::Uplink);
    link("wg0", "10.8.0.2", TLinkRole::Tunnel);
    link("virbr0", "192.168.122.1", TLinkRole::Local);
    TQuotaRule uplinks;
    TQuotaRule all;
    all.Links = TQuotaLinks::All;
    TQuotaRule addresses;
    addresses.Addresses = {Ip("10.64.0.2"), Ip("10.8.0.2"), Ip("192.0.2.1")};
    TQuotaRule named;
    named.Interfaces = {QStringLiteral("wwan1"), QStringLiteral("wlan0")};
    EXPECT_EQ(TQuotaLimitActions::RuleLinks(uplinks, snapshot), QStringList({"wlan0", "wwan0"}));
    EXPECT_EQ(TQuotaLimitActions::RuleLinks(all, snapshot), QStringList({"virbr0", "wg0", "wlan0", "wwan0"}));
    EXPECT_EQ(TQuotaLimitActions::RuleLinks(addresses, snapshot), QStringList({"wg0", "wwan0"}));
    EXPECT_EQ(TQuotaLimitActions::RuleLinks(named, snapshot), QStringList({"wlan0", "wwan1"}));
}

// A carrier's 50 GB is told in decimal units on the page, a rule of bytes
// alone in the program's binary ones, and the page says which.
TEST_F(QuotaPage, EachRulesSizesAreInItsLimitsUnitsAndThePageSaysWhich)
{
    WriteRules(R"({"quotas": [
      {"name": "Оператор", "direction": "total", "limit": "50 GB", "period": "day"}
    ]})");
    Open();
    window->findChild<TNavigationTree *>("tvNavigation")->SelectPage(TagQuotas);
    window->TimerTimer();
    ASSERT_EQ(Page()->Model()->rowCount(), 1);
    EXPECT_TRUE(Page()->Model()->Piece(0, TQuotaListModel::PieceUsed).endsWith(QStringLiteral("из 50.00 GB (0%)")))
        << qPrintable(Page()->Model()->Piece(0, TQuotaListModel::PieceUsed));
    auto *units = Find<QLabel>("lbQuotaUnits");
    EXPECT_TRUE(units->isVisible());
    EXPECT_TRUE(units->text().contains(QStringLiteral("десятичных"))) << qPrintable(units->text());

    WriteRules(R"({"quotas": [
      {"name": "Оператор", "direction": "total", "limit": "50 GB", "period": "day"},
      {"name": "Старое", "direction": "total", "limit_bytes": 53687091200, "period": "day"}
    ]})");
    const auto *watch = window->findChild<TQuotaWatch *>("QuotaWatch");
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch->Rules().size() == 2; }, 10000));
    clock.Tick += 1000;
    window->TimerTimer();
    ASSERT_EQ(Page()->Model()->rowCount(), 2);
    EXPECT_TRUE(Page()->Model()->Piece(1, TQuotaListModel::PieceUsed).endsWith(QStringLiteral("из 50.00 Gb (0%)")))
        << qPrintable(Page()->Model()->Piece(1, TQuotaListModel::PieceUsed));
    EXPECT_TRUE(units->text().contains(QStringLiteral("десятичных"))
                && units->text().contains(QStringLiteral("двоичных")))
        << qPrintable(units->text());
}

// The use's figures are black over the bar at every level and over the
// list's base where the bar has not reached: readable (WCAG's 4.5:1) on both.
TEST(QuotaBar, TheFiguresAreReadableOnTheBarAtEveryLevel)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const auto contrast = [&](const QColor &a, const QColor &b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    for (int level = 0; level <= 2; ++level)
        EXPECT_GE(contrast(TQuotaPage::BarColor(level), Qt::black), 4.5) << level;
    EXPECT_NE(TQuotaPage::BarColor(0), TQuotaPage::BarColor(1));
    EXPECT_NE(TQuotaPage::BarColor(1), TQuotaPage::BarColor(2));
}

// The mark of the use expected by now stands where that use would reach on
// the bar, and only in the strips above and below the figures: never over
// a digit. Drawn by the delegate itself into a picture.
TEST(QuotaBar, TheExpectedUseMarkStandsAtItsPlaceAndNeverCrossesTheFigures)
{
    QStandardItemModel model(1, 1);
    TQuotaBarDelegate delegate;
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    option.palette = QApplication::palette();
    option.palette.setColor(QPalette::Base, Qt::white);
    option.state = QStyle::State_Enabled;
    for (const double expected : {0.25, 0.5, 0.9}) {
        SCOPED_TRACE(expected);
        const QModelIndex index = model.index(0, 0);
        // No figures: whatever is dark in their band would be the mark.
        model.setData(index, QStringLiteral("\n"), Qt::DisplayRole);
        model.setData(index, 0.0, TQuotaListModel::UsedFractionRole);
        model.setData(index, expected, TQuotaListModel::ExpectedFractionRole);
        model.setData(index, 0, TQuotaListModel::LevelRole);
        QImage picture(QSize(400, delegate.sizeHint(option, index).height()), QImage::Format_RGB32);
        picture.fill(Qt::white);
        option.rect = picture.rect();
        {
            QPainter painter(&picture);
            delegate.paint(&painter, option, index);
        }
        const auto g = TQuotaBarDelegate::Geometry(option.rect, option.fontMetrics.height(), expected);
        const int inside = g.Bar.width() - 2;
        EXPECT_NEAR(g.MarkX - g.Bar.left() - 1, expected * inside, 1.0);
        const auto dark = [&](int y) { return qGray(picture.pixel(g.MarkX, y)) < 64; };
        int darkAbove = 0, darkBelow = 0, darkOverFigures = 0;
        for (int y = g.Bar.top() + 1; y < g.Figures.top(); ++y)
            darkAbove += dark(y);
        for (int y = g.Figures.bottom() + 1; y < g.Bar.bottom(); ++y)
            darkBelow += dark(y);
        for (int y = g.Figures.top(); y <= g.Figures.bottom(); ++y)
            darkOverFigures += dark(y);
        EXPECT_GE(darkAbove, TQuotaBarDelegate::MarkStrip - 1);
        EXPECT_GE(darkBelow, TQuotaBarDelegate::MarkStrip - 1);
        EXPECT_EQ(darkOverFigures, 0);
        // Nowhere else on the bar's top strip: one mark, at its place.
        for (int x = g.Bar.left() + 2; x < g.Bar.right() - 1; ++x) {
            if (std::abs(x - g.MarkX) > 2) {
                EXPECT_GE(qGray(picture.pixel(x, g.Bar.top() + 2)), 64) << x;
            }
        }
    }
}

} // namespace
