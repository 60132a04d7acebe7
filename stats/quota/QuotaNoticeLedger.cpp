#include "stats/quota/QuotaNoticeLedger.h"

#include "platform/system/AtomicFile.h"
#include "platform/interfaces/DayNumber.h"
#include "platform/system/FileOperations.h"
#include "stats/quota/QuotaFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

namespace kelvora {

namespace {

TQuotaError LedgerFault(const QString &file, const QString &reason)
{
    return TQuotaError{file, QString(), QString(), reason};
}

} // namespace

TQuotaNoticeLedger::TQuotaNoticeLedger(QString filePath)
    : FFilePath(std::move(filePath))
{}

TQuotaResult<> TQuotaNoticeLedger::Load()
{
    FFired.clear();
    if (FFilePath.isEmpty())
        return {};
    const std::string path = QFile::encodeName(FFilePath).toStdString();
    auto bytes = ReadRegularFile(path, MaxQuotaFileBytes);
    if (!bytes) {
        if (bytes.Error().Code == ENOENT)
            return {};
        return LedgerFault(FFilePath, QString::fromLocal8Bit(bytes.Error().Text().c_str()));
    }
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(bytes->Data.get(), qsizetype(bytes->Size)));
    const QJsonValue fired = document.object().value(QStringLiteral("fired"));
    if (!fired.isArray()) {
        // The next notice replaces the file: a copy is kept, as the
        // database's damaged copies are, for whoever wants to look.
        const QString reason = QStringLiteral("файл повреждён: нет списка «fired»");
        auto copy = WriteNewFile(path, ".damaged", bytes->Data.get(), bytes->Size);
        if (!copy)
            return LedgerFault(FFilePath,
                               reason + QStringLiteral("; копия не сохранена: ")
                                   + QString::fromLocal8Bit(copy.Error().Text().c_str()));
        return LedgerFault(FFilePath,
                           reason + QStringLiteral("; копия сохранена в ") + QFile::decodeName(copy->c_str()));
    }
    for (const QJsonValue entry : fired.toArray()) {
        const QJsonObject object = entry.toObject();
        const QString rule = object.value(QStringLiteral("quota")).toString();
        const QDate start = QDate::fromString(object.value(QStringLiteral("cycle_start")).toString(), Qt::ISODate);
        // The projection's notice has no threshold: a version that knows no
        // such notice drops it as damaged, and at worst tells it again.
        const bool projection = object.value(QStringLiteral("notice")).toString() == QLatin1String("projection");
        const int threshold = projection ? ProjectionKey : object.value(QStringLiteral("threshold")).toInt(0);
        // Whole bytes above 0; a file of an earlier version has none (0).
        const qint64 limit = object.value(QStringLiteral("limit_bytes")).toInteger(0);
        // An entry damaged by hand is dropped; at worst its notice comes again.
        if (rule.isEmpty() || !start.isValid() || (!projection && (threshold < 1 || threshold > 100)) || limit < 0)
            continue;
        FFired.insert({rule, DayNumberOf(start), int64_t(limit), threshold});
    }
    return {};
}

bool TQuotaNoticeLedger::HasFired(const QString &rule, int32_t cycleFirstDay, int64_t limitBytes, int threshold) const
{
    return FFired.count({rule, cycleFirstDay, limitBytes, threshold}) != 0;
}

int TQuotaNoticeLedger::HighestFired(const QString &rule, int32_t cycleFirstDay, int64_t limitBytes) const
{
    int highest = 0;
    for (auto it = FFired.lower_bound({rule, cycleFirstDay, limitBytes, 0}); it != FFired.end()
         && std::get<0>(*it) == rule && std::get<1>(*it) == cycleFirstDay && std::get<2>(*it) == limitBytes;
         ++it)
        highest = std::get<3>(*it);
    return highest;
}

// Only the rule's cycle's own entries are looked at: thousands of rules each
// claiming once must not each walk all the others' entries.
void TQuotaNoticeLedger::EraseOtherLimits(const QString &rule, int32_t cycleFirstDay, int64_t limitBytes)
{
    auto it =
        FFired.lower_bound({rule, cycleFirstDay, std::numeric_limits<int64_t>::min(), std::numeric_limits<int>::min()});
    while (it != FFired.end() && std::get<0>(*it) == rule && std::get<1>(*it) == cycleFirstDay) {
        if (std::get<2>(*it) != limitBytes)
            it = FFired.erase(it);
        else
            ++it;
    }
}

TQuotaClaim TQuotaNoticeLedger::Claim(const TQuotaRule &rule, const TQuotaUsage &usage)
{
    TQuotaClaim claim;
    const int reached = usage.ReachedThreshold;
    const int32_t cycle = usage.Cycle.FirstDay;
    const int64_t limit = rule.LimitBytes;
    if (reached == 0 || HighestFired(rule.Name, cycle, limit) >= reached)
        return claim;
    // What was told at another limit of this cycle is over: the new limit
    // starts over, and the file keeps no records of limits gone.
    EraseOtherLimits(rule.Name, cycle, limit);
    // Lower thresholds passed on the way are done with: only the highest is told.
    for (int percent : rule.WarnPercent) {
        if (percent <= reached)
            FFired.insert({rule.Name, cycle, limit, percent});
    }
    FFired.insert({rule.Name, cycle, limit, reached});
    Prune(rule.Name);
    claim.Threshold = reached;
    FClaimed = true;
    return claim;
}

bool TQuotaNoticeLedger::ClaimProjection(const TQuotaRule &rule, const TQuotaUsage &usage)
{
    const int32_t cycle = usage.Cycle.FirstDay;
    const int64_t limit = rule.LimitBytes;
    // On the cycle's first day a projection is a guess from a few hours.
    if (!rule.WarnProjection || !usage.ProjectedBytes || *usage.ProjectedBytes <= limit || usage.UsedBytes >= limit
        || usage.Today <= cycle || HasFired(rule.Name, cycle, limit, ProjectionKey))
        return false;
    EraseOtherLimits(rule.Name, cycle, limit);
    FFired.insert({rule.Name, cycle, limit, ProjectionKey});
    Prune(rule.Name);
    FClaimed = true;
    return true;
}

TQuotaResult<> TQuotaNoticeLedger::Flush()
{
    if (!FClaimed)
        return {};
    // A failed write is not tried again at every check: the claims are
    // kept in memory, and the next claim writes them all.
    FClaimed = false;
    return Save();
}

void TQuotaNoticeLedger::KeepOnly(const TQuotaRules &rules)
{
    if (FFired.empty())
        return;
    // Sorted names: thousands of rules cost a search each, not a pass each.
    std::vector<QString> names;
    names.reserve(rules.size());
    for (const TQuotaRule &rule : rules)
        names.push_back(rule.Name);
    std::sort(names.begin(), names.end());
    std::erase_if(FFired, [&names](const TKey &key) {
        return !std::binary_search(names.begin(), names.end(), std::get<0>(key));
    });
    // Records without their limit are taken as told at the rule's limit now:
    // an update does not tell the cycle's notices again.
    std::vector<TKey> unknown;
    for (const TKey &key : FFired)
        if (std::get<2>(key) == 0)
            unknown.push_back(key);
    if (unknown.empty())
        return;
    for (const TKey &key : unknown) {
        FFired.erase(key);
        const auto rule = std::find_if(rules.begin(), rules.end(),
                                       [&key](const TQuotaRule &r) { return r.Name == std::get<0>(key); });
        FFired.insert({std::get<0>(key), std::get<1>(key), rule->LimitBytes, std::get<3>(key)});
    }
}

void TQuotaNoticeLedger::Prune(const QString &rule)
{
    // The rule's cycles from the latest back; those past the kept ones go.
    std::set<int32_t, std::greater<>> cycles;
    for (auto it = FFired.lower_bound({rule, std::numeric_limits<int32_t>::min(), 0, 0});
         it != FFired.end() && std::get<0>(*it) == rule; ++it)
        cycles.insert(std::get<1>(*it));
    if (cycles.size() <= KeptCyclesPerRule)
        return;
    const int32_t oldestKept = *std::next(cycles.begin(), KeptCyclesPerRule - 1);
    std::erase_if(FFired, [&](const TKey &key) { return std::get<0>(key) == rule && std::get<1>(key) < oldestKept; });
}

TQuotaResult<> TQuotaNoticeLedger::Save() const
{
    if (FFilePath.isEmpty())
        return {};
    QJsonArray fired;
    for (const auto &[rule, cycle, limit, threshold] : FFired) {
        QJsonObject entry{{QStringLiteral("quota"), rule},
                          {QStringLiteral("cycle_start"), DateOfDayNumber(cycle).toString(Qt::ISODate)}};
        if (threshold == ProjectionKey)
            entry.insert(QStringLiteral("notice"), QStringLiteral("projection"));
        else
            entry.insert(QStringLiteral("threshold"), threshold);
        if (limit > 0)
            entry.insert(QStringLiteral("limit_bytes"), qint64(limit));
        fired.append(entry);
    }
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("fired"), fired}}).toJson();
    const std::string path = QFile::encodeName(FFilePath).toStdString();
    const std::string folder = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    if (!folder.empty()) {
        if (auto made = MakeFolders(folder, 0755); !made)
            return LedgerFault(FFilePath, QString::fromLocal8Bit(made.Error().Text().c_str()));
    }
    if (auto written = ReplaceFileAtomically(path, text.constData(), size_t(text.size()), 0600); !written)
        return LedgerFault(FFilePath, QString::fromLocal8Bit(written.Error().Text().c_str()));
    return {};
}

} // namespace kelvora
