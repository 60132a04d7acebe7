#pragma once
// The data caps in the running window: the rules file, read at the start
// and again whenever it changes on disk (edited by hand, replaced by an
// editor, mended after a fault), and written when the user edits the rules
// in the window, never over changes the window has not read; every rule's usage, asked
// of the core at most once a second; the notices due, sent to the desktop
// and, where no notification server takes them, shown as the tray icon's
// balloon or, with no tray either, written as one log line. A rules file with
// a fault is shown as its one error and never rewritten.

#include "platform/interfaces/Notifier.h"
#include "run/QuotaCheck.h"
#include "stats/quota/QuotaNotices.h"

#include <QObject>
#include <QTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QFileSystemWatcher;

namespace kelvora {

class IClock;
class TQuotaLimitActions;
class TTraficStatisticManager;

class TQuotaWatch : public QObject, public IQuotaCheck {
    Q_OBJECT
public:
    // configFolder: the user's config folder, beside Kelvora.conf; empty: no
    // rules and nothing written. The notifier must outlive the watch.
    // trayMessage: shows a balloon, false when there is no tray to show it.
    TQuotaWatch(const QString &configFolder, INotifier &notifier,
                std::function<bool(const QString &title, const QString &text, bool critical)> trayMessage,
                QObject *parent = nullptr);

    // Reads the rules and the notices that have fired. A fault of the rules
    // file is logged once and kept for the page.
    void Load();
    bool HasFolder() const { return !FRulesFile.isEmpty(); }
    const QString &RulesFile() const { return FRulesFile; }
    // The rules file's fault; empty when the rules are in use.
    const QString &Error() const { return FError; }
    const TQuotaRules &Rules() const { return FRules; }
    // What keeps the notices that have fired from being read or kept (a
    // folder in the file's place, a damaged file and where its copy went, a
    // failed write), for the page; empty when all is well.
    const QString &NoticesError() const { return FLedgerLoadError.isEmpty() ? FLedgerError : FLedgerLoadError; }
    // Replaces the rules file atomically with these rules and uses them; the
    // file and the rules in use stay as they were on a failure, and so they
    // do while the file has a fault. A file changed on disk since it was
    // last read is not written over: it is read again, and the error says
    // so.
    TQuotaResult<> Save(const TQuotaRules &rules);
    // Reads the rules file again when it differs from what was last read.
    void Reload();

    // The accounting tick: the usage of every rule now, and the notices due.
    void Check(const TTraficStatisticManager &manager, const IClock &clock) override;
    const std::vector<TQuotaState> &States() const override { return FStates; }

signals:
    // The rules or their figures changed.
    void Changed();
    // Other rules were taken into use (read, edited in the window, or a
    // fault found in their file): their figures are due at once.
    void RulesChanged();
    // The user clicked a notice: the caps page is wanted.
    void PageWanted();

private:
public:
    // What a rule does at its limit, once a cycle with the limit's notice;
    // none: nothing. It must outlive the watch.
    void SetLimitActions(TQuotaLimitActions *actions) { FLimitActions = actions; }

private:
    void Deliver(const TQuotaNotice &notice, const QString &ruleName);
    void NotShown(const TNotice &notice, const QString &reason);
    // The rules file as it is on disk now, taken into use; false when it is
    // what was read last.
    bool ReadRules(bool always);
    void WatchFile();

    QString FRulesFile;
    QString FError;
    TQuotaRules FRules;
    std::optional<QByteArray> FRulesText;       // the file's bytes last read or written; none: no file
    QFileSystemWatcher *FFileWatcher = nullptr; // the file and its folder
    QTimer FReload;                             // a burst of changes (an editor's save) is read once
    TQuotaNoticeLedger FLedger;
    TQuotaSums FSums;         // the rules' past days, kept between checks
    QString FLedgerError;     // the last one logged, so that a failing write is told once
    QString FLedgerLoadError; // the notices file's fault at the start
    std::vector<TQuotaState> FStates;
    INotifier &FNotifier;
    TQuotaLimitActions *FLimitActions = nullptr;
    std::function<bool(const QString &, const QString &, bool)> FTrayMessage;
};

} // namespace kelvora
