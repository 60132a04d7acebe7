#pragma once
// Where a trace's output goes: a receiver on another thread (the window's
// main thread) that shows the whole output text. Each delivery is a
// synchronous call: the trace waits until the receiver has shown its text.
//
// The receiver can go away while traces still run. Detach() (on the
// receiving thread) makes sure nothing is shown after it returns, and
// releases every trace waiting in a delivery; their later deliveries fail at
// once. No lock is held while the receiver runs anything but the show itself,
// so a receiver that detaches can never deadlock with a waiting trace.

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace kelvora {

class TTraceSink : public std::enable_shared_from_this<TTraceSink> {
public:
    using TCall = std::function<void()>;
    // Queues a call to run later on the receiving thread.
    using TPost = std::function<void(TCall)>;
    // Shows the text; runs on the receiving thread.
    using TShow = std::function<void(const QString &)>;

    static std::shared_ptr<TTraceSink> Create(TPost post, TShow show);

    // Trace thread: has the receiver show `text` and waits until it has.
    // False when the receiver has detached or `stop` was requested first.
    bool Deliver(const QString &text, std::stop_token stop);

    // Receiving thread.
    void Detach();

private:
    struct TDelivery {
        QString Text;
        bool Done = false;
    };

    TTraceSink(TPost post, TShow show);
    void Show(TDelivery &delivery);

    std::mutex FLock;
    std::condition_variable_any FChanged;
    bool FAttached = true;
    TPost FPost;
    TShow FShow;
};

} // namespace kelvora
