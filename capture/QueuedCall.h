#pragma once

// Calls queued from one thread to another through Qt's event queue, in a form that
// ThreadSanitizer can follow. Header only, for the modules that link QtCore: the capture client
// and the desktop app, which builds on it (the platform layer stays free of Qt).
//
// A call posted with QMetaObject::invokeMethod(receiver, call, Qt::QueuedConnection) runs on the
// receiver's thread after the post: Qt's list of posted events orders the two, as the post and
// the receiving thread's taking of the event both hold its lock. Qt is not built with
// ThreadSanitizer, so that order is invisible to it, and whatever the posting thread wrote
// before the post (the call's captures, the result they carry, the memory Qt's slot object was
// allocated in) looks raced when the receiving thread reads or frees it. postQueued() states
// the order in a lock of ours: the post holds it, and the queued call takes it before it touches
// its captures, and again before they are destroyed (also when Qt drops a call whose receiver
// is gone). Every call in Velto is queued for the main thread, whose events run in the order
// they were posted, so the one lock adds no order that Qt's queue does not give.

#include <QMetaObject>
#include <QObject>
#include <mutex>
#include <utility>

namespace velto {

namespace queued_call_detail {

// Recursive: Qt copies the call inside the post, and each copy's destructor takes the lock.
// Never destroyed: a worker may still post while the process ends.
inline std::recursive_mutex& fence() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

template <class Call>
class FencedCall {
  public:
    explicit FencedCall(Call call) : call_(std::move(call)) {}
    FencedCall(FencedCall&&) = default;
    FencedCall(const FencedCall&) = default;
    FencedCall& operator=(const FencedCall&) = delete;
    FencedCall& operator=(FencedCall&&) = delete;
    ~FencedCall() { std::lock_guard lock(fence()); }

    void operator()() {
        { std::lock_guard lock(fence()); }
        call_();
    }

  private:
    Call call_;
};

}  // namespace queued_call_detail

// Queues `call` to run on `receiver`'s thread (Qt::QueuedConnection); Qt drops it when the
// receiver is destroyed first. Safe from any thread. False when Qt refused the post.
template <class Call>
bool postQueued(QObject* receiver, Call call) {
    queued_call_detail::FencedCall<Call> fenced(std::move(call));
    std::lock_guard lock(queued_call_detail::fence());
    return QMetaObject::invokeMethod(receiver, std::move(fenced), Qt::QueuedConnection);
}

}  // namespace velto
