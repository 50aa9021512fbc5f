// What an inflate stream's z_stream::state holds when the library serves the stream itself: a tag
// that tells it from zlib's own states (whose first member is their record) and from deflate
// streams, and the stream. Streams the library leaves to zlib hold zlib's own state.
#pragma once

#include <zlib.h>

#include <memory>

#include "InflateStream.h"

namespace velmor {

struct InflateState {
    static const char kTag;
    const void* const tag = &kTag;
    std::unique_ptr<inflater::CInflateStream> stream;
};

// The stream a record holds, or null for zlib's own states and for a copied record.
inflater::CInflateStream* InflateStreamOf(z_streamp strm);

}  // namespace velmor
