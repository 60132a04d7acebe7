#pragma once
// The desktop's notices: a short message beside the window that the user may
// click. Sending never waits: a notice no notification server took is told
// later, from the event loop, to the caller's handler. The desktop's own is
// TDesktopNotifier (org.freedesktop.Notifications on the session bus).

#include <QString>

#include <functional>

namespace kelvora {

enum class TNoticeUrgency : unsigned char {
    Normal = 1,   // a warning
    Critical = 2, // a limit reached
};

struct TNotice {
    // Within a run, a notice takes the place of the last one with the same
    // key that is still shown.
    QString Key;
    QString Summary;
    QString Body;
    TNoticeUrgency Urgency = TNoticeUrgency::Normal;
};

class INotifier {
public:
    virtual ~INotifier() = default;
    // Returns at once. notShown gets the reason when no server took the
    // notice; it is not called when one did.
    virtual void Send(const TNotice &notice, std::function<void(const QString &reason)> notShown) = 0;
    // The user clicked a notice of this run (its default action): handler
    // gets the notice's key. Empty: clicks are ignored.
    virtual void SetActivated(std::function<void(const QString &key)> handler) = 0;
};

} // namespace kelvora
