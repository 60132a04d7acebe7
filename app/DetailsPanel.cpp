// The details panel under the connection list and its speed chart.

#include "app/DetailsPanel.h"

#include "lanmon/DisplayText.h"
#include "stats/RecentSpeeds.h"

#include <QAction>
#include <QActionGroup>
#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace kelvora {

namespace {

const QColor Maroon(0x80, 0x00, 0x00);
const QColor Navy(0x00, 0x00, 0x80);
const QColor ChartBackground(224, 223, 227);
const QColor Silver(0xC0, 0xC0, 0xC0);

// A font of the chart's own, in proportion to the panel's: the chart's texts
// stand a little smaller than the labels under it, as they always have, at
// whatever size the desktop's font is.
QFont ChartFont(const QFont &base, double ratio)
{
    QFont font = base;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * ratio);
    else
        font.setPixelSize(std::max(1, qRound(base.pixelSize() * ratio)));
    return font;
}

// A label of the panel in its own colour.
QLabel *PanelLabel(QWidget *parent, QLabel *label, const char *name, const QColor &colour)
{
    label->setParent(parent);
    label->setObjectName(QLatin1String(name));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A value keeps at least the room of a typical value in the font in use, so
// that the columns stand still while the values change; a longer one widens
// its column rather than be cut.
class TValueLabel : public QLabel {
public:
    explicit TValueLabel(QString typical)
        : QLabel(QStringLiteral("Label2"))
        , FTypical(std::move(typical))
    {}

    QSize minimumSizeHint() const override
    {
        QSize size = QLabel::minimumSizeHint();
        size.setWidth(std::max(size.width(), fontMetrics().horizontalAdvance(FTypical) + 2 * margin()));
        return size;
    }
    QSize sizeHint() const override { return QLabel::sizeHint().expandedTo(minimumSizeHint()); }

private:
    QString FTypical;
};

QLabel *ValueLabel(QWidget *parent, const char *name, const QString &typical)
{
    return PanelLabel(parent, new TValueLabel(typical), name, Navy);
}

// A fixed caption, right-aligned against its value.
QLabel *CaptionLabel(QWidget *parent, const char *name, const QString &text)
{
    QLabel *label = PanelLabel(parent, new QLabel(text), name, Maroon);
    label->setAccessibleDescription(QStringLiteral("Подпись"));
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

// A value label shows only the value; a screen reader reads it with the
// caption it stands beside, as the eye takes them in together.
// What a link is, as the details panel says it.
QString LinkRoleText(TLinkRole role)
{
    switch (role) {
    case TLinkRole::Uplink:
        return QStringLiteral("выход в интернет");
    case TLinkRole::Tunnel:
        return QStringLiteral("туннель (его трафик идёт и через выход в интернет)");
    case TLinkRole::Loopback:
        return QStringLiteral("петля, трафик внутри компьютера");
    case TLinkRole::Local:
        break;
    }
    return QStringLiteral("местное подключение (контейнеры, виртуальные машины)");
}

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
    setVisible(false);

    // Only the chart follows the panel's size; the labels keep to the bottom
    // of the panel, in an area of their own as tall as their font needs.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 0);
    layout->setSpacing(0);

    CreateSpeedChart();
    layout->addWidget(FSpeedChart, 1);
    auto *labels = new QWidget(this);
    labels->setObjectName(QStringLiteral("pnlInfoLabels"));
    labels->setAccessibleName(QStringLiteral("Сведения о подключении"));
    labels->setAccessibleDescription(QStringLiteral("Тип, скорость, MAC-адрес, MTU и трафик"));
    layout->addWidget(labels);

    CreateChartValues();
    CreateChartViews();
    CreateConnectionValues(labels);
    ApplyChartFonts();
}

QSize TDetailsPanel::minimumSizeHint() const
{
    // Never smaller than it has always been, whatever the font.
    return QWidget::minimumSizeHint().expandedTo(QSize(490, 296));
}

void TDetailsPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The labels follow a new desktop font by themselves; the chart's texts
    // are drawn in fonts of their own.
    if (event->type() == QEvent::FontChange)
        ApplyChartFonts();
}

void TDetailsPanel::ApplyChartFonts()
{
    const QFont base = font();
    FPeakMark->setPointLabelsFont(ChartFont(base, 9.0 / 11.0));
    FChartY->setTitleFont(base);
    FChartY->setLabelsFont(ChartFont(base, 10.0 / 11.0));
    for (QLabel *label : {FMaxSpeedValue, FCurrentSpeedValue, FDurationValue, FSendSpeedValue})
        label->setFont(ChartFont(base, 9.0 / 11.0));
    PlaceChartValues();
}

// Just inside the plot area's top left corner, a line under another, wherever
// the axis's texts in the font in use put that corner.
void TDetailsPanel::PlaceChartValues()
{
    const QRectF plot = FSpeedChart->chart()->plotArea();
    const int left = qRound(plot.left()) + 4;
    int top = std::max(0, qRound(plot.top()) - 4);
    const int width = std::max(0, FSpeedChart->viewport()->width() - left);
    for (QLabel *label : {FMaxSpeedValue, FCurrentSpeedValue, FDurationValue, FSendSpeedValue}) {
        const int height = label->sizeHint().height();
        label->setGeometry(left, top, width, height);
        top += height;
    }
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
        connect(view, &QAction::triggered, this,
                [this] { DrawSpeedChart(FRecentView->isChecked() ? FRecentSamples : FDaySamples, FPeak); });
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
    chart->addSeries(FPeakMark);

    FChartX = new QValueAxis(chart);
    FChartX->setObjectName(QStringLiteral("BottomAxis"));
    FChartX->setVisible(false);
    FChartX->setRange(0, 1);
    chart->addAxis(FChartX, Qt::AlignBottom);
    for (QAbstractSeries *series :
         {static_cast<QAbstractSeries *>(FSpeedSeries), static_cast<QAbstractSeries *>(FPeakSeries),
          static_cast<QAbstractSeries *>(FPeakMark)})
        series->attachAxis(FChartX);

    FChartY = new QValueAxis(chart);
    FChartY->setObjectName(QStringLiteral("LeftAxis"));
    FChartY->setTitleText(QStringLiteral("KBytes / Seconds"));
    // Localised numbers need the precision spelt out: "%g" alone gives none.
    FChartY->setLabelFormat(QStringLiteral("%.6g"));
    FChartY->setGridLinePen(QPen(Silver, 1, Qt::DotLine));
    FChartY->setMinorGridLineVisible(false);
    FChartY->setRange(0, 1);
    chart->addAxis(FChartY, Qt::AlignLeft);
    for (QAbstractSeries *series :
         {static_cast<QAbstractSeries *>(FSpeedSeries), static_cast<QAbstractSeries *>(FPeakSeries),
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
    // On the viewport, which covers the whole frameless view: a screen
    // reader finds a scroll area's widgets there, and nowhere else.
    QWidget *chartArea = FSpeedChart->viewport();
    FMaxSpeedValue = PanelLabel(chartArea, new QLabel(QStringLiteral("Label13")), "Label13", Navy);
    FCurrentSpeedValue = PanelLabel(chartArea, new QLabel(QStringLiteral("Label13")), "Label14", Navy);
    FDurationValue = PanelLabel(chartArea, new QLabel(QStringLiteral("Label13")), "Label15", Navy);
    FMaxSpeedValue->setAccessibleDescription(QStringLiteral("Наибольшая скорость приёма за сегодня"));
    FCurrentSpeedValue->setAccessibleDescription(QStringLiteral("Скорость приёма по последнему замеру"));
    FDurationValue->setAccessibleDescription(QStringLiteral("Время в сети за сегодня"));
    FSendSpeedValue = PanelLabel(chartArea, new QLabel(QStringLiteral("Label13")), "lbSendSpeed", Navy);
    FSendSpeedValue->setAccessibleDescription(QStringLiteral("Скорость отправки по последнему замеру"));
    for (QLabel *label : {FMaxSpeedValue, FCurrentSpeedValue, FDurationValue, FSendSpeedValue}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->raise();
    }
    connect(FSpeedChart->chart(), &QChart::plotAreaChanged, this, &TDetailsPanel::PlaceChartValues);
}

// The selected connection's type, speed, addresses and traffic: captions
// right-aligned against their values, two pairs to a row and then the two
// traffic lines across the panel.
void TDetailsPanel::CreateConnectionValues(QWidget *labels)
{
    auto *grid = new QGridLayout(labels);
    grid->setContentsMargins(9, 6, 6, 8);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(6);
    // Values as wide as they typically come: the longest speed and MAC
    // address, and traffic in hundreds of megabytes and millions of packets.
    FTypeValue = ValueLabel(labels, "Label9", QStringLiteral("TokenRing"));
    FSpeedValue = ValueLabel(labels, "Label12", QStringLiteral("953.67 Mb/sec"));
    FMacValue = ValueLabel(labels, "Label6", QStringLiteral("00-1A-2B-3C-4D-5E"));
    FMtuValue = ValueLabel(labels, "Label8", QStringLiteral("65536"));
    const QString traffic = QStringLiteral("999.99 Mb, пакетов: 9999999, из них с ошибкой: 0");
    FReceivedValue = ValueLabel(labels, "Label2", traffic);
    FSentValue = ValueLabel(labels, "Label4", traffic);
    FInterfaceValue = ValueLabel(labels, "lbInterface", QStringLiteral("wlp0s20f3, выход в интернет"));
    const auto pair = [&](int row, int column, QLabel *caption, QLabel *value, int span) {
        grid->addWidget(caption, row, column, Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(value, row, column + 1, 1, span, Qt::AlignTop);
    };
    pair(0, 0, CaptionLabel(labels, "Label10", QStringLiteral("Тип:")), FTypeValue, 1);
    pair(0, 2, CaptionLabel(labels, "Label11", QStringLiteral("Скорость:")), FSpeedValue, 1);
    pair(1, 0, CaptionLabel(labels, "Label5", QStringLiteral("MAC-Адрес:")), FMacValue, 1);
    pair(1, 2, CaptionLabel(labels, "Label7", QStringLiteral("MTU:")), FMtuValue, 1);
    pair(2, 0, CaptionLabel(labels, "Label1", QStringLiteral("Получено:")), FReceivedValue, 3);
    pair(3, 0, CaptionLabel(labels, "Label3", QStringLiteral("Отправлено:")), FSentValue, 3);
    pair(4, 0, CaptionLabel(labels, "lbInterfaceCaption", QStringLiteral("Интерфейс:")), FInterfaceValue, 3);
    // The spare width goes to the right of the values, not between them.
    grid->setColumnStretch(3, 1);
    FTypeValue->setAccessibleName(QStringLiteral("Тип"));
    FSpeedValue->setAccessibleName(QStringLiteral("Скорость"));
    FMacValue->setAccessibleName(QStringLiteral("MAC-адрес"));
    FMtuValue->setAccessibleName(QStringLiteral("MTU"));
    FReceivedValue->setAccessibleName(QStringLiteral("Получено"));
    FSentValue->setAccessibleName(QStringLiteral("Отправлено"));
    FInterfaceValue->setAccessibleName(QStringLiteral("Интерфейс"));
    FInterfaceValue->setAccessibleDescription(
        QStringLiteral("Имя интерфейса и что он такое: выход в интернет, туннель, местное подключение или петля"));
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
    ShowValue(FInterfaceValue, QStringLiteral("Интерфейс"),
              QStringLiteral("%1, %2").arg(info.Description, LinkRoleText(info.Role)));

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
    FSendSpeedValue->setText(SpeedLine(QStringLiteral("Отправка: "), recent.SendSpeedOf(info.Address)));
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
