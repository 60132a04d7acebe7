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
    void DrawSpeedChart(std::span<const int32_t> samples);

    QChartView *Chart1 = nullptr;
    QLineSeries *Series1 = nullptr;
    QValueAxis *FChartX = nullptr; // hidden; spreads the points over the width
    QValueAxis *FChartY = nullptr; // "KBytes / Seconds", from 0 up to the data
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr;
    QLabel *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr, *Label10 = nullptr;
    QLabel *Label11 = nullptr, *Label12 = nullptr, *Label13 = nullptr, *Label14 = nullptr, *Label15 = nullptr;
};

} // namespace kelvora
