// The drop-in's inflate (ISA-L block by block behind zlib's behaviour) against the system's zlib,
// loaded beside it: the same calls on both, and every result, output byte, total_out and message
// the same, and the input counters wherever zlib's behaviour fixes them (a stream's end, an
// error). Run with the drop-in in zlib's place (LD_LIBRARY_PATH); VELMOR_INFLATE is the test's
// setting too.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

#include "support/TestSupport.h"

namespace {

using velmor::test::Bytes;

struct Inflater {
    decltype(&::inflateInit2_) init2 = nullptr;
    decltype(&::inflate) inflate = nullptr;
    decltype(&::inflateEnd) end = nullptr;
    decltype(&::inflateSetDictionary) setDictionary = nullptr;
    decltype(&::uncompress) uncompress = nullptr;
    decltype(&::inflateSync) sync = nullptr;
};

template <typename F>
void Find(void* handle, const char* name, F* function) {
    *function = reinterpret_cast<F>(dlsym(handle, name));
    if (*function == nullptr) {
        std::fprintf(stderr, "the system's zlib has no %s\n", name);
        std::abort();
    }
}

const Inflater& SystemZlib() {
    static const Inflater zlib = [] {
        Inflater z;
        void* handle = dlopen(VELMOR_SYSTEM_ZLIB, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (handle == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", VELMOR_SYSTEM_ZLIB, dlerror());
            std::abort();
        }
        Find(handle, "inflateInit2_", &z.init2);
        Find(handle, "inflate", &z.inflate);
        Find(handle, "inflateEnd", &z.end);
        Find(handle, "inflateSetDictionary", &z.setDictionary);
        Find(handle, "uncompress", &z.uncompress);
        Find(handle, "inflateSync", &z.sync);
        return z;
    }();
    return zlib;
}

const Inflater& DropIn() {
    static const Inflater dropIn{&::inflateInit2_,        &::inflate,    &::inflateEnd,
                                 &::inflateSetDictionary, &::uncompress, &::inflateSync};
    return dropIn;
}

bool FastInflate() {
    const char* setting = std::getenv("VELMOR_INFLATE");
    return setting == nullptr || std::strcmp(setting, "zlib") != 0;
}

const Bytes& Dictionary() {
    static const Bytes dictionary = velmor::test::TextLike(3000, 11);
    return dictionary;
}

// What one call did, as the host sees it.
struct Call {
    int result = Z_OK;
    uLong totalIn = 0;
    uLong totalOut = 0;
    std::string msg;
    uLong adler = 0;
    int dataType = 0;
    Bytes output;
};

struct Pattern {
    const char* name;
    std::size_t inPiece;   // input handed over per call (more arrives each call)
    std::size_t outPiece;  // output room per call
    int flush;
    std::size_t dictionaryAfter = 0;  // a raw stream takes a dictionary after this many calls
};

// Inflates `stream` in the pattern's pieces, as a host that passes on all input it has received
// and not had taken.
std::vector<Call> RunCalls(const Inflater& z, const Bytes& stream, int windowBits,
                           const Pattern& pattern) {
    std::vector<Call> calls;
    z_stream strm{};
    if (z.init2(&strm, windowBits, ZLIB_VERSION, static_cast<int>(sizeof strm)) != Z_OK) {
        return calls;
    }
    std::size_t received = 0;
    std::size_t taken = 0;
    Bytes out(pattern.outPiece);
    for (int idle = 0; calls.size() < 2000000 && idle < 4;) {
        received = std::min(stream.size(), received + pattern.inPiece);
        strm.next_in = const_cast<Bytef*>(stream.data() + taken);
        strm.avail_in = static_cast<uInt>(received - taken);
        strm.next_out = out.data();
        strm.avail_out = static_cast<uInt>(out.size());
        Call call;
        call.result = z.inflate(&strm, pattern.flush);
        if (call.result == Z_NEED_DICT || calls.size() + 1 == pattern.dictionaryAfter) {
            z.setDictionary(&strm, Dictionary().data(), static_cast<uInt>(Dictionary().size()));
        }
        call.totalIn = strm.total_in;
        call.totalOut = strm.total_out;
        call.msg = strm.msg != Z_NULL ? strm.msg : "";
        call.adler = strm.adler;
        call.dataType = strm.data_type;
        call.output.assign(out.data(), strm.next_out);
        const std::size_t took = received - taken - strm.avail_in;
        taken += took;
        idle = took == 0 && call.output.empty() ? idle + 1 : 0;
        const bool ends =
            call.result != Z_OK && call.result != Z_BUF_ERROR && call.result != Z_NEED_DICT;
        calls.push_back(std::move(call));
        if (ends) break;
    }
    z.end(&strm);
    return calls;
}

// The library's calls against zlib's: the same results, output and messages call by call; the
// input counters at the end (an error or the stream's end).
void ExpectSameCalls(const Bytes& stream, int windowBits, const Pattern& pattern) {
    SCOPED_TRACE(pattern.name);
    const std::vector<Call> theirs = RunCalls(SystemZlib(), stream, windowBits, pattern);
    const std::vector<Call> mine = RunCalls(DropIn(), stream, windowBits, pattern);
    ASSERT_EQ(mine.size(), theirs.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        ASSERT_EQ(mine[i].result, theirs[i].result);
        ASSERT_EQ(mine[i].totalOut, theirs[i].totalOut);
        ASSERT_EQ(mine[i].output, theirs[i].output);
        ASSERT_EQ(mine[i].msg, theirs[i].msg);
        ASSERT_EQ(mine[i].adler, theirs[i].adler);
    }
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(mine.back().totalIn, theirs.back().totalIn);
    EXPECT_EQ(mine.back().dataType, theirs.back().dataType);
}

// The same, on a thread of its own. Whether the drop-in tries its whole-stream decoder on a call
// is its calling thread's choice, which the streams it declined before change (it skips tries
// after them); a new thread always tries, so each case reaches the decoder.
void ExpectSameCallsOnNewThread(const Bytes& stream, int windowBits, const Pattern& pattern,
                                const std::string& trace) {
    std::thread([&] {
        SCOPED_TRACE(trace);
        ExpectSameCalls(stream, windowBits, pattern);
    }).join();
}

const Pattern kPatterns[] = {
    {"whole buffers", 1u << 30, 1u << 24, Z_FINISH},
    {"16 KiB pieces", 16384, 16384, Z_NO_FLUSH},
    {"whole input, 8 KiB output", 1u << 30, 8192, Z_NO_FLUSH},
    {"64 KiB input, 1 MiB output, sync flush", 65536, 1u << 20, Z_SYNC_FLUSH},
    {"1 byte of output a call", 1u << 30, 1, Z_NO_FLUSH},
    {"1 byte of input a call", 1, 4096, Z_NO_FLUSH},
};

Bytes Deflate(const Bytes& data, int level, int windowBits, int strategy,
              const Bytes& dictionary = {}) {
    z_stream strm{};
    EXPECT_EQ(deflateInit2(&strm, level, Z_DEFLATED, windowBits, 8, strategy), Z_OK);
    if (!dictionary.empty()) {
        deflateSetDictionary(&strm, dictionary.data(), static_cast<uInt>(dictionary.size()));
    }
    Bytes out(deflateBound(&strm, static_cast<uLong>(data.size())) + 64);
    strm.next_in = const_cast<Bytef*>(data.data());
    strm.avail_in = static_cast<uInt>(data.size());
    strm.next_out = out.data();
    strm.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&strm, Z_FINISH), Z_STREAM_END);
    out.resize(strm.total_out);
    deflateEnd(&strm);
    return out;
}

TEST(DropInInflate, EveryWrapperAndCallPatternAsZlib) {
    const Bytes text = velmor::test::TextLike(250000, 3);
    struct Case {
        const char* name;
        int dataWindowBits;
        int windowBits;
        int level;
        int strategy;
        bool dictionary;
        int headerWindowBits = 15;  // the window the zlib header claims
    };
    const Case kCases[] = {
        {"zlib level 6", 15, 15, 6, Z_DEFAULT_STRATEGY, false},
        {"gzip level 1", 31, 31, 1, Z_DEFAULT_STRATEGY, false},
        {"gzip detected, level 9", 31, 47, 9, Z_DEFAULT_STRATEGY, false},
        {"raw, fixed codes", -15, -15, 6, Z_FIXED, false},
        {"zlib with a dictionary", 15, 15, 6, Z_DEFAULT_STRATEGY, true},
        {"zlib, Huffman codes only", 15, 15, 6, Z_HUFFMAN_ONLY, false},
        // The window the zlib header sets, as libpng asks for it: 32 KiB, and 1 KiB over data
        // that reaches further back, which zlib refuses only where it reaches beyond the output
        // it holds.
        {"zlib, the header's window", 15, 0, 6, Z_DEFAULT_STRATEGY, false},
        {"zlib, the header's 1 KiB window", 15, 0, 6, Z_DEFAULT_STRATEGY, false, 10},
        {"detected, the header's window", 15, 32, 9, Z_DEFAULT_STRATEGY, false},
        {"gzip detected, the header's window", 31, 32, 6, Z_DEFAULT_STRATEGY, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes stream = Deflate(text, c.level, c.dataWindowBits, c.strategy,
                               c.dictionary ? Dictionary() : Bytes{});
        if (c.headerWindowBits != 15) {
            stream[0] = static_cast<std::uint8_t>((c.headerWindowBits - 8) << 4 | 8);
            stream[1] = static_cast<std::uint8_t>(stream[1] & 0xe0);
            stream[1] =
                static_cast<std::uint8_t>(stream[1] + 31 - (stream[0] * 256 + stream[1]) % 31);
        }
        for (const Pattern& pattern : kPatterns) ExpectSameCalls(stream, c.windowBits, pattern);
    }
}

// What follows a stream stays unread, as a pack file's next object or a second gzip member does.
TEST(DropInInflate, LeavesWhatFollowsTheStreamUnread) {
    const Bytes text = velmor::test::TextLike(200000, 5);
    Bytes stream = Deflate(text, 6, 31, Z_DEFAULT_STRATEGY);
    const Bytes second = Deflate(text, 1, 31, Z_DEFAULT_STRATEGY);
    stream.insert(stream.end(), second.begin(), second.end());
    for (const Pattern& pattern : kPatterns) ExpectSameCalls(stream, 31, pattern);
    stream = Deflate(text, 6, 15, Z_DEFAULT_STRATEGY);
    for (int i = 0; i < 5; ++i) stream.push_back(static_cast<std::uint8_t>(0xA0 + i));
    for (const Pattern& pattern : kPatterns) ExpectSameCalls(stream, 15, pattern);
}

// A raw stream takes a dictionary at any call, inside a block too: what follows refers back to it.
TEST(DropInInflate, RawStreamTakesADictionaryInsideABlock) {
    const Bytes stream = Deflate(velmor::test::TextLike(250000, 7), 6, -15, Z_DEFAULT_STRATEGY);
    for (std::size_t after : {1, 2, 5}) {
        SCOPED_TRACE("dictionary after call " + std::to_string(after));
        ExpectSameCalls(stream, -15, {"16 KiB pieces", 16384, 16384, Z_NO_FLUSH, after});
    }
}

// A deflate bit writer for damaged blocks: bits lowest first, Huffman codes highest bit first.
class Bits {
  public:
    Bits& Put(unsigned value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used_ == 0) bytes_.push_back(0);
            bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | ((value >> i) & 1u) << used_);
            used_ = (used_ + 1) % 8;
        }
        return *this;
    }
    Bits& Code(unsigned code, int length) {
        for (int i = length - 1; i >= 0; --i) Put(code >> i & 1u, 1);
        return *this;
    }
    // A symbol of the fixed literal/length code.
    Bits& Fixed(unsigned symbol) {
        if (symbol < 144) return Code(0x30 + symbol, 8);
        if (symbol < 256) return Code(0x190 + symbol - 144, 9);
        if (symbol < 280) return Code(symbol - 256, 7);
        return Code(0xc0 + symbol - 280, 8);
    }
    const Bytes& Bytes_() const { return bytes_; }

  private:
    Bytes bytes_;
    int used_ = 0;
};

// A raw stream whose damaged last block follows enough good data for the library to decode the
// first blocks itself: `text` deflated with a full flush, then `damaged`.
Bytes RawWithDamagedBlock(const Bytes& text, const Bytes& damaged) {
    z_stream strm{};
    EXPECT_EQ(deflateInit2(&strm, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&strm, static_cast<uLong>(text.size())) + 64);
    strm.next_in = const_cast<Bytef*>(text.data());
    strm.avail_in = static_cast<uInt>(text.size());
    strm.next_out = out.data();
    strm.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&strm, Z_FULL_FLUSH), Z_OK);
    out.resize(strm.total_out);
    deflateEnd(&strm);
    out.insert(out.end(), damaged.begin(), damaged.end());
    return out;
}

TEST(DropInInflate, DamagedStreamsFailAtZlibsCallWithZlibsMessage) {
    const Bytes text = velmor::test::TextLike(100000, 9);
    Bytes literals;  // a final fixed block of 600 literals, then a match 40000 back
    {
        Bits bits;
        bits.Put(1, 1).Put(1, 2);
        for (int i = 0; i < 600; ++i) bits.Fixed('a' + i % 26);
        bits.Fixed(257).Code(29, 5).Put(40000 - 24577, 13).Fixed(256);
        literals = bits.Bytes_();
    }
    struct Case {
        const char* name;
        Bytes stream;
        int windowBits;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"block type 3", RawWithDamagedBlock(text, Bits().Put(1, 1).Put(3, 2).Bytes_()),
                     -15, "invalid block type"});
    cases.push_back({"stored lengths that disagree",
                     RawWithDamagedBlock(text, {0x01, 0x10, 0x00, 0x00, 0x00, 'x'}), -15,
                     "invalid stored block lengths"});
    cases.push_back({"287 length codes",
                     RawWithDamagedBlock(
                         text, Bits().Put(1, 1).Put(2, 2).Put(30, 5).Put(0, 5).Put(0, 4).Bytes_()),
                     -15, "too many length or distance symbols"});
    {
        // Four code length codes of length 1: over-subscribed.
        Bits bits;
        bits.Put(1, 1).Put(2, 2).Put(0, 5).Put(0, 5).Put(0, 4);
        for (int i = 0; i < 4; ++i) bits.Put(1, 3);
        cases.push_back({"over-subscribed code length code",
                         RawWithDamagedBlock(text, bits.Bytes_()), -15,
                         "invalid code lengths set"});
    }
    {
        // A literal/length code of lengths 1 and 2 only (symbols 0 and 256): incomplete, which
        // zlib refuses and ISA-L would take.
        Bits bits;
        bits.Put(1, 1).Put(2, 2).Put(0, 5).Put(0, 5).Put(14, 4);  // 257 + 1 codes, 18 lengths
        // Code length code: lengths 1 for 18 (zeros), 2 for 1 and 2, in the permuted order
        // 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
        const unsigned lengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
        for (unsigned length : lengths) bits.Put(length, 3);
        // Codes: 18 -> 0, 1 -> 10, 2 -> 11.
        bits.Code(2, 2);                                     // symbol 0: length 1
        bits.Code(0, 1).Put(127, 7).Code(0, 1).Put(106, 7);  // symbols 1 to 255: 138 + 117 zeros
        bits.Code(3, 2);                                     // symbol 256: length 2
        bits.Code(2, 2);                                     // the distance code: length 1
        cases.push_back({"incomplete literal/length code", RawWithDamagedBlock(text, bits.Bytes_()),
                         -15, "invalid literal/lengths set"});
    }
    cases.push_back({"distance too far back", literals, -15, "invalid distance too far back"});
    {
        Bytes zlib = Deflate(text, 6, 15, Z_DEFAULT_STRATEGY);
        zlib[zlib.size() - 2] ^= 1;
        cases.push_back({"adler-32 trailer", zlib, 15, "incorrect data check"});
        Bytes gzip = Deflate(text, 6, 31, Z_DEFAULT_STRATEGY);
        gzip[gzip.size() - 1] ^= 1;
        cases.push_back({"gzip length", gzip, 31, "incorrect length check"});
        Bytes cut = Deflate(text, 6, 15, Z_DEFAULT_STRATEGY);
        cut.resize(cut.size() / 2);
        cases.push_back({"cut in half", cut, 15, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Pattern& pattern : kPatterns) ExpectSameCalls(c.stream, c.windowBits, pattern);
        const std::vector<Call> calls = RunCalls(DropIn(), c.stream, c.windowBits, kPatterns[0]);
        EXPECT_EQ(calls.back().msg, c.message);
    }
}

// Small streams inflated in one call into a buffer of about their own length, as git reads an
// object: the stream's first call decodes with room to spare and must answer exactly what zlib
// answers with the host's room, at the stream's end, one byte short of it and past it.
TEST(DropInInflate, SmallStreamsIntoBuffersOfTheirOwnLength) {
    struct Case {
        const char* name;
        Bytes stream;
        int windowBits;
        std::size_t length;  // the stream's output
    };
    std::vector<Case> cases;
    for (std::size_t length : {0, 1, 40, 257, 258, 600, 5000, 40000}) {
        const Bytes text = velmor::test::TextLike(length, 13);
        cases.push_back({"zlib", Deflate(text, 6, 15, Z_DEFAULT_STRATEGY), 15, length});
        cases.push_back({"gzip, level 1", Deflate(text, 1, 31, Z_DEFAULT_STRATEGY), 31, length});
        cases.push_back({"raw, fixed codes", Deflate(text, 9, -15, Z_FIXED), -15, length});
    }
    {
        // A match too far back right after the tenth byte: zlib with ten bytes of room stops
        // before it and reports it only in the next call.
        Bits bits;
        bits.Put(1, 1).Put(1, 2);
        for (int i = 0; i < 10; ++i) bits.Fixed('a' + i);
        bits.Fixed(257).Code(8, 5).Put(0, 3).Fixed(256);  // length 3, distance 17
        cases.push_back({"distance too far back after the room", bits.Bytes_(), -15, 10});
    }
    {
        Bytes zlib = Deflate(velmor::test::TextLike(700, 17), 6, 15, Z_DEFAULT_STRATEGY);
        zlib.resize(zlib.size() - 3);  // the trailer cut short
        cases.push_back({"zlib without its whole trailer", zlib, 15, 700});
    }
    for (const Case& c : cases) {
        const std::string trace = std::string(c.name) + ", " + std::to_string(c.length) + " bytes";
        for (std::size_t room : {c.length, c.length + 1, c.length == 0 ? 1 : c.length - 1}) {
            for (int flush : {Z_FINISH, Z_NO_FLUSH}) {
                ExpectSameCallsOnNewThread(
                    c.stream, c.windowBits,
                    {"room near the length", 1u << 30, room == 0 ? 1 : room, flush}, trace);
            }
        }
    }
}

// A zlib stream that one call holds whole, asked to finish, with room for at most 16 KiB (git's
// objects, Python's first buffer) is decoded in one go: zlib's answer for streams of every block
// type, codes longer than the decoder's first table, data after the stream, too little room, and
// every one-bit change of a small stream and its header. Every case fits that room.
TEST(DropInInflate, WholeStreamsInOneCallAsZlib) {
    // Bytes of falling frequencies: the rarest get codes of 12 to 15 bits.
    Bytes skewed;
    std::uint32_t seed = 7;
    while (skewed.size() < 15000) {
        seed = seed * 1103515245u + 12345u;
        unsigned symbol = 0;
        for (std::uint32_t bits = seed >> 8; (bits & 1) != 0 && symbol < 60; bits >>= 1) {
            symbol += 4;
        }
        skewed.push_back(static_cast<std::uint8_t>(symbol + (seed >> 28)));
    }
    Bytes noise(6000);
    for (std::uint8_t& byte : noise) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    const Bytes text = velmor::test::TextLike(12000, 19);
    struct Case {
        const char* name;
        Bytes stream;
        std::size_t length;
    };
    std::vector<Case> cases = {
        {"text", Deflate(text, 6, 15, Z_DEFAULT_STRATEGY), text.size()},
        {"text, fixed codes", Deflate(text, 6, 15, Z_FIXED), text.size()},
        {"long codes", Deflate(skewed, 9, 15, Z_HUFFMAN_ONLY), skewed.size()},
        {"long codes with matches", Deflate(skewed, 1, 15, Z_DEFAULT_STRATEGY), skewed.size()},
        {"stored blocks", Deflate(noise, 0, 15, Z_DEFAULT_STRATEGY), noise.size()},
        {"noise", Deflate(noise, 6, 15, Z_DEFAULT_STRATEGY), noise.size()},
        {"runs", Deflate(Bytes(16000, 'x'), 9, 15, Z_RLE), 16000},
        {"empty", Deflate({}, 6, 15, Z_DEFAULT_STRATEGY), 0},
        {"dictionary", Deflate(text, 6, 15, Z_DEFAULT_STRATEGY, Dictionary()), text.size()},
    };
    for (const Case& c : cases) {
        Bytes followed = c.stream;  // as a pack file's next object follows
        for (int i = 0; i < 9; ++i) followed.push_back(static_cast<std::uint8_t>(0x78 + i));
        for (const Bytes* stream : {&c.stream, static_cast<const Bytes*>(&followed)}) {
            for (std::size_t room : {c.length + 1, c.length, c.length - (c.length != 0)}) {
                for (int windowBits : {15, 0}) {
                    ExpectSameCallsOnNewThread(*stream, windowBits,
                                               {"whole", 1u << 30, room == 0 ? 1 : room, Z_FINISH},
                                               c.name);
                }
            }
        }
    }
    const Bytes small = Deflate(velmor::test::TextLike(900, 23), 6, 15, Z_DEFAULT_STRATEGY);
    for (std::size_t bit = 0; bit < 8 * small.size(); ++bit) {
        Bytes changed = small;
        changed[bit / 8] = static_cast<std::uint8_t>(changed[bit / 8] ^ 1u << bit % 8);
        ExpectSameCallsOnNewThread(changed, 15, {"whole", 1u << 30, 900, Z_FINISH},
                                   "bit " + std::to_string(bit) + " changed");
    }
    // Headers: a window larger than zlib's, one larger than the host's, one the host takes.
    for (unsigned header : {0x8800u, 0x7800u, 0x2800u}) {
        Bytes stream = small;
        stream[0] = static_cast<std::uint8_t>(header >> 8);
        stream[1] =
            static_cast<std::uint8_t>((stream[1] & 0xe0) + 31 - (header + (stream[1] & 0xe0)) % 31);
        for (int windowBits : {15, 0, 12}) {
            ExpectSameCallsOnNewThread(stream, windowBits, {"whole", 1u << 30, 900, Z_FINISH},
                                       "header " + std::to_string(header));
        }
    }
}

// What a host sees where inflate stops in a stream (its end, or the end of the first
// `firstInput` bytes), then from inflateSync and inflate calls on the input after it, one line per
// call.
std::vector<std::string> SyncAfterTheFirstCall(const Inflater& z, const Bytes& input,
                                               int windowBits, std::size_t firstInput,
                                               std::size_t room, int flush) {
    std::vector<std::string> seen;
    z_stream strm{};
    if (z.init2(&strm, windowBits, ZLIB_VERSION, static_cast<int>(sizeof strm)) != Z_OK) {
        return seen;
    }
    Bytes out(room);
    // The output's bytes are written down only where `withOutput`: a whole stream's output is
    // compared call by call by the tests above.
    const auto record = [&](const char* call, int result, bool withOutput) {
        const std::string output =
            withOutput ? " '" + std::string(out.data(), strm.next_out) + "'" : "";
        seen.push_back(std::string(call) + " " + std::to_string(result) + ", in " +
                       std::to_string(strm.total_in) + " left " + std::to_string(strm.avail_in) +
                       ", out " + std::to_string(strm.total_out) + output + ", adler " +
                       std::to_string(strm.adler) + ", type " + std::to_string(strm.data_type) +
                       ", msg '" + (strm.msg != Z_NULL ? strm.msg : "") + "'");
    };
    const auto callInflate = [&](int how) {
        strm.next_out = out.data();
        strm.avail_out = static_cast<uInt>(out.size());
        record("inflate", z.inflate(&strm, how), false);
    };
    strm.next_in = const_cast<Bytef*>(input.data());
    strm.avail_in = static_cast<uInt>(firstInput);
    // Up to the stream's end, or as far as the input goes: what the host sees there.
    do {
        if (!seen.empty()) seen.pop_back();
        callInflate(flush);
    } while (seen.back().compare(0, 10, "inflate 0,") == 0);
    strm.avail_in = static_cast<uInt>(input.data() + input.size() - strm.next_in);
    strm.next_out = out.data();
    strm.avail_out = static_cast<uInt>(out.size());
    record("sync", z.sync(&strm), false);
    strm.next_out = out.data();
    strm.avail_out = 100;
    record("inflate", z.inflate(&strm, Z_NO_FLUSH), true);
    record("sync", z.sync(&strm), false);
    callInflate(Z_NO_FLUSH);
    strm.avail_in = 0;
    record("sync", z.sync(&strm), false);
    z.end(&strm);
    return seen;
}

// inflateSync after a stream's end, or inside its trailer, searches what follows for a flush
// marker as zlib's does: wherever the end was read (ISA-L, the whole-stream decoder, zlib's
// stream), and with what zlib's bit buffer holds of a trailer read in part. On a find
// zlib goes on raw and reads a trailer it does not check.
TEST(DropInInflate, SyncAfterTheStreamsEndAsZlib) {
    // Data after the stream: no marker yet, then a marker and a final stored block of "hi", then
    // the eight bytes that zlib reads as a trailer after a zlib or gzip stream.
    const Bytes after = {1,   2,   0, 0, 0xff, 0xff, 0x01, 0x02, 0x00, 0xfd, 0xff,
                         'h', 'i', 9, 9, 9,    9,    7,    7,    7,    7};
    struct Case {
        const char* name;
        std::size_t length;
        int dataWindowBits;
        int windowBits;
        std::size_t trailerShort;  // the first call's input ends this many bytes before the end
        std::size_t room;
        int flush;
    };
    const Case kCases[] = {
        {"zlib, read whole in one call", 2000, 15, 15, 0, 4096, Z_FINISH},
        {"zlib, over several calls", 300000, 15, 15, 0, 16384, Z_NO_FLUSH},
        {"zlib, one call", 300000, 15, 15, 0, 400000, Z_NO_FLUSH},
        {"zlib, small, read by zlib's stream", 2000, 15, 15, 0, 4096, Z_NO_FLUSH},
        {"zlib, the header's 1 KiB window", 300000, 10, 0, 0, 400000, Z_NO_FLUSH},
        {"gzip detected", 300000, 31, 47, 0, 400000, Z_NO_FLUSH},
        {"raw", 300000, -15, -15, 0, 400000, Z_NO_FLUSH},
        {"zlib, two bytes of its check read", 300000, 15, 15, 2, 400000, Z_NO_FLUSH},
        {"gzip, two bytes of its length read", 300000, 31, 31, 2, 400000, Z_NO_FLUSH},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes input =
            Deflate(velmor::test::TextLike(c.length, 29), 6, c.dataWindowBits, Z_DEFAULT_STRATEGY);
        const std::size_t firstInput = input.size() - c.trailerShort;
        input.insert(input.end(), after.begin(), after.end());
        const std::vector<std::string> theirs =
            SyncAfterTheFirstCall(SystemZlib(), input, c.windowBits, firstInput, c.room, c.flush);
        const std::vector<std::string> mine =
            SyncAfterTheFirstCall(DropIn(), input, c.windowBits, firstInput, c.room, c.flush);
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(mine, theirs);
    }
}

TEST(DropInInflate, UncompressAnswersAsZlib) {
    const Bytes text = velmor::test::TextLike(300000, 13);
    const Bytes stream = Deflate(text, 6, 15, Z_DEFAULT_STRATEGY);
    Bytes damaged = stream;
    damaged[damaged.size() / 2] ^= 0x10;
    for (const Bytes* source : std::vector<const Bytes*>{&stream, &damaged}) {
        for (uLong room :
             {0ul, 1000ul, static_cast<uLong>(text.size()), static_cast<uLong>(text.size()) + 10}) {
            Bytes mine(room + 1), theirs(room + 1);
            uLongf mineLength = room, theirLength = room;
            EXPECT_EQ(DropIn().uncompress(mine.data(), &mineLength, source->data(),
                                          static_cast<uLong>(source->size())),
                      SystemZlib().uncompress(theirs.data(), &theirLength, source->data(),
                                              static_cast<uLong>(source->size())));
            ASSERT_EQ(mineLength, theirLength);
            EXPECT_EQ(0, std::memcmp(mine.data(), theirs.data(), mineLength));
        }
    }
}

// Whether the upper halves of this thread's AVX registers hold state (the AVX bit of XINUSE): 1
// or 0, or -1 where the processor does not report it.
int UpperVectorStateInUse() {
#if defined(__x86_64__) && defined(__GNUC__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) return -1;
    if (__get_cpuid_count(0xD, 1, &a, &b, &c, &d) == 0 || (a & (1u << 2)) == 0) return -1;
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & (1u << 2)) != 0 ? 1 : 0;
#else
    return -1;
#endif
}

// Clears that state, so that each case below starts from a clear one.
void ClearUpperVectorState() {
#if defined(__x86_64__) && defined(__GNUC__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_AVX) != 0) __asm__ volatile("vzeroupper");
#endif
}

// ISA-L's vector routines return with the upper halves of the AVX registers in use. The library
// clears them before it returns to the host, whose legacy SSE code would otherwise run slowly
// (git fsck took 1.6 times as long). Each case is what a host calls; the state is read right
// after it.
TEST(DropInVectorState, CallsReturnWithTheUpperVectorRegistersClear) {
    if (UpperVectorStateInUse() < 0) GTEST_SKIP() << "the processor does not report this state";
    const Bytes text = velmor::test::TextLike(300000, 23);
    const Bytes stream = Deflate(text, 6, 15, Z_DEFAULT_STRATEGY);
    const Bytes gzip = Deflate(text, 6, 31, Z_DEFAULT_STRATEGY);
    Bytes out(text.size());
    const auto inflateIn = [&](const Bytes& source, int windowBits, uInt room) {
        z_stream strm{};
        ASSERT_EQ(inflateInit2(&strm, windowBits), Z_OK);
        strm.next_in = const_cast<Bytef*>(source.data());
        strm.avail_in = static_cast<uInt>(source.size());
        int result = Z_OK;
        while (result == Z_OK) {
            strm.next_out = out.data() + strm.total_out;
            strm.avail_out = std::min<uInt>(room, static_cast<uInt>(out.size() - strm.total_out));
            result = inflate(&strm, Z_NO_FLUSH);
        }
        EXPECT_EQ(result, Z_STREAM_END);
        inflateEnd(&strm);
    };
    const struct {
        const char* name;
        std::function<void()> call;
    } kCases[] = {
        {"crc32", [&] { crc32(0, text.data(), 4096); }},
        {"adler32", [&] { adler32(1, text.data(), 4096); }},
        {"deflate at level 1", [&] { Deflate(text, 1, 15, Z_DEFAULT_STRATEGY); }},
        {"inflate in 16 KiB pieces", [&] { inflateIn(stream, 15, 16384); }},
        {"gzip inflated in one call", [&] { inflateIn(gzip, 31, static_cast<uInt>(out.size())); }},
        {"uncompress",
         [&] {
             uLongf length = static_cast<uLongf>(out.size());
             uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size()));
         }},
    };
    for (const auto& c : kCases) {
        ClearUpperVectorState();
        c.call();
        EXPECT_EQ(UpperVectorStateInUse(), 0) << c.name;
    }
}

// gzread and its kin read through the same inflate: a file of two members and a tail of text.
TEST(DropInInflate, GzFileReadersReadEveryMember) {
    const Bytes text = velmor::test::TextLike(400000, 17);
    Bytes file = Deflate(text, 6, 31, Z_DEFAULT_STRATEGY);
    const Bytes second = Deflate(text, 9, 31, Z_DEFAULT_STRATEGY);
    file.insert(file.end(), second.begin(), second.end());
    // The test runs once per inflate setting, at the same time: each process has its own file.
    const std::string path =
        ::testing::TempDir() + "velmor-inflate-members-" + std::to_string(getpid()) + ".gz";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
    ASSERT_EQ(std::fclose(out), 0);

    gzFile in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    Bytes read;
    char line[4096];
    const int first = gzgetc(in);
    ASSERT_EQ(first, text[0]);
    read.push_back(static_cast<std::uint8_t>(first));
    ASSERT_NE(gzgets(in, line, sizeof line), nullptr);
    read.insert(read.end(), line, line + std::strlen(line));
    Bytes rest(2 * text.size());
    const int length = gzread(in, rest.data(), static_cast<unsigned>(rest.size()));
    ASSERT_GT(length, 0);
    read.insert(read.end(), rest.begin(), rest.begin() + length);
    EXPECT_EQ(gzclose(in), Z_OK);
    std::remove(path.c_str());
    Bytes expected = text;
    expected.insert(expected.end(), text.begin(), text.end());
    EXPECT_EQ(read, expected);
}

// The setting: the library's own inflate takes whole blocks, so it may have taken more input
// than zlib after a call whose output room ran out; zlib's own takes exactly what zlib takes.
TEST(DropInInflate, SettingChoosesTheInflate) {
    const Bytes stream = Deflate(velmor::test::TextLike(300000, 19), 6, 15, Z_DEFAULT_STRATEGY);
    const Pattern small{"8 KiB output", 1u << 30, 8192, Z_NO_FLUSH};
    const std::vector<Call> mine = RunCalls(DropIn(), stream, 15, small);
    const std::vector<Call> theirs = RunCalls(SystemZlib(), stream, 15, small);
    ASSERT_GT(mine.size(), 2u);
    if (FastInflate()) {
        EXPECT_GT(mine[1].totalIn, theirs[1].totalIn);
    } else {
        EXPECT_EQ(mine[1].totalIn, theirs[1].totalIn);
    }
}

}  // namespace
