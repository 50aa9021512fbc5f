// Deflate call sequences through the library's exported names, driven by the fuzz input: stream
// parameters and worker counts, then a script of deflate calls (chunk sizes, output space, flush
// values) with data, parameter changes, resets, dictionaries and re-initialisations mixed in.
//
// Every call is checked against zlib's progress contract, and every byte written is fed at once to
// an independent zlib inflater, which must decode exactly the input taken so far (after a flush
// that returned with output space left) and end exactly where the stream ends.
//
// Input layout, read from the front (FuzzInput): the stream parameters (see OpenStream), then
// operations of one selector byte and their arguments each (see LLVMFuzzerTestOneInput).
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "FuzzLayout.h"
#include "ReferenceZlib.h"
#include "support/TestSupport.h"
#include "velmor/velmor.h"

namespace velmor::fuzz {
namespace {

using namespace deflate_calls;  // the input layout
using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const char* file, int line, const char* condition, const char* what) {
    std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", file, line, condition, what);
    std::abort();
}
#define FUZZ_CHECK(condition, what) \
    ((condition) ? static_cast<void>(0) : Fail(__FILE__, __LINE__, #condition, what))

// Streams are made in the mode VELMOR_MODE names (the per-call layout unless it says "zlib").
bool ZlibMode() {
    static const bool zlib = [] {
        const char* mode = std::getenv("VELMOR_MODE");
        return mode != nullptr && std::strcmp(mode, "zlib") == 0;
    }();
    return zlib;
}

// VELMOR_FUZZ_TRACE=1 prints every call, for reading a crashing input.
bool Tracing() {
    static const bool tracing = std::getenv("VELMOR_FUZZ_TRACE") != nullptr;
    return tracing;
}

// The most data one input may make the streams compress, so that each input stays fast.
constexpr std::size_t kMaxSourceBytes = 2u << 20;

enum class Wrapper { Zlib, Gzip, Raw, Invalid };

Wrapper WrapperOf(int windowBits) {
    if (windowBits >= 8 && windowBits <= 15) return Wrapper::Zlib;
    if (windowBits >= -15 && windowBits <= -9) return Wrapper::Raw;
    if (windowBits >= 25 && windowBits <= 31) return Wrapper::Gzip;
    return Wrapper::Invalid;
}

// The windowBits that inflate the stream with exactly the window it was written for.
int InflateWindowBits(int windowBits) {
    if (windowBits == 8) return 9;
    return windowBits;
}

bool IsDeliveringFlush(int flush) {
    return flush == Z_PARTIAL_FLUSH || flush == Z_SYNC_FLUSH || flush == Z_FULL_FLUSH;
}

// A buffer of exactly the given size on the heap, so that the address sanitizer sees any access
// beyond it; never null, even when empty.
class ExactBuffer {
  public:
    explicit ExactBuffer(std::size_t size) : data_(new std::uint8_t[size]), size_(size) {}
    ExactBuffer(const std::uint8_t* bytes, std::size_t size) : ExactBuffer(size) {
        if (size != 0) std::memcpy(data_, bytes, size);
    }
    ~ExactBuffer() { delete[] data_; }
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;
    std::uint8_t* Data() { return data_; }
    std::size_t Size() const { return size_; }

  private:
    std::uint8_t* data_;
    std::size_t size_;
};

// The deflate stream under test, driven by the input's operations, with the independent inflater
// that checks every byte it writes. Owns both; one stream at a time, reopened on request.
class CheckedStream {
  public:
    explicit CheckedStream(FuzzInput& in) : in_(in) {}
    ~CheckedStream() { Close(); }

    // Reads the stream parameters and initialises a stream with them.
    void OpenStream() {
        const unsigned initialiser = in_.Choice(4);  // 0 deflateInit_, 1 deflateInit2_, else Core
        workers_ = in_.Pick(kWorkers);
        level_ = static_cast<int>(in_.Choice(12)) - 1;  // 10 is refused
        windowBits_ = in_.Pick(kWindowBits);
        memLevel_ = static_cast<int>(in_.Choice(11));  // 0 and 10 are refused
        if (memLevel_ == 0 && in_.Byte() % 2 == 0) memLevel_ = 8;
        strategy_ = static_cast<int>(in_.Choice(6));  // 5 is refused
        const unsigned variant = in_.Choice(16);      // a wrong version or record size, rarely
        const char* version = variant == 1 ? "2.0.0" : ZLIB_VERSION;
        const int recordSize = static_cast<int>(sizeof(z_stream)) - (variant == 2 ? 8 : 0);
        if (initialiser == 0) {
            windowBits_ = 15;
            memLevel_ = 8;
            strategy_ = Z_DEFAULT_STRATEGY;
        }

        strm_ = z_stream{};
        int result;
        int expected;
        const int zlibAnswer =
            RefDeflateInitResult(level_, Z_DEFLATED, windowBits_, memLevel_, strategy_);
        if (initialiser == 0) {
            result = deflateInit_(&strm_, level_, version, recordSize);
            expected = zlibAnswer;
        } else if (initialiser == 1) {
            result = deflateInit2_(&strm_, level_, Z_DEFLATED, windowBits_, memLevel_, strategy_,
                                   version, recordSize);
            expected = zlibAnswer;
        } else {
            result = deflateInit2_Core(&strm_, level_, Z_DEFLATED, windowBits_, memLevel_,
                                       strategy_, version, recordSize, workers_);
            const bool countAccepted = workers_ == -1 || (workers_ >= 1 && workers_ <= 64);
            expected = countAccepted ? zlibAnswer : Z_STREAM_ERROR;
        }
        if (variant == 1 || variant == 2) expected = Z_VERSION_ERROR;
        if (Tracing()) {
            std::fprintf(stderr,
                         "open: initialiser %u, workers %d, level %d, windowBits %d, memLevel %d, "
                         "strategy %d, variant %u = %d\n",
                         initialiser, workers_, level_, windowBits_, memLevel_, strategy_, variant,
                         result);
        }
        FUZZ_CHECK(result == expected,
                   "initialisation answers as zlib does for the same arguments");
        open_ = true;
        refused_ = result != Z_OK;
        if (refused_) {
            // A refused per-call stream still holds the library's record until deflateEnd; a
            // refused zlib-mode stream holds nothing, as zlib's.
            if (ZlibMode()) FUZZ_CHECK(strm_.state == Z_NULL, "a refused stream keeps nothing");
            ExactBuffer out(64);
            strm_.next_out = out.Data();
            strm_.avail_out = 64;
            strm_.avail_in = 0;
            const int again = deflate(&strm_, Z_FINISH);
            FUZZ_CHECK(again < 0 && strm_.avail_out == 64, "a refused stream compresses nothing");
            return;
        }
        wrapper_ = WrapperOf(windowBits_);
        FUZZ_CHECK(wrapper_ != Wrapper::Invalid, "only valid windowBits are accepted");
        FUZZ_CHECK(strm_.total_in == 0 && strm_.total_out == 0, "a new stream has no totals");
        FUZZ_CHECK(strm_.adler == InitialCheck(), "a new stream's check value is that of no data");
        StartSegment();
    }

    void Close() {
        if (!open_) return;
        open_ = false;
        const int result = deflateEnd(&strm_);
        if (!ZlibMode()) {
            FUZZ_CHECK(result == Z_OK, "deflateEnd answers Z_OK in every state");
        } else if (refused_) {
            FUZZ_CHECK(result == Z_STREAM_ERROR, "a refused stream has no state to end");
        } else if (ended_) {
            FUZZ_CHECK(result == Z_OK, "deflateEnd of a finished stream answers Z_OK");
        } else {
            FUZZ_CHECK(result == Z_OK || result == Z_DATA_ERROR,
                       "deflateEnd of an unfinished stream answers as zlib's");
        }
        FUZZ_CHECK(strm_.state == Z_NULL, "deflateEnd clears the record's state");
    }

    bool Usable() const { return open_ && !refused_; }

    // Appends data for later calls to take.
    void Feed(const Bytes& bytes) {
        if (!Usable() || finishing_ || ended_) return;
        const std::size_t room = kMaxSourceBytes - budgetUsed_;
        const std::size_t n = bytes.size() < room ? bytes.size() : room;
        source_.insert(source_.end(), bytes.begin(),
                       bytes.begin() + static_cast<std::ptrdiff_t>(n));
        budgetUsed_ += n;
    }

    void Call(unsigned chunkChoice, std::uint8_t chunkByte, unsigned spaceChoice,
              std::uint16_t spaceShort, int flush) {
        if (!Usable()) return;
        const std::size_t available = source_.size() - taken_;
        std::size_t chunk;
        switch (chunkChoice % kChunkChoices) {
            case kAllInput:
                chunk = available;
                break;
            case kChunkByte:
                chunk = chunkByte;
                break;
            case kHalfAndByte:
                chunk = available / 2 + chunkByte;
                break;
            default:  // kNoInput
                chunk = 0;
                break;
        }
        if (finishing_ || flush == Z_FINISH) {
            // zlib's rule: once Z_FINISH is given, every call gives Z_FINISH and all input left.
            flush = Z_FINISH;
            chunk = available;
        }
        if (chunk > available) chunk = available;
        std::size_t space;
        switch (spaceChoice % kSpaceChoices) {
            case kNoSpace:
                space = 0;
                break;
            case kTiny:
                space = 1 + spaceShort % 16;
                break;
            case kSmall:
                space = spaceShort % 1024;
                break;
            case kBound:
                space = deflateBound(&strm_, static_cast<uLong>(chunk));
                break;
            case kShort:
                space = spaceShort;
                break;
            default:  // kHalf
                space = chunk / 2 + 1;
                break;
        }
        if (ended_) {
            // Nothing may follow the end: whatever is offered is refused without progress.
            ExactBuffer input(chunkByte % 2);
            ExactBuffer output(space);
            Run(input, output, flush);
            return;
        }
        ExactBuffer input(source_.data() + taken_, chunk);
        ExactBuffer output(space);
        Run(input, output, flush);
    }

    void Params(unsigned levelChoice, unsigned strategyChoice) {
        if (!Usable() || finishing_) return;
        const int level = static_cast<int>(levelChoice % 12) - 1;   // 10 is refused
        const int strategy = static_cast<int>(strategyChoice % 6);  // 5 is refused
        // zlib may compress what it holds with the old parameters into the output space, whose
        // size comes from the choice's unused high part (0 to about 63 KB).
        ExactBuffer output(1 + (strategyChoice / 6) * 1500);
        strm_.next_in = Z_NULL;
        strm_.avail_in = 0;
        strm_.next_out = output.Data();
        strm_.avail_out = static_cast<uInt>(output.Size());
        const uLong totalOutBefore = strm_.total_out;
        const int result = deflateParams(&strm_, level, strategy);
        const std::size_t written = output.Size() - strm_.avail_out;
        FUZZ_CHECK(strm_.total_out == totalOutBefore + written,
                   "total_out counts what was written");
        Deliver(output.Data(), written);
        if (Tracing())
            std::fprintf(stderr, "deflateParams(%d, %d) = %d\n", level, strategy, result);
        if (level > 9 || strategy > Z_FIXED) {
            FUZZ_CHECK(result == Z_STREAM_ERROR, "deflateParams refuses what zlib refuses");
        } else if (ZlibMode() && ended_) {
            // zlib compresses held input before new parameters, which a finished stream refuses.
            FUZZ_CHECK(result == Z_OK || result == Z_STREAM_ERROR,
                       "deflateParams after the end answers as zlib's");
        } else {
            FUZZ_CHECK(result == Z_OK || result == Z_BUF_ERROR,
                       "deflateParams takes valid parameters");
        }
    }

    void Reset() {
        if (!Usable()) return;
        if (Tracing()) std::fprintf(stderr, "deflateReset\n");
        FUZZ_CHECK(deflateReset(&strm_) == Z_OK, "deflateReset");
        FUZZ_CHECK(strm_.total_in == 0 && strm_.total_out == 0, "deflateReset clears the totals");
        FUZZ_CHECK(strm_.adler == InitialCheck(), "deflateReset restarts the check value");
        StartSegment();
    }

    void SetDictionary(const Bytes& dictionary) {
        // Once a finishing call is under way, zlib's rule allows only more finishing calls.
        if (!Usable() || dictionary.empty() || finishing_) return;
        // zlib counts a dictionary in total_in; in zlib mode the record shows that, so what this
        // stream gave and received decides.
        const bool fresh = ZlibMode() ? taken_ == 0 && written_ == 0 && !ended_
                                      : strm_.total_in == 0 && strm_.total_out == 0 && !ended_;
        // zlib takes a raw dictionary at any time and chains a second one on a fresh zlib stream;
        // those cases are left out rather than modelled.
        if (!dictionary_.empty() && wrapper_ != Wrapper::Gzip && fresh) return;
        if (wrapper_ == Wrapper::Raw && !fresh) return;
        ExactBuffer copy(dictionary.data(), dictionary.size());
        const int result =
            deflateSetDictionary(&strm_, copy.Data(), static_cast<uInt>(copy.Size()));
        if (Tracing())
            std::fprintf(stderr, "deflateSetDictionary(%zu bytes) = %d\n", copy.Size(), result);
        if (ZlibMode() && ended_) {
            // zlib 1.2.13 takes a dictionary after the trailer, which no data can follow.
            FUZZ_CHECK(result == Z_OK || result == Z_STREAM_ERROR,
                       "a dictionary after the end is answered as zlib's");
            return;
        }
        if (wrapper_ == Wrapper::Gzip || !fresh) {
            FUZZ_CHECK(result == Z_STREAM_ERROR, "a dictionary is refused where zlib refuses it");
            return;
        }
        FUZZ_CHECK(result == Z_OK, "a dictionary is taken on a fresh stream");
        dictionary_ = dictionary;
        if (wrapper_ == Wrapper::Zlib) {
            FUZZ_CHECK(strm_.adler == RefAdler32(1, dictionary.data(),
                                                 static_cast<unsigned>(dictionary.size())),
                       "the check value is the dictionary's Adler-32");
        } else {
            FUZZ_CHECK(inflater_.SetDictionary(dictionary.data(),
                                               static_cast<unsigned>(dictionary.size())) == Z_OK,
                       "reference inflater takes the raw dictionary");
        }
    }

    // On a fresh stream, one finishing call with deflateBound's space completes the stream.
    void OneShot() {
        if (!Usable() || strm_.total_in != 0 || strm_.total_out != 0 || finishing_ || ended_)
            return;
        const std::size_t length = source_.size() - taken_;
        ExactBuffer input(source_.data() + taken_, length);
        ExactBuffer output(deflateBound(&strm_, static_cast<uLong>(length)));
        const int result = Run(input, output, Z_FINISH);
        FUZZ_CHECK(result == Z_STREAM_END, "deflateBound's space suffices for one finishing call");
    }

    // Completes the stream with ample space and checks it as a whole.
    void Finish() {
        if (!Usable()) return;
        for (int call = 0; !ended_; ++call) {
            FUZZ_CHECK(call < 64, "a finishing stream ends");
            const std::size_t left = source_.size() - taken_;
            ExactBuffer input(source_.data() + taken_, left);
            // Output held back by earlier calls comes first, so the space grows call by call.
            const std::size_t extra = std::size_t{4096} << (call < 12 ? call : 12);
            ExactBuffer output(deflateBound(&strm_, static_cast<uLong>(left)) + extra);
            Run(input, output, Z_FINISH);
        }
    }

  private:
    uLong InitialCheck() const { return wrapper_ == Wrapper::Gzip ? 0 : 1; }

    void StartSegment() {
        source_.clear();
        taken_ = 0;
        written_ = 0;
        decoded_.clear();
        output_.clear();
        dictionary_.clear();
        finishing_ = false;
        ended_ = false;
        inflaterEnded_ = false;
        FUZZ_CHECK(inflater_.Init(InflateWindowBits(windowBits_)) == Z_OK, "reference inflater");
    }

    // One deflate call on the given buffers, with every check. Returns deflate's answer.
    int Run(ExactBuffer& input, ExactBuffer& output, int flush) {
        strm_.next_in = input.Data();
        strm_.avail_in = static_cast<uInt>(input.Size());
        strm_.next_out = output.Data();
        strm_.avail_out = static_cast<uInt>(output.Size());
        const uLong totalInBefore = strm_.total_in;
        const uLong totalOutBefore = strm_.total_out;
        const int result = deflate(&strm_, flush);
        if (Tracing()) {
            std::fprintf(stderr, "deflate(in %zu, out %zu, flush %d) = %d: took %u, wrote %u\n",
                         input.Size(), output.Size(), flush, result,
                         static_cast<unsigned>(input.Size() - strm_.avail_in),
                         static_cast<unsigned>(output.Size() - strm_.avail_out));
        }

        const std::size_t taken = input.Size() - strm_.avail_in;
        const std::size_t written = output.Size() - strm_.avail_out;
        FUZZ_CHECK(strm_.avail_in <= input.Size() && strm_.avail_out <= output.Size(),
                   "counts only shrink");
        FUZZ_CHECK(strm_.next_in == input.Data() + taken, "next_in advances with avail_in");
        FUZZ_CHECK(strm_.next_out == output.Data() + written, "next_out advances with avail_out");
        FUZZ_CHECK(strm_.total_in == totalInBefore + taken, "total_in counts what was taken");
        FUZZ_CHECK(strm_.total_out == totalOutBefore + written,
                   "total_out counts what was written");
        FUZZ_CHECK(result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR ||
                       result == Z_STREAM_ERROR,
                   "deflate answers one of zlib's codes for a call");
        if (result == Z_BUF_ERROR || result == Z_STREAM_ERROR) {
            FUZZ_CHECK(taken == 0 && written == 0,
                       "Z_BUF_ERROR and Z_STREAM_ERROR make no progress");
        }
        if (result == Z_STREAM_END) FUZZ_CHECK(flush == Z_FINISH, "Z_STREAM_END only for Z_FINISH");
        if (ended_) {
            FUZZ_CHECK(taken == 0 && written == 0, "nothing follows the end of a stream");
            FUZZ_CHECK(result != Z_OK, "a call after the end is not answered Z_OK");
            return result;
        }
        if (result == Z_OK && strm_.avail_out != 0) {
            FUZZ_CHECK(strm_.avail_in == 0,
                       "Z_OK with output space left means all input was taken");
            FUZZ_CHECK(flush != Z_FINISH,
                       "a finishing call with output space left ends the stream");
        }
        // zlib's rule binds once a finishing call has been taken on: it returned Z_OK.
        if (flush == Z_FINISH && result == Z_OK) finishing_ = true;

        taken_ += taken;
        Deliver(output.Data(), written);
        FUZZ_CHECK(decoded_.size() <= taken_, "the output decodes to no more than the input taken");
        FUZZ_CHECK(
            decoded_.empty() || std::memcmp(decoded_.data(), source_.data(), decoded_.size()) == 0,
            "the output decodes to the input taken");
        if (result == Z_OK && strm_.avail_out != 0 && IsDeliveringFlush(flush)) {
            FUZZ_CHECK(decoded_.size() == taken_, "a flush delivers all input taken so far");
        }
        if (result == Z_STREAM_END) {
            ended_ = true;
            FUZZ_CHECK(taken_ == source_.size(), "the finished stream took all its input");
            FUZZ_CHECK(inflaterEnded_, "the reference inflater saw the end of the stream");
            FUZZ_CHECK(decoded_.size() == source_.size(), "the stream decodes to all of its input");
            if (wrapper_ != Wrapper::Raw) {
                const uLong check =
                    wrapper_ == Wrapper::Zlib
                        ? RefAdler32(1, source_.data(), static_cast<unsigned>(source_.size()))
                        : RefCrc32(0, source_.data(), static_cast<unsigned>(source_.size()));
                FUZZ_CHECK(strm_.adler == check, "the check value covers all input");
            }
        }
        return result;
    }

    // Feeds newly written bytes to the reference inflater.
    void Deliver(const std::uint8_t* bytes, std::size_t length) {
        written_ += length;
        if (Tracing()) {
            // The segment's input and output so far, for inflating by other means.
            output_.insert(output_.end(), bytes, bytes + length);
            if (std::FILE* file = std::fopen("trace-input.bin", "wb")) {
                std::fwrite(source_.data(), 1, source_.size(), file);
                std::fclose(file);
            }
            if (std::FILE* file = std::fopen("trace-output.bin", "wb")) {
                std::fwrite(output_.data(), 1, output_.size(), file);
                std::fclose(file);
            }
        }
        if (length == 0) return;
        FUZZ_CHECK(!inflaterEnded_, "nothing is written after the end of the stream");
        std::size_t offset = 0;
        for (;;) {
            std::uint8_t chunk[1 << 14];
            inflater_.SetBuffers(bytes + offset, static_cast<unsigned>(length - offset), chunk,
                                 sizeof chunk);
            int result = inflater_.Inflate(Z_SYNC_FLUSH);
            if (result == Z_NEED_DICT) {
                FUZZ_CHECK(!dictionary_.empty(),
                           "the stream asks for a dictionary only when one was set");
                result = inflater_.SetDictionary(dictionary_.data(),
                                                 static_cast<unsigned>(dictionary_.size()));
                FUZZ_CHECK(result == Z_OK, "the stream names the dictionary that was set");
            }
            const StreamFields fields = inflater_.Fields();
            const std::size_t before = offset;
            decoded_.insert(decoded_.end(), chunk, fields.nextOut);
            offset = static_cast<std::size_t>(fields.nextIn - bytes);
            FUZZ_CHECK(result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR,
                       "the output is a valid stream");
            if (result == Z_STREAM_END) {
                inflaterEnded_ = true;
                FUZZ_CHECK(offset == length, "nothing follows the end of the stream in the output");
                return;
            }
            if (offset == length && fields.availOut != 0) return;
            FUZZ_CHECK(offset != before || fields.availOut == 0,
                       "the reference inflater makes progress");
        }
    }

    FuzzInput& in_;
    z_stream strm_{};
    bool open_ = false;
    bool refused_ = false;
    int workers_ = 1, level_ = 6, windowBits_ = 15, memLevel_ = 8, strategy_ = 0;
    Wrapper wrapper_ = Wrapper::Zlib;

    // The current segment: from the initialisation or the last deflateReset.
    Bytes source_;  // all input offered so far; the first taken_ bytes are taken
    std::size_t taken_ = 0;
    std::size_t written_ = 0;
    Bytes decoded_;  // what the reference inflater made of the output so far
    Bytes output_;   // the output so far, kept only when tracing
    Bytes dictionary_;
    bool finishing_ = false;  // Z_FINISH was given
    bool ended_ = false;      // Z_STREAM_END was answered
    bool inflaterEnded_ = false;
    RefInflater inflater_;
    std::size_t budgetUsed_ = 0;  // over the whole input, all segments together
};

Bytes Generated(FuzzInput& in) {
    const unsigned kind = in.Choice(kGeneratedChoices);
    const std::size_t length =
        static_cast<std::size_t>(in.Short()) * (in.Byte() % 16 == 0 ? 32 : 1);
    const std::uint32_t seed = in.Byte();
    switch (kind) {
        case kText:
            return test::TextLike(length, seed);
        case kBinary:
            return test::BinaryLike(length, seed);
        case kRandom:
            return test::Incompressible(length, seed);
        default:  // kZeros
            return test::Zeros(length);
    }
}

}  // namespace
}  // namespace velmor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmor::fuzz;
    using namespace velmor::fuzz::deflate_calls;
    FuzzInput in(data, size);
    CheckedStream stream(in);
    stream.OpenStream();
    for (int operation = 0; operation < 200 && !in.Empty(); ++operation) {
        switch (in.Choice(kOperationChoices)) {
            case kFeed:
                stream.Feed(in.Take(in.Short() % 4096));
                break;
            case kGenerate:
                stream.Feed(Generated(in));
                break;
            case kParams: {
                const unsigned level = in.Byte();
                stream.Params(level, in.Byte());
                break;
            }
            case kReset:
                stream.Reset();
                break;
            case kDictionary: {
                const Bytes dictionary = in.Byte() % 2
                                             ? in.Take(1 + in.Byte())
                                             : velmor::test::TextLike(1 + in.Short() % 40000, 7);
                stream.SetDictionary(dictionary);
                break;
            }
            case kOneShot:
                stream.OneShot();
                break;
            case kFinishAndReopen:
                stream.Finish();
                stream.Close();
                stream.OpenStream();
                break;
            case kAbandon:
                stream.Close();
                stream.OpenStream();
                break;  // abandoned mid-stream
            default: {  // kCall and the unnamed selectors
                const unsigned chunkChoice = in.Byte();
                const std::uint8_t chunkByte = in.Byte();
                const unsigned spaceChoice = in.Byte();
                const std::uint16_t spaceShort = in.Short();
                stream.Call(chunkChoice, chunkByte, spaceChoice, spaceShort, in.Pick(kFlushes));
                break;
            }
        }
    }
    stream.Finish();
    stream.Close();
    return 0;
}
