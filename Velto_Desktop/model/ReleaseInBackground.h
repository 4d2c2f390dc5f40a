#pragma once

#include <memory>
#include <thread>

#include "Velto_Desktop/model/MainThreadTask.h"
#include "core/BackgroundFileWork.h"

namespace velto {

// Lets go of `objects` on a worker thread of their own, in the order given, whoever else still
// holds them: for objects of which the caller is usually the last holder once its views moved
// on (a model's previous document and the index over it), where the check of one holder alone
// would miss that one object holds the next. Freeing an old library document touches every
// record of it, and the window should not wait for that. Only for objects nobody changes (a
// document is immutable once published). The worker counts among those the end of main waits
// for (waitForWorkers).
template <class... T>
void releaseTogetherInBackground(std::shared_ptr<T>... objects) {
    task_detail::workerStarted();
    std::thread([... objects = std::move(objects)]() mutable {
        // Behind the window's thread, on a machine of few cores too.
        detail::lowerThreadPriority();
        (objects.reset(), ...);
        task_detail::workerEnded();
    }).detach();
}

// Lets go of `object`, freeing it on a worker thread when this was its last holder.
template <class T>
void releaseInBackground(std::shared_ptr<T> object) {
    if (!object || object.use_count() > 1) return;  // another holder frees it later
    releaseTogetherInBackground(std::move(object));
}

}  // namespace velto
