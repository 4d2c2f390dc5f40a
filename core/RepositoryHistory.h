#pragma once

#include "core/PayloadAccess.h"

namespace velto {

class ContextState;

// History that the repository writes itself inside an update. `previous` is the document read
// from the store at the start of the transaction, `next` the caller's changed copy; both run
// under the exclusive library lock, in this order, before pinning and validation.

// Appends one association revision to every recording of `next` whose class differs from its
// stored class, retaining the transcript citations made for the class it leaves. Refuses a
// caller-written association history.
void prepareRecordingAssociations(ContextState& next, const ContextState& previous);

// Gives every new or changed history entry its version and revision id, stores its body
// through `storePayload` as "text/plain; charset=utf-8" and appends its ActivityRevision.
void prepareActivities(ContextState& next, const ContextState& previous,
                       const PayloadSink& storePayload);

// Refuses a `next` in which a stored material, transcript or activity revision was removed or
// changed, a recording was removed, changed its file identity, or rewrote its association
// history.
void preserveImmutableHistory(const ContextState& previous, const ContextState& next);

}  // namespace velto
