#include "run/PathOutageNotices.h"

#include "platform/interfaces/LogAreas.h"

namespace kelvora {

void TPathOutageNotices::Update(const QString &target, const TPathWatch &watch, const TPathEventClock &clock)
{
    for (const TPathEvent &event : watch.Events()) {
        if (event.Id <= FTold)
            continue;
        FTold = event.Id;
        // An outage over by the time it is read is in the window's log; a
        // notice of it would say "does not answer" of a target that does.
        if (event.Kind != TPathEventKind::Outage || event.End)
            continue;
        const TPathOutageNoticeText text = PathOutageNotice(target, event, clock);
        // One key: a notice of a new outage takes the place of the last.
        FNotifier.Send({PathOutageNoticeKey, text.Summary, text.Body, TNoticeUrgency::Normal},
                       [text](const QString &reason) {
                           qCWarning(lcReport, "%s. %s (the notice was not shown: %s)", qUtf8Printable(text.Summary),
                                     qUtf8Printable(text.Body), qUtf8Printable(reason));
                       });
    }
}

} // namespace kelvora
