#pragma once

#include <QThreadPool>
#include <memory>

namespace velto {

// Lets go of `object`, freeing it on a worker thread when this was its last holder. Freeing an
// old library document touches every record of it, and a page that held the last reference
// should not spend that time between the model's new document and its own drawing. Only for
// objects nobody changes (a document is immutable once published).
template <class T>
void releaseInBackground(std::shared_ptr<T> object) {
    if (!object || object.use_count() > 1) return;  // another holder frees it later
    QThreadPool::globalInstance()->start(
        [object = std::move(object)]() mutable { object.reset(); });
}

// Lets go of `objects` on a worker thread, in the order given, whoever else still holds them:
// for objects of which the caller is usually the last holder once its views moved on (a model's
// previous document and the index over it), where the check of one holder alone would miss that
// one object holds the next.
template <class... T>
void releaseTogetherInBackground(std::shared_ptr<T>... objects) {
    QThreadPool::globalInstance()->start(
        [... objects = std::move(objects)]() mutable { (objects.reset(), ...); });
}

}  // namespace velto
