#pragma once
// What a cap does when its limit is reached, as its rule says (QuotaRule.h):
// nothing by default; the NetworkManager connections of the rule's links
// marked metered; a command of the user's, run without a shell, with the
// rule's figures in its environment. Once a cycle, when the limit's notice
// is claimed (the notices file keeps it, so a restart does not repeat it).
// What fails is logged with its reason.

#include "stats/MonitorSession.h"
#include "stats/quota/QuotaNotices.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>

namespace kelvora {

class TNetworkManagerMetered;

class TQuotaLimitActions : public QObject {
    Q_OBJECT
public:
    // snapshot: the links listed now. metered: NetworkManager's side; none:
    // the system bus's.
    TQuotaLimitActions(std::function<TMonitorSnapshot()> snapshot, TNetworkManagerMetered *metered = nullptr,
                       QObject *parent = nullptr);

    void AtLimit(const TQuotaState &state);

    // The links a rule counts now: those of its addresses, the links it
    // names, every link but loopback, or the uplinks.
    static QStringList RuleLinks(const TQuotaRule &rule, const TMonitorSnapshot &snapshot);
    // The command's environment: this process's, and the rule's figures.
    static QProcessEnvironment CommandEnvironment(const TQuotaState &state, const QStringList &links);

signals:
    // A link's connection was marked, or why not (empty: marked); for the
    // tests and the log.
    void MeteredDone(const QString &link, const QString &error);
    // The command was started, or why not (empty: started).
    void CommandStarted(const QString &rule, const QString &error);

private:
    void RunCommand(const TQuotaState &state, const QStringList &links);

    std::function<TMonitorSnapshot()> FSnapshot;
    TNetworkManagerMetered *FMetered = nullptr;
};

} // namespace kelvora
