/*
 * Carries newly counted application bytes from the model into day records and saves them to a file
 * beside the database. Without records, which a non-empty name given to Open creates, answers add
 * nothing and saving does nothing.
 */
#include "app/AppRecordsKeeper.h"

#include "stats/AppDayRecords.h"
#include "app/lists/AppTrafficModel.h"
#include "platform/system/AppdClient.h"
#include "app/widgets/ErrorReport.h"
#include "platform/interfaces/LogAreas.h"

namespace kelvora {

TAppRecordsKeeper::TAppRecordsKeeper(TAppdClient &client, TAppTrafficModel &model, QObject *parent)
    : QObject(parent)
    , FClient(client)
    , FModel(model)
{
    connect(&client, &TAppdClient::Answered, this, [this] {
        // Slots run in connection order, so whatever feeds the model must have connected to
        // Answered earlier.
        const std::vector<TAppDayBytes> bytes = FModel.TakeNewBytes();
        if (FRecords)
            FRecords->Add(bytes);
    });
}

TAppRecordsKeeper::~TAppRecordsKeeper() = default;

void TAppRecordsKeeper::Open(const std::string &databaseFile)
{
    if (databaseFile.empty())
        return;
    auto records = std::make_unique<TAppDayFile>(AppRecordsFileNameOf(databaseFile));
    if (TResult<> loaded = records->Load(); !loaded)
        LogError(QString::fromStdString(loaded.Error().Text()), lcStats());
    // Kept even when loading failed, so counting goes on.
    FRecords = std::move(records);
}

void TAppRecordsKeeper::SaveLast()
{
    // A service that does not answer at once keeps the end waiting no
    // longer than this.
    if (FRecords && FClient.Available())
        FClient.ReadNow(500);
    Save();
}

void TAppRecordsKeeper::Save()
{
    if (!FRecords)
        return;
    if (TResult<> saved = FRecords->Save(); !saved) {
        // Logs the first of consecutive failures only; a successful save arms it again.
        if (!FSaveFailureLogged)
            LogError(QString::fromStdString(saved.Error().Text()), lcStats());
        FSaveFailureLogged = true;
    } else {
        FSaveFailureLogged = false;
    }
}

} // namespace kelvora
