// The drop-in zlib's inflate (ISA-L block by block behind zlib's behaviour) against an independent
// zlib, call by call: deflate streams of every wrapper, from zlib at each level and strategy with
// flush points and a preset dictionary, or from the library's own deflate, sometimes damaged,
// sometimes followed by other data or a second member, inflated in random pieces.
//
// Every call must give the same result, output bytes, total_out, msg and adler. The input a
// stream takes may run ahead of zlib's inside a stream (a whole block at once), so the counters of
// input and data_type are compared where zlib's behaviour fixes them: at the stream's end, at an
// error, at a dictionary request and where a Z_BLOCK or Z_TREES call stops at a block. Each side is
// offered the same input: everything the host has received so far that it has not taken.
//
// Input layout: seven bytes of choices (see ParseChoices), then the data to compress.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "FuzzInput.h"
#include "FuzzLayout.h"
#include "ReferenceZlib.h"

namespace velmor::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}
#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : Fail(__FILE__, __LINE__, #condition))

bool Tracing() {
    static const bool tracing = std::getenv("VELMOR_FUZZ_TRACE") != nullptr;
    return tracing;
}

const Bytes& Dictionary() {
    static const Bytes dictionary = [] {
        const char text[] = "block boundary window history header trailer inflate stream";
        return Bytes(text, text + sizeof text - 1);
    }();
    return dictionary;
}

struct Choices {
    int windowBits = MAX_WBITS;      // the inflate stream's
    int dataWindowBits = MAX_WBITS;  // the deflate stream's
    int level = 6;
    int strategy = Z_DEFAULT_STRATEGY;
    bool libraryDeflate = false;
    std::size_t flushEvery = 0;
    unsigned repeat = 1;
    unsigned damage = 0;
    bool dictionary = false;
    unsigned tail = 0;  // 0 nothing, 1 a few bytes, 2 a second member
    // A zlib or detected stream inflated with the window the zlib header sets (windowBits 0 or
    // 32, as libpng asks), and the window a zlib stream's header claims, which may be smaller
    // than its data reaches.
    bool headerWindow = false;
    int claimedWindowBits = MAX_WBITS;
    std::uint8_t seed = 0;
};

int InflateWindowBits(const Choices& choices) {
    return choices.headerWindow ? choices.windowBits & ~15 : choices.windowBits;
}

Choices ParseChoices(FuzzInput& in) {
    Choices choices;
    static const int kInflateWindows[] = {MAX_WBITS, MAX_WBITS + 16, MAX_WBITS + 32, -MAX_WBITS,
                                          MAX_WBITS + 32};
    const unsigned wrapper = in.Choice(5);
    choices.windowBits = kInflateWindows[wrapper];
    choices.dataWindowBits = wrapper == 2   ? MAX_WBITS
                             : wrapper == 4 ? MAX_WBITS + 16
                                            : kInflateWindows[wrapper];
    const std::uint8_t source = in.Byte();
    choices.level = source % 10;
    choices.libraryDeflate = source % 16 >= 12;
    static const int kStrategies[] = {
        Z_DEFAULT_STRATEGY, Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED,
        Z_DEFAULT_STRATEGY, Z_DEFAULT_STRATEGY};
    choices.strategy = kStrategies[(source >> 4) % 8];
    static const std::size_t kFlushEvery[] = {0, 0, 0, 700, 5000, 40000};
    choices.flushEvery = in.Pick(kFlushEvery);
    choices.repeat = 1 + in.Byte() % 64;
    const std::uint8_t damage = in.Byte();
    choices.damage = damage % 8 < 5 ? 0 : damage % 8 - 4;
    const std::uint8_t extras = in.Byte();
    choices.dictionary = extras % 4 == 0;
    choices.tail = extras / 4 % 4 == 0 ? 1 : extras / 4 % 4 == 1 ? 2 : 0;
    choices.headerWindow = (extras & 16) != 0 && (choices.windowBits == MAX_WBITS ||
                                                  choices.windowBits == MAX_WBITS + 32);
    choices.claimedWindowBits = (extras & 32) != 0 ? 9 + extras / 64 * 2 : MAX_WBITS;
    choices.seed = in.Byte();
    return choices;
}

// The data: the payload repeated with a counter woven in, so that streams reach blocks of real
// size while staying compressible.
Bytes Expand(const Bytes& payload, unsigned repeat) {
    Bytes data;
    data.reserve(payload.size() * repeat + repeat);
    for (unsigned copy = 0; copy < repeat; ++copy) {
        data.insert(data.end(), payload.begin(), payload.end());
        data.push_back(static_cast<std::uint8_t>(copy * 37));
    }
    return data;
}

// The library's own deflate (the drop-in's zlib mode and deflate core), one call.
Bytes LibraryDeflate(const Bytes& data, int level, int windowBits) {
    z_stream strm{};
    if (deflateInit2(&strm, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    Bytes out(deflateBound(&strm, static_cast<uLong>(data.size())) + 64);
    strm.next_in = const_cast<Bytef*>(data.data());
    strm.avail_in = static_cast<uInt>(data.size());
    strm.next_out = out.data();
    strm.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&strm, Z_FINISH);
    out.resize(strm.total_out);
    deflateEnd(&strm);
    return result == Z_STREAM_END ? out : Bytes{};
}

Bytes MakeStream(const Bytes& data, const Choices& choices, std::minstd_rand& random) {
    const Bytes noDictionary;
    const bool dictionary = choices.dictionary && choices.dataWindowBits == choices.windowBits;
    Bytes stream =
        choices.libraryDeflate
            ? LibraryDeflate(data, choices.level == 0 ? 1 : choices.level, choices.dataWindowBits)
            : RefDeflate(data, choices.level, choices.dataWindowBits, choices.strategy,
                         choices.flushEvery, dictionary ? Dictionary() : noDictionary);
    if (stream.empty()) return stream;
    if (choices.dataWindowBits == MAX_WBITS && choices.claimedWindowBits != MAX_WBITS) {
        // The header's window field, with its check bits made good again.
        stream[0] = static_cast<std::uint8_t>((choices.claimedWindowBits - 8) << 4 | 8);
        stream[1] = static_cast<std::uint8_t>(stream[1] & 0xe0);
        stream[1] = static_cast<std::uint8_t>(stream[1] + 31 - (stream[0] * 256 + stream[1]) % 31);
    }
    const std::size_t length = stream.size();
    if (choices.tail == 2) {
        stream.insert(stream.end(), stream.begin(), stream.begin() + static_cast<long>(length));
    } else if (choices.tail == 1) {
        for (unsigned i = 0, n = random() % 12 + 1; i < n; ++i) {
            stream.push_back(static_cast<std::uint8_t>(random()));
        }
    }
    for (unsigned i = 0; i < choices.damage; ++i) {
        const std::size_t at = random() % length;
        stream[at] ^= static_cast<std::uint8_t>(random() % 255 + 1);
    }
    return stream;
}

void CheckStopFields(const z_stream& mine, const StreamFields& theirs) {
    if (Tracing()) {
        std::fprintf(stderr, "stop: in %lu/%lu avail %u/%u data_type %d/%d\n", mine.total_in,
                     theirs.totalIn, mine.avail_in, theirs.availIn, mine.data_type,
                     theirs.dataType);
    }
    FUZZ_CHECK(mine.total_in == theirs.totalIn);
    FUZZ_CHECK(mine.avail_in == theirs.availIn);
    FUZZ_CHECK(mine.data_type == theirs.dataType);
}

// `plainLength` is the length of the data the stream was made from: some calls have room for
// exactly what is left of it, as git gives an object of known size.
void CheckInflate(const Bytes& stream, std::size_t plainLength, const Choices& choices,
                  std::minstd_rand& random) {
    static const int kFlushes[] = {Z_NO_FLUSH, Z_NO_FLUSH, Z_NO_FLUSH, Z_SYNC_FLUSH,
                                   Z_FINISH,   Z_FINISH,   Z_NO_FLUSH, Z_SYNC_FLUSH,
                                   Z_NO_FLUSH, Z_FINISH,   Z_NO_FLUSH, Z_SYNC_FLUSH,
                                   Z_NO_FLUSH, Z_FINISH,   Z_BLOCK,    Z_TREES};
    auto record = std::make_unique<z_stream>();
    RefInflater theirs;
    FUZZ_CHECK(inflateInit2(record.get(), InflateWindowBits(choices)) ==
               theirs.Init(InflateWindowBits(choices)));
    z_stream* mine = record.get();
    if (choices.windowBits < 0 && choices.dictionary) {
        const auto length = static_cast<uInt>(Dictionary().size());
        FUZZ_CHECK(inflateSetDictionary(mine, Dictionary().data(), length) ==
                   theirs.SetDictionary(Dictionary().data(), length));
    }

    // Input the host has received so far; each side has taken its own part of it.
    std::size_t received = 0;
    std::size_t mineTaken = 0;
    std::size_t theirTaken = 0;
    int idleCalls = 0;
    for (int call = 0; call < 20000 && idleCalls < 8; ++call) {
        static const std::size_t kInSizes[] = {1u << 30, 1, 7, 64, 1000, 16384, 1u << 30};
        static const std::size_t kOutSizes[] = {0, 1, 3, 100, 4096, 65536, 1u << 20, 0};
        const std::size_t more = kInSizes[random() % std::size(kInSizes)];
        received = more >= stream.size() - received ? stream.size() : received + more;
        const std::size_t outChoice = random() % std::size(kOutSizes);
        const std::size_t left = plainLength > mine->total_out ? plainLength - mine->total_out : 0;
        const std::size_t outSize = outChoice + 1 == std::size(kOutSizes)
                                        ? left + random() % 3 - (left != 0 ? 1 : 0)
                                        : kOutSizes[outChoice];
        const int flush = kFlushes[random() % std::size(kFlushes)];

        // Exact buffers for the library, so that the address sanitizer sees any access beyond.
        Bytes in(stream.begin() + static_cast<long>(mineTaken),
                 stream.begin() + static_cast<long>(received));
        std::unique_ptr<std::uint8_t[]> mineOut(new std::uint8_t[outSize]);
        Bytes theirOut(outSize + 1);
        mine->next_in = in.data();
        mine->avail_in = static_cast<uInt>(in.size());
        mine->next_out = mineOut.get();
        mine->avail_out = static_cast<uInt>(outSize);
        theirs.SetBuffers(stream.data() + theirTaken, static_cast<unsigned>(received - theirTaken),
                          theirOut.data(), static_cast<unsigned>(outSize));

        const uLong totalOut = mine->total_out;
        const int mineResult = inflate(mine, flush);
        const int theirResult = theirs.Inflate(flush);
        const StreamFields fields = theirs.Fields();
        if (Tracing()) {
            std::fprintf(stderr,
                         "inflate(in %zu/%zu, out %zu, flush %d) = %d, reference %d; out %lu/%lu "
                         "in %lu/%lu msg '%s'/'%s' adler %lx/%lx\n",
                         in.size(), received - theirTaken, outSize, flush, mineResult, theirResult,
                         mine->total_out, fields.totalOut, mine->total_in, fields.totalIn,
                         mine->msg != Z_NULL ? mine->msg : "", fields.msg.c_str(), mine->adler,
                         fields.adler);
        }
        FUZZ_CHECK(mineResult == theirResult);
        FUZZ_CHECK(mine->total_out == fields.totalOut);
        FUZZ_CHECK(mine->avail_out == fields.availOut);
        const std::size_t produced = mine->total_out - totalOut;
        FUZZ_CHECK(produced == 0 || std::memcmp(mineOut.get(), theirOut.data(), produced) == 0);
        FUZZ_CHECK(std::strcmp(mine->msg != Z_NULL ? mine->msg : "", fields.msg.c_str()) == 0);
        FUZZ_CHECK(mine->adler == fields.adler);
        // Z_BLOCK and Z_TREES fix the counters where zlib stops at a block boundary or header.
        const bool atBlock =
            (flush == Z_BLOCK || flush == Z_TREES) && (fields.dataType & (128 | 256)) != 0;
        const bool stops = mineResult == Z_STREAM_END || mineResult == Z_DATA_ERROR ||
                           mineResult == Z_NEED_DICT || atBlock;
        if (stops) CheckStopFields(*mine, fields);

        const std::size_t mineTook = in.size() - mine->avail_in;
        const std::size_t theirTook = received - theirTaken - fields.availIn;
        mineTaken += mineTook;
        theirTaken += theirTook;
        idleCalls = mineTook == 0 && theirTook == 0 && produced == 0 ? idleCalls + 1 : 0;

        if (random() % 16 == 0) {
            // zlib's window against the library's, between calls.
            Bytes mineWindow(32768), theirWindow(32768);
            uInt mineLength = 0, theirLength = 0;
            FUZZ_CHECK(inflateGetDictionary(mine, mineWindow.data(), &mineLength) ==
                       theirs.GetDictionary(theirWindow.data(), &theirLength));
            if (Tracing()) {
                std::size_t first = 0;
                while (first < mineLength && first < theirLength &&
                       mineWindow[first] == theirWindow[first]) {
                    ++first;
                }
                std::fprintf(stderr, "window %u/%u, first difference at %zu\n", mineLength,
                             theirLength, first);
            }
            FUZZ_CHECK(mineLength == theirLength);
            FUZZ_CHECK(std::memcmp(mineWindow.data(), theirWindow.data(), mineLength) == 0);
        }

        // Looks for the next flush point in all input received and not taken, as a host
        // recovering damaged data or reading on past a stream's end does.
        const auto syncBoth = [&] {
            FUZZ_CHECK(mineTaken == theirTaken);
            mine->next_in = in.data() + mineTook;
            mine->avail_in = static_cast<uInt>(received - mineTaken);
            theirs.SetBuffers(stream.data() + theirTaken,
                              static_cast<unsigned>(received - theirTaken), theirOut.data(), 0);
            mine->next_out = mineOut.get();
            mine->avail_out = 0;
            FUZZ_CHECK(inflateSync(mine) == theirs.Sync());
            const std::size_t skipped = received - mineTaken - mine->avail_in;
            FUZZ_CHECK(skipped == received - theirTaken - theirs.Fields().availIn);
            FUZZ_CHECK(mine->total_in == theirs.Fields().totalIn);
            FUZZ_CHECK(mine->adler == theirs.Fields().adler);
            mineTaken += skipped;
            theirTaken += skipped;
            FUZZ_CHECK(inflateSyncPoint(mine) == theirs.SyncPoint());
        };
        if (mineResult == Z_NEED_DICT) {
            const auto length = static_cast<uInt>(Dictionary().size());
            FUZZ_CHECK(inflateSetDictionary(mine, Dictionary().data(), length) ==
                       theirs.SetDictionary(Dictionary().data(), length));
        } else if (mineResult == Z_DATA_ERROR) {
            syncBoth();
        } else if (mineResult == Z_STREAM_END) {
            FUZZ_CHECK(mineTaken == theirTaken);
            const long next = random() % 8;
            if (next < 2 || mineTaken == stream.size()) break;
            if (next == 2) {
                syncBoth();  // what follows is read raw from its next flush point
            } else {
                FUZZ_CHECK(inflateReset(mine) == theirs.Reset());  // the next member or stream
            }
        } else if (mineResult != Z_OK && mineResult != Z_BUF_ERROR) {
            break;
        }
        if (choices.windowBits < 0 && (mineResult == Z_OK || mineResult == Z_BUF_ERROR) &&
            random() % 64 == 0) {
            // A raw stream takes a dictionary at any point, inside a block too: what follows
            // refers back to it.
            const auto length = static_cast<uInt>(Dictionary().size());
            FUZZ_CHECK(inflateSetDictionary(mine, Dictionary().data(), length) ==
                       theirs.SetDictionary(Dictionary().data(), length));
        }
        if (random() % 32 == 0) {
            // Carry on with a copy of the library's stream; the original is ended.
            auto copy = std::make_unique<z_stream>();
            FUZZ_CHECK(inflateCopy(copy.get(), mine) == Z_OK);
            FUZZ_CHECK(inflateEnd(mine) == Z_OK);
            record = std::move(copy);
            mine = record.get();
        }
    }
    FUZZ_CHECK(inflateEnd(mine) == theirs.End());
}

}  // namespace
}  // namespace velmor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmor::fuzz;
    FuzzInput in(data, size);
    const Choices choices = ParseChoices(in);
    const Bytes payload = in.Take(in.Remaining());
    std::minstd_rand random(choices.seed + 1u);
    const Bytes plain = Expand(payload, choices.repeat);
    const Bytes stream = MakeStream(plain, choices, random);
    if (!stream.empty()) CheckInflate(stream, plain.size(), choices, random);
    return 0;
}
