#include "InflateStream.h"

#include <climits>
#include <cstring>
#include <new>

#include "Workspace.h"

#ifdef VELMOR_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

namespace velmor::inflater {
namespace {

// Output room kept for the part of a block the host's buffer cannot take; a larger block goes to
// zlib's stream.
constexpr std::size_t kSpareSize = 256 * 1024;
// Below this much input, or output room, at a block boundary the block goes to zlib's stream:
// small streams (a git object, a message) cost less there than ISA-L's tables and the header check.
constexpr std::size_t kMinimumBlockInput = 512;
constexpr std::size_t kMinimumOutputRoom = 4096;

unsigned long UpdateCheck(bool gzip, unsigned long check, const Bytef* bytes, std::size_t length) {
#ifdef VELMOR_HAVE_ISAL
    while (length != 0) {
        const auto piece = static_cast<std::uint32_t>(length > UINT32_MAX ? UINT32_MAX : length);
        check = gzip ? crc32_gzip_refl(static_cast<std::uint32_t>(check), bytes, piece)
                     : isal_adler32(static_cast<std::uint32_t>(check), bytes, piece);
        bytes += piece;
        length -= piece;
    }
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

// zlib's record of the wrapper: 1 zlib, 2 gzip (3 either), 4 the trailer is checked.
int WrapOf(int windowBits) { return windowBits < 0 ? 0 : (windowBits >> 4) + 5; }

const char kDataCheck[] = "incorrect data check";
const char kLengthCheck[] = "incorrect length check";

}  // namespace

bool CInflateStream::Serves(int windowBits) {
    if (!CIsalBlockDecoder::Available()) return false;
    return windowBits == -MAX_WBITS || windowBits == MAX_WBITS || windowBits == MAX_WBITS + 16 ||
           windowBits == MAX_WBITS + 32;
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
    // What zlib's initialiser leaves in the host's record.
    host->zalloc = stream->zlib_.zalloc;
    host->zfree = stream->zlib_.zfree;
    host->msg = Z_NULL;
    host->total_in = host->total_out = 0;
    if (windowBits >= 0) host->adler = stream->zlib_.adler;
    return stream;
}

int CInflateStream::End() { return inflateEnd(&zlib_); }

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
    zlib_.next_out = host_->next_out;
    zlib_.avail_out = outputRoom;
    const uLong totalIn = zlib_.total_in;
    const uLong totalOut = zlib_.total_out;
    const int result = inflate(&zlib_, flush);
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

// zlib's stream stopped at a block boundary that is not the stream's end: the blocks from here
// are ISA-L's.
void CInflateStream::AfterZlibStop() {
    const int bitCount = zlib_.data_type & 63;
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
        check_ = zlib_.adler;
        memberLength_ = host_->total_out;
        checkBase_ = host_->next_out;
        zlibWrapped_ = false;
        // The window from here on is this stream's: zlib's own so far, which holds any
        // dictionary and all output before this call (the call has had none yet).
        std::uint8_t* window = CInflateWorkspace::OfThisThread()->Window();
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
    pendingStart_ = pendingEnd_ = 0;
    phase_ = Phase::Blocks;
}

// The last 32 KiB of output: the window at the call's start, then this call's output so far.
const Bytef* CInflateStream::Window(std::size_t* length) {
    constexpr std::size_t kWindow = COutputHistory::kWindow;
    const auto run = static_cast<std::size_t>(host_->next_out - historyBase_);
    if (run >= kWindow) {
        *length = kWindow;
        return host_->next_out - kWindow;
    }
    const std::size_t have = HistoryLength();
    const std::size_t kept = have < kWindow - run ? have : kWindow - run;
    std::uint8_t* window = CInflateWorkspace::OfThisThread()->Window();
    if (kept != 0) std::memcpy(window, history_->Data() + have - kept, kept);
    std::memcpy(window + kept, historyBase_, run);
    *length = kept + run;
    return window;
}

// Restarts zlib's stream raw at the current boundary, with the window and the boundary's bits.
void CInflateStream::HandToZlib() {
    std::size_t windowLength = 0;
    const Bytef* window = Window(&windowLength);
    int result = inflateReset2(&zlib_, -MAX_WBITS);
    if (result == Z_OK && windowLength != 0) {
        result = inflateSetDictionary(&zlib_, window, static_cast<uInt>(windowLength));
    }
    if (result == Z_OK && boundary_.bitCount != 0) {
        result = inflatePrime(&zlib_, static_cast<int>(boundary_.bitCount),
                              static_cast<int>(boundary_.bits));
    }
    // zlib's window could not be made (the only way these fail): as zlib does when it cannot make
    // its window, every call answers Z_MEM_ERROR from here on.
    phase_ = result == Z_OK ? Phase::Zlib : Phase::OutOfMemory;
}

void CInflateStream::TakeZlibAlone() {
    zlibAlone_ = true;
    if (phase_ == Phase::Blocks && pendingStart_ == pendingEnd_) HandToZlib();
}

// ---- ISA-L's blocks ----

bool CInflateStream::DeliverPending() {
    const std::size_t pending = pendingEnd_ - pendingStart_;
    if (pending == 0) return true;
    const std::size_t give = pending < host_->avail_out ? pending : host_->avail_out;
    std::memcpy(host_->next_out, spare_.get() + pendingStart_, give);
    host_->next_out += give;
    host_->avail_out -= static_cast<uInt>(give);
    host_->total_out += static_cast<uLong>(give);
    memberLength_ += static_cast<uLong>(give);
    pendingStart_ += give;
    return pendingStart_ == pendingEnd_;
}

void CInflateStream::DecodeOrHandOver() {
    const Bytef* input = host_->next_in;
    const std::size_t available = host_->avail_in;
    BlockStart start;
    // A block rarely takes much less input than the last one: with less than that at hand, ISA-L
    // would most likely run out of input, and the block's decoding be thrown away.
    if (available < kMinimumBlockInput || available < expectedBlockInput_ ||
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
    std::size_t windowLength = 0;
    const Bytef* window = Window(&windowLength);
    BlockOutput output{host_->next_out, host_->avail_out, spare_.get(), spare_ ? kSpareSize : 0};
    DecodedBlock decoded;
    auto outcome = workspace->Decoder().Decode(boundary_, input, available, window, windowLength,
                                               output, &decoded);
    if (outcome == CIsalBlockDecoder::Outcome::NeedsOutput && !spare_) {
        // The host's buffer took part of the block: the rest waits in a buffer of the stream's.
        spare_.reset(new (std::nothrow) std::uint8_t[kSpareSize]);
        if (spare_) {
            output.spare = spare_.get();
            output.spareSpace = kSpareSize;
            outcome = workspace->Decoder().Decode(boundary_, input, available, window, windowLength,
                                                  output, &decoded);
        }
    }
    if (outcome != CIsalBlockDecoder::Outcome::Decoded) {
        if (outcome == CIsalBlockDecoder::Outcome::NeedsInput) expectedBlockInput_ = available + 1;
        HandToZlib();
        return;
    }
    expectedBlockInput_ = decoded.inputUsed / 2;
    CommitBlock(decoded, start.final);
}

void CInflateStream::CommitBlock(const DecodedBlock& block, bool final) {
    host_->next_in += block.inputUsed;
    host_->avail_in -= static_cast<uInt>(block.inputUsed);
    host_->total_in += static_cast<uLong>(block.inputUsed);
    if (block.inputUsed != 0) lastByteTaken_ = host_->next_in[-1];
    host_->next_out += block.hostBytes;
    host_->avail_out -= static_cast<uInt>(block.hostBytes);
    host_->total_out += static_cast<uLong>(block.hostBytes);
    memberLength_ += static_cast<uLong>(block.hostBytes);
    pendingStart_ = 0;
    pendingEnd_ = block.spareBytes;
    boundary_ = block.next;
    if (final) {
        // zlib stands at the block boundary after the last block until its output is delivered;
        // the bits after it up to the byte's end are not read.
        atFinalBoundary_ = true;
        finalBits_ = boundary_.bitCount;
        boundary_ = BlockBoundary();
        phase_ = wrapper_ == Wrapper::None ? Phase::Done : Phase::Trailer;
    }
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
        pendingStart_ == pendingEnd_ && !atFinalBoundary_;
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
    if (!AccountOutput(flush, result)) phase_ = Phase::OutOfMemory;
    if (!zlibWrapped_ && wrapper_ != Wrapper::None && Validating()) host_->adler = check_;
    switch (phase_) {
        case Phase::Zlib:
        case Phase::OutOfMemory:
            break;
        case Phase::Blocks:
            // At a boundary zlib would stand at the next block's type; inside a block, in its data.
            host_->data_type =
                pendingStart_ == pendingEnd_ ? static_cast<int>(boundary_.bitCount) + 128 : 0;
            break;
        case Phase::Trailer:
        case Phase::Done:
            if (atFinalBoundary_) {
                host_->data_type = static_cast<int>(finalBits_) + 64 + 128;
                break;
            }
            if (phase_ == Phase::Done) {
                host_->data_type = 64;
                break;
            }
            {
                // zlib holds the bytes read of the trailer field it is reading (gzip's length
                // follows its check value).
                const unsigned field = wrapper_ == Wrapper::Gzip && trailerHave_ >= 4
                                           ? trailerHave_ - 4
                                           : trailerHave_;
                host_->data_type = 64 + 8 * static_cast<int>(field);
                break;
            }
        case Phase::TrailerFailed:
            host_->data_type = 64 + 32;  // the whole field that did not match
            break;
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
    // A call that starts where a Z_BLOCK call stopped goes on past that boundary.
    const bool startsAtFinalBoundary = atFinalBoundary_ && pendingStart_ == pendingEnd_;
    int result = Z_OK;
    for (bool stop = false; !stop;) {
        switch (phase_) {
            case Phase::Zlib: {
                // A raw stream that has read nothing yet stands at its first block's boundary,
                // where zlib's stream does not stop (it reads no header).
                if (zlibWrapped_ && wrap_ == 0 && zlib_.total_in == 0 && MayLeaveZlib(flush)) {
                    AfterZlibStop();
                    if (phase_ == Phase::Blocks) continue;
                }
                result = RunZlib(flush);
                if (result == Z_STREAM_END) {
                    if (!zlibWrapped_ && wrapper_ != Wrapper::None) {
                        phase_ = Phase::Trailer;
                        continue;
                    }
                    phase_ = Phase::Done;
                    stop = true;
                    break;
                }
                // zlib's stream stopped at a block boundary only because of the Z_BLOCK asked
                // here: ISA-L takes the next block, or zlib carries on (a call does not stop at the
                // boundary it starts at).
                if ((result == Z_OK || result == Z_BUF_ERROR) && (zlib_.data_type & 128) != 0 &&
                    flush != Z_BLOCK && flush != Z_TREES) {
                    if ((zlib_.data_type & 64) == 0 && !zlibAlone_) AfterZlibStop();
                    continue;
                }
                stop = true;
                break;
            }
            case Phase::Blocks: {
                const bool hadPending = pendingStart_ != pendingEnd_;
                if (!DeliverPending()) {
                    result = Z_OK;
                    stop = true;
                    break;
                }
                if (flush == Z_BLOCK || flush == Z_TREES) {
                    zlibAlone_ = true;
                    if (hadPending) {
                        // zlib stops at the boundary it has just reached.
                        result = Z_OK;
                        stop = true;
                        break;
                    }
                    HandToZlib();
                    continue;
                }
                // With no output room zlib still reads ahead: the next block's header and first
                // symbol. zlib's stream does exactly that.
                if (host_->avail_out == 0) {
                    HandToZlib();
                    continue;
                }
                DecodeOrHandOver();
                continue;
            }
            case Phase::Trailer:
                if (!DeliverPending() || StopsAtFinalBoundary(flush, startsAtFinalBoundary)) {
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
                result = DeliverPending() && !StopsAtFinalBoundary(flush, startsAtFinalBoundary)
                             ? Z_STREAM_END
                             : Z_OK;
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
    if (zlibWrapped_) return inflateSetDictionary(&zlib_, dictionary, length);
    // zlib takes a dictionary in a wrapped stream only where the header asks for one; a raw
    // stream takes one at any time, as output it may refer back to.
    if (wrapper_ != Wrapper::None || (dictionary == Z_NULL && length != 0)) return Z_STREAM_ERROR;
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
    if (phase_ == Phase::Blocks && pendingStart_ == pendingEnd_) HandToZlib();
    if (phase_ == Phase::Zlib) {
        zlib_.next_in = host_->next_in;
        zlib_.avail_in = host_->avail_in;
        // zlib leaves adler alone when the search makes the stream raw: a value adler cannot
        // otherwise take tells which way it went.
        constexpr uLong kUnset = 0xffffffffUL;
        zlib_.adler = kUnset;
        const int result = inflateSync(&zlib_);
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
    if (phase_ != Phase::TrailerFailed) return Z_STREAM_ERROR;
    // After a failed trailer field zlib's bit buffer holds that field's four bytes; the search for
    // a flush marker starts with them.
    if (!syncing_) {
        syncing_ = true;
        syncHave_ = 0;
        const unsigned field = trailerHave_ > 4 ? 4u : 0u;
        SearchFlushMarker(&syncHave_, trailer_ + field, 4);
    } else if (host_->avail_in == 0) {
        return Z_BUF_ERROR;
    }
    const std::size_t skipped = SearchFlushMarker(&syncHave_, host_->next_in, host_->avail_in);
    host_->next_in += skipped;
    host_->avail_in -= static_cast<uInt>(skipped);
    host_->total_in += static_cast<uLong>(skipped);
    if (syncHave_ != 4) return Z_DATA_ERROR;
    syncing_ = false;
    wrap_ &= ~4;
    memberLength_ = 0;
    trailerHave_ = 0;
    host_->msg = Z_NULL;
    host_->adler = static_cast<uLong>(wrap_ & 1);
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
    pendingStart_ = pendingEnd_ = 0;
    if (history_) history_->Clear();
    windowStarted_ = false;
    check_ = 0;
    memberLength_ = 0;
    trailerHave_ = 0;
    atFinalBoundary_ = false;
    syncing_ = false;
    expectedBlockInput_ = 0;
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
// inflateSync; zlib's stream, raw since ISA-L first decoded, takes it back.
int CInflateStream::Reset() {
    if (!zlibWrapped_) {
        static const int kWindowBits[] = {-MAX_WBITS, MAX_WBITS, MAX_WBITS + 16, MAX_WBITS + 32};
        int result = inflateReset2(&zlib_, wrap_ == 0 ? -MAX_WBITS : kWindowBits[wrap_ & 3]);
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
    return Z_OK;
}

void CInflateStream::AfterReset() {
    ResetOwnState();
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

std::unique_ptr<CInflateStream> CInflateStream::Copy(z_streamp dest, int* result) const {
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
    if (spare_) {
        copy->spare_.reset(new (std::nothrow) std::uint8_t[kSpareSize]);
        if (!copy->spare_) {
            *result = Z_MEM_ERROR;
            return nullptr;
        }
        std::memcpy(copy->spare_.get() + pendingStart_, spare_.get() + pendingStart_,
                    pendingEnd_ - pendingStart_);
    }
    copy->pendingStart_ = pendingStart_;
    copy->pendingEnd_ = pendingEnd_;
    copy->check_ = check_;
    copy->memberLength_ = memberLength_;
    std::memcpy(copy->trailer_, trailer_, sizeof trailer_);
    copy->trailerHave_ = trailerHave_;
    copy->windowStarted_ = windowStarted_;
    copy->atFinalBoundary_ = atFinalBoundary_;
    copy->finalBits_ = finalBits_;
    copy->expectedBlockInput_ = expectedBlockInput_;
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
