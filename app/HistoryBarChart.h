#pragma once
// The archive's chart over its list: a day's hours, a month's days or a
// year's months, as
// pairs of bars, received beside sent. A day's hours are the local clock's,
// so a day that sets its clock back shows 25 bars and one that sets it
// forward 23. A click on a bar tells which one was chosen.

#include "stats/history/HistoryBuckets.h"
#include "report/ReportRows.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QBarCategoryAxis;
class QBarSet;
class QChartView;
class QValueAxis;

namespace kelvora {

// The starts of the local hours of a day, in seconds since the epoch.
std::vector<int64_t> LocalHoursOfDay(int32_t day);

class THistoryBarChart : public QWidget {
    Q_OBJECT
public:
    explicit THistoryBarChart(QWidget *parent = nullptr);

    // The hours of the day, every address's taken together.
    void ShowHours(int32_t day, const std::vector<THistoryBucket> &hours);
    // The days fromDay to toDay, every address's taken together.
    void ShowDays(int32_t fromDay, int32_t toDay, const std::vector<TReportRow> &rows);

    // The bars drawn, for the tests and the screen reader: received, sent.
    const std::vector<int64_t> &Received() const { return FReceived; }
    const std::vector<int64_t> &Sent() const { return FSent; }
    QStringList Categories() const;
    // The first day of each bar's hour, day or month.
    const std::vector<int32_t> &SlotDays() const { return FSlotDays; }

signals:
    // The bar of the index-th hour or day of the chart.
    void BarChosen(int index);

private:
    void Draw(const QString &title, const QStringList &categories);

    QChartView *FView = nullptr;
    QBarSet *FReceivedSet = nullptr;
    QBarSet *FSentSet = nullptr;
    QBarCategoryAxis *FAxisX = nullptr;
    QValueAxis *FAxisY = nullptr;
    std::vector<int64_t> FReceived;
    std::vector<int64_t> FSent;
    std::vector<int32_t> FSlotDays;
};

} // namespace kelvora
