// What a deflate stream's z_stream::state holds once the library has initialised it: a tag that
// tells it from zlib's own states (whose first member is their record), and the engine of the
// stream's mode. Every export that takes a deflate stream finds its engine here.
#pragma once

#include <zlib.h>

#include <memory>

#include "DeflateEngine.h"

namespace velmor {

struct DeflateState {
    static const char kTag;
    const void* const tag = &kTag;
    std::unique_ptr<CDeflateEngine> engine;
};

// The engine a record holds, or null. A copy of a record holds its original's state but is not
// the record the engine serves: it is refused, as zlib refuses a copied record.
CDeflateEngine* EngineOf(z_streamp strm);

}  // namespace velmor
