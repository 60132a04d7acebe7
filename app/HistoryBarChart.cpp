/*
 * Turns traffic counts into pairs of received and sent bars, one pair per slot, where a slot is an
 * hour, a day or a month. ShowHours and ShowDays each size the byte totals to the slots, add the
 * matching input into them, record a day for each slot and then call Draw. Draw picks one unit for
 * both sets and refills the axes and bars made once by the constructor. The index sent with a
 * click on a bar therefore also indexes the totals and the slot days of the last Show call.
 */
#include "app/HistoryBarChart.h"

#include "platform/interfaces/DayNumber.h"
#include "stats/history/HistorySlots.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <ctime>

namespace kelvora {

namespace {

// The unit that keeps the highest bar's figure short.
struct TUnit {
    double Divisor;
    QString Title;
};

// Steps by 1024 and takes the largest unit that highest reaches: 1536 bytes gives 1.5 Кб, and
// exactly 1048576 gives 1 Мб. Zero falls through to bytes, so the divisor is never 0.
TUnit UnitFor(int64_t highest)
{
    if (highest >= int64_t(1) << 30)
        return {double(int64_t(1) << 30), QStringLiteral("Гб")};
    if (highest >= int64_t(1) << 20)
        return {double(int64_t(1) << 20), QStringLiteral("Мб")};
    if (highest >= int64_t(1) << 10)
        return {1024.0, QStringLiteral("Кб")};
    return {1.0, QStringLiteral("байт")};
}

int64_t LocalMidnight(int32_t day)
{
    const QDate date = DateOfDayNumber(day);
    tm local{};
    local.tm_year = date.year() - 1900;
    local.tm_mon = date.month() - 1;
    local.tm_mday = date.day();
    // A negative value makes mktime work out itself whether summer time holds on that date; 0
    // would claim standard time and put summer midnights an hour off.
    local.tm_isdst = -1;
    return int64_t(mktime(&local));
}

} // namespace

// Runs from one local midnight to the next instead of adding 86400 seconds, so a 23-hour day is
// walked in 92 steps and a 25-hour day in 100. The four quarters of an hour share one start, which
// is kept once.
std::vector<int64_t> LocalHoursOfDay(int32_t day)
{
    std::vector<int64_t> starts;
    const int64_t end = LocalMidnight(day + 1);
    // Every quarter of an hour, so that no hour of a shifted day is skipped.
    for (int64_t t = LocalMidnight(day); t < end; t += 900) {
        const int64_t start = HistorySlotsAt(t * 1000).HourStart;
        if (starts.empty() || starts.back() != start)
            starts.push_back(start);
    }
    return starts;
}

THistoryBarChart::THistoryBarChart(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HistoryBarChart"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *chart = new QChart();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignRight);
    auto *series = new QBarSeries(chart);
    FReceivedSet = new QBarSet(QStringLiteral("Получено"), series);
    FSentSet = new QBarSet(QStringLiteral("Отправлено"), series);
    FReceivedSet->setColor(QColor(0xc0, 0x30, 0x30));
    FSentSet->setColor(QColor(0x30, 0x60, 0xc0));
    series->append(FReceivedSet);
    series->append(FSentSet);
    chart->addSeries(series);
    FAxisX = new QBarCategoryAxis(chart);
    FAxisY = new QValueAxis(chart);
    FAxisY->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(FAxisX, Qt::AlignBottom);
    chart->addAxis(FAxisY, Qt::AlignLeft);
    series->attachAxis(FAxisX);
    series->attachAxis(FAxisY);
    FView = new QChartView(chart, this);
    FView->setObjectName(QStringLiteral("HistoryBarChartView"));
    FView->setRenderHint(QPainter::Antialiasing, false);
    FView->setMinimumHeight(150);
    FView->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(FView);
    // Both sets forward to the same signal, so either bar of a pair reports the same index.
    for (QBarSet *set : {FReceivedSet, FSentSet})
        connect(set, &QBarSet::clicked, this, &THistoryBarChart::BarChosen);
}

QStringList THistoryBarChart::Categories() const
{
    return FAxisX->categories();
}

// FReceived and FSent must have the same length, since one index walks both.
void THistoryBarChart::Draw(const QString &title, const QStringList &categories)
{
    const int64_t highest = std::max(FReceived.empty() ? 0 : *std::max_element(FReceived.begin(), FReceived.end()),
                                     FSent.empty() ? 0 : *std::max_element(FSent.begin(), FSent.end()));
    const TUnit unit = UnitFor(highest);
    QList<qreal> received, sent;
    for (size_t i = 0; i < FReceived.size(); ++i) {
        received << FReceived[i] / unit.Divisor;
        sent << FSent[i] / unit.Divisor;
    }
    // The sets are emptied and refilled, not replaced, so the click connections made in the
    // constructor stay valid.
    FReceivedSet->remove(0, FReceivedSet->count());
    FSentSet->remove(0, FSentSet->count());
    FReceivedSet->append(received);
    FSentSet->append(sent);
    FAxisX->setCategories(categories);
    // Leaves a tenth of headroom: a highest of 1536 bytes gives an axis up to 1.65. The floor of 1
    // matters when every total is zero, where the range would otherwise have no height.
    FAxisY->setRange(0, std::max(1.0, highest / unit.Divisor * 1.1));
    FAxisY->setTitleText(unit.Title);
    FView->chart()->setTitle(title);
    setAccessibleName(title);
    FView->setAccessibleName(title);
}

void THistoryBarChart::ShowHours(int32_t day, const std::vector<THistoryBucket> &hours)
{
    const std::vector<int64_t> starts = LocalHoursOfDay(day);
    FReceived.assign(starts.size(), 0);
    FSent.assign(starts.size(), 0);
    for (const THistoryBucket &b : hours) {
        // The binary search needs the starts in ascending order. It yields the next start when
        // there is no exact match, hence the comparison with b.Start below before the bucket is
        // counted.
        const auto at = std::lower_bound(starts.begin(), starts.end(), b.Start);
        if (b.Day != day || at == starts.end() || *at != b.Start)
            continue;
        const size_t i = size_t(at - starts.begin());
        FReceived[i] = SaturatingAdd(FReceived[i], b.Received);
        FSent[i] = SaturatingAdd(FSent[i], b.Sent);
    }
    QStringList categories;
    for (const int64_t start : starts) {
        char text[64];
        categories << QString::fromLatin1(LocalSlotText(start, text)).mid(11, 2);
    }
    FSlotDays.assign(starts.size(), day);
    Draw(QStringLiteral("По часам"), categories);
}

void THistoryBarChart::ShowDays(int32_t fromDay, int32_t toDay, const std::vector<TReportRow> &rows)
{
    // A year's days would be bars too thin to see or to click: its months.
    const bool months = toDay - fromDay >= 62;
    // From 15 November to 3 February, February is (1 * 12) + 2 - 11 = slot 3, so there are four
    // slots. Days before fromDay would wrap round in size_t, so callers check the range first.
    const auto slotOf = [&](int32_t day) {
        if (!months)
            return size_t(day - fromDay);
        const QDate first = DateOfDayNumber(fromDay), date = DateOfDayNumber(day);
        return size_t((date.year() - first.year()) * 12 + date.month() - first.month());
    };
    // A reversed range gets no slots and draws an empty chart.
    const size_t count = toDay >= fromDay ? slotOf(toDay) + 1 : 0;
    FReceived.assign(count, 0);
    FSent.assign(count, 0);
    for (const TReportRow &row : rows) {
        if (row.Date < fromDay || row.Date > toDay)
            continue;
        const size_t i = slotOf(row.Date);
        FReceived[i] = SaturatingAdd(FReceived[i], row.Received);
        FSent[i] = SaturatingAdd(FSent[i], row.Sent);
    }
    QStringList categories;
    FSlotDays.clear();
    for (int32_t day = fromDay; day <= toDay; ++day) {
        const QDate date = DateOfDayNumber(day);
        // Keeps fromDay and each first of a month, so a range starting mid-month still gets a slot
        // for its first month and the list matches count.
        if (months && date.day() != 1 && day != fromDay)
            continue;
        FSlotDays.push_back(day);
        categories << QString::number(months ? date.month() : date.day());
    }
    Draw(months ? QStringLiteral("По месяцам") : QStringLiteral("По дням"), categories);
}

} // namespace kelvora
