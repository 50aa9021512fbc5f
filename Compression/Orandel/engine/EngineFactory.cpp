/*
 * Makes a stream's engine for one of two modes, and each mode leaves a different result behind
 * when setup fails. StartEngine only dispatches on the kind. The zlib-mode path checks the version
 * and the thread count before allocating anything, and it keeps the engine only when Init answers
 * Z_OK. The per-call path hands back its engine whatever Init answers. Both allocate with nothrow
 * new and answer Z_MEM_ERROR when allocation fails.
 */
#include "EngineFactory.h"

#include <new>

#include "ParallelDeflateEngine.h"
#include "WorkerThread.h"
#include "ZlibModeEngine.h"

namespace velmor {
namespace {

EngineStart StartZlibMode(z_streamp record, const StreamParameters& parameters, const char* version,
                          int streamSize, int threadCount, bool fastCore) {
    EngineStart start;
    // zlib's order: the version test comes before any other.
    if (!VersionMatches(version, streamSize)) {
        start.result = Z_VERSION_ERROR;
        return start;
    }
    // Only kOnePerProcessor or 1 to kMaxWorkers pass; for example 0 or kMaxWorkers + 1 answers
    // Z_STREAM_ERROR before any allocation.
    if (threadCount != CZlibModeEngine::kOnePerProcessor &&
        (threadCount < 1 || threadCount > kMaxWorkers)) {
        start.result = Z_STREAM_ERROR;
        return start;
    }
    std::unique_ptr<CZlibModeEngine> engine(new (std::nothrow) CZlibModeEngine(record));
    if (!engine) {
        start.result = Z_MEM_ERROR;
        return start;
    }
    start.result = engine->Init(parameters, version, streamSize, threadCount, fastCore);
    // On failure the unique_ptr destroys the engine on return, so start.engine stays null.
    if (start.result == Z_OK) start.engine = std::move(engine);
    return start;
}

EngineStart StartPerCall(z_streamp record, const StreamParameters& parameters, const char* version,
                         int streamSize, int threadCount) {
    EngineStart start;
    std::unique_ptr<CParallelDeflateEngine> engine(new (std::nothrow)
                                                       CParallelDeflateEngine(record));
    if (!engine) {
        start.result = Z_MEM_ERROR;
        return start;
    }
    // The version and thread-count checks happen inside this engine's Init.
    start.result =
        engine->Init(parameters.level, parameters.method, parameters.windowBits,
                     parameters.memLevel, parameters.strategy, version, streamSize, threadCount);
    // Moved even when result is not Z_OK, so the refused engine stays with the stream.
    start.engine = std::move(engine);
    return start;
}

}  // namespace

EngineStart StartEngine(EngineKind kind, z_streamp record, const StreamParameters& parameters,
                        const char* version, int streamSize, int threadCount, bool fastCore) {
    return kind == EngineKind::Zlib
               ? StartZlibMode(record, parameters, version, streamSize, threadCount, fastCore)
               : StartPerCall(record, parameters, version, streamSize, threadCount);
}

}  // namespace velmor
