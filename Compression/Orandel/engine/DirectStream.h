// The zlib mode's direct stream: zlib's own deflate stream on the calling thread, with the host's
// allocator, serving a stream until it grows into blocks (and every call of a stream that never
// does). Around every call it serves, the host's record and zlib's are copied one way and back,
// so the host sees exactly zlib's fields.
//
// At the turn to blocks the stream ends its data on a byte boundary (EndData), writing into the
// host's buffer; what does not fit stays in zlib and is delivered by DeliverEnd on later calls.
#pragma once

#include <zlib.h>

#include <memory>

#include "StreamRules.h"

namespace velmor {

class CDirectStream {
  public:
    explicit CDirectStream(z_streamp record) : record_(record) {}
    ~CDirectStream() { End(); }
    CDirectStream(const CDirectStream&) = delete;
    CDirectStream& operator=(const CDirectStream&) = delete;

    // zlib's deflateInit2_ with the host's allocator; zlib's result.
    int Init(const StreamParameters& parameters, const char* version, int streamSize);
    // deflateEnd's result; Z_OK when not initialised.
    int End();

    // zlib's functions on the host's record.
    int Deflate(int flush);
    int Params(int level, int strategy);
    int SetDictionary(const Bytef* dictionary, uInt length);
    int Prime(int bits, int value);
    int SetHeader(gz_headerp header);
    int Tune(int goodLength, int maxLazy, int niceLength, int maxChain);
    int Pending(unsigned* pending, int* bits);
    int GetDictionary(Bytef* dictionary, uInt* length);
    // deflateReset, then the parameters in force (deflateParams on a reset stream only records
    // them); the record's counters and check start again.
    // With keepMatchState, zlib's deflateResetKeep: the window and match state stay.
    int Reset(int level, int strategy, bool keepMatchState = false);
    uLong Bound(uLong sourceLength);
    int CopyTo(CDirectStream& copy) const;

    // The input taken so far, without the dictionaries zlib also counts in total_in.
    uLong DataTaken() const { return record_->total_in - dictionaryCounted_; }
    // Ends the data taken so far on a byte boundary into the host's buffer; returns zlib's result.
    int EndData();
    // Whether bytes of EndData still wait in zlib, and delivers what fits of them.
    bool EndPending() const { return endPending_; }
    void DeliverEnd();
    // The window: the last input taken (up to the window's size); answers its length.
    uInt Window(Bytef* out) const;

  private:
    // A stream that starts (again): the record's counters, check and data type are zlib's.
    void StartCounting();
    void CopyFieldsIn();
    void CopyFieldsOut();
    // Continues EndData's flush with the host's output space.
    int ContinueEnd();

    z_streamp const record_;
    std::unique_ptr<z_stream> stream_;  // null until Init succeeds and after End
    uLong dictionaryCounted_ = 0;
    int endFlush_ = Z_SYNC_FLUSH;
    bool endPending_ = false;
};

}  // namespace velmor
