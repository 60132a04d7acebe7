#pragma once
// The per-application records of the window's run: each answer of
// kelvora-appd adds what it brought to the records of its day and hour in
// the history beside the database, which the database's saves write.

#include <QObject>

#include <memory>

namespace kelvora {

class IAppDayRecords;
class THistoryStore;
class TAppdClient;
class TAppTrafficModel;

class TAppRecordsKeeper : public QObject {
    Q_OBJECT
public:
    // The model is the page's: it is fed first, and gives what is new.
    TAppRecordsKeeper(TAppdClient &client, TAppTrafficModel &model, QObject *parent = nullptr);
    ~TAppRecordsKeeper() override;

    // The records in the database's history; none for a run that keeps its
    // figures in memory only (no history).
    void Open(THistoryStore *history);
    void Save();
    // At the end, before the last save: what the service counted since the
    // last answer.
    void ReadLast();
    // None before Open, or for a run in memory only.
    const IAppDayRecords *Records() const { return FRecords.get(); }

private:
    TAppdClient &FClient;
    TAppTrafficModel &FModel;
    std::unique_ptr<IAppDayRecords> FRecords;
    bool FSaveFailureLogged = false;
};

} // namespace kelvora
