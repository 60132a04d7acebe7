#include "stats/StatisticsStore.h"

#include "platform/system/AtomicFile.h"
#include "platform/system/BootIdentity.h"
#include "stats/CountedInterfaces.h"
#include "stats/LinkRoles.h"
#include "platform/interfaces/LogAreas.h"
#include "stats/TraficAccounting.h"
#include "stats/TraficStatisticManager.h"

namespace kelvora {

TStatisticsStore::TStatisticsStore(TTraficStatisticManager &manager, TTraficAccounting &accounting)
    : FManager(manager)
    , FAccounting(accounting)
{}

TStatisticsLoadOutcome TStatisticsStore::Open(const std::string &databaseFileName, const std::string &boot)
{
    FDatabaseFileName = databaseFileName;
    if (FDatabaseFileName.empty())
        return {};
    FCountedFileName = CountedInterfacesFileNameOf(FDatabaseFileName);
    FBoot = boot.empty() ? CurrentBootIdentity() : boot;
    FAccounting.SetCountedByEarlierRun(LoadCountedInterfaces(FCountedFileName, FBoot));
    FLinkRolesFileName = LinkRolesFileNameOf(FDatabaseFileName);
    FManager.LinkRoles().Load(FLinkRolesFileName);
    // Opened at its first save: the start reads nothing of it.
    FHistory = std::make_unique<THistoryStore>(HistoryFileNameOf(FDatabaseFileName), FHistoryRetention);
    FAccounting.SetHistory(&FHistory->Pending());

    // A save cut off by a kill leaves its unfinished file behind.
    RemoveAbandonedTemporaries(FDatabaseFileName);
    const TLoadResult loaded = FManager.LoadFromFile(FDatabaseFileName);
    switch (loaded.Status) {
    case TLoadStatus::Loaded:
    case TLoadStatus::Missing:
        break;
    case TLoadStatus::Damaged:
        if (loaded.DamagedCopy.empty()) {
            // The file is the only whole record of what came after the cut:
            // a save would replace it with what could be read before it.
            FSaveBlocked = true;
            return {TStatisticsLoadStatus::DamagedNotCopied, loaded.Error};
        }
        return {TStatisticsLoadStatus::Damaged, loaded.DamagedCopy};
    case TLoadStatus::Unreadable:
        FSaveBlocked = true;
        return {TStatisticsLoadStatus::Unreadable, loaded.Error};
    }
    qCDebug(lcStats, "%s loaded: %d records", FDatabaseFileName.c_str(), FManager.Count());
    return {TStatisticsLoadStatus::Loaded, {}};
}

TStatisticsSaveOutcome TStatisticsStore::Save()
{
    TStatisticsSaveOutcome outcome;
    if (FDatabaseFileName.empty())
        return outcome;
    // After the database, so that a kill between the two never leaves the
    // hours holding more than the days.
    const auto withHistory = [this](TStatisticsSaveOutcome outcome) {
        outcome.History = FHistory->Save(FManager.Clock().Today());
        return outcome;
    };
    if (FSaveBlocked) {
        outcome.Status = TStatisticsSaveStatus::Blocked;
        return withHistory(outcome);
    }
    if (!FManager.SaveToFile(FDatabaseFileName, outcome.Error)) {
        outcome.Status = TStatisticsSaveStatus::Failed;
        FLastSaveFailed = true;
        return withHistory(outcome);
    }
    outcome.Status = TStatisticsSaveStatus::Saved;
    qCDebug(lcStats, "%s saved: %d records", FDatabaseFileName.c_str(), FManager.Count());
    FLastSaveFailed = false;
    FFailureTold = false;
    // Written only after the database, so that it never claims counts the
    // database does not hold.
    SaveCountedInterfaces(FCountedFileName, {FBoot, FAccounting.CountedInterfaces()}, outcome.SideFileError);
    std::string rolesError;
    if (!FManager.LinkRoles().Save(FLinkRolesFileName, rolesError) && outcome.SideFileError.empty())
        outcome.SideFileError = rolesError;
    return withHistory(outcome);
}

bool TStatisticsStore::ClaimFailureNotice()
{
    if (!FLastSaveFailed || FFailureTold)
        return false;
    FFailureTold = true;
    return true;
}

} // namespace kelvora
