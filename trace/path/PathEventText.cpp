/*
 * Puts watch events into Russian text for the log and the desktop notice. Both public functions
 * turn monitor times into wall-clock text through TPathEventClock and TimeText(). A Hop of 0 means
 * that there is no hop to name, and in the log an empty End marks an event that still lasts and
 * chooses the wording.
 */
#include "trace/path/PathEventText.h"

#include "trace/IpAddressText.h"

#include <QLocale>

namespace kelvora {

namespace {

QString TimeText(const QDateTime &at, const QDateTime &now)
{
    // The date only when it is not today's: a log read the next morning.
    const QString time = at.toString(QStringLiteral("HH:mm:ss"));
    return at.date() == now.date() ? time : at.toString(QStringLiteral("dd.MM.yyyy ")) + time;
}

// Hours without a cap: an outage may outlast a day.
QString LastingText(std::chrono::milliseconds duration)
{
    // Fractions of a second are cut off: 93,661,500 ms is 93661 s and reads 26:01:01.
    const int64_t seconds = duration.count() / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString HopText(const TPathEvent &event)
{
    return QStringLiteral("хоп %1 (%2)").arg(event.Hop).arg(AddressText(event.HopAddress));
}

QString SpanText(const TPathEvent &event, const TPathEventClock &clock)
{
    const QString start = TimeText(clock.Wall(event.Start), clock.WallNow);
    // The log is redrawn when an event begins or ends, not meanwhile: a
    // running length would stand still.
    if (!event.End)
        return QStringLiteral("с %1").arg(start);
    // End is set from here on, which the dereferences of End and Duration() rely on.
    return QStringLiteral("%1 – %2 (%3)")
        .arg(start, TimeText(clock.Wall(*event.End), clock.WallNow), LastingText(*event.Duration()));
}

} // namespace

QString PathEventLine(const TPathEvent &event, double slowMs, const TPathEventClock &clock)
{
    if (event.Kind == TPathEventKind::Outage) {
        // An ended outage names its last hop in the past tense, a lasting one in the present; with
        // Hop 0 HopText() would have nothing to name.
        const QString hop = event.Hop == 0
            ? QStringLiteral("не отвечал ни один узел")
            : (event.End ? QStringLiteral("последним отвечал ") : QStringLiteral("последним отвечает "))
                + HopText(event);
        return QStringLiteral("Нет связи %1, %2").arg(SpanText(event, clock), hop);
    }
    const QString line =
        QStringLiteral("Задержка выше %1 мсек %2, до %3 мсек")
            .arg(QLocale().toString(slowMs, 'f', 0), SpanText(event, clock), QLocale().toString(event.WorstMs, 'f', 0));
    // The hop named is where the delay starts to grow; 0 leaves the line without that part.
    return event.Hop == 0
        ? line
        : line + QStringLiteral(", рост с хопа %1 (%2)").arg(event.Hop).arg(AddressText(event.HopAddress));
}

TPathOutageNoticeText PathOutageNotice(const QString &target, const TPathEvent &outage, const TPathEventClock &clock)
{
    TPathOutageNoticeText text;
    text.Summary = QStringLiteral("Нет связи с %1").arg(target);
    const QString since =
        QStringLiteral("Узел не отвечает с %1.").arg(TimeText(clock.Wall(outage.Start), clock.WallNow));
    // Worded in the present, as the notice belongs to an outage that has begun; End is not looked
    // at.
    text.Body = outage.Hop == 0
        ? since + QStringLiteral(" Не отвечает ни один узел пути.")
        : since + QStringLiteral(" Последним отвечает ") + HopText(outage) + QStringLiteral(".");
    return text;
}

} // namespace kelvora
