// The notices of the caps come once: only the highest threshold crossed,
// once per rule, cycle and threshold, kept in a file across restarts, not
// again when the clock is set back, and anew in the next cycle.

#include "platform/interfaces/DayNumber.h"
#include "tests/fakes/FakeIfTableSource.h"
#include "stats/quota/QuotaFiles.h"
#include "tests/fakes/QStringPrinter.h"
#include "stats/quota/QuotaNoticeLedger.h"
#include "stats/quota/QuotaNotices.h"
#include "tests/fakes/TempFolder.h"
#include "stats/TraficStatisticManager.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// A clock that stands at noon of its day.
class TNoonClock final : public TFakeClock {
public:
    int64_t WallTimeMs() const override
    {
        return DateOfDayNumber(Day).startOfDay().addSecs(12 * 3600).toMSecsSinceEpoch();
    }
};

int32_t Day(const char *iso)
{
    return DayNumberOf(QDate::fromString(QString::fromLatin1(iso), Qt::ISODate));
}

class QuotaNotices : public ::testing::Test {
protected:
    TTempFolder folder;
    QString ledgerPath = QuotaLedgerFileIn(QString::fromStdString(folder.Path()));
    TNoonClock clock;
    TTraficStatisticManager manager{clock};
    TQuotaRules rules{Mobile()};

    static TQuotaRule Mobile()
    {
        TQuotaRule rule;
        rule.Name = QStringLiteral("Мобильный");
        rule.Addresses = {Ip("10.0.0.2")};
        rule.LimitBytes = 1000;
        rule.Start = 5;
        rule.WarnPercent = {50, 80};
        return rule;
    }

    // Today's live record of the rule's address, as the accounting grows it.
    void Use(int64_t bytes) { manager.TodayStatistic(Ip("10.0.0.2"))->Received += bytes; }

    // The thresholds a run told, one check at a time.
    std::optional<int> Check(TQuotaNoticeLedger &ledger)
    {
        const TQuotaCheck check = CheckQuotas(rules, manager, clock, ledger);
        EXPECT_TRUE(check.LedgerError.isEmpty()) << check.LedgerError.toStdString();
        if (!check.States.at(0).Notice)
            return std::nullopt;
        return check.States.at(0).Notice->Threshold;
    }
};

TEST_F(QuotaNotices, OnlyTheHighestCrossedFiresAndEachOnlyOnce)
{
    clock.Day = Day("2026-01-10");
    TQuotaNoticeLedger ledger(ledgerPath);
    ASSERT_TRUE(ledger.Load());
    Use(499);
    EXPECT_EQ(Check(ledger), std::nullopt);
    Use(350); // 84.9%: past 50 and 80 at once
    EXPECT_EQ(Check(ledger), 80);
    EXPECT_EQ(Check(ledger), std::nullopt);
    EXPECT_TRUE(ledger.HasFired(QStringLiteral("Мобильный"), Day("2026-01-05"), 1000, 50)) << "passed, not told";
    Use(151);
    const TQuotaCheck atLimit = CheckQuotas(rules, manager, clock, ledger);
    ASSERT_TRUE(atLimit.States[0].Notice);
    const TQuotaNotice &notice = *atLimit.States[0].Notice;
    EXPECT_EQ(notice.Threshold, 100);
    EXPECT_EQ(notice.Urgency, 2);
    EXPECT_EQ(atLimit.States[0].HighestFired, 100);
    EXPECT_EQ(Check(ledger), std::nullopt);
}

TEST_F(QuotaNotices, TheNoticeSaysTheRuleUseLimitAndCycleEndInRussian)
{
    clock.Day = Day("2026-01-10");
    TQuotaNoticeLedger ledger(ledgerPath);
    Use(800);
    const TQuotaCheck check = CheckQuotas(rules, manager, clock, ledger);
    ASSERT_TRUE(check.States[0].Notice);
    const TQuotaNotice &notice = *check.States[0].Notice;
    EXPECT_EQ(notice.Urgency, 1);
    EXPECT_EQ(notice.Summary, QStringLiteral("Трафик «Мобильный»: 80% лимита"));
    EXPECT_EQ(notice.Body, QStringLiteral("Использовано 800 b из 1000 b (80%). Цикл до 2026.02.04 включительно."));
    EXPECT_EQ(QuotaToolTipLine(check.States[0].Rule, check.States[0].Usage),
              QStringLiteral("Мобильный: 800 b из 1000 b (80%)"));
    EXPECT_EQ(QuotaCycleText(check.States[0].Usage.Cycle), QStringLiteral("2026.01.05 – 2026.02.04"));
}

// The name is the user's text: its "%1" is not a place for the program's figures.
TEST_F(QuotaNotices, ANameWithPercentSignsIsToldAsWritten)
{
    rules[0].Name = QStringLiteral("Тариф %1 %2");
    clock.Day = Day("2026-01-10");
    TQuotaNoticeLedger ledger(ledgerPath);
    for (auto [bytes, summary] :
         {std::pair{800, "Трафик «Тариф %1 %2»: 80% лимита"}, std::pair{200, "Трафик «Тариф %1 %2»: лимит исчерпан"}}) {
        Use(bytes);
        const TQuotaCheck check = CheckQuotas(rules, manager, clock, ledger);
        ASSERT_TRUE(check.States[0].Notice);
        EXPECT_EQ(check.States[0].Notice->Summary, QString::fromUtf8(summary));
        EXPECT_EQ(QuotaToolTipLine(check.States[0].Rule, check.States[0].Usage).section(QLatin1Char(':'), 0, 0),
                  QStringLiteral("Тариф %1 %2"));
    }
}

// The projection passing the limit is told once per cycle and limit, not on
// the cycle's first day (a guess from a few hours), not after a restart,
// never for a rule that does not ask for it, and not once the limit itself
// is reached; the thresholds still come as before.
TEST_F(QuotaNotices, AProjectionPastTheLimitIsToldOncePerCycleAfterItsFirstDay)
{
    rules[0].WarnProjection = true;
    TQuotaRules silent{Mobile()};
    silent[0].Name = QStringLiteral("Без прогноза");
    TQuotaNoticeLedger other(QString{});
    clock.Day = Day("2026-01-05");
    {
        TQuotaNoticeLedger ledger(ledgerPath);
        ASSERT_TRUE(ledger.Load());
        Use(100); // a projection of 100 × 31 ÷ ½ day
        EXPECT_EQ(Check(ledger), std::nullopt) << "the cycle's first day";
        clock.Day = Day("2026-01-06");
        const TQuotaCheck check = CheckQuotas(rules, manager, clock, ledger);
        ASSERT_TRUE(check.States[0].Notice);
        const TQuotaNotice &notice = *check.States[0].Notice;
        EXPECT_EQ(notice.Threshold, 0);
        EXPECT_EQ(notice.Urgency, 1);
        EXPECT_EQ(notice.Summary, QStringLiteral("Трафик «Мобильный»: прогноз выше лимита"));
        EXPECT_EQ(notice.Body,
                  QStringLiteral("При нынешнем темпе к концу цикла (2026.02.04) будет использовано 2.02 Kb "
                                 "из 1000 b. Использовано 100 b (10%); чтобы уложиться, не больше 30 b "
                                 "в день."));
        EXPECT_EQ(check.States[0].HighestFired, 0) << "no threshold: the tray's mark stays";
        EXPECT_EQ(Check(ledger), std::nullopt) << "once";
        EXPECT_FALSE(CheckQuotas(silent, manager, clock, other).States[0].Notice) << "not asked for";
    }
    TQuotaNoticeLedger restart(ledgerPath);
    ASSERT_TRUE(restart.Load());
    EXPECT_TRUE(restart.HasFiredProjection(QStringLiteral("Мобильный"), Day("2026-01-05"), 1000));
    EXPECT_EQ(Check(restart), std::nullopt) << "a restart tells nothing again";
    Use(700);
    EXPECT_EQ(Check(restart), 80) << "the thresholds as before";
    // A lower limit is a new one: its projection is told again, and at the
    // limit the limit's notice says it all.
    rules[0].LimitBytes = 900;
    EXPECT_EQ(Check(restart), 80);
    EXPECT_EQ(Check(restart), 0);
    rules[0].LimitBytes = 800;
    EXPECT_EQ(Check(restart), 100);
    EXPECT_EQ(Check(restart), std::nullopt);
    // The next cycle starts over.
    clock.Day = Day("2026-02-06");
    Use(200);
    EXPECT_EQ(Check(restart), 0);
}

TEST_F(QuotaNotices, WhatFiredIsOnDiskBeforeTheCallerSendsItAndKeptAcrossRestarts)
{
    clock.Day = Day("2026-01-10");
    {
        TQuotaNoticeLedger run(ledgerPath);
        ASSERT_TRUE(run.Load());
        Use(800);
        EXPECT_EQ(Check(run), 80);
        // What the caller is about to send is already in the file.
        TQuotaNoticeLedger reader(ledgerPath);
        ASSERT_TRUE(reader.Load());
        EXPECT_TRUE(reader.HasFired(QStringLiteral("Мобильный"), Day("2026-01-05"), 1000, 80));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(ledgerPath).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    TQuotaNoticeLedger restart(ledgerPath);
    ASSERT_TRUE(restart.Load());
    EXPECT_EQ(Check(restart), std::nullopt) << "a restart tells nothing again";
    Use(200);
    EXPECT_EQ(Check(restart), 100);
}

// Thousands of rules that reach their limit at once (a rules file written by
// a script, a first check after a long pause) are claimed in one check: the
// notices file is written once for them all, not once per rule, which made
// such a check rewrite an ever larger file thousands of times.
TEST_F(QuotaNotices, ACheckThatClaimsManyNoticesWritesTheFileOnceHoldingThemAll)
{
    clock.Day = Day("2026-01-10");
    rules.clear();
    for (int i = 0; i < 500; ++i) {
        TQuotaRule rule = Mobile();
        rule.Name = QStringLiteral("Правило %1").arg(i);
        rules.push_back(rule);
    }
    Use(1000);
    TQuotaNoticeLedger ledger(ledgerPath);
    ASSERT_TRUE(ledger.Load());
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.Path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);

    const TQuotaCheck check = CheckQuotas(rules, manager, clock, ledger);
    EXPECT_TRUE(check.LedgerError.isEmpty()) << check.LedgerError.toStdString();
    int replaced = 0;
    alignas(inotify_event) char events[64 * 1024];
    for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;)
        for (char *at = events; at < events + got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            if ((event->mask & IN_MOVED_TO) && event->len
                && QString::fromUtf8(event->name) == QFileInfo(ledgerPath).fileName())
                ++replaced;
            at += sizeof(inotify_event) + event->len;
        }
    close(watch);
    EXPECT_EQ(replaced, 1);

    TQuotaNoticeLedger reader(ledgerPath);
    ASSERT_TRUE(reader.Load());
    for (const TQuotaState &state : check.States) {
        ASSERT_TRUE(state.Notice) << state.Rule.Name.toStdString();
        EXPECT_EQ(state.Notice->Threshold, 100);
        EXPECT_TRUE(reader.HasFired(state.Rule.Name, Day("2026-01-05"), 1000, 100)) << state.Rule.Name.toStdString();
    }
    EXPECT_FALSE(CheckQuotas(rules, manager, clock, ledger).States.back().Notice) << "each once";
}

TEST_F(QuotaNotices, AClockSetBackRepeatsNothingAndTheNextCycleFiresAnew)
{
    TQuotaNoticeLedger ledger(ledgerPath);
    clock.Day = Day("2026-02-03"); // the cycle of 5 January
    Use(900);
    EXPECT_EQ(Check(ledger), 80);
    clock.Day = Day("2026-02-05"); // the next cycle, no use yet
    EXPECT_EQ(Check(ledger), std::nullopt);
    Use(500);
    EXPECT_EQ(Check(ledger), 50) << "a new cycle warns again";
    clock.Day = Day("2026-02-03"); // set back into the cycle that has warned
    EXPECT_EQ(Check(ledger), std::nullopt);
    clock.Day = Day("2026-01-20"); // and within it
    EXPECT_EQ(Check(ledger), std::nullopt);
    clock.Day = Day("2026-02-06");
    Use(300);
    EXPECT_EQ(Check(ledger), 80) << "the new cycle's own thresholds go on";
}

// A notice belongs to the limit it was told for: a cap raised after its
// limit warns again at the new one, and at the new limit only once; a file
// of an earlier version, without the limits, tells nothing again.
TEST_F(QuotaNotices, ANewLimitStartsTheCyclesNoticesOver)
{
    clock.Day = Day("2026-01-10");
    TQuotaNoticeLedger ledger(ledgerPath);
    ASSERT_TRUE(ledger.Load());
    Use(1000);
    EXPECT_EQ(Check(ledger), 100);
    rules[0].LimitBytes = 4000; // raised: 25%, below every warning
    const TQuotaCheck raised = CheckQuotas(rules, manager, clock, ledger);
    EXPECT_FALSE(raised.States[0].Notice);
    EXPECT_EQ(raised.States[0].HighestFired, 0) << "the tray's mark follows the raise";
    Use(1100); // 52.5% of the new limit
    EXPECT_EQ(Check(ledger), 50);
    Use(2100); // 105%
    EXPECT_EQ(Check(ledger), 100);
    EXPECT_EQ(Check(ledger), std::nullopt);
    {
        TQuotaNoticeLedger restart(ledgerPath);
        ASSERT_TRUE(restart.Load());
        EXPECT_EQ(Check(restart), std::nullopt) << "a restart tells nothing again";
        EXPECT_TRUE(restart.HasFired(QStringLiteral("Мобильный"), Day("2026-01-05"), 4000, 100));
        EXPECT_FALSE(restart.HasFired(QStringLiteral("Мобильный"), Day("2026-01-05"), 1000, 100))
            << "the old limit's records are gone";
    }
    rules[0].LimitBytes = 1000; // and back: a new limit again
    EXPECT_EQ(Check(ledger), 100);

    WriteBytes(QFile::encodeName(ledgerPath).toStdString(),
               R"({"fired": [{"quota": "Мобильный", "cycle_start": "2026-01-05", "threshold": 100}]})");
    TQuotaNoticeLedger earlier(ledgerPath);
    ASSERT_TRUE(earlier.Load());
    EXPECT_EQ(Check(earlier), std::nullopt);
    EXPECT_EQ(CheckQuotas(rules, manager, clock, earlier).States[0].HighestFired, 100);
}

TEST_F(QuotaNotices, TheLedgerKeepsAFewCyclesPerRuleAndForgetsRemovedRules)
{
    TQuotaNoticeLedger ledger(ledgerPath);
    for (int month = 1; month <= 6; ++month) {
        clock.Day = DayNumberOf(QDate(2026, month, 10));
        Use(1000);
        EXPECT_EQ(Check(ledger), 100) << month;
    }
    TQuotaNoticeLedger reader(ledgerPath);
    ASSERT_TRUE(reader.Load());
    for (int month = 1; month <= 6; ++month) {
        const bool kept = month > 6 - int(TQuotaNoticeLedger::KeptCyclesPerRule);
        EXPECT_EQ(reader.HasFired(QStringLiteral("Мобильный"), DayNumberOf(QDate(2026, month, 5)), 1000, 100), kept)
            << month;
    }
    TQuotaRule other = Mobile();
    other.Name = QStringLiteral("Другой");
    ledger.KeepOnly({other});
    EXPECT_EQ(ledger.HighestFired(QStringLiteral("Мобильный"), DayNumberOf(QDate(2026, 6, 5)), 1000), 0);
}

TEST_F(QuotaNotices, ADamagedLedgerIsToldAndStartsEmptyAndAFailedWriteStillTellsOnce)
{
    WriteBytes(QFile::encodeName(ledgerPath).toStdString(), "{\"fired\": 3");
    TQuotaNoticeLedger damaged(ledgerPath);
    const auto loaded = damaged.Load();
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.Error().Text().startsWith(ledgerPath)) << loaded.Error().Text().toStdString();
    // Kept as the database's damaged copies are, before a notice replaces it.
    const QString copy = ledgerPath + QStringLiteral(".damaged");
    EXPECT_TRUE(loaded.Error().Text().endsWith(QStringLiteral("копия сохранена в ") + copy))
        << loaded.Error().Text().toStdString();
    QFile kept(copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{\"fired\": 3"));
    clock.Day = Day("2026-01-10");
    Use(800);
    EXPECT_EQ(Check(damaged), 80);
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral(".1"))) << "one copy";
    EXPECT_TRUE(damaged.Load()) << "written anew";

    // A FIFO in the file's place is told at once, not waited on.
    ASSERT_TRUE(QFile::remove(ledgerPath));
    ASSERT_EQ(::mkfifo(QFile::encodeName(ledgerPath).constData(), 0600), 0);
    const auto fifo = TQuotaNoticeLedger(ledgerPath).Load();
    ASSERT_FALSE(fifo);
    EXPECT_TRUE(fifo.Error().Text().endsWith(QStringLiteral("Not a regular file")))
        << fifo.Error().Text().toStdString();
    ASSERT_TRUE(QFile::remove(ledgerPath));
    manager.TodayStatistic(Ip("10.0.0.2"))->Received = 0;

    // A folder in the ledger's place: the write fails, the notice is still
    // told, once, and the failure is given for the log.
    TQuotaNoticeLedger blocked(QString::fromStdString(folder.Path()));
    clock.Day = Day("2026-01-10");
    Use(800);
    const TQuotaCheck first = CheckQuotas(rules, manager, clock, blocked);
    ASSERT_TRUE(first.States[0].Notice);
    EXPECT_FALSE(first.LedgerError.isEmpty());
    EXPECT_FALSE(CheckQuotas(rules, manager, clock, blocked).States[0].Notice);
}

} // namespace

// 79.99% has not reached the warning at 80%: every text of the caps says 79%,
// the notice of the warning at 50% that it fires among them.
TEST_F(QuotaNotices, ANoticeAt79Point99PercentSays79)
{
    rules[0].LimitBytes = 10000;
    Use(7999);
    TQuotaNoticeLedger ledger(ledgerPath);
    const TQuotaCheck check = CheckQuotas(rules, manager, clock, ledger);
    const TQuotaState &state = check.States.at(0);
    ASSERT_TRUE(state.Notice);
    EXPECT_EQ(state.Notice->Threshold, 50);
    EXPECT_TRUE(state.Notice->Body.contains(QStringLiteral("(79%)"))) << state.Notice->Body.toStdString();
    EXPECT_TRUE(QuotaToolTipLine(state.Rule, state.Usage).endsWith(QStringLiteral("(79%)")))
        << QuotaToolTipLine(state.Rule, state.Usage).toStdString();
    const struct {
        double percent;
        const char *text;
    } cases[] = {{79.99, "79%"}, {80.0, "80%"}, {0.4, "0%"}, {-3.0, "0%"}, {100.0, "100%"}, {250.7, "250%"}};
    for (const auto &c : cases)
        EXPECT_EQ(QuotaPercentText(c.percent), QString::fromLatin1(c.text)) << c.percent;
}
