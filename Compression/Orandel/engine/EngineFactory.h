// The one place that makes deflate engines: the exported interface asks here for a stream's engine
// and knows only CDeflateEngine. Each mode's checks and what a failed initialisation leaves
// behind are decided here.
#pragma once

#include <zlib.h>

#include <memory>

#include "DeflateEngine.h"
#include "StreamRules.h"

namespace velmor {

enum class EngineKind {
    PerCall,  // every call cut into one slice per worker
    Zlib,     // zlib's behaviour, with blocks compressed on the process's pool
};

struct EngineStart {
    std::unique_ptr<CDeflateEngine> engine;  // may be set even when result is not Z_OK
    int result = Z_OK;
};

// threadCount: 1 to kMaxWorkers, or -1 for one per processor. fastCore: zlib-mode blocks are
// compressed by the library's own deflate core (the per-call layout always uses zlib's). A
// zlib-mode stream whose
// initialisation fails keeps nothing, as zlib; a per-call stream keeps its refused engine, on
// which deflate answers Z_ERRNO until deflateEnd releases it.
EngineStart StartEngine(EngineKind kind, z_streamp record, const StreamParameters& parameters,
                        const char* version, int streamSize, int threadCount, bool fastCore);

}  // namespace velmor
