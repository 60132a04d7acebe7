#pragma once
// The rows of the applications page: per application of the user, what
// kelvora-appd counted since it started (received, sent), the speed of the
// last second and what it counted today while the program ran. Widget-free:
// the view is the page's. A restart of the service (a new instance) starts
// its counts from 0 again; nothing it counted before is lost or counted
// twice here.

#include "stats/AppDayRecords.h"
#include "appd/AppdProtocol.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kelvora {

class TAppTrafficModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn : int {
        ColumnApp,
        ColumnReceived,
        ColumnSent,
        ColumnSpeed,
        ColumnTodayReceived,
        ColumnTodaySent,
        ColumnCount
    };
    // The number a column sorts by.
    static constexpr int SortRole = Qt::UserRole + 301;

    explicit TAppTrafficModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // One answer of the service, at a monotonic time in ms and on a day.
    void Update(const appd::TAnswer &answer, int64_t nowMs, int32_t day);
    // The bytes counted since the last call, per day and application, for
    // the records.
    std::vector<TAppDayBytes> TakeNewBytes();

    QString App(int row) const { return FRows[size_t(row)].App; }
    QStringList Cgroups(int row) const { return FRows[size_t(row)].Cgroups; }

private:
    struct TRow {
        QString App;
        QStringList Cgroups;
        uint64_t Received = 0;
        uint64_t Sent = 0;
        double ReceiveSpeed = 0; // bytes a second
        double SendSpeed = 0;
        uint64_t TodayReceived = 0;
        uint64_t TodaySent = 0;
    };

    std::vector<TRow> FRows;
    bool FHaveInstance = false;
    uint64_t FInstance = 0;
    int64_t FLastMs = 0;
    int32_t FDay = 0;
    QHash<QString, std::pair<uint64_t, uint64_t>> FLastTotals;
    QHash<QString, std::pair<uint64_t, uint64_t>> FToday;
    std::vector<TAppDayBytes> FNewBytes;
};

} // namespace kelvora
