// One inflate stream served by ISA-L behind zlib's exact behaviour.
//
// zlib's own stream reads the wrapper's header (and asks for a dictionary), then stops at the first
// block boundary. From there each block goes to ISA-L whole: it is committed only once ISA-L has
// decoded all of it within the call's input and the output room (the host's buffer, then a spare
// buffer whose bytes are delivered by the next calls), and only once zlib has read its header
// without error. A block that cannot be committed goes to zlib's stream, restarted raw at the
// block's boundary with the last 32 KiB of output as its window, and zlib runs the rest of the call
// and the block exactly as it would have; the next boundary it reaches gives the stream back to
// ISA-L. The trailer is checked here.
//
// What the host sees is zlib's: the same output and total_out after every call, the same result
// codes and messages, and at the stream's end the same next_in, avail_in, total_in, adler and
// data_type. In between, the stream may have taken more input than zlib would have (a whole block),
// which it holds as decoded output.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "BlockBoundary.h"
#include "HeaderCheck.h"
#include "IsalBlockDecoder.h"
#include "OutputHistory.h"

namespace velmor::inflater {

class CInflateStream {
  public:
    // Whether streams with these window bits can be served: ISA-L in the build, and a 32 KiB
    // window (zlib refuses distances beyond a smaller window only in part, which ISA-L cannot
    // match).
    static bool Serves(int windowBits);

    // The stream on `host`, as inflateInit2_ starts one; `result` is zlib's. Null on failure.
    static std::unique_ptr<CInflateStream> Start(z_streamp host, int windowBits,
                                                 const char* version, int streamSize, int* result);
    ~CInflateStream();
    CInflateStream(const CInflateStream&) = delete;
    CInflateStream& operator=(const CInflateStream&) = delete;

    z_streamp Record() const { return host_; }

    int Inflate(int flush);
    int End();
    int SetDictionary(const Bytef* dictionary, uInt length);
    int GetDictionary(Bytef* dictionary, uInt* length);
    int Sync();
    int SyncPoint();
    int Reset();
    int Reset2(int windowBits);
    int ResetKeep();
    int Validate(int check);
    // Functions answered from zlib's own record of a stream: from their first call on, the stream
    // is zlib's alone. They are exact before the first inflate call and between blocks.
    int Prime(int bits, int value);
    long Mark();
    int Undermine(int subvert);
    int GetHeader(gz_headerp head);
    unsigned long CodesUsed();

    // A copy serving `dest`, which already holds a copy of the host's record.
    std::unique_ptr<CInflateStream> Copy(z_streamp dest, int* result) const;

  private:
    enum class Phase { Zlib, Blocks, Trailer, Done, TrailerFailed, OutOfMemory };
    enum class Wrapper { None, Zlib, Gzip };

    CInflateStream(z_streamp host, int windowBits);

    bool MayLeaveZlib(int flush) const;
    int RunZlib(int flush);
    int CallZlib(int flush, uInt outputRoom);
    void AfterZlibStop();
    bool DeliverPending();
    void DecodeOrHandOver();
    void CommitBlock(const DecodedBlock& block, bool final);
    void HandToZlib();
    void TakeZlibAlone();
    void ReadTrailer();
    bool StopsAtFinalBoundary(int flush, bool startsThere);
    const Bytef* Window(std::size_t* length);
    void Finish(int flush, int result);
    void AccountCheck();
    bool AccountOutput(int flush, int result);
    void ResetOwnState();
    void AfterReset();
    bool Validating() const { return (wrap_ & 4) != 0; }
    bool EnsureBlockMemory();
    COutputHistory* History();
    std::size_t HistoryLength() const;

    z_streamp host_;
    z_stream zlib_{};  // zlib's stream: the whole stream until ISA-L first decodes, raw after
    int windowBits_;
    Phase phase_ = Phase::Zlib;
    Wrapper wrapper_ = Wrapper::None;
    bool zlibWrapped_ = true;  // zlib_ still reads the host's stream from its header
    bool zlibAlone_ = false;   // ISA-L serves no more of this stream
    int wrap_;                 // zlib's record of the wrapper (WrapOf), kept across inflateReset
    int firstByte_ = -1;       // the stream's first byte: tells gzip from zlib
    std::uint8_t lastByteTaken_ = 0;  // holds the bits a block boundary starts with

    BlockBoundary boundary_;
    std::unique_ptr<COutputHistory> history_;  // zlib's window as the current call found it
    bool windowStarted_ = false;               // zlib would have a window by now
    std::unique_ptr<std::uint8_t[]> spare_;    // decoded output the host had no room for
    std::size_t pendingStart_ = 0;
    std::size_t pendingEnd_ = 0;
    // Input below which a block is left to zlib: half the last block's, or more than the input
    // the last attempt ran out of.
    std::size_t expectedBlockInput_ = 0;

    unsigned long check_ = 0;         // running check value of the output, once zlib_ is raw
    unsigned long memberLength_ = 0;  // output of this member, for gzip's length
    bool atFinalBoundary_ = false;    // the last block is decoded, zlib not yet past its end
    unsigned finalBits_ = 0;          // bits left in the last block's final byte
    std::uint8_t trailer_[8] = {};
    unsigned trailerHave_ = 0;
    bool syncing_ = false;  // inflateSync is searching after a failed trailer
    unsigned syncHave_ = 0;

    // The current call: the host's output not yet in the history and not yet in the check value,
    // and whether the trailer's check value was read whole in it.
    bool readCheckInCall_ = false;
    const Bytef* historyBase_ = nullptr;
    const Bytef* checkBase_ = nullptr;
};

}  // namespace velmor::inflater
