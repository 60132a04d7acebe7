#pragma once
// The panel under the connection list: the selected connection's type,
// speed, MAC address, MTU, traffic and errors, and the chart of today's
// receive and send speed with the maximum, current value and time online.
// The day is drawn from its 5-minute buckets, so that a burst in the
// morning still stands in the evening; the day's highest speed is a line of
// its own, which agrees with the "Макс" above it. The chart's context menu,
// or Ctrl+1 and Ctrl+2, switch between the day and the last 10 minutes, one
// point a poll; the time runs along the bottom in local time.

#include "stats/history/DayBuckets.h"
#include "lanmon/LanMonBase.h"
#include "stats/TraficStatistic.h"

#include <QList>
#include <QPointF>

#include <QWidget>

#include <cstdint>
#include <vector>

class QAction;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace kelvora {

class THistoryStore;
class TRecentSpeeds;

class TDetailsPanel : public QWidget {
    Q_OBJECT
public:
    explicit TDetailsPanel(QWidget *parent = nullptr);

    // recent: every address's samples of the last minutes, for the close view;
    // history: the day's buckets (none while the run keeps to memory, when
    // the day is drawn from the record's samples); nowMs: the poll's time.
    void ShowConnection(const TLanMonConnectionInfo &info, const TTraficStatistic &stat, const TRecentSpeeds &recent,
                        const THistoryStore *history, int64_t nowMs);

    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void CreateSpeedChart();
    void CreateChartViews();
    void CreateChartValues();
    void CreateConnectionValues(QWidget *labels);
    // The chart draws its texts in fonts of its own, made from the panel's.
    void ApplyChartFonts();
    void PlaceChartValues();
    // The day's points, from its buckets or, without them, its samples.
    void MakeDayPoints(const TTraficStatistic &stat, const THistoryStore *history, int64_t nowMs);
    void MakeRecentPoints(const TRecentSpeeds &recent, uint32_t address, int64_t nowMs);
    // Draws the view chosen.
    void DrawSpeedChart();

    struct TView {
        QList<QPointF> Received; // x: milliseconds since the epoch, y: KB/s
        QList<QPointF> Sent;
        qint64 From = 0; // the time axis
        qint64 To = 1;
        int Ticks = 2;
    };

    QChartView *FSpeedChart = nullptr;
    QLineSeries *FSpeedSeries = nullptr; // the receive speed
    QLineSeries *FSentSeries = nullptr;  // the send speed beside it
    QDateTimeAxis *FChartX = nullptr;    // local time
    QValueAxis *FChartY = nullptr;       // "KBytes / Seconds", from 0 up to the data
    QLineSeries *FPeakSeries = nullptr;  // the day's highest speed, across the chart
    QScatterSeries *FPeakMark = nullptr; // its label, as "Макс" reads
    QAction *FDayView = nullptr;         // the chart's context menu: the day...
    QAction *FRecentView = nullptr;      // ...or the last 10 minutes
    // What the chart last showed, to draw again at once when the view changes.
    TView FDay;
    TView FRecent;
    int32_t FPeak = 0;
    TDayBuckets FDayBuckets;
    // Over the chart.
    QLabel *FMaxSpeedValue = nullptr;
    QLabel *FCurrentSpeedValue = nullptr;
    QLabel *FDurationValue = nullptr;
    QLabel *FSendSpeedValue = nullptr; // the send speed, beside the receive speed's lines
    // Under the chart, each after its fixed caption.
    QLabel *FTypeValue = nullptr;
    QLabel *FSpeedValue = nullptr;
    QLabel *FMacValue = nullptr;
    QLabel *FMtuValue = nullptr;
    QLabel *FReceivedValue = nullptr;
    QLabel *FSentValue = nullptr;
    QLabel *FInterfaceValue = nullptr;
};

} // namespace kelvora
