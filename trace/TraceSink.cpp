#include "trace/TraceSink.h"

namespace kelvora {

std::shared_ptr<TTraceSink> TTraceSink::Create(TPost post, TShow show)
{
    return std::shared_ptr<TTraceSink>(new TTraceSink(std::move(post), std::move(show)));
}

TTraceSink::TTraceSink(TPost post, TShow show)
    : FPost(std::move(post))
    , FShow(std::move(show))
{}

bool TTraceSink::Deliver(const QString &text, std::stop_token stop)
{
    auto delivery = std::make_shared<TDelivery>();
    // A copy that shares no block with the trace's buffer, which the trace
    // goes on appending to while the receiver may still hold this text: the
    // two threads never count references to one block. Qt counts them in its
    // own library, where the thread sanitizer cannot see it synchronise.
    delivery->Text = QString(text.constData(), text.size());
    std::unique_lock lock(FLock);
    if (!FAttached || stop.stop_requested())
        return false;
    // The queued call keeps the sink alive until it has run or been dropped
    // with its receiver.
    FPost([self = shared_from_this(), delivery] { self->Show(*delivery); });
    FChanged.wait(lock, stop, [&] { return delivery->Done || !FAttached; });
    return delivery->Done;
}

void TTraceSink::Show(TDelivery &delivery)
{
    std::lock_guard lock(FLock);
    if (FAttached)
        FShow(delivery.Text);
    delivery.Done = true;
    FChanged.notify_all();
}

void TTraceSink::Detach()
{
    TPost post;
    TShow show;
    {
        std::lock_guard lock(FLock);
        FAttached = false;
        // Whatever the callbacks hold (a pointer to a widget, say) is let go here.
        post.swap(FPost);
        show.swap(FShow);
        FChanged.notify_all();
    }
}

} // namespace kelvora
