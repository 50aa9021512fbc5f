// Arbitrary bytes through the library's inflate, uncompress, compress2 and checksum exports, each
// compared with the same call on an independent zlib: the library hands these calls to zlib, so
// every result, counter, check value, message and output byte must be the same.
//
// Input layout: four bytes of choices (windowBits, the seed of the buffer sizes and flush values,
// the uncompress buffer size, the compression level), then the bytes to work on.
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

// VELMOR_FUZZ_TRACE=1 prints every inflate call, for reading a crashing input.
bool Tracing() {
    static const bool tracing = std::getenv("VELMOR_FUZZ_TRACE") != nullptr;
    return tracing;
}

// The dictionary offered whenever a stream asks for one (the seeds use it too).
const Bytes& Dictionary() {
    static const Bytes dictionary = [] {
        const char text[] = "the stream deflate window thread worker joint slice output compress";
        return Bytes(text, text + sizeof text - 1);
    }();
    return dictionary;
}

void CheckChecksums(const Bytes& data, std::uint8_t choice) {
    const auto length = static_cast<uInt>(data.size());
    const uLong adlerSeed = choice % 2 ? 1 : 0x12345678u + choice;
    const uLong crcSeed = choice % 3 ? 0 : 0xCAFEF00Du - choice;
    FUZZ_CHECK(adler32(adlerSeed, data.data(), length) ==
               RefAdler32(adlerSeed, data.data(), length));
    FUZZ_CHECK(crc32(crcSeed, data.data(), length) == RefCrc32(crcSeed, data.data(), length));
    FUZZ_CHECK(adler32(0, Z_NULL, 0) == 1 && crc32(0, Z_NULL, 0) == 0);
    // Split anywhere, the running value is the same.
    const uInt split = length == 0 ? 0 : choice % (length + 1);
    uLong adler = adler32(adlerSeed, data.data(), split);
    adler = adler32(adler, data.data() + split, length - split);
    FUZZ_CHECK(adler == RefAdler32(adlerSeed, data.data(), length));
    uLong crc = crc32(crcSeed, data.data(), split);
    crc = crc32(crc, data.data() + split, length - split);
    FUZZ_CHECK(crc == RefCrc32(crcSeed, data.data(), length));
    FUZZ_CHECK(std::memcmp(get_crc_table(), RefCrcTable(), 256 * sizeof(std::uint32_t)) == 0);
}

void CheckUncompress(const Bytes& data, std::uint8_t choice) {
    const std::size_t sizes[] = {0, 1, 16, data.size(), 4 * data.size() + 64, 1u << 16, 1u << 20};
    const std::size_t size = sizes[choice % 7];
    Bytes mine(size + 1), theirs(size + 1);  // one more byte, never handed over
    uLongf mineLength = size, theirLength = size;
    const int mineResult =
        uncompress(mine.data(), &mineLength, data.data(), static_cast<uLong>(data.size()));
    const int theirResult =
        RefUncompress(theirs.data(), &theirLength, data.data(), static_cast<uLong>(data.size()));
    FUZZ_CHECK(mineResult == theirResult);
    FUZZ_CHECK(mineLength == theirLength);
    FUZZ_CHECK(mineLength <= size);
    FUZZ_CHECK(std::memcmp(mine.data(), theirs.data(), mineLength) == 0);
}

void CheckCompress2(const Bytes& data, std::uint8_t choice) {
    const int level = static_cast<int>(choice % 12) - 1;  // 10 is refused
    const auto length = static_cast<uLong>(data.size());
    FUZZ_CHECK(compressBound(length) == RefCompressBound(length));
    uLongf mineLength = compressBound(length), theirLength = RefCompressBound(length);
    Bytes mine(mineLength), theirs(theirLength);
    const int mineResult = compress2(mine.data(), &mineLength, data.data(), length, level);
    const int theirResult = RefCompress2(theirs.data(), &theirLength, data.data(), length, level);
    FUZZ_CHECK(mineResult == theirResult);
    if (mineResult == Z_OK) {
        FUZZ_CHECK(mineLength == theirLength);
        FUZZ_CHECK(std::memcmp(mine.data(), theirs.data(), mineLength) == 0);
    }
}

void CheckSameFields(const z_stream& mine, const StreamFields& theirs, const std::uint8_t* inBase,
                     const std::uint8_t* theirInBase, const std::uint8_t* outBase,
                     const std::uint8_t* theirOutBase) {
    FUZZ_CHECK(mine.avail_in == theirs.availIn);
    FUZZ_CHECK(mine.next_in - inBase == theirs.nextIn - theirInBase);
    FUZZ_CHECK(mine.avail_out == theirs.availOut);
    FUZZ_CHECK(mine.next_out - outBase == theirs.nextOut - theirOutBase);
    FUZZ_CHECK(mine.total_in == theirs.totalIn);
    FUZZ_CHECK(mine.total_out == theirs.totalOut);
    FUZZ_CHECK(mine.adler == theirs.adler);
    FUZZ_CHECK(mine.data_type == theirs.dataType);
    FUZZ_CHECK(std::strcmp(mine.msg != Z_NULL ? mine.msg : "", theirs.msg.c_str()) == 0);
}

// Inflates `data` in pieces through the library and through the independent zlib at once, with
// the same buffer sizes, flush values, dictionary, resynchronisations and resets.
void CheckInflate(const Bytes& data, std::uint8_t windowChoice, std::uint8_t seed) {
    static const int kFlushes[] = {Z_NO_FLUSH, Z_NO_FLUSH, Z_SYNC_FLUSH,   Z_FINISH,
                                   Z_BLOCK,    Z_TREES,    Z_PARTIAL_FLUSH};
    const int windowBits =
        inflate_checksums::kWindowBits[windowChoice % std::size(inflate_checksums::kWindowBits)];
    std::minstd_rand random(seed);

    // zlib's state points back at its record, so a record never moves: each lives on the heap.
    auto stream = std::make_unique<z_stream>();
    RefInflater theirs;
    const int mineInit = inflateInit2(stream.get(), windowBits);
    const int theirInit = theirs.Init(windowBits);
    FUZZ_CHECK(mineInit == theirInit);
    if (mineInit != Z_OK) return;
    z_stream* mine = stream.get();
    // A raw stream may start with a preset dictionary.
    if (windowBits < 0 && random() % 4 == 0) {
        const auto length = static_cast<uInt>(Dictionary().size());
        FUZZ_CHECK(inflateSetDictionary(mine, Dictionary().data(), length) ==
                   theirs.SetDictionary(Dictionary().data(), length));
    }

    std::size_t offset = 0;
    int idleCalls = 0;
    for (int call = 0; call < 4096 && idleCalls < 8; ++call) {
        const std::size_t left = data.size() - offset;
        const std::size_t inSizes[] = {left, 1, 7, 64, 1000};
        const std::size_t outSizes[] = {0, 1, 3, 100, 4096, 65536};
        std::size_t inSize = inSizes[random() % 5];
        if (inSize > left) inSize = left;
        const std::size_t outSize = outSizes[random() % 6];
        const int flush = kFlushes[random() % 7];

        // Exact buffers for the library, so that the address sanitizer sees any access beyond them.
        Bytes in(data.begin() + static_cast<std::ptrdiff_t>(offset),
                 data.begin() + static_cast<std::ptrdiff_t>(offset + inSize));
        std::unique_ptr<std::uint8_t[]> mineOut(new std::uint8_t[outSize]);
        Bytes theirOut(outSize + 1);
        mine->next_in = in.data();
        mine->avail_in = static_cast<uInt>(inSize);
        mine->next_out = mineOut.get();
        mine->avail_out = static_cast<uInt>(outSize);
        theirs.SetBuffers(data.data() + offset, static_cast<unsigned>(inSize), theirOut.data(),
                          static_cast<unsigned>(outSize));

        int mineResult = inflate(mine, flush);
        int theirResult = theirs.Inflate(flush);
        if (Tracing()) {
            std::fprintf(stderr, "inflate(in %zu, out %zu, flush %d) = %d, reference %d\n", inSize,
                         outSize, flush, mineResult, theirResult);
        }
        FUZZ_CHECK(mineResult == theirResult);
        const StreamFields fields = theirs.Fields();
        CheckSameFields(*mine, fields, in.data(), data.data() + offset, mineOut.get(),
                        theirOut.data());
        const std::size_t produced = outSize - mine->avail_out;
        FUZZ_CHECK(produced == 0 || std::memcmp(mineOut.get(), theirOut.data(), produced) == 0);
        const std::size_t consumed = inSize - mine->avail_in;
        offset += consumed;
        idleCalls = consumed == 0 && produced == 0 ? idleCalls + 1 : 0;

        if (mineResult == Z_NEED_DICT) {
            const auto length = static_cast<uInt>(Dictionary().size());
            FUZZ_CHECK(inflateSetDictionary(mine, Dictionary().data(), length) ==
                       theirs.SetDictionary(Dictionary().data(), length));
        } else if (mineResult == Z_DATA_ERROR) {
            // Look for the next flush point, as a host recovering damaged data does.
            mine->next_in = in.data() + consumed;
            mine->avail_in = static_cast<uInt>(inSize - consumed);
            theirs.SetBuffers(data.data() + offset, static_cast<unsigned>(inSize - consumed),
                              theirOut.data(), 0);
            mine->next_out = mineOut.get();
            mine->avail_out = 0;
            mineResult = inflateSync(mine);
            theirResult = theirs.Sync();
            FUZZ_CHECK(mineResult == theirResult);
            const std::size_t skipped = inSize - consumed - mine->avail_in;
            FUZZ_CHECK(skipped == inSize - consumed - theirs.Fields().availIn);
            offset += skipped;
            FUZZ_CHECK(inflateSyncPoint(mine) == theirs.SyncPoint());
        } else if (mineResult == Z_STREAM_END) {
            if (random() % 2 || offset == data.size()) break;
            FUZZ_CHECK(inflateReset(mine) == theirs.Reset());  // the next member or stream
        } else if (mineResult != Z_OK && mineResult != Z_BUF_ERROR) {
            break;
        }
        if (random() % 16 == 0) {
            // Carry on with a copy of the library's stream; the original is ended.
            auto copy = std::make_unique<z_stream>();
            FUZZ_CHECK(inflateCopy(copy.get(), mine) == Z_OK);
            FUZZ_CHECK(inflateEnd(mine) == Z_OK);
            stream = std::move(copy);
            mine = stream.get();
        }
    }
    FUZZ_CHECK(inflateEnd(mine) == theirs.End());
}

}  // namespace
}  // namespace velmor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmor::fuzz;
    FuzzInput in(data, size);
    const std::uint8_t windowChoice = in.Byte();
    const std::uint8_t seed = in.Byte();
    const std::uint8_t sizeChoice = in.Byte();
    const std::uint8_t levelChoice = in.Byte();
    const Bytes bytes = in.Take(in.Remaining());
    CheckChecksums(bytes, seed);
    CheckUncompress(bytes, sizeChoice);
    CheckInflate(bytes, windowChoice, seed);
    if (bytes.size() <= 65536) CheckCompress2(bytes, levelChoice);
    return 0;
}
