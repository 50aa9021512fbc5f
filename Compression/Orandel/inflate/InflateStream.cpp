#include "InflateStream.h"

#include <climits>
#include <cstring>
#include <new>

#include "WholeStreamDecoder.h"
#include "Workspace.h"

#ifdef VELMOR_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "VectorState.h"
#endif

namespace velmor::inflater {
namespace {

// Below this much input, or output room, where a call could leave zlib's stream for ISA-L, the
// stream stays zlib's: small streams (a git object, a message) cost less there than ISA-L's tables
// and the header check.
constexpr std::size_t kMinimumBlockInput = 512;
constexpr std::size_t kMinimumOutputRoom = 4096;
// A block whose input kept from earlier calls grows beyond this goes to zlib's stream.
constexpr std::size_t kMaxCarriedInput = 1024 * 1024;
// zlib's fast loop decodes a symbol only while this much output room is left; the symbols of the
// last 258 bytes of a call's room go through its slower loop, one state at a time.
constexpr uInt kFastLoopRoom = 258;

unsigned long UpdateCheck(bool gzip, unsigned long check, const Bytef* bytes, std::size_t length) {
#ifdef VELMOR_HAVE_ISAL
    while (length != 0) {
        const auto piece = static_cast<std::uint32_t>(length > UINT32_MAX ? UINT32_MAX : length);
        check = gzip ? crc32_gzip_refl(static_cast<std::uint32_t>(check), bytes, piece)
                     : isal_adler32(static_cast<std::uint32_t>(check), bytes, piece);
        bytes += piece;
        length -= piece;
    }
    platform::ClearUpperVectorState();
    return check;
#else
    while (length != 0) {
        const auto piece = static_cast<uInt>(length > UINT_MAX ? UINT_MAX : length);
        check = gzip ? crc32(check, bytes, piece) : adler32(check, bytes, piece);
        bytes += piece;
        length -= piece;
    }
    return check;
#endif
}

// zlib's search for a flush marker (00 00 FF FF): `have` counts the marker's bytes matched so far;
// a zero byte after a partial match of the ones may start the marker again part-way.
std::size_t SearchFlushMarker(unsigned* have, const Bytef* bytes, std::size_t length) {
    std::size_t next = 0;
    while (next < length && *have < 4) {
        const unsigned expected = *have < 2 ? 0x00 : 0xff;
        if (bytes[next] == expected) {
            ++*have;
        } else if (bytes[next] != 0) {
            *have = 0;
        } else {
            *have = 4 - *have;
        }
        ++next;
    }
    return next;
}

// A stream whose first call holds it whole decodes in one go where the call's room is at most
// this: a git object read into a buffer of its size, Python's first buffer (16 KiB) of a small
// stream. A stream whose output does not fit wastes the decoding of this much once before the
// call goes on as it would have.
constexpr uInt kWholeStreamRoom = 16 * 1024;
// A stream that does not fit a room smaller than this wastes little decoding, and such rooms are
// asked for on purpose (git reads a delta's first bytes into a small buffer for its sizes): the
// thread goes on trying (CWholeStreamOdds).
constexpr uInt kCostlyRoom = 4 * 1024;

bool MatchesAdler32(const std::uint8_t* output, std::size_t length, std::uint32_t stored) {
    return UpdateCheck(false, 1, output, length) == stored;
}

// zlib's record of the wrapper: 1 zlib, 2 gzip (3 either), 4 the trailer is checked.
int WrapOf(int windowBits) { return windowBits < 0 ? 0 : (windowBits >> 4) + 5; }

const char kDataCheck[] = "incorrect data check";
const char kLengthCheck[] = "incorrect length check";

}  // namespace

bool CInflateStream::Serves(int windowBits) {
    if (!CIsalBlockDecoder::Available()) return false;
    return windowBits == -MAX_WBITS || windowBits == MAX_WBITS || windowBits == MAX_WBITS + 16 ||
           windowBits == MAX_WBITS + 32 || windowBits == 0 || windowBits == 32;
}

CInflateStream::CInflateStream(z_streamp host, int windowBits)
    : host_(host), windowBits_(windowBits), wrap_(WrapOf(windowBits)) {}

// A stream ended by End() holds no zlib state; one dropped without it (a copy that failed part-way)
// ends zlib's here.
CInflateStream::~CInflateStream() {
    if (zlib_.state != Z_NULL) inflateEnd(&zlib_);
}

std::unique_ptr<CInflateStream> CInflateStream::Start(z_streamp host, int windowBits,
                                                      const char* version, int streamSize,
                                                      int* result) {
    std::unique_ptr<CInflateStream> stream(new (std::nothrow) CInflateStream(host, windowBits));
    if (!stream) {
        *result = Z_MEM_ERROR;
        return nullptr;
    }
    stream->zlib_.zalloc = host->zalloc;
    stream->zlib_.zfree = host->zfree;
    stream->zlib_.opaque = host->opaque;
    *result = inflateInit2_(&stream->zlib_, windowBits, version, streamSize);
    if (*result != Z_OK) return nullptr;
    stream->zlibFresh_ = true;
    // What zlib's initialiser leaves in the host's record.
    host->zalloc = stream->zlib_.zalloc;
    host->zfree = stream->zlib_.zfree;
    host->msg = Z_NULL;
    host->total_in = host->total_out = 0;
    if (windowBits >= 0) host->adler = stream->zlib_.adler;
    return stream;
}

int CInflateStream::End() {
    ReleaseDecoder();
    carried_.Clear();
    return inflateEnd(&zlib_);
}

bool CInflateStream::EnsureBlockMemory() { return CInflateWorkspace::OfThisThread() != nullptr; }

// The stream's history, made when it first has to hold something: a stream that ends in the call
// it is read in (a git object, uncompress) never needs one.
COutputHistory* CInflateStream::History() {
    if (!history_) {
        std::unique_ptr<COutputHistory> made(new (std::nothrow) COutputHistory);
        if (made && made->Ready()) history_ = std::move(made);
    }
    return history_.get();
}

std::size_t CInflateStream::HistoryLength() const { return history_ ? history_->Length() : 0; }

// ---- zlib's stream ----

bool CInflateStream::MayLeaveZlib(int flush) const {
    return !zlibAlone_ && flush != Z_BLOCK && flush != Z_TREES &&
           host_->avail_in >= kMinimumBlockInput && host_->avail_out >= kMinimumOutputRoom;
}

int CInflateStream::RunZlib(int flush) {
    // A block taken over from ISA-L: zlib reads the input ISA-L had taken first. Where Z_BLOCK or
    // Z_TREES stops it there, the call ends: a second zlib call would not stop at the same place.
    if (carried_.UnreadLength() != 0) {
        const int result = FeedCarriedInput(flush);
        const bool stopped =
            (flush == Z_BLOCK || flush == Z_TREES) && (zlib_.data_type & (128 | 256)) != 0;
        if (carried_.UnreadLength() != 0 || stopped || (result != Z_OK && result != Z_BUF_ERROR)) {
            return result;
        }
    }
    // Z_BLOCK stops zlib at the next block boundary, where ISA-L takes over; it changes nothing
    // else about the call. A call with little input or output room stays zlib's throughout.
    if (!MayLeaveZlib(flush)) return CallZlib(flush, host_->avail_out);
    if (!zlibWrapped_) return CallZlib(Z_BLOCK, host_->avail_out);
    // A wrapped stream moves to ISA-L only where none of the call's output has gone through zlib's
    // stream, whose window leaves out the output of a call that reaches the trailer: a first run
    // with no output room reads up to a boundary the call starts at (just after the header, as a
    // rule) and stops there.
    const int result = CallZlib(Z_BLOCK, 0);
    if (result != Z_OK && result != Z_BUF_ERROR) return result;
    if ((zlib_.data_type & 128) != 0 && (zlib_.data_type & 64) == 0) return result;
    return CallZlib(flush, host_->avail_out);
}

int CInflateStream::CallZlib(int flush, uInt outputRoom) {
    if (zlibWrapped_ && firstByte_ < 0 && host_->total_in == 0 && host_->avail_in != 0) {
        firstByte_ = host_->next_in[0];
    }
    zlib_.next_in = host_->next_in;
    zlib_.avail_in = host_->avail_in;
    const uLong totalIn = zlib_.total_in;
    const uLong totalOut = zlib_.total_out;
    const int result = InflateIntoHost(flush, outputRoom);
    if (zlib_.avail_in != host_->avail_in) lastByteTaken_ = zlib_.next_in[-1];
    // zlib's counters, not the pointers' movement: a request for a dictionary returns before
    // zlib counts the header it has read.
    const uLong produced = zlib_.total_out - totalOut;
    host_->next_in = zlib_.next_in;
    host_->avail_in = zlib_.avail_in;
    host_->next_out = zlib_.next_out;
    host_->avail_out -= outputRoom - zlib_.avail_out;
    host_->total_in += zlib_.total_in - totalIn;
    host_->total_out += produced;
    host_->msg = zlib_.msg;
    // zlib returns a request for a dictionary (and its refusals) before it sets data_type.
    if (result != Z_NEED_DICT && result != Z_STREAM_ERROR && result != Z_MEM_ERROR) {
        host_->data_type = zlib_.data_type;
    }
    if (zlibWrapped_ && wrap_ != 0) host_->adler = zlib_.adler;
    memberLength_ += produced;
    return result;
}

// zlib's stream decodes what it can into the host's next `outputRoom` bytes, and leaves next_out
// and avail_out as if it had written there.
//
// A stream's first call with little room (a git object inflated into a buffer of its exact size,
// a header read into a few bytes) decodes into scratch with kFastLoopRoom more room, so that
// zlib's fast loop serves every symbol. What zlib does with room to spare is what it does with
// the host's room whenever it ends with output to spare, or at the stream's end with none: it
// then decodes the same symbols from the same input. Otherwise, it has gone past where zlib
// would stop; its stream starts again from the fresh state it had and decodes into the host's
// room. This costs at most one call's decoding once per stream.
int CInflateStream::InflateIntoHost(int flush, uInt outputRoom) {
    CInflateWorkspace* workspace = nullptr;
    if (zlibFresh_ && zlibWrapped_ && zlib_.total_in == 0 && zlib_.total_out == 0 &&
        zlib_.avail_in != 0 && outputRoom != 0 &&
        outputRoom <= COutputHistory::kWindow - kFastLoopRoom && flush != Z_BLOCK &&
        flush != Z_TREES) {
        workspace = CInflateWorkspace::OfThisThread();
    }
    if (workspace != nullptr) {
        Bytef* const input = zlib_.next_in;
        const uInt inputLength = zlib_.avail_in;
        zlib_.next_out = workspace->Scratch();
        zlib_.avail_out = outputRoom + kFastLoopRoom;
        const int result = inflate(&zlib_, flush);
        const uLong produced = zlib_.total_out;
        if (produced < outputRoom || (produced == outputRoom && result == Z_STREAM_END)) {
            if (produced != 0) std::memcpy(host_->next_out, workspace->Scratch(), produced);
            zlib_.next_out = host_->next_out + produced;
            zlib_.avail_out = outputRoom - static_cast<uInt>(produced);
            return result;
        }
        inflateReset(&zlib_);
        zlib_.next_in = input;
        zlib_.avail_in = inputLength;
    }
    zlib_.next_out = host_->next_out;
    zlib_.avail_out = outputRoom;
    return inflate(&zlib_, flush);
}

void CInflateStream::PointZlibAtCarriedInput() {
    zlib_.next_in = const_cast<Bytef*>(carried_.Unread());
    zlib_.avail_in = static_cast<uInt>(carried_.UnreadLength());
}

int CInflateStream::FeedCarriedInput(int flush) {
    PointZlibAtCarriedInput();
    zlib_.next_out = host_->next_out;
    zlib_.avail_out = host_->avail_out;
    const uLong totalOut = zlib_.total_out;
    // Only Z_BLOCK and Z_TREES change what zlib does before the host's own input.
    const int result = inflate(&zlib_, flush == Z_BLOCK || flush == Z_TREES ? flush : Z_NO_FLUSH);
    const std::size_t read = carried_.UnreadLength() - zlib_.avail_in;
    if (read != 0) lastByteTaken_ = carried_.Unread()[read - 1];
    carried_.MarkRead(read);
    PutOutput(zlib_.total_out - totalOut);
    host_->msg = zlib_.msg;
    host_->data_type = zlib_.data_type;
    return result;
}

// zlib's stream stopped at a block boundary that is not the stream's end, holding `bitCount` bits
// of the last byte it took: the blocks from here are ISA-L's.
void CInflateStream::AfterZlibStop(int bitCount) {
    if (bitCount > 7 || !EnsureBlockMemory()) {
        zlibAlone_ = true;
        return;
    }
    if (zlibWrapped_) {
        // zlib has read the header; its check value covers the output so far.
        switch (wrap_ & 3) {
            case 0:
                wrapper_ = Wrapper::None;
                break;
            case 1:
                wrapper_ = Wrapper::Zlib;
                break;
            case 2:
                wrapper_ = Wrapper::Gzip;
                break;
            default:
                wrapper_ = firstByte_ == 0x1f ? Wrapper::Gzip : Wrapper::Zlib;
                break;
        }
        // A zlib header that sets a window below 32 KiB where the host let it choose: the stream
        // stays zlib's, which refuses what reaches beyond that window.
        if (wrapper_ == Wrapper::Zlib && (windowBits_ & 15) == 0 && (firstByte_ >> 4) != 7) {
            wrapper_ = Wrapper::None;
            zlibAlone_ = true;
            return;
        }
        check_ = zlib_.adler;
        memberLength_ = host_->total_out;
        checkBase_ = host_->next_out;
        zlibWrapped_ = false;
        // The window from here on is this stream's: zlib's own so far, which holds any
        // dictionary and all output before this call (the call has had none yet).
        std::uint8_t* window = CInflateWorkspace::OfThisThread()->Scratch();
        uInt windowLength = 0;
        inflateGetDictionary(&zlib_, window, &windowLength);
        if (history_) history_->Clear();
        if (windowLength != 0) {
            if (History() == nullptr) {
                zlibAlone_ = true;
                zlibWrapped_ = true;
                return;
            }
            history_->Append(window, windowLength);
        }
        windowStarted_ = windowLength != 0;
        historyBase_ = host_->next_out;
    }
    boundary_.bitCount = static_cast<unsigned>(bitCount);
    boundary_.bits = bitCount == 0 ? 0u : static_cast<unsigned>(lastByteTaken_) >> (8 - bitCount);
    phase_ = Phase::Blocks;
}

// The last 32 KiB of output before `end`, a point in this call's output: the window at the call's
// start, then this call's output up to there.
const Bytef* CInflateStream::Window(const Bytef* end, std::size_t* length) {
    constexpr std::size_t kWindow = COutputHistory::kWindow;
    const auto run = static_cast<std::size_t>(end - historyBase_);
    if (run >= kWindow) {
        *length = kWindow;
        return end - kWindow;
    }
    const std::size_t have = HistoryLength();
    const std::size_t kept = have < kWindow - run ? have : kWindow - run;
    std::uint8_t* window = CInflateWorkspace::OfThisThread()->Scratch();
    if (kept != 0) std::memcpy(window, history_->Data() + have - kept, kept);
    std::memcpy(window + kept, historyBase_, run);
    *length = kept + run;
    return window;
}

// Restarts zlib's stream raw at `boundary`, with the output before `windowEnd` as its window. False
// when zlib's window cannot be made (the only way these fail).
bool CInflateStream::RestartZlib(const Bytef* windowEnd, const BlockBoundary& boundary) {
    std::size_t windowLength = 0;
    const Bytef* window = Window(windowEnd, &windowLength);
    int result = inflateReset2(&zlib_, -MAX_WBITS);
    if (result == Z_OK && windowLength != 0) {
        result = inflateSetDictionary(&zlib_, window, static_cast<uInt>(windowLength));
    }
    if (result == Z_OK && boundary.bitCount != 0) {
        result = inflatePrime(&zlib_, static_cast<int>(boundary.bitCount),
                              static_cast<int>(boundary.bits));
    }
    return result == Z_OK;
}

// zlib's stream takes the block at the current boundary. When its window cannot be made, every
// call answers Z_MEM_ERROR from here on, as zlib's own stream does.
void CInflateStream::HandToZlib() {
    phase_ = RestartZlib(host_->next_out, boundary_) ? Phase::Zlib : Phase::OutOfMemory;
}

void CInflateStream::TakeZlibAlone() {
    zlibAlone_ = true;
    zlibFresh_ = false;
    GiveBlocksToZlib();
}

// zlib's stream takes the stream from where it stands: the block ISA-L carries, or the boundary.
void CInflateStream::GiveBlocksToZlib() {
    if (carrying_) {
        LeaveCarriedBlock();
    } else if (phase_ == Phase::Blocks) {
        HandToZlib();
    }
}

// ---- ISA-L's blocks ----

CInflateStream::Position CInflateStream::Here() const {
    return Position{host_->next_in,  host_->avail_in,  host_->next_out, host_->avail_out,
                    host_->total_in, host_->total_out, memberLength_};
}

void CInflateStream::RewindTo(const Position& position) {
    host_->next_in = position.nextIn;
    host_->avail_in = position.availIn;
    host_->next_out = position.nextOut;
    host_->avail_out = position.availOut;
    host_->total_in = position.totalIn;
    host_->total_out = position.totalOut;
    memberLength_ = position.memberLength;
}

void CInflateStream::StartBlock() {
    const Bytef* input = host_->next_in;
    const std::size_t available = host_->avail_in;
    BlockStart start;
    if ((available < kMinimumBlockInput && lastBlockInput_ < kMinimumBlockInput) ||
        !ReadBlockStart(boundary_, input, available, &start) || start.type == 3) {
        HandToZlib();
        return;
    }
    CInflateWorkspace* workspace = CInflateWorkspace::OfThisThread();
    if (start.type == 2 && workspace->HeaderCheck().Check(boundary_, input, available) !=
                               CHeaderCheck::Verdict::Accepted) {
        HandToZlib();
        return;
    }
    if (!decoder_) decoder_ = workspace->TakeDecoder();
    std::size_t windowLength = 0;
    const Bytef* window = Window(host_->next_out, &windowLength);
    if (!decoder_ || !decoder_->Begin(boundary_, window, windowLength)) {
        HandToZlib();
        return;
    }
    blockStart_ = Here();
    blockBoundary_ = boundary_;
    blockFinal_ = start.final;
    blockInCall_ = true;
    carrying_ = true;
    RunBlock();
}

void CInflateStream::TakeInput(std::size_t length) {
    host_->next_in += length;
    host_->avail_in -= static_cast<uInt>(length);
    host_->total_in += static_cast<uLong>(length);
    if (length != 0) lastByteTaken_ = host_->next_in[-1];
}

void CInflateStream::PutOutput(std::size_t length) {
    host_->next_out += length;
    host_->avail_out -= static_cast<uInt>(length);
    host_->total_out += static_cast<uLong>(length);
    memberLength_ += static_cast<uLong>(length);
}

// Decodes what the call's input and output room allow of the block ISA-L is in.
void CInflateStream::RunBlock() {
    if (skipOutput_ != 0 && !SkipDecodedTail()) return;
    BlockProgress progress;
    const auto outcome = decoder_->Run(host_->next_in, host_->avail_in, host_->next_out,
                                       host_->avail_out, &progress);
    if (outcome == CIsalBlockDecoder::Outcome::Refused) {
        GiveUpBlock();
        return;
    }
    TakeInput(progress.inputUsed);
    PutOutput(progress.outputBytes);
    // zlib's data_type inside a block: the bits it holds, and whether the block is the last.
    blockDataType_ = blockFinal_ ? 64 : 0;
    if (outcome == CIsalBlockDecoder::Outcome::NeedsInput && host_->avail_out != 0) DecodeTail();
    if (outcome == CIsalBlockDecoder::Outcome::Finished) FinishBlock(progress.next);
}

// ISA-L decodes again, into scratch, the symbols the tail decoder delivered at the end of the last
// call. True when ISA-L has caught up and the block goes on.
bool CInflateStream::SkipDecodedTail() {
    BlockProgress progress;
    const auto outcome =
        decoder_->Run(host_->next_in, host_->avail_in, CInflateWorkspace::OfThisThread()->Scratch(),
                      skipOutput_, &progress);
    if (outcome == CIsalBlockDecoder::Outcome::Refused) {
        GiveUpBlock();
        return false;
    }
    TakeInput(progress.inputUsed);
    skipOutput_ -= static_cast<uLong>(progress.outputBytes);
    if (outcome == CIsalBlockDecoder::Outcome::Finished) {
        FinishBlock(progress.next);
        return false;
    }
    return skipOutput_ == 0;
}

// ISA-L ran out of input inside the block, perhaps holding complete symbols zlib would have
// decoded: zlib's tail decoder writes them, and ISA-L skips them in the next call.
void CInflateStream::DecodeTail() {
    CTailDecoder::Place place;
    decoder_->Held(&place.heldBits, &place.heldCount);
    if (place.heldCount == 0) return;
    place.boundary = blockBoundary_;
    if (blockInCall_) {
        place.blockInput = blockStart_.nextIn;
        place.blockInputLength = static_cast<std::size_t>(host_->next_in - blockStart_.nextIn);
    } else {
        place.blockInput = carried_.Data();
        place.blockInputLength = carried_.Size();
    }
    // The symbols are most often literals: a first try without the window saves putting it
    // together; a distance that reaches back before them fails it, and the window is set.
    CTailDecoder& tail = CInflateWorkspace::OfThisThread()->TailDecoder();
    long written = tail.Decode(place, host_->next_out, host_->avail_out, &blockDataType_);
    if (written < 0) {
        place.window = Window(host_->next_out, &place.windowLength);
        written = tail.Decode(place, host_->next_out, host_->avail_out, &blockDataType_);
    }
    if (written < 0) {
        GiveUpBlock();
        return;
    }
    PutOutput(static_cast<std::size_t>(written));
    skipOutput_ = static_cast<uLong>(written);
}

void CInflateStream::FinishBlock(const BlockBoundary& next) {
    carrying_ = false;
    skipOutput_ = 0;
    lastBlockInput_ = host_->total_in - blockStart_.totalIn;
    carried_.Clear();
    boundary_ = next;
    if (blockFinal_) {
        // zlib stands at the block boundary after the last block until the next call; the bits
        // after it up to the byte's end are not read.
        atFinalBoundary_ = true;
        finalBits_ = boundary_.bitCount;
        boundary_ = BlockBoundary();
        phase_ = wrapper_ == Wrapper::None ? Phase::Done : Phase::Trailer;
    }
}

// ISA-L refused the block (damaged, as a rule): zlib's stream decodes it from its start, so that it
// fails where and as zlib's does.
void CInflateStream::GiveUpBlock() {
    carrying_ = false;
    skipOutput_ = 0;
    if (blockInCall_) {
        RewindTo(blockStart_);
        boundary_ = blockBoundary_;
        ReleaseDecoder();
        HandToZlib();
        return;
    }
    RewindTo(callStart_);
    LeaveCarriedBlock();
}

// At the end of a call inside a block: keeps what zlib's stream would need to take the block over.
bool CInflateStream::KeepCarriedBlock() {
    // The block's part of this call: from its start when it started here, else all of the call.
    const Position& from = blockInCall_ ? blockStart_ : callStart_;
    if (blockInCall_) {
        carried_.Clear();
        blockDelivered_ = 0;
        blockInCall_ = false;
        if (!RestartZlib(blockStart_.nextOut, blockBoundary_)) return false;
    }
    if (!carried_.Append(from.nextIn, static_cast<std::size_t>(host_->next_in - from.nextIn))) {
        return false;
    }
    blockDelivered_ += static_cast<uLong>(host_->next_out - from.nextOut);
    if (carried_.Size() > kMaxCarriedInput) LeaveCarriedBlock();
    return true;
}

// zlib's stream takes over the block ISA-L carries, with the host between calls (or back at the
// call's start): restarted at the block's start, it reads the input of the earlier calls again and
// writes the output the host already has to scratch. What it has not read of that input it reads
// before the host's next.
void CInflateStream::LeaveCarriedBlock() {
    carrying_ = false;
    skipOutput_ = 0;
    ReleaseDecoder();
    phase_ = Phase::Zlib;
    std::uint8_t scratch[8192];
    PointZlibAtCarriedInput();
    uLong left = blockDelivered_;
    while (left != 0) {
        const uInt room = left < sizeof scratch ? static_cast<uInt>(left) : uInt{sizeof scratch};
        zlib_.next_out = scratch;
        zlib_.avail_out = room;
        const int result = inflate(&zlib_, Z_NO_FLUSH);
        left -= room - zlib_.avail_out;
        if (result != Z_OK || zlib_.avail_out == room) break;
    }
    carried_.MarkRead(carried_.UnreadLength() - zlib_.avail_in);
    blockDelivered_ = 0;
}

void CInflateStream::ReleaseDecoder() {
    if (!decoder_) return;
    CInflateWorkspace* workspace = CInflateWorkspace::OfThisThread();
    if (workspace != nullptr) workspace->GiveBack(std::move(decoder_));
    decoder_.reset();
}

// ---- The trailer ----

// Whether zlib stops at the boundary after the last block, which it reaches in this call: it does
// for Z_BLOCK and Z_TREES. Otherwise it goes on to the trailer.
bool CInflateStream::StopsAtFinalBoundary(int flush, bool startsThere) {
    if (!atFinalBoundary_) return false;
    if ((flush == Z_BLOCK || flush == Z_TREES) && !startsThere) return true;
    atFinalBoundary_ = false;
    return false;
}

void CInflateStream::ReadTrailer() {
    const unsigned length = wrapper_ == Wrapper::Gzip ? 8 : 4;
    while (trailerHave_ < length && host_->avail_in != 0) {
        trailer_[trailerHave_++] = *host_->next_in++;
        --host_->avail_in;
        ++host_->total_in;
        if (trailerHave_ == 4) readCheckInCall_ = true;
        if (trailerHave_ == 4 && Validating()) {
            AccountCheck();
            const std::uint32_t stored =
                wrapper_ == Wrapper::Gzip ? trailer_[0] | trailer_[1] << 8 | trailer_[2] << 16 |
                                                static_cast<std::uint32_t>(trailer_[3]) << 24
                                          : static_cast<std::uint32_t>(trailer_[0]) << 24 |
                                                trailer_[1] << 16 | trailer_[2] << 8 | trailer_[3];
            if (stored != (check_ & 0xffffffffUL)) {
                host_->msg = const_cast<char*>(kDataCheck);
                phase_ = Phase::TrailerFailed;
                return;
            }
        }
        if (trailerHave_ == 8 && Validating()) {
            const std::uint32_t stored = trailer_[4] | trailer_[5] << 8 | trailer_[6] << 16 |
                                         static_cast<std::uint32_t>(trailer_[7]) << 24;
            if (stored != (memberLength_ & 0xffffffffUL)) {
                host_->msg = const_cast<char*>(kLengthCheck);
                phase_ = Phase::TrailerFailed;
                return;
            }
        }
    }
    if (trailerHave_ == length) phase_ = Phase::Done;
}

// ---- One call ----

// A zlib stream that nothing has touched yet, whose call holds it whole and asks to finish it, is
// decoded in one go; the host's record is left as zlib's inflate leaves it at the stream's end.
// zlib's stream here stays untouched, as zlib's own would be for what the host can ask next:
// with Z_FINISH zlib makes no window, and with windowBits 15 the header leaves zlib's window
// size as it was (a host that lets the header choose would find it kept by inflateReset). False,
// with nothing changed but output zlib writes too, where the decoder declines.
bool CInflateStream::DecodeWhole(int flush) {
    if (flush != Z_FINISH || !zlibFresh_ || !zlibWrapped_ || zlibAlone_ || wrap_ != (1 | 4) ||
        windowBits_ != MAX_WBITS || zlib_.total_in != 0 || zlib_.total_out != 0 ||
        host_->avail_out == 0 || host_->avail_out > kWholeStreamRoom) {
        return false;
    }
    CWholeStreamOdds& odds = CWholeStreamOdds::OfThisThread();
    if (!odds.WorthTrying()) return false;
    WholeStream decoded;
    const bool served = DecodeWholeStream(host_->next_in, host_->avail_in, host_->next_out,
                                          host_->avail_out, MatchesAdler32, &decoded);
    if (!served) {
        if (decoded.outOfRoom && host_->avail_out >= kCostlyRoom) odds.DidNotFit();
        return false;
    }
    odds.Served();
    host_->adler = decoded.check;
    TakeInput(decoded.inputUsed);
    PutOutput(decoded.outputBytes);
    host_->msg = zlib_.msg;
    zlibFresh_ = false;
    phase_ = Phase::Done;
    return true;
}

void CInflateStream::AccountCheck() {
    const Bytef* now = host_->next_out;
    if (!zlibWrapped_ && Validating() && wrapper_ != Wrapper::None && now > checkBase_) {
        check_ = UpdateCheck(wrapper_ == Wrapper::Gzip, check_, checkBase_,
                             static_cast<std::size_t>(now - checkBase_));
    }
    checkBase_ = now;
}

bool CInflateStream::AccountOutput(int flush, int result) {
    AccountCheck();
    const Bytef* now = host_->next_out;
    if (zlibWrapped_) return true;
    // zlib's window takes a call's output as zlib does: none of it when a wrapped stream's check
    // value was read whole in the call (zlib counts the call's output there), and a window that
    // does not exist yet is not made at an error or when Z_FINISH ends the stream.
    const bool ended =
        (phase_ == Phase::Trailer || phase_ == Phase::TrailerFailed || phase_ == Phase::Done) &&
        !atFinalBoundary_;
    std::size_t length = static_cast<std::size_t>(now - historyBase_);
    if (ended && wrapper_ != Wrapper::None && readCheckInCall_) length = 0;
    const bool failed = result == Z_DATA_ERROR || result == Z_MEM_ERROR;
    if (length != 0 && (windowStarted_ || (!failed && (!ended || flush != Z_FINISH)))) {
        // zlib answers Z_MEM_ERROR when it cannot make its window; so does the stream.
        if (History() == nullptr) return false;
        history_->Append(historyBase_, length);
        windowStarted_ = true;
    }
    historyBase_ = now;
    return true;
}

void CInflateStream::Finish(int flush, int result) {
    if (carrying_ && !KeepCarriedBlock()) {
        carrying_ = false;
        phase_ = Phase::OutOfMemory;
    }
    if (!carrying_) ReleaseDecoder();
    if (!AccountOutput(flush, result)) phase_ = Phase::OutOfMemory;
    if (!zlibWrapped_ && wrapper_ != Wrapper::None && Validating()) host_->adler = check_;
    switch (phase_) {
        case Phase::Zlib:
        case Phase::OutOfMemory:
            break;
        case Phase::Blocks:
            // At a boundary zlib would stand at the next block's type; inside a block, in its data.
            host_->data_type =
                carrying_ ? blockDataType_ : static_cast<int>(boundary_.bitCount) + 128;
            break;
        case Phase::Trailer:
        case Phase::Done:
        case Phase::TrailerFailed: {
            if (atFinalBoundary_) {
                host_->data_type = static_cast<int>(finalBits_) + 64 + 128;
                break;
            }
            // zlib's bit count: the trailer bytes its bit buffer holds.
            const std::uint8_t* held = nullptr;
            host_->data_type = 64 + 8 * static_cast<int>(HeldTrailerBytes(&held));
            break;
        }
    }
}

int CInflateStream::Inflate(int flush) {
    if (host_->next_out == Z_NULL || (host_->next_in == Z_NULL && host_->avail_in != 0)) {
        return Z_STREAM_ERROR;
    }
    if (syncing_) return Z_STREAM_ERROR;
    const uInt availIn = host_->avail_in;
    const uInt availOut = host_->avail_out;
    historyBase_ = checkBase_ = host_->next_out;
    readCheckInCall_ = false;
    callStart_ = Here();
    blockInCall_ = false;
    // A call that starts where a Z_BLOCK call stopped goes on past that boundary.
    const bool startsAtFinalBoundary = atFinalBoundary_;
    int result = Z_OK;
    for (bool stop = false; !stop;) {
        switch (phase_) {
            case Phase::Zlib: {
                if (DecodeWhole(flush)) {
                    result = Z_STREAM_END;
                    stop = true;
                    break;
                }
                // A raw stream that has read nothing yet stands at its first block's boundary,
                // where zlib's stream does not stop (it reads no header).
                if (zlibWrapped_ && wrap_ == 0 && zlib_.total_in == 0 && MayLeaveZlib(flush)) {
                    AfterZlibStop(0);
                    if (phase_ == Phase::Blocks) continue;
                }
                result = RunZlib(flush);
                if (result == Z_STREAM_END) {
                    if (!zlibWrapped_ && wrapper_ != Wrapper::None) {
                        phase_ = Phase::Trailer;
                        continue;
                    }
                    phase_ = Phase::Done;
                    zlibHoldsEnd_ = true;
                    stop = true;
                    break;
                }
                // zlib's stream stopped at a block boundary only because of the Z_BLOCK asked
                // here: ISA-L takes the next block, or zlib carries on (a call does not stop at the
                // boundary it starts at).
                if ((result == Z_OK || result == Z_BUF_ERROR) && (zlib_.data_type & 128) != 0 &&
                    flush != Z_BLOCK && flush != Z_TREES) {
                    if ((zlib_.data_type & 64) == 0 && !zlibAlone_) {
                        AfterZlibStop(zlib_.data_type & 63);
                    }
                    continue;
                }
                stop = true;
                break;
            }
            case Phase::Blocks: {
                // Z_BLOCK, Z_TREES and a call with no output room inside a block are answered by
                // zlib's stream alone: how far it reads then depends on its own state.
                const bool zlibsCall = flush == Z_BLOCK || flush == Z_TREES;
                if (zlibsCall) zlibAlone_ = true;
                if (carrying_) {
                    if (zlibsCall || host_->avail_out == 0) {
                        LeaveCarriedBlock();
                        continue;
                    }
                    RunBlock();
                } else if (zlibsCall || host_->avail_out == 0) {
                    // With no output room zlib still reads ahead: the next block's header and
                    // first symbol. zlib's stream does exactly that.
                    HandToZlib();
                    continue;
                } else {
                    StartBlock();
                }
                if (carrying_) {
                    result = Z_OK;
                    stop = true;
                }
                continue;
            }
            case Phase::Trailer:
                if (StopsAtFinalBoundary(flush, startsAtFinalBoundary)) {
                    result = Z_OK;
                    stop = true;
                    break;
                }
                ReadTrailer();
                if (phase_ == Phase::Trailer) {
                    result = Z_OK;
                    stop = true;
                }
                continue;
            case Phase::Done:
                result = StopsAtFinalBoundary(flush, startsAtFinalBoundary) ? Z_OK : Z_STREAM_END;
                stop = true;
                break;
            case Phase::TrailerFailed:
                result = Z_DATA_ERROR;
                stop = true;
                break;
            case Phase::OutOfMemory:
                result = Z_MEM_ERROR;
                stop = true;
                break;
        }
    }
    Finish(flush, result);
    if (phase_ == Phase::OutOfMemory) return Z_MEM_ERROR;
    if (result == Z_OK || result == Z_BUF_ERROR) {
        const bool moved = availIn != host_->avail_in || availOut != host_->avail_out;
        result = !moved || flush == Z_FINISH ? Z_BUF_ERROR : Z_OK;
    }
    return result;
}

// ---- The other functions ----

int CInflateStream::SetDictionary(const Bytef* dictionary, uInt length) {
    zlibFresh_ = false;
    if (zlibWrapped_) return inflateSetDictionary(&zlib_, dictionary, length);
    // zlib takes a dictionary in a wrapped stream only where the header asks for one; a raw
    // stream takes one at any time, as output it may refer back to.
    if (wrapper_ != Wrapper::None || (dictionary == Z_NULL && length != 0)) return Z_STREAM_ERROR;
    // Inside a block the dictionary changes what the rest of the block refers back to: zlib's
    // stream takes the block over first.
    if (carrying_) LeaveCarriedBlock();
    if (phase_ == Phase::Zlib) {
        const int result = inflateSetDictionary(&zlib_, dictionary, length);
        if (result != Z_OK) return result;
    }
    if (length != 0) {
        if (History() == nullptr) return Z_MEM_ERROR;
        history_->Append(dictionary, length);
    }
    windowStarted_ = true;
    return Z_OK;
}

int CInflateStream::GetDictionary(Bytef* dictionary, uInt* length) {
    if (zlibWrapped_) return inflateGetDictionary(&zlib_, dictionary, length);
    const std::size_t have = HistoryLength();
    if (dictionary != Z_NULL && have != 0) std::memcpy(dictionary, history_->Data(), have);
    if (length != Z_NULL) *length = static_cast<uInt>(have);
    return Z_OK;
}

int CInflateStream::Sync() {
    GiveBlocksToZlib();
    if (phase_ == Phase::Done && zlibHoldsEnd_) {
        phase_ = Phase::Zlib;
        zlibHoldsEnd_ = false;
    }
    if (phase_ == Phase::Zlib) {
        // zlib leaves adler alone when the search makes the stream raw: a value adler cannot
        // otherwise take tells which way it went.
        constexpr uLong kUnset = 0xffffffffUL;
        zlib_.adler = kUnset;
        // The search reads the input zlib's stream still owes first.
        int result = Z_BUF_ERROR;
        if (carried_.UnreadLength() != 0) {
            PointZlibAtCarriedInput();
            result = inflateSync(&zlib_);
            carried_.MarkRead(carried_.UnreadLength() - zlib_.avail_in);
        }
        zlib_.next_in = host_->next_in;
        zlib_.avail_in = host_->avail_in;
        if (result != Z_OK) result = inflateSync(&zlib_);
        const uInt taken = host_->avail_in - zlib_.avail_in;
        host_->next_in = zlib_.next_in;
        host_->avail_in = zlib_.avail_in;
        host_->total_in += taken;
        host_->msg = zlib_.msg;
        if (result != Z_OK) {
            zlib_.adler = host_->adler;
            return result;
        }
        // Found: zlib resets its record, window and gzip length included; a stream that had not
        // read its header becomes raw, any other checks its trailer no more.
        const bool madeRaw = zlib_.adler == kUnset;
        if (madeRaw) zlib_.adler = host_->adler;
        if (zlibWrapped_) {
            wrap_ = madeRaw ? 0 : wrap_ & ~4;
            host_->adler = zlib_.adler;
            // Made raw where the host let the header choose the window: zlib's window is then
            // the size of a header it never read, one byte (at most what an earlier member's
            // header set), which refuses distances ISA-L takes. The stream stays zlib's.
            if (madeRaw && (windowBits_ & 15) == 0) zlibAlone_ = true;
            return result;
        }
        if (history_) history_->Clear();
        windowStarted_ = false;
        if (wrapper_ != Wrapper::None) {
            wrap_ &= ~4;
            memberLength_ = 0;
            host_->adler = static_cast<uLong>(wrap_ & 1);
        }
        return result;
    }
    if (phase_ == Phase::Trailer || phase_ == Phase::Done || phase_ == Phase::TrailerFailed) {
        return SyncOwnRecord();
    }
    return Z_STREAM_ERROR;
}

// The bytes of the trailer that zlib's bit buffer holds here: those read of the field being read
// (gzip's length follows its check value), or the whole field that did not match. After the
// stream's end it holds none.
std::size_t CInflateStream::HeldTrailerBytes(const std::uint8_t** bytes) const {
    unsigned start = 0;
    unsigned end = 0;
    if (phase_ == Phase::TrailerFailed) {
        start = trailerHave_ > 4 ? 4u : 0u;
        end = start + 4;
    } else if (phase_ == Phase::Trailer) {
        start = wrapper_ == Wrapper::Gzip && trailerHave_ >= 4 ? 4u : 0u;
        end = trailerHave_;
    }
    *bytes = trailer_ + start;
    return end - start;
}

// The search for a flush marker where the stream's end was read by ISA-L, the whole-stream decoder
// or this stream's trailer: zlib's search starts with what its bit buffer holds of the trailer,
// and on a find zlib goes on raw, reading a trailer without checking it.
int CInflateStream::SyncOwnRecord() {
    if (!syncing_) {
        const std::uint8_t* held = nullptr;
        const std::size_t heldLength = HeldTrailerBytes(&held);
        if (heldLength == 0 && host_->avail_in == 0) return Z_BUF_ERROR;
        syncing_ = true;
        syncHave_ = 0;
        SearchFlushMarker(&syncHave_, held, heldLength);
    } else if (host_->avail_in == 0) {
        return Z_BUF_ERROR;
    }
    TakeInput(SearchFlushMarker(&syncHave_, host_->next_in, host_->avail_in));
    if (syncHave_ != 4) return Z_DATA_ERROR;
    syncing_ = false;
    if (zlibWrapped_) {
        // The whole-stream decoder read a zlib stream that zlib's stream never saw: the trailer
        // after the blocks to come is this stream's to read, as zlib's stream restarts raw.
        wrapper_ = Wrapper::Zlib;
        zlibWrapped_ = false;
    }
    wrap_ &= ~4;
    memberLength_ = 0;
    trailerHave_ = 0;
    atFinalBoundary_ = false;
    host_->msg = Z_NULL;
    // zlib's reset sets adler only for a wrapped stream.
    if (wrap_ != 0) host_->adler = static_cast<uLong>(wrap_ & 1);
    boundary_ = BlockBoundary();
    if (history_) history_->Clear();
    windowStarted_ = false;
    historyBase_ = host_->next_out;
    inflateReset2(&zlib_, -MAX_WBITS);
    phase_ = Phase::Zlib;
    return Z_OK;
}

int CInflateStream::SyncPoint() { return phase_ == Phase::Zlib ? inflateSyncPoint(&zlib_) : 0; }

void CInflateStream::ResetOwnState() {
    phase_ = Phase::Zlib;
    wrapper_ = Wrapper::None;
    zlibWrapped_ = true;
    firstByte_ = -1;
    boundary_ = BlockBoundary();
    carrying_ = false;
    ReleaseDecoder();
    carried_.Clear();
    blockDelivered_ = 0;
    skipOutput_ = 0;
    lastBlockInput_ = 0;
    if (history_) history_->Clear();
    windowStarted_ = false;
    check_ = 0;
    memberLength_ = 0;
    trailerHave_ = 0;
    atFinalBoundary_ = false;
    zlibHoldsEnd_ = false;
    syncing_ = false;
}

int CInflateStream::Reset2(int windowBits) {
    const int result = inflateReset2(&zlib_, windowBits);
    if (result != Z_OK) return result;
    windowBits_ = windowBits;
    wrap_ = WrapOf(windowBits);
    if (!Serves(windowBits)) zlibAlone_ = true;
    AfterReset();
    return Z_OK;
}

// inflateReset keeps zlib's record of the wrapper, as changed by inflateValidate and
// inflateSync, and the window a header set; zlib's stream, raw since ISA-L first decoded, takes
// them back. ISA-L decodes only after a header of a 32 KiB window (or gzip's, whose window is
// 32 KiB too), so that is the window even where the host let the header choose: zlib would keep
// it for the next member, and a stream made raw by inflateSync before any header would otherwise
// keep a window of one byte.
int CInflateStream::Reset() {
    if (!zlibWrapped_) {
        static const int kWindowBits[] = {-MAX_WBITS, MAX_WBITS, MAX_WBITS + 16, MAX_WBITS + 32};
        const int windowBits = wrap_ == 0 ? -MAX_WBITS : kWindowBits[wrap_ & 3];
        int result = inflateReset2(&zlib_, windowBits);
        if (result == Z_OK && wrap_ != 0 && (wrap_ & 4) == 0) result = inflateValidate(&zlib_, 0);
        if (result != Z_OK) return result;
    } else {
        const int result = inflateReset(&zlib_);
        if (result != Z_OK) return result;
    }
    AfterReset();
    return Z_OK;
}

int CInflateStream::ResetKeep() {
    if (!zlibWrapped_) return Reset();
    const int result = inflateResetKeep(&zlib_);
    if (result != Z_OK) return result;
    AfterReset();
    zlibFresh_ = false;  // zlib's window, kept, may hold output
    return Z_OK;
}

void CInflateStream::AfterReset() {
    ResetOwnState();
    zlibFresh_ = true;
    host_->total_in = host_->total_out = 0;
    host_->msg = Z_NULL;
    if (wrap_ != 0) host_->adler = zlib_.adler;
}

int CInflateStream::Validate(int check) {
    const int result = inflateValidate(&zlib_, check);
    if (result != Z_OK) return result;
    if (check != 0 && wrap_ != 0) {
        wrap_ |= 4;
    } else {
        wrap_ &= ~4;
    }
    return Z_OK;
}

int CInflateStream::Prime(int bits, int value) {
    TakeZlibAlone();
    return inflatePrime(&zlib_, bits, value);
}

long CInflateStream::Mark() {
    TakeZlibAlone();
    return inflateMark(&zlib_);
}

int CInflateStream::Undermine(int subvert) {
    TakeZlibAlone();
    return inflateUndermine(&zlib_, subvert);
}

int CInflateStream::GetHeader(gz_headerp head) {
    TakeZlibAlone();
    return inflateGetHeader(&zlib_, head);
}

unsigned long CInflateStream::CodesUsed() {
    TakeZlibAlone();
    return inflateCodesUsed(&zlib_);
}

std::unique_ptr<CInflateStream> CInflateStream::Copy(z_streamp dest, int* result) {
    if (carrying_) LeaveCarriedBlock();
    std::unique_ptr<CInflateStream> copy(new (std::nothrow) CInflateStream(dest, windowBits_));
    if (!copy) {
        *result = Z_MEM_ERROR;
        return nullptr;
    }
    *result = inflateCopy(&copy->zlib_, const_cast<z_streamp>(&zlib_));
    if (*result != Z_OK) return nullptr;
    copy->phase_ = phase_;
    copy->wrapper_ = wrapper_;
    copy->zlibWrapped_ = zlibWrapped_;
    copy->zlibAlone_ = zlibAlone_;
    copy->wrap_ = wrap_;
    copy->firstByte_ = firstByte_;
    copy->lastByteTaken_ = lastByteTaken_;
    copy->boundary_ = boundary_;
    copy->check_ = check_;
    copy->memberLength_ = memberLength_;
    std::memcpy(copy->trailer_, trailer_, sizeof trailer_);
    copy->trailerHave_ = trailerHave_;
    copy->windowStarted_ = windowStarted_;
    copy->atFinalBoundary_ = atFinalBoundary_;
    copy->finalBits_ = finalBits_;
    copy->lastBlockInput_ = lastBlockInput_;
    if (!copy->carried_.CopyFrom(carried_)) {
        *result = Z_MEM_ERROR;
        return nullptr;
    }
    copy->zlibHoldsEnd_ = zlibHoldsEnd_;
    copy->syncing_ = syncing_;
    copy->syncHave_ = syncHave_;
    if (history_) {
        copy->history_.reset(new (std::nothrow) COutputHistory(*history_));
        if (!copy->history_ || !copy->history_->Ready()) {
            *result = Z_MEM_ERROR;
            return nullptr;
        }
    }
    return copy;
}

}  // namespace velmor::inflater
