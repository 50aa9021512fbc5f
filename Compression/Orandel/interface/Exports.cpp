// The exported zlib interface. The deflate functions act on the stream's engine, which the engine
// factory makes in the mode the settings choose (the per-call layout or the zlib mode); every
// other export hands its arguments to the library's private copy of zlib.
//
// The library is compiled with zlib's Z_PREFIX, so <zlib.h> declares the private copy's functions
// as z_NAME. The exports carry zlib's plain names; each is checked against the prototype zlib
// declares for it. Nothing throws across this boundary.
#include <zlib.h>

#include <climits>
#include <memory>
#include <new>
#include <type_traits>

#include "Checksums.h"
#include "DeflateState.h"
#include "EngineFactory.h"
#include "InflateState.h"
#include "StreamSettings.h"
#include "velmor/velmor.h"

// Z_PREFIX turned these names into macros for the private copy; here they name the exports.
#undef deflateInit_
#undef deflateInit2_
#undef deflate
#undef deflateEnd
#undef deflateSetDictionary
#undef deflateCopy
#undef deflateReset
#undef deflateParams
#undef deflateBound
#undef deflatePrime
#undef inflateInit_
#undef inflateInit2_
#undef inflate
#undef inflateEnd
#undef inflateSetDictionary
#undef inflateSync
#undef inflateSyncPoint
#undef inflateCopy
#undef inflateReset
#undef inflateBack
#undef inflateBackEnd
#undef compress
#undef compress2
#undef compressBound
#undef uncompress
#undef adler32
#undef crc32
#undef get_crc_table
#undef zError

using velmor::CDeflateEngine;
using velmor::DeflateState;
using velmor::EngineOf;

#define VELMOR_EXPORT extern "C" VELMOR_API
#define VELMOR_KEEPS_PROTOTYPE(name)                                    \
    static_assert(std::is_same_v<decltype(&name), decltype(&z_##name)>, \
                  #name " must keep zlib's prototype")

namespace {

// The initialisers without a thread count take the settings' count: VELMOR_THREADS, or one worker
// per processor (at most the most a stream may have).
constexpr int kSettingsCount = INT_MIN;

// Every deflate initialiser ends here. The exports call this, never each other: an exported name
// may be bound to another library's definition (a zlib loaded before this library), and the
// library's own calls must stay inside it. threadCount -1 means one worker per processor.
int InitialiseStream(z_streamp strm, int level, int method, int windowBits, int memLevel,
                     int strategy, const char* version, int streamSize, int threadCount) {
    if (strm == Z_NULL) {
        // zlib's order: the version test comes before the test of the record.
        return velmor::VersionMatches(version, streamSize) ? Z_STREAM_ERROR : Z_VERSION_ERROR;
    }
    const velmor::StreamSettings& settings = velmor::ProcessStreamSettings();
    if (threadCount == kSettingsCount) threadCount = settings.threadCount;
    const auto kind = settings.mode == velmor::DeflateMode::Zlib ? velmor::EngineKind::Zlib
                                                                 : velmor::EngineKind::PerCall;
    const velmor::StreamParameters parameters{level, method, windowBits, memLevel, strategy};
    const bool fastCore = settings.core == velmor::DeflateCore::Fast;
    velmor::EngineStart start =
        velmor::StartEngine(kind, strm, parameters, version, streamSize, threadCount, fastCore);
    strm->state = Z_NULL;
    if (!start.engine) return start.result;
    std::unique_ptr<DeflateState> state(new (std::nothrow) DeflateState);
    if (!state) return Z_MEM_ERROR;
    state->engine = std::move(start.engine);
    strm->state = reinterpret_cast<internal_state*>(state.release());
    return start.result;
}

}  // namespace

// ---- Deflate streams: the engines ----

VELMOR_EXPORT int deflateInit2_Core(z_streamp strm, int level, int method, int windowBits,
                                    int memLevel, int strategy, const char* version,
                                    int stream_size, int threadCount) {
    return InitialiseStream(strm, level, method, windowBits, memLevel, strategy, version,
                            stream_size, threadCount);
}

VELMOR_EXPORT int deflateInit2_(z_streamp strm, int level, int method, int windowBits, int memLevel,
                                int strategy, const char* version, int stream_size) {
    return InitialiseStream(strm, level, method, windowBits, memLevel, strategy, version,
                            stream_size, kSettingsCount);
}
VELMOR_KEEPS_PROTOTYPE(deflateInit2_);

VELMOR_EXPORT int deflateInit_(z_streamp strm, int level, const char* version, int stream_size) {
    return InitialiseStream(strm, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY, version,
                            stream_size, kSettingsCount);
}
VELMOR_KEEPS_PROTOTYPE(deflateInit_);

VELMOR_EXPORT int deflate(z_streamp strm, int flush) {
    CDeflateEngine* engine = EngineOf(strm);
    return engine != nullptr ? engine->Deflate(flush) : Z_STREAM_ERROR;
}
VELMOR_KEEPS_PROTOTYPE(deflate);

VELMOR_EXPORT int deflateEnd(z_streamp strm) {
    CDeflateEngine* engine = EngineOf(strm);
    if (engine == nullptr) return Z_STREAM_ERROR;
    const int result = engine->End();
    delete reinterpret_cast<DeflateState*>(strm->state);
    strm->state = Z_NULL;
    return result;
}
VELMOR_KEEPS_PROTOTYPE(deflateEnd);

// ---- The other single-stream deflate functions ----
// On a stream that holds an engine they act on the engine; zlib's own functions would take the
// engine for a deflate state. Without one they answer as zlib does.

VELMOR_EXPORT int deflateSetDictionary(z_streamp strm, const Bytef* dictionary, uInt dictLength) {
    CDeflateEngine* engine = EngineOf(strm);
    return engine != nullptr ? engine->SetDictionary(dictionary, dictLength) : Z_STREAM_ERROR;
}
VELMOR_KEEPS_PROTOTYPE(deflateSetDictionary);

VELMOR_EXPORT int deflateReset(z_streamp strm) {
    CDeflateEngine* engine = EngineOf(strm);
    return engine != nullptr ? engine->Reset() : Z_STREAM_ERROR;
}
VELMOR_KEEPS_PROTOTYPE(deflateReset);

VELMOR_EXPORT int deflateParams(z_streamp strm, int level, int strategy) {
    CDeflateEngine* engine = EngineOf(strm);
    return engine != nullptr ? engine->Params(level, strategy) : Z_STREAM_ERROR;
}
VELMOR_KEEPS_PROTOTYPE(deflateParams);

VELMOR_EXPORT uLong deflateBound(z_streamp strm, uLong sourceLen) {
    CDeflateEngine* engine = EngineOf(strm);
    return engine != nullptr ? engine->Bound(sourceLen) : z_deflateBound(Z_NULL, sourceLen);
}
VELMOR_KEEPS_PROTOTYPE(deflateBound);

// As zlib copies: the record first, then the state. A refused copy leaves `dest` as it was.
VELMOR_EXPORT int deflateCopy(z_streamp dest, z_streamp source) {
    CDeflateEngine* engine = EngineOf(source);
    if (engine == nullptr || dest == Z_NULL || dest == source) return Z_STREAM_ERROR;
    std::unique_ptr<DeflateState> copy(new (std::nothrow) DeflateState);
    if (!copy) return Z_MEM_ERROR;
    const z_stream before = *dest;
    *dest = *source;
    dest->state = Z_NULL;
    int result = Z_OK;
    copy->engine = engine->Copy(dest, &result);
    if (!copy->engine) {
        *dest = before;
        return result;
    }
    dest->state = reinterpret_cast<internal_state*>(copy.release());
    return Z_OK;
}
VELMOR_KEEPS_PROTOTYPE(deflateCopy);

VELMOR_EXPORT int deflatePrime(z_streamp strm, int bits, int value) {
    CDeflateEngine* engine = EngineOf(strm);
    return engine != nullptr ? engine->Prime(bits, value) : Z_STREAM_ERROR;
}
VELMOR_KEEPS_PROTOTYPE(deflatePrime);

// ---- Inflate: the library's own streams where it serves them (ISA-L behind zlib's behaviour),
// zlib's own otherwise ----

namespace {

using velmor::inflater::CInflateStream;

// Every inflate initialiser ends here, for the reason InitialiseStream gives.
int InitialiseInflate(z_streamp strm, int windowBits, const char* version, int streamSize) {
    if (strm == Z_NULL || !velmor::ProcessStreamSettings().fastInflate ||
        !CInflateStream::Serves(windowBits)) {
        return z_inflateInit2_(strm, windowBits, version, streamSize);
    }
    int result = Z_OK;
    std::unique_ptr<CInflateStream> stream =
        CInflateStream::Start(strm, windowBits, version, streamSize, &result);
    strm->state = Z_NULL;
    if (!stream) return result;
    std::unique_ptr<velmor::InflateState> state(new (std::nothrow) velmor::InflateState);
    if (!state) {
        stream->End();
        return Z_MEM_ERROR;
    }
    state->stream = std::move(stream);
    strm->state = reinterpret_cast<internal_state*>(state.release());
    return Z_OK;
}

}  // namespace

VELMOR_EXPORT int inflateInit_(z_streamp strm, const char* version, int stream_size) {
    return InitialiseInflate(strm, MAX_WBITS, version, stream_size);
}
VELMOR_KEEPS_PROTOTYPE(inflateInit_);

VELMOR_EXPORT int inflateInit2_(z_streamp strm, int windowBits, const char* version,
                                int stream_size) {
    return InitialiseInflate(strm, windowBits, version, stream_size);
}
VELMOR_KEEPS_PROTOTYPE(inflateInit2_);

VELMOR_EXPORT int inflate(z_streamp strm, int flush) {
    CInflateStream* stream = velmor::InflateStreamOf(strm);
    return stream != nullptr ? stream->Inflate(flush) : z_inflate(strm, flush);
}
VELMOR_KEEPS_PROTOTYPE(inflate);

VELMOR_EXPORT int inflateEnd(z_streamp strm) {
    CInflateStream* stream = velmor::InflateStreamOf(strm);
    if (stream == nullptr) return z_inflateEnd(strm);
    const int result = stream->End();
    delete reinterpret_cast<velmor::InflateState*>(strm->state);
    strm->state = Z_NULL;
    return result;
}
VELMOR_KEEPS_PROTOTYPE(inflateEnd);

VELMOR_EXPORT int inflateSetDictionary(z_streamp strm, const Bytef* dictionary, uInt dictLength) {
    CInflateStream* stream = velmor::InflateStreamOf(strm);
    return stream != nullptr ? stream->SetDictionary(dictionary, dictLength)
                             : z_inflateSetDictionary(strm, dictionary, dictLength);
}
VELMOR_KEEPS_PROTOTYPE(inflateSetDictionary);

VELMOR_EXPORT int inflateSync(z_streamp strm) {
    CInflateStream* stream = velmor::InflateStreamOf(strm);
    return stream != nullptr ? stream->Sync() : z_inflateSync(strm);
}
VELMOR_KEEPS_PROTOTYPE(inflateSync);

VELMOR_EXPORT int inflateSyncPoint(z_streamp strm) {
    CInflateStream* stream = velmor::InflateStreamOf(strm);
    return stream != nullptr ? stream->SyncPoint() : z_inflateSyncPoint(strm);
}
VELMOR_KEEPS_PROTOTYPE(inflateSyncPoint);

// As zlib copies: the record first, then the state. A refused copy leaves `dest` as it was.
VELMOR_EXPORT int inflateCopy(z_streamp dest, z_streamp source) {
    CInflateStream* stream = velmor::InflateStreamOf(source);
    if (stream == nullptr) return z_inflateCopy(dest, source);
    if (dest == Z_NULL) return Z_STREAM_ERROR;
    std::unique_ptr<velmor::InflateState> copy(new (std::nothrow) velmor::InflateState);
    if (!copy) return Z_MEM_ERROR;
    const z_stream before = *dest;
    *dest = *source;
    dest->state = Z_NULL;
    int result = Z_OK;
    copy->stream = stream->Copy(dest, &result);
    if (!copy->stream) {
        *dest = before;
        return result;
    }
    dest->state = reinterpret_cast<internal_state*>(copy.release());
    return Z_OK;
}
VELMOR_KEEPS_PROTOTYPE(inflateCopy);

VELMOR_EXPORT int inflateReset(z_streamp strm) {
    CInflateStream* stream = velmor::InflateStreamOf(strm);
    return stream != nullptr ? stream->Reset() : z_inflateReset(strm);
}
VELMOR_KEEPS_PROTOTYPE(inflateReset);

// inflateBack works on the states of inflateBackInit_, which are always zlib's.
VELMOR_EXPORT int inflateBack(z_streamp strm, in_func in, void FAR* in_desc, out_func out,
                              void FAR* out_desc) {
    if (velmor::InflateStreamOf(strm) != nullptr) return Z_STREAM_ERROR;
    return z_inflateBack(strm, in, in_desc, out, out_desc);
}
VELMOR_KEEPS_PROTOTYPE(inflateBack);

VELMOR_EXPORT int inflateBackEnd(z_streamp strm) {
    if (velmor::InflateStreamOf(strm) != nullptr) return Z_STREAM_ERROR;
    return z_inflateBackEnd(strm);
}
VELMOR_KEEPS_PROTOTYPE(inflateBackEnd);

// ---- One-shot functions and messages: zlib's own; the checksums: zlib's values at the
// processor's speed (Checksums.h) ----

VELMOR_EXPORT int compress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen) {
    return z_compress(dest, destLen, source, sourceLen);
}
VELMOR_KEEPS_PROTOTYPE(compress);

VELMOR_EXPORT int compress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen,
                            int level) {
    return z_compress2(dest, destLen, source, sourceLen, level);
}
VELMOR_KEEPS_PROTOTYPE(compress2);

VELMOR_EXPORT uLong compressBound(uLong sourceLen) { return z_compressBound(sourceLen); }
VELMOR_KEEPS_PROTOTYPE(compressBound);

VELMOR_EXPORT int uncompress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen) {
    return z_uncompress(dest, destLen, source, sourceLen);
}
VELMOR_KEEPS_PROTOTYPE(uncompress);

VELMOR_EXPORT uLong adler32(uLong adler, const Bytef* buf, uInt len) {
    return velmor::core::Adler32(adler, buf, len);
}
VELMOR_KEEPS_PROTOTYPE(adler32);

VELMOR_EXPORT uLong crc32(uLong crc, const Bytef* buf, uInt len) {
    return velmor::core::Crc32(crc, buf, len);
}
VELMOR_KEEPS_PROTOTYPE(crc32);

VELMOR_EXPORT const z_crc_t FAR* get_crc_table(void) { return z_get_crc_table(); }
VELMOR_KEEPS_PROTOTYPE(get_crc_table);

VELMOR_EXPORT const char* zError(int err) { return z_zError(err); }
VELMOR_KEEPS_PROTOTYPE(zError);
