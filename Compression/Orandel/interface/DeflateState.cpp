/*
 * Finds a record's deflate engine, accepting the state only when its tag holds kTag's address.
 */
#include "DeflateState.h"

namespace velmor {

const char DeflateState::kTag = 0;

CDeflateEngine* EngineOf(z_streamp strm) {
    if (strm == Z_NULL || strm->state == Z_NULL) return nullptr;
    auto* state = reinterpret_cast<DeflateState*>(strm->state);
    if (state->tag != &DeflateState::kTag || !state->engine) return nullptr;
    // Copied records fail this test.
    return state->engine->Record() == strm ? state->engine.get() : nullptr;
}

}  // namespace velmor
