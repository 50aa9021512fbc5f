// One inflate stream served by ISA-L behind zlib's exact behaviour.
//
// zlib's own stream reads the wrapper's header (and asks for a dictionary), then stops at the first
// block boundary. From there ISA-L decodes the blocks, straight into the host's buffer and across
// as many calls as a block's input and output take. A dynamic block goes to ISA-L only once zlib
// has read its header without error. Should ISA-L refuse a block, or a call ask for what only
// zlib's stream answers (Z_BLOCK, a call with no output room inside a block), zlib's stream takes
// the block over from its start: restarted raw at the block's boundary with the last 32 KiB of
// output before it as its window, it reads the block's input again (what earlier calls took is
// kept for that) and writes the output the host already has to scratch, then runs the rest of the
// call exactly as it would have. The next boundary it reaches gives the stream back to ISA-L. The
// trailer is checked here.
//
// What the host sees is zlib's: the same output and total_out after every call, the same result
// codes and messages, and at the stream's end the same next_in, avail_in, total_in, adler and
// data_type. In between, the stream may have taken more input than zlib would have (ISA-L decodes
// ahead of the output it delivers).
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "BlockBoundary.h"
#include "CarriedInput.h"
#include "HeaderCheck.h"
#include "IsalBlockDecoder.h"
#include "OutputHistory.h"

namespace velmor::inflater {

class CInflateStream {
  public:
    // Whether streams with these window bits can be served: ISA-L in the build, and a 32 KiB
    // window (zlib refuses distances beyond a smaller window only in part, which ISA-L cannot
    // match). A window taken from the zlib header (0, or 32 to detect the wrapper, as libpng
    // asks) is served once the header says 32 KiB.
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

    // A copy serving `dest`, which already holds a copy of the host's record. A block ISA-L
    // carries is first handed to zlib's stream, which copies exactly.
    std::unique_ptr<CInflateStream> Copy(z_streamp dest, int* result);

  private:
    enum class Phase { Zlib, Blocks, Trailer, Done, TrailerFailed, OutOfMemory };
    enum class Wrapper { None, Zlib, Gzip };

    CInflateStream(z_streamp host, int windowBits);

    // Where the host's record stood: at a call's start, or where ISA-L started a block.
    struct Position {
        Bytef* nextIn = nullptr;
        uInt availIn = 0;
        Bytef* nextOut = nullptr;
        uInt availOut = 0;
        uLong totalIn = 0;
        uLong totalOut = 0;
        uLong memberLength = 0;
    };

    bool DecodeWhole(int flush);
    bool MayLeaveZlib(int flush) const;
    int RunZlib(int flush);
    int CallZlib(int flush, uInt outputRoom);
    int InflateIntoHost(int flush, uInt outputRoom);
    int FeedCarriedInput(int flush);
    void PointZlibAtCarriedInput();
    void GiveBlocksToZlib();
    void AfterZlibStop(int bitCount);
    void StartBlock();
    void RunBlock();
    bool SkipDecodedTail();
    void DecodeTail();
    void TakeInput(std::size_t length);
    void PutOutput(std::size_t length);
    void FinishBlock(const BlockBoundary& next);
    void GiveUpBlock();
    bool KeepCarriedBlock();
    void LeaveCarriedBlock();
    void ReleaseDecoder();
    bool RestartZlib(const Bytef* windowEnd, const BlockBoundary& boundary);
    void HandToZlib();
    void TakeZlibAlone();
    void ReadTrailer();
    bool StopsAtFinalBoundary(int flush, bool startsThere);
    const Bytef* Window(const Bytef* end, std::size_t* length);
    Position Here() const;
    void RewindTo(const Position& position);
    void Finish(int flush, int result);
    void AccountCheck();
    bool AccountOutput(int flush, int result);
    int SyncOwnRecord();
    std::size_t HeldTrailerBytes(const std::uint8_t** bytes) const;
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
    // zlib's stream has its state from inflateInit or inflateReset: nothing set on it since (a
    // dictionary, primed bits, a header record) that inflateReset would undo.
    bool zlibFresh_ = false;
    int wrap_;            // zlib's record of the wrapper (WrapOf), kept across inflateReset
    int firstByte_ = -1;  // the stream's first byte: tells gzip from zlib
    std::uint8_t lastByteTaken_ = 0;  // holds the bits a block boundary starts with

    BlockBoundary boundary_;
    std::unique_ptr<COutputHistory> history_;  // zlib's window as the current call found it
    bool windowStarted_ = false;               // zlib would have a window by now

    // The block ISA-L decodes. A block that runs on past its call keeps the decoder, the input it
    // has taken in earlier calls and the count of output the host has of it; zlib's stream waits
    // at its start.
    std::unique_ptr<CIsalBlockDecoder> decoder_;
    bool carrying_ = false;     // ISA-L is inside a block
    bool blockInCall_ = false;  // the block started in the current call, at blockStart_
    bool blockFinal_ = false;
    Position blockStart_;
    BlockBoundary blockBoundary_;
    CCarriedInput carried_;  // input of earlier calls; once zlib has the block, what it owes
    uLong blockDelivered_ = 0;
    uLong skipOutput_ = 0;   // output of the block zlib's tail decoder delivered ahead of ISA-L
    int blockDataType_ = 0;  // zlib's data_type where the call leaves the block
    // Input of the last block ISA-L finished: a stream of small blocks leaves a block that starts
    // with little input in the call to zlib's stream.
    uLong lastBlockInput_ = 0;

    unsigned long check_ = 0;         // running check value of the output, once zlib_ is raw
    unsigned long memberLength_ = 0;  // output of this member, for gzip's length
    bool atFinalBoundary_ = false;    // the last block is decoded, zlib not yet past its end
    unsigned finalBits_ = 0;          // bits left in the last block's final byte
    std::uint8_t trailer_[8] = {};
    unsigned trailerHave_ = 0;
    // zlib's stream read the stream's end itself and stands where zlib's would: inflateSync goes
    // to it.
    bool zlibHoldsEnd_ = false;
    bool syncing_ = false;  // inflateSync is searching this stream's own input (SyncOwnRecord)
    unsigned syncHave_ = 0;

    // The current call: the host's output not yet in the history and not yet in the check value,
    // and whether the trailer's check value was read whole in it.
    bool readCheckInCall_ = false;
    Position callStart_;
    const Bytef* historyBase_ = nullptr;
    const Bytef* checkBase_ = nullptr;
};

}  // namespace velmor::inflater
