// The details panel under the connection list and its speed chart.

#include "DetailsPanel.h"

#include "DisplayText.h"
#include "RecentSpeeds.h"

#include <QAction>
#include <QActionGroup>
#include <QChart>
#include <QChartView>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {

const QColor Maroon(0x80, 0x00, 0x00);
const QColor Navy(0x00, 0x00, 0x80);
const QColor ChartBackground(224, 223, 227);
const QColor Silver(0xC0, 0xC0, 0xC0);

// Tahoma where the system has it, otherwise the desktop's sans-serif face at
// the same character height.
QFont LabelFont(int pixelHeight)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

// A label of the panel in its own colour; the two kinds differ only in
// colour, alignment and how they are placed.
QLabel *PanelLabel(QWidget *parent, const char *name, const QString &text, const QFont &font, const QColor &colour)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QLabel *ValueLabel(QWidget *parent, const char *name, const QString &text, int x, int y, int width,
                   const QFont &font)
{
    QLabel *label = PanelLabel(parent, name, text, font, Navy);
    label->setGeometry(x, y, width, QFontMetrics(font).height());
    return label;
}

// A fixed caption that ends just before its value label, whatever the width
// of the face that stands in for Tahoma.
QLabel *CaptionLabel(QWidget *parent, const char *name, const QString &text, int x, int y, int rightEdge,
                     const QFont &font)
{
    QLabel *label = PanelLabel(parent, name, text, font, Maroon);
    label->setAccessibleDescription(QStringLiteral("Подпись"));
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    const QFontMetrics metrics(font);
    const int left = std::max(0, std::min(x, rightEdge - metrics.horizontalAdvance(text) - 1));
    label->setGeometry(left, y, rightEdge - left, metrics.height());
    return label;
}

// A value label shows only the value; a screen reader reads it with the
// caption it stands beside, as the eye takes them in together.
void ShowValue(QLabel *label, const QString &caption, const QString &value)
{
    label->setText(value);
    // Twice a second the same value: no change reaches the screen reader.
    const QString name = caption + QStringLiteral(": ") + value;
    if (label->accessibleName() != name)
        label->setAccessibleName(name);
}

QString SpeedText(int32_t bytesPerSecond)
{
    return FormatSize(true, static_cast<int64_t>(bytesPerSecond)) + QStringLiteral("/s");
}

QString SpeedLine(const QString &caption, int32_t bytesPerSecond)
{
    return caption + SpeedText(bytesPerSecond);
}

QString TrafficLine(int64_t octets, uint32_t packets, uint32_t errors)
{
    return FormatSize(true, octets) + QStringLiteral(", пакетов: ") + QString::number(packets)
        + QStringLiteral(", из них с ошибкой: ") + QString::number(errors);
}

} // namespace

TDetailsPanel::TDetailsPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlInfo"));
    setAccessibleName(QStringLiteral("Подробности о подключении"));
    setAccessibleDescription(QStringLiteral("Тип, скорость, MAC-адрес, MTU и трафик выбранного подключения "
                                            "и график скорости за сегодня"));
    setMinimumSize(490, 296);
    setVisible(false);

    // Only the chart follows the panel's size; the labels keep their places
    // under it.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 0);
    layout->setSpacing(0);

    CreateSpeedChart();
    layout->addWidget(FSpeedChart, 1);
    // The labels keep to the bottom of the panel, however tall the chart
    // grows: they have an area of their own, where the chart at its
    // smallest ends.
    constexpr int LabelsTop = 3 + 207;
    auto *labels = new QWidget(this);
    labels->setObjectName(QStringLiteral("pnlInfoLabels"));
    labels->setAccessibleName(QStringLiteral("Сведения о подключении"));
    labels->setAccessibleDescription(QStringLiteral("Тип, скорость, MAC-адрес, MTU и трафик"));
    labels->setFixedHeight(296 - LabelsTop);
    layout->addWidget(labels);

    CreateChartValues();
    CreateChartViews();
    CreateConnectionValues(labels, LabelsTop);
}

// The chart's context menu: the day's history, or the last minutes at full
// resolution.
void TDetailsPanel::CreateChartViews()
{
    auto *views = new QActionGroup(FSpeedChart);
    FDayView = new QAction(QStringLiteral("За сегодня"), views);
    FDayView->setObjectName(QStringLiteral("actChartDay"));
    FRecentView = new QAction(QStringLiteral("Последние 10 минут"), views);
    FRecentView->setObjectName(QStringLiteral("actChartRecent"));
    for (QAction *view : {FDayView, FRecentView}) {
        view->setCheckable(true);
        FSpeedChart->addAction(view);
        connect(view, &QAction::triggered, this, [this] {
            DrawSpeedChart(FRecentView->isChecked() ? FRecentSamples : FDaySamples, FPeak);
        });
    }
    FDayView->setChecked(true);
    FSpeedChart->setContextMenuPolicy(Qt::ActionsContextMenu);
}

// The chart of today's receive speed, from 0 up to the data.
void TDetailsPanel::CreateSpeedChart()
{
    auto *chart = new QChart();
    chart->setObjectName(QStringLiteral("Chart1Chart"));
    chart->legend()->hide();
    chart->setTitle(QString());
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(ChartBackground);
    chart->setBackgroundPen(Qt::NoPen);
    chart->setPlotAreaBackgroundBrush(palette().color(QPalette::Button));
    chart->setPlotAreaBackgroundVisible(true);
    chart->setMargins(QMargins(4, 10, 8, 4));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::NoAnimation);
    // The axis writes its numbers as the rest of the program does: with the
    // user's decimal separator ("0,8" under ru_RU) and without grouping.
    QLocale numbers;
    numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
    chart->setLocale(numbers);
    chart->setLocalizeNumbers(true);

    FSpeedSeries = new QLineSeries(chart);
    FSpeedSeries->setObjectName(QStringLiteral("Series1"));
    FSpeedSeries->setPen(QPen(Qt::red, 1));
    FSpeedSeries->setPointsVisible(false);
    FSpeedSeries->setPointLabelsVisible(false);
    chart->addSeries(FSpeedSeries);

    // The day's peak across the chart, dashed, labelled with the same words
    // as "Макс" over the chart.
    FPeakSeries = new QLineSeries(chart);
    FPeakSeries->setObjectName(QStringLiteral("PeakLine"));
    FPeakSeries->setPen(QPen(Maroon, 1, Qt::DashLine));
    chart->addSeries(FPeakSeries);
    FPeakMark = new QScatterSeries(chart);
    FPeakMark->setObjectName(QStringLiteral("PeakMark"));
    // Only its label shows, over the middle of the line, where it fits
    // whatever the chart's width.
    FPeakMark->setMarkerSize(1);
    FPeakMark->setColor(Qt::transparent);
    FPeakMark->setBorderColor(Qt::transparent);
    FPeakMark->setPointLabelsVisible(true);
    FPeakMark->setPointLabelsClipping(false);
    FPeakMark->setPointLabelsColor(Maroon);
    FPeakMark->setPointLabelsFont(LabelFont(9));
    chart->addSeries(FPeakMark);

    FChartX = new QValueAxis(chart);
    FChartX->setObjectName(QStringLiteral("BottomAxis"));
    FChartX->setVisible(false);
    FChartX->setRange(0, 1);
    chart->addAxis(FChartX, Qt::AlignBottom);
    for (QAbstractSeries *series : {static_cast<QAbstractSeries *>(FSpeedSeries), static_cast<QAbstractSeries *>(FPeakSeries),
                                    static_cast<QAbstractSeries *>(FPeakMark)})
        series->attachAxis(FChartX);

    FChartY = new QValueAxis(chart);
    FChartY->setObjectName(QStringLiteral("LeftAxis"));
    FChartY->setTitleText(QStringLiteral("KBytes / Seconds"));
    FChartY->setTitleFont(LabelFont(11));
    FChartY->setLabelsFont(LabelFont(10));
    // Localised numbers need the precision spelt out: "%g" alone gives none.
    FChartY->setLabelFormat(QStringLiteral("%.6g"));
    FChartY->setGridLinePen(QPen(Silver, 1, Qt::DotLine));
    FChartY->setMinorGridLineVisible(false);
    FChartY->setRange(0, 1);
    chart->addAxis(FChartY, Qt::AlignLeft);
    for (QAbstractSeries *series : {static_cast<QAbstractSeries *>(FSpeedSeries), static_cast<QAbstractSeries *>(FPeakSeries),
                                    static_cast<QAbstractSeries *>(FPeakMark)})
        series->attachAxis(FChartY);

    FSpeedChart = new QChartView(chart, this);
    FSpeedChart->setObjectName(QStringLiteral("Chart1"));
    // The description tells what the lines show; it follows the data.
    FSpeedChart->setAccessibleName(QStringLiteral("График скорости"));
    FSpeedChart->setAccessibleDescription(QStringLiteral("Замеров скорости пока нет"));
    FSpeedChart->setFrameShape(QFrame::NoFrame);
    FSpeedChart->setRenderHint(QPainter::Antialiasing);
    FSpeedChart->setMinimumHeight(207);
    FSpeedChart->setBackgroundBrush(ChartBackground);
    // Nothing to do there by keyboard: Tab goes from the list to the tree.
    FSpeedChart->setFocusPolicy(Qt::NoFocus);
}

// The day's highest and current speed and the time online, over the chart.
void TDetailsPanel::CreateChartValues()
{
    const QFont chartFont = LabelFont(9);
    // On the viewport, which covers the whole frameless view: a screen
    // reader finds a scroll area's widgets there, and nowhere else.
    QWidget *chartArea = FSpeedChart->viewport();
    FMaxSpeedValue = ValueLabel(chartArea, "Label13", QStringLiteral("Label13"), 60, 12, 300, chartFont);
    FCurrentSpeedValue = ValueLabel(chartArea, "Label14", QStringLiteral("Label13"), 60, 24, 300, chartFont);
    FDurationValue = ValueLabel(chartArea, "Label15", QStringLiteral("Label13"), 60, 36, 300, chartFont);
    FMaxSpeedValue->setAccessibleDescription(QStringLiteral("Наибольшая скорость приёма за сегодня"));
    FCurrentSpeedValue->setAccessibleDescription(QStringLiteral("Скорость приёма по последнему замеру"));
    FDurationValue->setAccessibleDescription(QStringLiteral("Время в сети за сегодня"));
    for (QLabel *label : {FMaxSpeedValue, FCurrentSpeedValue, FDurationValue}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->raise();
    }
}

// The selected connection's type, speed, addresses and traffic, in the
// labels' area, whose top is top in the panel.
void TDetailsPanel::CreateConnectionValues(QWidget *labels, int top)
{
    const QFont font = LabelFont(11);
    // Places in the panel with the chart at its smallest, less the corner
    // of the labels' area.
    constexpr int Left = 3;
    CaptionLabel(labels, "Label10", QStringLiteral("Тип:"), 56 - Left, 216 - top, 80 - Left, font);
    FTypeValue = ValueLabel(labels, "Label9", QStringLiteral("Label2"), 84 - Left, 216 - top, 120, font);
    CaptionLabel(labels, "Label11", QStringLiteral("Скорость:"), 208 - Left, 216 - top, 262 - Left, font);
    FSpeedValue = ValueLabel(labels, "Label12", QStringLiteral("Label2"), 266 - Left, 216 - top, 164, font);
    CaptionLabel(labels, "Label5", QStringLiteral("MAC-Адрес:"), 16 - Left, 235 - top, 80 - Left, font);
    FMacValue = ValueLabel(labels, "Label6", QStringLiteral("Label2"), 84 - Left, 235 - top, 120, font);
    CaptionLabel(labels, "Label7", QStringLiteral("MTU:"), 235 - Left, 235 - top, 262 - Left, font);
    FMtuValue = ValueLabel(labels, "Label8", QStringLiteral("Label2"), 266 - Left, 235 - top, 164, font);
    CaptionLabel(labels, "Label1", QStringLiteral("Получено:"), 24 - Left, 254 - top, 80 - Left, font);
    FReceivedValue = ValueLabel(labels, "Label2", QStringLiteral("Label2"), 84 - Left, 254 - top, 400, font);
    CaptionLabel(labels, "Label3", QStringLiteral("Отправлено:"), 12 - Left, 273 - top, 80 - Left, font);
    FSentValue = ValueLabel(labels, "Label4", QStringLiteral("Label2"), 84 - Left, 273 - top, 400, font);
    FTypeValue->setAccessibleName(QStringLiteral("Тип"));
    FSpeedValue->setAccessibleName(QStringLiteral("Скорость"));
    FMacValue->setAccessibleName(QStringLiteral("MAC-адрес"));
    FMtuValue->setAccessibleName(QStringLiteral("MTU"));
    FReceivedValue->setAccessibleName(QStringLiteral("Получено"));
    FSentValue->setAccessibleName(QStringLiteral("Отправлено"));
    FTypeValue->setAccessibleDescription(QStringLiteral("Тип подключения"));
    FSpeedValue->setAccessibleDescription(QStringLiteral("Скорость интерфейса"));
    FMacValue->setAccessibleDescription(QStringLiteral("Физический адрес интерфейса"));
    FMtuValue->setAccessibleDescription(QStringLiteral("Наибольший размер пакета"));
    FReceivedValue->setAccessibleDescription(QStringLiteral("Принятые байты и пакеты, из них с ошибкой"));
    FSentValue->setAccessibleDescription(QStringLiteral("Отправленные байты и пакеты, из них с ошибкой"));
}

void TDetailsPanel::ShowConnection(const TLanMonConnectionInfo &info, const TTraficStatistic &stat,
                                   const TRecentSpeeds &recent)
{
    ShowValue(FSpeedValue, QStringLiteral("Скорость"), info.SpeedText);
    ShowValue(FTypeValue, QStringLiteral("Тип"), info.TypeName);
    ShowValue(FMtuValue, QStringLiteral("MTU"), QString::number(info.Mtu));
    ShowValue(FMacValue, QStringLiteral("MAC-адрес"), info.MacText);
    ShowValue(FReceivedValue, QStringLiteral("Получено"), TrafficLine(info.InOctets, info.InPackets, info.InErrors));
    ShowValue(FSentValue, QStringLiteral("Отправлено"), TrafficLine(info.OutOctets, info.OutPackets, info.OutErrors));

    FDaySamples.assign(stat.Samples.begin(), stat.Samples.end());
    FRecentSamples = recent.Of(info.Address);
    FPeak = stat.MaxSpeed;
    DrawSpeedChart(FRecentView->isChecked() ? FRecentSamples : FDaySamples, FPeak);
    FMaxSpeedValue->setText(SpeedLine(QStringLiteral("Макс: "), stat.MaxSpeed));
    // A record that has just been created (a row selected after midnight,
    // before the next accounting step) has no sample yet: nothing has been
    // measured, which reads as no speed.
    FCurrentSpeedValue->setText(SpeedLine(QStringLiteral("Текущая: "), stat.Samples.empty() ? 0 : stat.Samples.back()));
    FDurationValue->setText(QStringLiteral("Длительность: ") + DurationToStr(stat.Duration));
    const QString summary = stat.Samples.empty()
        ? QStringLiteral("Замеров скорости пока нет")
        : QStringLiteral("Скорость приёма за сегодня: текущая %1, наибольшая %2, замеров: %3")
              .arg(SpeedText(stat.Samples.back()), SpeedText(stat.MaxSpeed))
              .arg(static_cast<qulonglong>(stat.Samples.size()));
    if (FSpeedChart->accessibleDescription() != summary)
        FSpeedChart->setAccessibleDescription(summary);
}

void TDetailsPanel::DrawSpeedChart(std::span<const int32_t> samples, int32_t peak)
{
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(samples.size()));
    double top = 0.0;
    for (const int32_t sample : samples) {
        const double kbytes = sample / 1024.0;
        points.append(QPointF(static_cast<double>(points.size()), kbytes));
        top = std::max(top, kbytes);
    }
    // The left axis starts at 0 and rises to the data and the day's peak;
    // the hidden bottom axis spreads the whole history over the width,
    // newest at the right.
    const double right = std::max<double>(1.0, static_cast<double>(points.size() - 1));
    const double peakKbytes = std::max(peak, 0) / 1024.0;
    top = std::max(top, peakKbytes);
    FChartX->setRange(0.0, right);
    FChartY->setTickCount(6);
    FChartY->setRange(0.0, top > 0.0 ? top : 1.0);
    if (top > 0.0)
        FChartY->applyNiceNumbers();
    // One replacement, one repaint.
    FSpeedSeries->replace(points);
    // No peak, no line: nothing has moved today.
    if (peak > 0 && !points.isEmpty()) {
        FPeakSeries->replace({QPointF(0.0, peakKbytes), QPointF(right, peakKbytes)});
        FPeakMark->replace({QPointF(right / 2, peakKbytes)});
        // A format without a placeholder (no "@", which sizes never hold)
        // is the label itself.
        FPeakMark->setPointLabelsFormat(SpeedLine(QStringLiteral("Макс: "), peak));
    } else {
        FPeakSeries->clear();
        FPeakMark->clear();
    }
}

} // namespace kelvora
