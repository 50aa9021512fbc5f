// What the exported deflate functions ask of a stream's engine, whichever way it compresses: the
// per-call layout (CParallelDeflateEngine) or the zlib mode (CZlibModeEngine). Each engine serves
// one host record, the one it was made for, on one host thread at a time.
#pragma once

#include <zlib.h>

#include <memory>

namespace velmor {

class CDeflateEngine {
  public:
    virtual ~CDeflateEngine() = default;

    // The record the engine was made for; a copy of that record is not it.
    virtual z_streamp Record() const = 0;

    // zlib's deflate, deflateEnd, deflateReset, deflateParams, deflateSetDictionary,
    // deflatePrime and deflateBound, as each mode defines them.
    virtual int Deflate(int flush) = 0;
    virtual int End() = 0;
    virtual int Reset() = 0;
    virtual int Params(int level, int strategy) = 0;
    virtual int SetDictionary(const Bytef* dictionary, uInt length) = 0;
    virtual int Prime(int bits, int value) = 0;
    virtual uLong Bound(uLong sourceLength) const = 0;
    // zlib's deflateCopy: an engine for `record` that goes on from this one's state, or null with
    // the reason in *result.
    virtual std::unique_ptr<CDeflateEngine> Copy(z_streamp record, int* result) = 0;

    // zlib's deflateSetHeader, deflateTune, deflatePending, deflateGetDictionary and
    // deflateResetKeep. An engine that does not serve one answers Z_STREAM_ERROR.
    virtual int SetHeader(gz_headerp /*header*/) { return Z_STREAM_ERROR; }
    virtual int Tune(int /*goodLength*/, int /*maxLazy*/, int /*niceLength*/, int /*maxChain*/) {
        return Z_STREAM_ERROR;
    }
    virtual int Pending(unsigned* /*pending*/, int* /*bits*/) { return Z_STREAM_ERROR; }
    virtual int GetDictionary(Bytef* /*dictionary*/, uInt* /*length*/) { return Z_STREAM_ERROR; }
    virtual int ResetKeep() { return Z_STREAM_ERROR; }
};

}  // namespace velmor
