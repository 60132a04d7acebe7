/*
 * Keeps the quota rules and the outcome of their latest check, and passes on the notices that a
 * check yields. Load or Save puts the rules in memory; Check then replaces the states, from which
 * the tooltip lines and the tray mark are worked out without a new count. A notice goes to the
 * notifier first, then to the tray callback if that fails, and to the log as the last resort.
 */
#include "QuotaWatch.h"

#include "ErrorReport.h"
#include "QuotaFiles.h"

#include <QPointer>

namespace kelvora {

TQuotaWatch::TQuotaWatch(const QString &configFolder, INotifier &notifier,
                         std::function<bool(const QString &, const QString &, bool)> trayMessage, QObject *parent)
    : QObject(parent)
    , FRulesFile(configFolder.isEmpty() ? QString() : QuotaRulesFileIn(configFolder))
    , FLedger(configFolder.isEmpty() ? QString() : QuotaLedgerFileIn(configFolder))
    , FNotifier(notifier)
    , FTrayMessage(std::move(trayMessage))
{
    setObjectName(QStringLiteral("QuotaWatch"));
    // The notifier is not owned here and may hold this callback longer than the watch lives, hence
    // the guarded pointer.
    FNotifier.SetActivated([guard = QPointer<TQuotaWatch>(this)](const QString &) {
        if (guard)
            emit guard->PageWanted();
    });
}

void TQuotaWatch::Load()
{
    FRules.clear();
    FStates.clear();
    FError.clear();
    if (FRulesFile.isEmpty())
        return;
    auto rules = LoadQuotaRules(FRulesFile);
    if (!rules) {
        FError = rules.Error().Text();
        LogError(FError, lcApp());
    } else {
        FRules = std::move(*rules);
    }
    // The ledger is read even after the rules failed to load. Its error is kept apart from FError,
    // so it does not make Save refuse.
    const auto ledger = FLedger.Load();
    FLedgerLoadError = ledger ? QString() : ledger.Error().Text();
    if (!ledger)
        LogError(FLedgerLoadError, lcApp());
    emit Changed();
}

TQuotaResult<> TQuotaWatch::Save(const TQuotaRules &rules)
{
    // A rules file that could not be read stays as it is until a later Load succeeds.
    if (!FError.isEmpty())
        return TQuotaError{FRulesFile, {}, {}, QStringLiteral("файл правил содержит ошибку и не перезаписывается")};
    if (FRulesFile.isEmpty())
        return TQuotaError{{}, {}, {}, QStringLiteral("папка настроек не задана")};
    auto saved = SaveQuotaRules(FRulesFile, rules);
    if (!saved)
        return saved;
    // Reached only once the file is written: a failed write leaves the rules in force, the ledger
    // and the states untouched.
    FRules = rules;
    FLedger.KeepOnly(FRules);
    FStates.clear();
    emit Changed();
    return {};
}

void TQuotaWatch::Check(const TTraficStatisticManager &manager, const IClock &clock)
{
    if (FRules.empty() && FStates.empty())
        return;
    TQuotaCheck check = CheckQuotas(FRules, manager, clock, FLedger, FSums);
    // Only a change is logged, so a failure that repeats at each check gives one line; a success
    // in between lets it be logged again.
    if (check.LedgerError != FLedgerError) {
        FLedgerError = check.LedgerError;
        if (!FLedgerError.isEmpty())
            LogError(FLedgerError, lcApp());
    }
    FStates = std::move(check.States);
    for (const TQuotaState &state : FStates)
        if (state.Notice)
            Deliver(*state.Notice, state.Rule.Name);
    emit Changed();
}

QStringList TQuotaWatch::ToolTipLines() const
{
    QStringList lines;
    for (const TQuotaState &state : FStates)
        lines.append(QuotaToolTipLine(state.Rule, state.Usage));
    return lines;
}

TTrayMark TQuotaWatch::Mark() const
{
    TTrayMark mark = TTrayMark::None;
    for (const TQuotaState &state : FStates) {
        // One rule at 100 settles the mark, while a lower one must let the loop go on: 80, 0, 100
        // gives Warning first, then Limit.
        if (state.HighestFired >= 100)
            return TTrayMark::Limit;
        if (state.HighestFired > 0)
            mark = TTrayMark::Warning;
    }
    return mark;
}

void TQuotaWatch::Deliver(const TQuotaNotice &notice, const QString &ruleName)
{
    const TNotice sent{ruleName, notice.Summary, notice.Body,
                       notice.Urgency >= 2 ? TNoticeUrgency::Critical : TNoticeUrgency::Normal};
    // The answer may come after the window has gone.
    FNotifier.Send(sent, [guard = QPointer<TQuotaWatch>(this), sent](const QString &reason) {
        if (guard)
            guard->NotShown(sent, reason);
    });
}

void TQuotaWatch::NotShown(const TNotice &notice, const QString &reason)
{
    if (FTrayMessage && FTrayMessage(notice.Summary, notice.Body, notice.Urgency == TNoticeUrgency::Critical))
        return;
    // Neither a notification server nor a tray: the notice is not lost.
    LogError(QStringLiteral("%1. %2 (уведомление не показано: %3)").arg(notice.Summary, notice.Body, reason), lcApp());
}

} // namespace kelvora
