#pragma once
// What the connection watch's events say to the user: a line of the address
// page's log, and the desktop's notice of an outage. The events' times are
// the monitor's steady clock; `now` and `wallNow` are the same moment on it
// and on the wall clock, so that a set clock moves no event.

#include "trace/path/PathWatch.h"

#include <QDateTime>
#include <QString>

namespace kelvora {

struct TPathEventClock {
    TPathEvent::TTime Now;
    QDateTime WallNow;

    QDateTime Wall(TPathEvent::TTime at) const
    {
        return WallNow.addMSecs(-std::chrono::duration_cast<std::chrono::milliseconds>(Now - at).count());
    }
};

// "Нет связи 14:03:05 – 14:03:09 (0:00:04), последним отвечал хоп 2 (10.0.1.1)"
// and the like; an event that lasts says since when.
QString PathEventLine(const TPathEvent &event, double slowMs, const TPathEventClock &clock);

// The notice of an outage that began.
struct TPathOutageNoticeText {
    QString Summary;
    QString Body;
};
TPathOutageNoticeText PathOutageNotice(const QString &target, const TPathEvent &outage, const TPathEventClock &clock);

} // namespace kelvora
