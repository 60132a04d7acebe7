#pragma once
// The panel under the connection list: the selected connection's type,
// speed, MAC address, MTU, traffic and errors, and the chart of today's
// receive speed with its maximum, current value and time online.

#include "LanMonBase.h"
#include "TraficStatistic.h"

#include <QWidget>

#include <cstdint>
#include <span>
#include <vector>

class QChartView;
class QLabel;
class QLineSeries;
class QValueAxis;

namespace kelvora {

class TDetailsPanel : public QWidget {
    Q_OBJECT
public:
    explicit TDetailsPanel(QWidget *parent = nullptr);

    void ShowConnection(const TLanMonConnectionInfo &info, const TTraficStatistic &stat);

private:
    void CreateSpeedChart();
    void CreateChartValues();
    void CreateConnectionValues(QWidget *labels, int top);
    void DrawSpeedChart(std::span<const int32_t> samples);

    QChartView *FSpeedChart = nullptr;
    QLineSeries *FSpeedSeries = nullptr; // today's receive speed
    QValueAxis *FChartX = nullptr; // hidden; spreads the points over the width
    QValueAxis *FChartY = nullptr; // "KBytes / Seconds", from 0 up to the data
    // Over the chart.
    QLabel *FMaxSpeedValue = nullptr;
    QLabel *FCurrentSpeedValue = nullptr;
    QLabel *FDurationValue = nullptr;
    // Under the chart, each after its fixed caption.
    QLabel *FTypeValue = nullptr;
    QLabel *FSpeedValue = nullptr;
    QLabel *FMacValue = nullptr;
    QLabel *FMtuValue = nullptr;
    QLabel *FReceivedValue = nullptr;
    QLabel *FSentValue = nullptr;
};

} // namespace kelvora
