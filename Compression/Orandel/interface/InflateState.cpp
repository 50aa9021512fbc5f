/*
 * Finds the library's own inflate stream behind a record, accepting a state only when its tag
 * holds kTag's address.
 */
#include "InflateState.h"

namespace velmor {

const char InflateState::kTag = 0;

inflater::CInflateStream* InflateStreamOf(z_streamp strm) {
    if (strm == Z_NULL || strm->state == Z_NULL) return nullptr;
    auto* state = reinterpret_cast<InflateState*>(strm->state);
    if (state->tag != &InflateState::kTag || !state->stream) return nullptr;
    // Copied records fail this test.
    return state->stream->Record() == strm ? state->stream.get() : nullptr;
}

}  // namespace velmor
