#pragma once
// The panel under the connection list: the selected connection's type,
// speed, MAC address, MTU, traffic and errors, and the chart of today's
// receive speed with its maximum, current value and time online. The day's
// highest speed is drawn as a line of its own, so that the history, whose
// halving averages a short peak away, never contradicts the "Макс" above
// it; the chart's context menu switches to the last 10 minutes, one point
// a poll.

#include "lanmon/LanMonBase.h"
#include "stats/TraficStatistic.h"

#include <QWidget>

#include <cstdint>
#include <span>
#include <vector>

class QAction;
class QChartView;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace kelvora {

class TRecentSpeeds;

class TDetailsPanel : public QWidget {
    Q_OBJECT
public:
    explicit TDetailsPanel(QWidget *parent = nullptr);

    // recent: every address's samples of the last minutes, for the close view.
    void ShowConnection(const TLanMonConnectionInfo &info, const TTraficStatistic &stat, const TRecentSpeeds &recent);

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
    void DrawSpeedChart(std::span<const int32_t> samples, int32_t peak);

    QChartView *FSpeedChart = nullptr;
    QLineSeries *FSpeedSeries = nullptr; // today's receive speed
    QValueAxis *FChartX = nullptr;       // hidden; spreads the points over the width
    QValueAxis *FChartY = nullptr;       // "KBytes / Seconds", from 0 up to the data
    QLineSeries *FPeakSeries = nullptr;  // the day's highest speed, across the chart
    QScatterSeries *FPeakMark = nullptr; // its label, as "Макс" reads
    QAction *FDayView = nullptr;         // the chart's context menu: the day...
    QAction *FRecentView = nullptr;      // ...or the last 10 minutes
    // What the chart last showed, to draw again at once when the view changes.
    std::vector<int32_t> FDaySamples;
    std::vector<int32_t> FRecentSamples;
    int32_t FPeak = 0;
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
