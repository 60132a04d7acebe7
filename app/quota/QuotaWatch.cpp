/*
 * Keeps the cap rules in step with their file and turns each check's result into notices. Load,
 * Reload and Save end in the same state: new FRules, and FStates emptied until the next Check
 * fills it. FRulesText, the bytes last read or written, decides both whether a reload has anything
 * to do and whether Save may write. Load has to come before the first Save: until then FRulesText
 * is unset, and an existing file would count as changed by hand.
 */
#include "app/quota/QuotaWatch.h"

#include "app/widgets/ErrorReport.h"
#include "stats/quota/QuotaFiles.h"
#include "app/quota/QuotaLimitActions.h"
#include "platform/interfaces/Clock.h"

#include <algorithm>

#include <QFileInfo>
#include <QFileSystemWatcher>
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
    // The notifier outlives the watch, so a click may arrive after the watch is destroyed; the
    // guard is null by then and the click is dropped.
    FNotifier.SetActivated([guard = QPointer<TQuotaWatch>(this)](const QString &) {
        if (guard)
            emit guard->PageWanted();
    });
    FReload.setSingleShot(true);
    // Each file event restarts the timer, so events at 0, 60 and 120 ms give one read at about 220
    // ms.
    FReload.setInterval(100);
    connect(&FReload, &QTimer::timeout, this, &TQuotaWatch::Reload);
}

void TQuotaWatch::WatchFile()
{
    if (FRulesFile.isEmpty())
        return;
    if (!FFileWatcher) {
        FFileWatcher = new QFileSystemWatcher(this);
        // The folder too: an editor that saves by replacing the file leaves
        // a watch on the old one, and a file made later is seen there.
        connect(FFileWatcher, &QFileSystemWatcher::fileChanged, this, [this] { FReload.start(); });
        connect(FFileWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { FReload.start(); });
    }
    const QString folder = QFileInfo(FRulesFile).absolutePath();
    if (!FFileWatcher->directories().contains(folder) && QFileInfo(folder).isDir())
        FFileWatcher->addPath(folder);
    // Qt stops watching a file that was removed or replaced, so each read and each save comes
    // through here to add the path again.
    if (!FFileWatcher->files().contains(FRulesFile) && QFileInfo(FRulesFile).isFile())
        FFileWatcher->addPath(FRulesFile);
}

// A file with a fault never counts as unchanged: it is taken again at every call, and RulesChanged
// is emitted each time.
bool TQuotaWatch::ReadRules(bool always)
{
    std::optional<QByteArray> text;
    auto rules = LoadQuotaRules(FRulesFile, &text);
    WatchFile();
    // The same bytes as last time: nothing to take (a change of the folder's
    // other files, the window's own write).
    if (!always && rules && text == FRulesText)
        return false;
    // Kept to compare with the new fault, so that the same one found again is not logged twice.
    const QString oldError = FError;
    FRulesText = std::move(text);
    FError.clear();
    if (!rules) {
        FError = rules.Error().Text();
        if (FError != oldError)
            LogError(FError, lcApp());
        // The former rules are not kept in use beside a faulty file.
        FRules.clear();
    } else {
        FRules = std::move(*rules);
    }
    FStates.clear();
    emit RulesChanged();
    return true;
}

void TQuotaWatch::Reload()
{
    if (FRulesFile.isEmpty())
        return;
    if (ReadRules(false))
        emit Changed();
}

void TQuotaWatch::Load()
{
    FRules.clear();
    FStates.clear();
    FError.clear();
    if (FRulesFile.isEmpty())
        return;
    // Forced, because FRules was cleared above: a second Load of the same bytes would otherwise
    // leave it empty.
    ReadRules(true);
    const auto ledger = FLedger.Load();
    FLedgerLoadError = ledger ? QString() : ledger.Error().Text();
    if (!ledger)
        LogError(FLedgerLoadError, lcApp());
    emit Changed();
}

TQuotaResult<> TQuotaWatch::Save(const TQuotaRules &rules)
{
    if (!FError.isEmpty())
        return TQuotaError{FRulesFile, {}, {}, QStringLiteral("файл правил содержит ошибку и не перезаписывается")};
    if (FRulesFile.isEmpty())
        return TQuotaError{{}, {}, {}, QStringLiteral("папка настроек не задана")};
    // Changed by hand since it was read: the change is the user's too, and
    // is taken in, not written over.
    std::optional<QByteArray> onDisk;
    (void)LoadQuotaRules(FRulesFile, &onDisk);
    // A file deleted or created since the last read differs too, as one side then holds no bytes.
    if (onDisk != FRulesText) {
        ReadRules(true);
        emit Changed();
        return TQuotaError{
            FRulesFile, {}, {}, QStringLiteral("файл правил изменён вне программы и перечитан; повторите изменение")};
    }
    auto saved = SaveQuotaRules(FRulesFile, rules);
    if (!saved)
        return saved;
    // The watcher will report this write as well; with the same bytes kept here, ReadRules finds
    // nothing new.
    FRulesText = QuotaRulesJson(rules);
    WatchFile();
    FRules = rules;
    FLedger.KeepOnly(FRules);
    FStates.clear();
    emit RulesChanged();
    emit Changed();
    return {};
}

void TQuotaWatch::Check(const TTraficStatisticManager &manager, const IClock &clock)
{
    if (FRules.empty() && FStates.empty())
        return;
    TQuotaCheck check = CheckQuotas(FRules, manager, clock, FLedger, FSums);
    // A write failing at every tick is logged once; a success empties the text, so a later failure
    // is logged again.
    if (check.LedgerError != FLedgerError) {
        FLedgerError = check.LedgerError;
        if (!FLedgerError.isEmpty())
            LogError(FLedgerError, lcApp());
    }
    FStates = std::move(check.States);
    for (const TQuotaState &state : FStates) {
        if (!state.Notice)
            continue;
        Deliver(*state.Notice, state.Rule.Name);
        // A warning at 80 is only delivered; one at 100 or above also runs the limit's action.
        if (state.Notice->Threshold >= 100 && FLimitActions)
            FLimitActions->AtLimit(state);
    }
    emit Changed();
}

void TQuotaWatch::Deliver(const TQuotaNotice &notice, const QString &ruleName)
{
    // Copied into the callback, which may need the text after the state it came from is replaced.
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
