#pragma once
// The per-application records of the window's run: each answer of
// kelvora-appd adds what it brought to the records of its day, and the
// records are written with the database's saves and at the end.

#include <QObject>

#include <memory>
#include <string>

namespace kelvora {

class IAppDayRecords;
class TAppdClient;
class TAppTrafficModel;

class TAppRecordsKeeper : public QObject {
    Q_OBJECT
public:
    // The model is the page's: it is fed first, and gives what is new.
    TAppRecordsKeeper(TAppdClient &client, TAppTrafficModel &model, QObject *parent = nullptr);
    ~TAppRecordsKeeper() override;

    // The records beside the database; none for a run that keeps its
    // figures in memory only (an empty name).
    void Open(const std::string &databaseFile);
    void Save();
    // At the end: what the service counted since the last answer first.
    void SaveLast();
    // None before Open, or for a run in memory only.
    const IAppDayRecords *Records() const { return FRecords.get(); }

private:
    TAppdClient &FClient;
    TAppTrafficModel &FModel;
    std::unique_ptr<IAppDayRecords> FRecords;
    bool FSaveFailureLogged = false;
};

} // namespace kelvora
