/*
 * Carries out what a rule asks for when its limit is reached. AtLimit works out the rule's links
 * once and gives the same list to both actions: marking each link metered through NetworkManager,
 * and starting the user's command with the links and figures in its environment. The command is
 * started whatever becomes of the marking. Outcomes are signalled and failures logged as well;
 * nothing is tried again here, and AtLimit keeps no record of earlier calls, so calling it once a
 * cycle is up to the caller.
 */
#include "app/quota/QuotaLimitActions.h"

#include "platform/interfaces/DayNumber.h"
#include "app/widgets/ErrorReport.h"
#include "platform/desktop/NetworkManagerMetered.h"

#include <QDBusConnection>
#include <QProcess>

#include <algorithm>
#include <cmath>

namespace kelvora {

TQuotaLimitActions::TQuotaLimitActions(std::function<TMonitorSnapshot()> snapshot, TNetworkManagerMetered *metered,
                                       QObject *parent)
    : QObject(parent)
    , FSnapshot(std::move(snapshot))
    , FMetered(metered)
{}

// Addresses decide before named links, and named links before the rule's general choice: the first
// of these that the rule sets picks the rows. A row is added by its Description, once, and an
// empty one is left out. A rule naming eth0 gives eth0 even for an empty snapshot.
QStringList TQuotaLimitActions::RuleLinks(const TQuotaRule &rule, const TMonitorSnapshot &snapshot)
{
    QStringList links;
    const auto add = [&](const QString &name) {
        if (!name.isEmpty() && !links.contains(name))
            links.append(name);
    };
    for (const TConnectionRow &row : snapshot) {
        const TLanMonConnectionInfo &info = row.Info;
        if (!rule.Addresses.empty()) {
            if (std::find(rule.Addresses.begin(), rule.Addresses.end(), info.Address) != rule.Addresses.end())
                add(info.Description);
        } else if (!rule.Interfaces.empty()) {
            continue;
        } else if (rule.Links == TQuotaLinks::All ? info.Role != TLinkRole::Loopback : info.Role == TLinkRole::Uplink) {
            add(info.Description);
        }
    }
    // Named links are the rule's whether they are up now or not.
    for (const QString &name : rule.Interfaces)
        add(name);
    // Sorted, so that the same links give the same list in whatever order the snapshot holds them.
    links.sort();
    return links;
}

QProcessEnvironment TQuotaLimitActions::CommandEnvironment(const TQuotaState &state, const QStringList &links)
{
    // Inherited variables of the same names are replaced by those set below.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const TQuotaUsage &usage = state.Usage;
    environment.insert(QStringLiteral("KELVORA_QUOTA_NAME"), state.Rule.Name);
    environment.insert(QStringLiteral("KELVORA_QUOTA_USED_BYTES"), QString::number(usage.UsedBytes));
    environment.insert(QStringLiteral("KELVORA_QUOTA_LIMIT_BYTES"), QString::number(usage.LimitBytes));
    // Rounded down, so that 99.7 is told as 99 and a script testing for 100 is not answered early;
    // a negative value becomes 0.
    environment.insert(QStringLiteral("KELVORA_QUOTA_PERCENT"),
                       QString::number(std::floor(std::max(usage.Percent, 0.0)), 'f', 0));
    environment.insert(QStringLiteral("KELVORA_QUOTA_DIRECTION"), QuotaDirectionName(state.Rule.Direction));
    environment.insert(QStringLiteral("KELVORA_QUOTA_CYCLE_FIRST_DAY"),
                       DateOfDayNumber(usage.Cycle.FirstDay).toString(Qt::ISODate));
    environment.insert(QStringLiteral("KELVORA_QUOTA_CYCLE_LAST_DAY"),
                       DateOfDayNumber(usage.Cycle.LastDay).toString(Qt::ISODate));
    environment.insert(QStringLiteral("KELVORA_QUOTA_LINKS"), links.join(QLatin1Char(' ')));
    return environment;
}

void TQuotaLimitActions::AtLimit(const TQuotaState &state)
{
    const TQuotaRule &rule = state.Rule;
    if (!rule.LimitMetered && rule.LimitCommand.empty())
        return;
    // Without a snapshot function the list counts as empty, which leaves only the links the rule
    // names.
    const QStringList links = RuleLinks(rule, FSnapshot ? FSnapshot() : TMonitorSnapshot());
    if (rule.LimitMetered) {
        // Made for the first rule that needs it, kept for later ones and owned by this object.
        if (!FMetered)
            FMetered = new TNetworkManagerMetered(QDBusConnection::systemBus(), this);
        if (links.isEmpty())
            LogError(QStringLiteral("Правило «") + rule.Name
                     + QStringLiteral("»: ни одно его подключение сейчас не в списке, помечать лимитным нечего"));
        for (const QString &link : links) {
            // The link and the rule's name are copied into the callback, so it does not need state
            // or links to be alive when the answer comes.
            FMetered->MarkMetered(link, [this, link, name = rule.Name](const QString &error) {
                if (!error.isEmpty())
                    LogError(QStringLiteral("Правило «") + name + QStringLiteral("»: подключение ") + link
                             + QStringLiteral(" не помечено лимитным: ") + error);
                emit MeteredDone(link, error);
            });
        }
    }
    if (!rule.LimitCommand.empty())
        RunCommand(state, links);
}

// LimitCommand must not be empty, since its first entry is the program; AtLimit checks that before
// the call.
void TQuotaLimitActions::RunCommand(const TQuotaState &state, const QStringList &links)
{
    // The program and its arguments as the rule lists them: no shell reads
    // them, so nothing in a name or an argument is expanded or run.
    QProcess process;
    process.setProgram(state.Rule.LimitCommand.front());
    process.setArguments(QStringList(state.Rule.LimitCommand.begin() + 1, state.Rule.LimitCommand.end()));
    process.setProcessEnvironment(CommandEnvironment(state, links));
    // A command that reads its input meets the end of it at once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    // Detached: the command may outlive the window, and the window never
    // waits for it.
    QString error;
    if (!process.startDetached())
        error = process.errorString();
    if (!error.isEmpty())
        LogError(QStringLiteral("Правило «") + state.Rule.Name + QStringLiteral("»: команда ")
                 + state.Rule.LimitCommand.front() + QStringLiteral(" не запущена: ") + error);
    emit CommandStarted(state.Rule.Name, error);
}

} // namespace kelvora
