// What a check of the data caps costs against the years of history it has
// under it, and a rules file of thousands of rules against one of ten.
//   bench_quota [benchmark options]
// BM_Check/years:Y: one check of 5 caps (a daily, a weekly, a monthly, a
//   10-year `days` rule and one over all addresses) over Y years of 20
//   addresses, today's records growing between checks as the accounting
//   makes them: the steady state in the tray, once a second.
// BM_CheckAfresh/years:Y: the same check with every cycle summed anew from
//   its days, as a first check or one after midnight does.
// BM_EveryRecord/years:Y: the sums as the caps first made them, every record
//   of the archive looked at by every rule: what a check cost before.
// BM_RulesFile/rules:N: a rules file of N rules (all at their limit) read
//   and checked, the check's notices claimed and the notices file written,
//   a second check, and the rules saved, in a folder of the current one.

#include "platform/interfaces/DayNumber.h"
#include "stats/quota/QuotaFiles.h"
#include "stats/quota/QuotaNotices.h"
#include "stats/quota/QuotaSums.h"
#include "stats/TraficStatisticManager.h"

#include <QDate>
#include <QDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

using namespace kelvora;

namespace {

class TBenchClock final : public IClock {
public:
    uint32_t Tick = 1000;
    int32_t Day = 0;
    int64_t NowMs = 0;
    uint32_t TickCount() const override { return Tick; }
    int32_t Today() const override { return Day; }
    int64_t WallTimeMs() const override { return NowMs; }
};

constexpr int Addresses = 20;

uint32_t Address(int n)
{
    return 0x0000000Au | (uint32_t(n + 1) << 24);
}

TQuotaRule Cap(const char *name, TQuotaPeriod period, std::vector<uint32_t> addresses)
{
    TQuotaRule rule;
    rule.Name = QString::fromLatin1(name);
    rule.LimitBytes = int64_t(1) << 50;
    rule.Period = period;
    rule.Start = 1;
    rule.Addresses = std::move(addresses);
    if (period == TQuotaPeriod::Days) {
        rule.StartDate = QDate(2017, 6, 1); // today is 9 years and 7 months into it
        rule.LengthDays = 3650;
    }
    return rule;
}

TQuotaRules FiveCaps()
{
    return {Cap("day", TQuotaPeriod::Day, {Address(0)}), Cap("week", TQuotaPeriod::Week, {Address(0), Address(1)}),
            Cap("month", TQuotaPeriod::Month, {Address(2)}), Cap("decade", TQuotaPeriod::Days, {Address(3)}),
            Cap("all", TQuotaPeriod::Month, {})};
}

// Years of 20 addresses a day, oldest first, today last; no samples, which
// the sums never read.
struct TArchive {
    TBenchClock Clock;
    TTraficStatisticManager Manager{Clock};
    std::vector<TTraficStatistic *> Today;

    explicit TArchive(int years)
    {
        const QDate today(2026, 12, 30);
        Clock.Day = DayNumberOf(today);
        Clock.NowMs = today.startOfDay().toMSecsSinceEpoch() + 12 * 3600 * 1000;
        const int32_t first = Clock.Day - 365 * years + 1;
        for (int32_t day = first; day <= Clock.Day; ++day)
            for (int n = 0; n < Addresses; ++n) {
                TTraficStatistic *stat = Manager.Add();
                stat->IP = Address(n);
                stat->Date = day;
                stat->Received = 1 << 20;
                stat->Sent = 1 << 16;
                if (day == Clock.Day)
                    Today.push_back(stat);
            }
    }
    // What a tick of the accounting does to the sums' inputs.
    void Grow()
    {
        for (TTraficStatistic *stat : Today)
            stat->Received += 1500;
        Clock.Tick += 1000;
        Clock.NowMs += 1000;
    }
};

void BM_Check(benchmark::State &state)
{
    TArchive archive(int(state.range(0)));
    const TQuotaRules rules = FiveCaps();
    TQuotaNoticeLedger ledger{QString()};
    TQuotaSums sums;
    CheckQuotas(rules, archive.Manager, archive.Clock, ledger, sums); // the first check sums the cycles
    for (auto _ : state) {
        archive.Grow();
        benchmark::DoNotOptimize(CheckQuotas(rules, archive.Manager, archive.Clock, ledger, sums));
    }
    state.counters["records"] = double(archive.Manager.Count());
}
BENCHMARK(BM_Check)->ArgName("years")->Arg(1)->Arg(10);

void BM_CheckAfresh(benchmark::State &state)
{
    TArchive archive(int(state.range(0)));
    const TQuotaRules rules = FiveCaps();
    TQuotaNoticeLedger ledger{QString()};
    CheckQuotas(rules, archive.Manager, archive.Clock, ledger); // the date index is built once
    for (auto _ : state) {
        archive.Grow();
        benchmark::DoNotOptimize(CheckQuotas(rules, archive.Manager, archive.Clock, ledger));
    }
    state.counters["records"] = double(archive.Manager.Count());
}
BENCHMARK(BM_CheckAfresh)->ArgName("years")->Arg(1)->Arg(10);

// The loop of the first build: every rule, every record.
void BM_EveryRecord(benchmark::State &state)
{
    TArchive archive(int(state.range(0)));
    const TQuotaRules rules = FiveCaps();
    for (auto _ : state) {
        archive.Grow();
        int64_t total = 0;
        for (const TQuotaRule &rule : rules) {
            const TQuotaCycle cycle = QuotaCycleOn(rule, archive.Clock.Day);
            for (int i = 0; i < archive.Manager.Count(); ++i) {
                const TTraficStatistic &stat = *archive.Manager.Items(i);
                if (cycle.Holds(stat.Date))
                    total += QuotaRecordBytes(rule, archive.Manager.LinkRoles(), stat);
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["records"] = double(archive.Manager.Count());
}
BENCHMARK(BM_EveryRecord)->ArgName("years")->Arg(1)->Arg(10);

TQuotaRules ManyRules(int count)
{
    TQuotaRules rules;
    const TQuotaPeriod periods[] = {TQuotaPeriod::Day, TQuotaPeriod::Week, TQuotaPeriod::Month, TQuotaPeriod::Days};
    for (int i = 0; i < count; ++i) {
        TQuotaRule rule = Cap("", periods[i % 4], {Address(i % Addresses)});
        rule.Name = QStringLiteral("Правило %1").arg(i);
        rule.LimitBytes = 1000; // every one at its limit: a notice each
        rule.WarnPercent = {50, 80};
        rules.push_back(std::move(rule));
    }
    return rules;
}

void BM_RulesFile(benchmark::State &state)
{
    TArchive archive(1);
    const int count = int(state.range(0));
    const QString folder = QDir::currentPath() + QStringLiteral("/bench_quota.d");
    QDir().mkpath(folder);
    const QString rulesFile = QuotaRulesFileIn(folder);
    if (!SaveQuotaRules(rulesFile, ManyRules(count))) {
        state.SkipWithError("cannot write the rules file");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double load = 0, first = 0, second = 0, save = 0;
    for (auto _ : state) {
        QFile::remove(QuotaLedgerFileIn(folder));
        const auto t0 = Clock::now();
        auto rules = LoadQuotaRules(rulesFile);
        const auto t1 = Clock::now();
        TQuotaNoticeLedger ledger(QuotaLedgerFileIn(folder));
        if (!ledger.Load())
            state.SkipWithError("cannot read the notices file");
        TQuotaSums sums;
        const TQuotaCheck check = CheckQuotas(*rules, archive.Manager, archive.Clock, ledger, sums);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(CheckQuotas(*rules, archive.Manager, archive.Clock, ledger, sums));
        const auto t3 = Clock::now();
        if (!SaveQuotaRules(rulesFile, *rules))
            state.SkipWithError("cannot save the rules");
        const auto t4 = Clock::now();
        if (!check.LedgerError.isEmpty() || check.States.size() != size_t(count) || !check.States.back().Notice)
            state.SkipWithError("the check did not claim every rule's notice");
        const auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
        load += ms(t0, t1);
        first += ms(t1, t2);
        second += ms(t2, t3);
        save += ms(t3, t4);
    }
    const double n = double(state.iterations());
    state.counters["load_ms"] = load / n;
    state.counters["first_check_ms"] = first / n;
    state.counters["next_check_ms"] = second / n;
    state.counters["save_ms"] = save / n;
    QDir(folder).removeRecursively();
}
BENCHMARK(BM_RulesFile)->ArgName("rules")->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
