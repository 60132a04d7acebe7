#pragma once
// One desktop notice per outage of the monitored target, when it begins:
// the watch's log is read after each change, and an outage told is never
// told again, however often the log changes while it lasts. A notice no
// server took goes to the log, so that it is not lost.

#include "platform/interfaces/Notifier.h"
#include "trace/path/PathEventText.h"

#include <cstdint>

namespace kelvora {

// The outages' notices' key: a click on one wants the address page, not the
// caps'.
inline const QString PathOutageNoticeKey = QStringLiteral("path-outage");

class TPathOutageNotices {
public:
    // The notifier must outlive this.
    explicit TPathOutageNotices(INotifier &notifier)
        : FNotifier(notifier)
    {}

    void Update(const QString &target, const TPathWatch &watch, const TPathEventClock &clock);

private:
    INotifier &FNotifier;
    int64_t FTold = 0; // the latest event told
};

} // namespace kelvora
