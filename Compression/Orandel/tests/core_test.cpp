// The deflate core alone: every level, ending and window size inflates back through zlib's
// inflate; inputs that stress a match finder; the output bound; determinism; and the size
// against zlib's on pieces of the benchmark corpus.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Corpus.h"
#include "DeflateCore.h"
#include "support/TestSupport.h"

namespace velmor::core {
namespace {

using test::Bytes;

constexpr BlockEnding kEndings[] = {BlockEnding::Aligned, BlockEnding::Sync, BlockEnding::Final};

const char* Name(BlockEnding ending) {
    return ending == BlockEnding::Aligned ? "aligned"
           : ending == BlockEnding::Sync  ? "sync"
                                          : "final";
}

// The core's output for the last `blockLength` bytes of `window` after `historyLength` bytes,
// written into a buffer of exactly Bound() bytes followed by guard bytes that must stay intact.
Bytes CompressBlock(CDeflateCore& core, const Bytes& window, std::size_t historyLength,
                    std::size_t blockLength, int level, BlockEnding ending, int windowBits = 15,
                    int strategy = 0) {
    constexpr std::size_t kGuard = 64;
    const std::size_t bound = CDeflateCore::Bound(blockLength);
    Bytes out(bound + kGuard, 0xA5);
    EXPECT_TRUE(core.Reserve(blockLength));
    const std::size_t written = core.Compress(window.data(), historyLength, blockLength, level,
                                              strategy, windowBits, ending, out.data());
    EXPECT_LE(written, bound);
    for (std::size_t i = bound; i < out.size(); ++i) {
        if (out[i] != 0xA5) {
            ADD_FAILURE() << "wrote beyond Bound(" << blockLength << ") at level " << level;
            break;
        }
    }
    out.resize(written);
    return out;
}

// Raw inflate with the history as dictionary. For a non-final ending, an empty final block is
// appended: the stream must then end exactly there, which holds only when the data ended on a
// byte boundary with every block closed.
bool RoundTrips(const Bytes& compressed, const std::uint8_t* history, std::size_t historyLength,
                const std::uint8_t* block, std::size_t blockLength, BlockEnding ending,
                int windowBits = 15) {
    Bytes stream = compressed;
    if (ending != BlockEnding::Final) stream.insert(stream.end(), {0x03, 0x00});
    z_stream inflater{};
    if (inflateInit2(&inflater, -windowBits) != Z_OK) return false;
    if (historyLength != 0 &&
        inflateSetDictionary(&inflater, history, static_cast<uInt>(historyLength)) != Z_OK) {
        inflateEnd(&inflater);
        return false;
    }
    Bytes out(blockLength + 1);
    inflater.next_in = stream.data();
    inflater.avail_in = static_cast<uInt>(stream.size());
    inflater.next_out = out.data();
    inflater.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&inflater, Z_FINISH);
    const std::size_t produced = out.size() - inflater.avail_out;
    const bool complete = result == Z_STREAM_END && inflater.avail_in == 0;
    inflateEnd(&inflater);
    return complete && produced == blockLength &&
           (blockLength == 0 || std::memcmp(out.data(), block, blockLength) == 0);
}

Bytes Concatenate(const Bytes& a, const Bytes& b) {
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

TEST(CoreRoundTrip, EveryLevelEndingAndShapeInflates) {
    const struct {
        std::size_t history;
        std::size_t block;
    } shapes[] = {{0, 0},          {0, 1},     {0, 3},       {0, 4},     {0, 100},
                  {32768, 0},      {1, 5},     {1000, 5000}, {32768, 7}, {4096, 65536 + 9},
                  {32768, 262144}, {0, 262144}};
    const Bytes sources[] = {test::TextLike(300000, 3), test::BinaryLike(300000, 4),
                             test::Incompressible(300000, 5), test::Zeros(300000)};
    CDeflateCore core;
    for (const Bytes& source : sources) {
        for (const auto& shape : shapes) {
            const Bytes window(source.begin(), source.begin() + shape.history + shape.block);
            for (int level = 1; level <= 9; ++level) {
                for (BlockEnding ending : kEndings) {
                    const Bytes out =
                        CompressBlock(core, window, shape.history, shape.block, level, ending);
                    ASSERT_TRUE(RoundTrips(out, window.data(), shape.history,
                                           window.data() + shape.history, shape.block, ending))
                        << "level " << level << ", " << Name(ending) << ", history "
                        << shape.history << ", block " << shape.block;
                }
            }
        }
    }
}

TEST(CoreRoundTrip, EveryHistoryLengthUpTo32KiB) {
    const Bytes source = test::TextLike(40000, 7);
    CDeflateCore core;
    for (std::size_t history : {0u, 1u, 2u, 3u, 257u, 4095u, 16384u, 32767u, 32768u}) {
        for (int level : {1, 2, 3, 6, 9}) {
            const Bytes window(source.begin(), source.begin() + history + 6000);
            const Bytes out = CompressBlock(core, window, history, 6000, level, BlockEnding::Sync);
            ASSERT_TRUE(RoundTrips(out, window.data(), history, window.data() + history, 6000,
                                   BlockEnding::Sync))
                << "level " << level << ", history " << history;
        }
    }
}

TEST(CoreRoundTrip, SmallWindowsKeepDistancesInside) {
    // History of the window's size followed by a copy of it: the best matches lie exactly at the
    // window's distance, and an inflater with that window refuses anything farther.
    CDeflateCore core;
    for (int windowBits = 9; windowBits <= 15; ++windowBits) {
        const std::size_t size = std::size_t{1} << windowBits;
        const Bytes history = test::Incompressible(size, static_cast<std::uint32_t>(windowBits));
        Bytes block(history.begin(), history.begin() + std::min<std::size_t>(size, 4000));
        const Bytes more = test::TextLike(3000, 9);
        block.insert(block.end(), more.begin(), more.end());
        const Bytes window = Concatenate(history, block);
        for (int level = 1; level <= 9; ++level) {
            const Bytes out = CompressBlock(core, window, size, block.size(), level,
                                            BlockEnding::Final, windowBits);
            ASSERT_TRUE(RoundTrips(out, history.data(), size, block.data(), block.size(),
                                   BlockEnding::Final, windowBits))
                << "level " << level << ", windowBits " << windowBits;
        }
    }
}

TEST(CoreRoundTrip, FilteredStrategyInflates) {
    const Bytes window = test::BinaryLike(100000, 11);
    CDeflateCore core;
    for (int level = 1; level <= 9; ++level) {
        const Bytes out =
            CompressBlock(core, window, 20000, 80000, level, BlockEnding::Sync, 15, Z_FILTERED);
        ASSERT_TRUE(
            RoundTrips(out, window.data(), 20000, window.data() + 20000, 80000, BlockEnding::Sync))
            << "level " << level;
    }
}

TEST(CoreMatchFinder, PeriodicInputOfEveryPeriodUpTo300) {
    CDeflateCore core;
    std::mt19937 random(13);
    for (std::size_t period = 1; period <= 300; ++period) {
        Bytes unit(period);
        for (auto& byte : unit) byte = static_cast<std::uint8_t>(random());
        Bytes window;
        while (window.size() < 9000) window.insert(window.end(), unit.begin(), unit.end());
        window.resize(9000);
        for (int level : {1, 2, 3, 4, 6, 9}) {
            const std::size_t history = period % 2 == 0 ? 1000 : 0;
            const Bytes out = CompressBlock(core, window, history, window.size() - history, level,
                                            BlockEnding::Final);
            ASSERT_TRUE(RoundTrips(out, window.data(), history, window.data() + history,
                                   window.size() - history, BlockEnding::Final))
                << "period " << period << ", level " << level;
        }
    }
}

TEST(CoreMatchFinder, MatchOfLength258AtDistance32768) {
    // The block repeats the history's first 258 bytes exactly 32768 bytes later: one match of the
    // largest length at the largest distance says it all.
    const Bytes history = test::Incompressible(32768, 17);
    const Bytes block(history.begin(), history.begin() + 258);
    const Bytes window = Concatenate(history, block);
    CDeflateCore core;
    for (int level = 1; level <= 9; ++level) {
        for (BlockEnding ending : kEndings) {
            const Bytes out = CompressBlock(core, window, 32768, 258, level, ending);
            ASSERT_TRUE(RoundTrips(out, history.data(), 32768, block.data(), 258, ending))
                << "level " << level << ", " << Name(ending);
            if (!CDeflateCore::UsesIsal(level)) {
                EXPECT_LE(out.size(), 16u) << "level " << level;
            }
        }
    }
}

TEST(CoreMatchFinder, MatchesStopAtTheBlocksEnd) {
    // The bytes after the block continue its repetition: a match that ran on would still find
    // equal bytes there, but the inflated block must end where the block does.
    Bytes buffer;
    while (buffer.size() < 70000) {
        for (char c : std::string("abcdefg")) buffer.push_back(static_cast<std::uint8_t>(c));
    }
    CDeflateCore core;
    for (std::size_t blockLength : {4u, 5u, 7u, 100u, 258u, 259u, 1000u, 65536u}) {
        for (int level = 1; level <= 9; ++level) {
            const Bytes out =
                CompressBlock(core, buffer, 700, blockLength, level, BlockEnding::Final);
            ASSERT_TRUE(RoundTrips(out, buffer.data(), 700, buffer.data() + 700, blockLength,
                                   BlockEnding::Final))
                << "block " << blockLength << ", level " << level;
        }
    }
}

TEST(CoreMatchFinder, ZerosAndRandomBytesOfQuarterMebibyte) {
    const Bytes zeros = test::Zeros(262144 + 32768);
    const Bytes random = test::Incompressible(262144 + 32768, 19);
    CDeflateCore core;
    for (int level = 1; level <= 9; ++level) {
        const Bytes z = CompressBlock(core, zeros, 32768, 262144, level, BlockEnding::Sync);
        ASSERT_TRUE(
            RoundTrips(z, zeros.data(), 32768, zeros.data() + 32768, 262144, BlockEnding::Sync));
        EXPECT_LT(z.size(), 1200u) << "level " << level;
        const Bytes r = CompressBlock(core, random, 32768, 262144, level, BlockEnding::Sync);
        ASSERT_TRUE(
            RoundTrips(r, random.data(), 32768, random.data() + 32768, 262144, BlockEnding::Sync));
        // Random bytes are stored: a few bytes per stored block of up to 65535 bytes (ISA-L cuts
        // its stored blocks shorter) and the end.
        EXPECT_LE(r.size(), 262144u + 64) << "level " << level;
    }
}

TEST(CoreEndings, EndingsWriteWhatTheyPromise) {
    CDeflateCore core;
    const Bytes text = test::TextLike(5000, 23);
    for (int level = 1; level <= 9; ++level) {
        const Bytes sync = CompressBlock(core, text, 0, text.size(), level, BlockEnding::Sync);
        ASSERT_GE(sync.size(), 4u);
        EXPECT_EQ(test::Hex(sync.data() + sync.size() - 4, 4), "00 00 FF FF") << "level " << level;
        const Bytes aligned =
            CompressBlock(core, text, 0, text.size(), level, BlockEnding::Aligned);
        EXPECT_LE(aligned.size(), sync.size()) << "level " << level;
        // An empty block: nothing to end for Aligned, the marker for Sync, one final block.
        EXPECT_TRUE(CompressBlock(core, text, 100, 0, level, BlockEnding::Aligned).empty());
        EXPECT_EQ(test::Hex(CompressBlock(core, text, 100, 0, level, BlockEnding::Sync).data(), 5),
                  "00 00 00 FF FF");
        const Bytes final = CompressBlock(core, text, 100, 0, level, BlockEnding::Final);
        EXPECT_EQ(test::Hex(final.data(), final.size()), "03 00");
    }
}

TEST(CoreBound, OutputStaysWithinTheBoundForEveryLength) {
    CDeflateCore core;
    const Bytes random = test::Incompressible(140000, 29);
    for (std::size_t length : {0u, 1u, 2u, 8u, 100u, 4095u, 4096u, 65535u, 65536u, 131071u}) {
        for (int level : {1, 2, 3, 5, 9}) {
            for (BlockEnding ending : kEndings) {
                const Bytes out = CompressBlock(core, random, 1000, length, level, ending);
                EXPECT_LE(out.size(), CDeflateCore::Bound(length));
            }
        }
    }
}

// The core's tables are not cleared between blocks beyond what a search reads, so a read of an
// entry no position of this window wrote shows here as bytes that depend on the block before. The
// repeated passage is made of matches of the longest length one after another.
TEST(CoreDeterminism, SameInputSameBytesWhateverCameBefore) {
    const Bytes text = test::TextLike(120000, 31);
    const Bytes repeated = [] {
        const Bytes passage = test::TextLike(7000, 5);
        Bytes bytes;
        while (bytes.size() < 120000) bytes.insert(bytes.end(), passage.begin(), passage.end());
        return bytes;
    }();
    const Bytes binary = test::BinaryLike(120000, 37);
    for (const Bytes* input : {&text, &repeated}) {
        for (int level = 1; level <= 9; ++level) {
            CDeflateCore fresh;
            const Bytes first =
                CompressBlock(fresh, *input, 30000, 90000, level, BlockEnding::Sync);
            CDeflateCore reused;
            CompressBlock(reused, binary, 10000, 110000, 9 - level + 1, BlockEnding::Final);
            const Bytes again =
                CompressBlock(reused, *input, 30000, 90000, level, BlockEnding::Sync);
            EXPECT_EQ(first, again)
                << "level " << level << (input == &text ? ", text" : ", repeated");
        }
    }
}

TEST(CoreMemory, ReserveSizesToTheBlockAndFailsCleanly) {
    // A small block fits in about 270 KiB; a block of any length in one piece's worth more.
    EXPECT_LE(CDeflateCore::MemoryFor(4096), 270u * 1024);
    EXPECT_LE(CDeflateCore::MemoryFor(262144), 400u * 1024);
    EXPECT_EQ(CDeflateCore::MemoryFor(16u << 20), CDeflateCore::MemoryFor(262144));
    struct Refusing {
        static void* Allocate(void*, std::size_t) { return nullptr; }
        static void Release(void*, void*) {}
    };
    CDeflateCore refused({&Refusing::Allocate, &Refusing::Release, nullptr});
    EXPECT_FALSE(refused.Reserve(1000));
    EXPECT_EQ(refused.MemoryHeld(), 0u);

    // The host's allocator is used, and everything it gave is given back.
    struct Counting {
        int live = 0;
        static void* Allocate(void* self, std::size_t size) {
            ++static_cast<Counting*>(self)->live;
            return std::malloc(size);
        }
        static void Release(void* self, void* pointer) {
            --static_cast<Counting*>(self)->live;
            std::free(pointer);
        }
    } counting;
    {
        CDeflateCore core({&Counting::Allocate, &Counting::Release, &counting});
        ASSERT_TRUE(core.Reserve(1000));
        ASSERT_TRUE(core.Reserve(262144));
        EXPECT_EQ(counting.live, 1);
        ASSERT_TRUE(core.Reserve(500));  // keeps the larger reservation
        EXPECT_EQ(core.MemoryHeld(), CDeflateCore::MemoryFor(262144));
    }
    EXPECT_EQ(counting.live, 0);
}

TEST(CoreServes, LevelsStrategiesAndWindows) {
    EXPECT_TRUE(CDeflateCore::Serves(1, Z_DEFAULT_STRATEGY, 15));
    EXPECT_TRUE(CDeflateCore::Serves(9, Z_FILTERED, 9));
    EXPECT_FALSE(CDeflateCore::Serves(0, Z_DEFAULT_STRATEGY, 15));
    EXPECT_FALSE(CDeflateCore::Serves(10, Z_DEFAULT_STRATEGY, 15));
    EXPECT_FALSE(CDeflateCore::Serves(6, Z_HUFFMAN_ONLY, 15));
    EXPECT_FALSE(CDeflateCore::Serves(6, Z_RLE, 15));
    EXPECT_FALSE(CDeflateCore::Serves(6, Z_FIXED, 15));
    EXPECT_FALSE(CDeflateCore::Serves(6, Z_DEFAULT_STRATEGY, 8));
    EXPECT_FALSE(CDeflateCore::Serves(6, Z_DEFAULT_STRATEGY, 16));
}

// zlib's size for the same block compressed the way zlib mode's blocks are measured: raw deflate,
// the history as dictionary, a sync flush.
std::size_t ZlibSize(const Bytes& window, std::size_t history, std::size_t length, int level) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    if (history != 0) deflateSetDictionary(&stream, window.data(), static_cast<uInt>(history));
    Bytes out(deflateBound(&stream, static_cast<uLong>(length)) + 16);
    stream.next_in = const_cast<Bytef*>(window.data() + history);
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_SYNC_FLUSH);
    const std::size_t size = out.size() - stream.avail_out;
    deflateEnd(&stream);
    return size;
}

// A file of the system as a window, or nothing when it is absent or shorter than `length`.
Bytes SystemFile(const char* path, std::size_t length) {
    Bytes bytes;
    if (FILE* file = std::fopen(path, "rb")) {
        bytes.resize(length);
        bytes.resize(std::fread(bytes.data(), 1, length, file));
        std::fclose(file);
    }
    if (bytes.size() < length) bytes.clear();
    return bytes;
}

// The C library's headers, always in this order, as one window of `length` bytes; nothing when
// they are absent or shorter.
Bytes CLibraryHeaders(std::size_t length) {
    static const char* const kNames[] = {
        "stdio.h",  "stdlib.h", "string.h",  "unistd.h",  "pthread.h", "signal.h",   "time.h",
        "wchar.h",  "math.h",   "fcntl.h",   "locale.h",  "stdint.h",  "inttypes.h", "ctype.h",
        "errno.h",  "netdb.h",  "regex.h",   "search.h",  "spawn.h",   "glob.h",     "dirent.h",
        "grp.h",    "pwd.h",    "termios.h", "threads.h", "uchar.h",   "wctype.h",   "libintl.h",
        "malloc.h", "argp.h",   "link.h",    "elf.h"};
    Bytes window;
    for (const char* name : kNames) {
        const std::string path = std::string("/usr/include/") + name;
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            unsigned char buffer[65536];
            std::size_t read = 0;
            while (window.size() < length &&
                   (read = std::fread(buffer, 1, sizeof buffer, file)) != 0)
                window.insert(window.end(), buffer,
                              buffer + std::min(read, length - window.size()));
            std::fclose(file);
        }
    }
    if (window.size() < length) window.clear();
    return window;
}

TEST(CoreSize, NoLargerThanZlibAtEveryLevel) {
    // Each window is a block after its history, compressed as zlib mode's blocks are. The
    // corpus pieces are four 256 KiB blocks of the benchmark's mixed corpus at 1 MiB steps (text,
    // binary records, text, incompressible); the text of few words gives every word hundreds of
    // candidates and catches a search too shallow to find the matches that span several words
    // (at level 6, half the depth all along is 3% larger: the search must deepen for it);
    // the C header is real text with long runs of spaces. The corpus as a whole is no larger than
    // zlib's at any level, and no other piece more than 0.5% larger: parsers make different
    // choices a few bytes either way (on stdio.h's 16 KiB block levels 6 to 9 are 5 to 7 bytes,
    // 0.3%, above zlib's), while a search or parse gone wrong costs percents.
    constexpr std::size_t kSlackPerMille = 5;
    struct Piece {
        const char* name;
        Bytes window;
        std::size_t history;
    };
    std::vector<Piece> pieces;
    Bytes corpus;
    bench::MakeCorpus(bench::CorpusKind::Mixed, 4u << 20, 1, &corpus);
    for (std::size_t piece = 0; piece < 4; ++piece) {
        const std::size_t start = piece * (1u << 20) + 300000;
        pieces.push_back({"corpus",
                          Bytes(corpus.begin() + start - 32768, corpus.begin() + start + 262144),
                          32768});
    }
    pieces.push_back({"word text", test::TextLike(32768 + 262144, 7), 32768});
    pieces.push_back({"binary records", test::BinaryLike(32768 + 262144, 7), 32768});
    const Bytes header = SystemFile("/usr/include/stdio.h", 24576);
    if (!header.empty()) pieces.push_back({"stdio.h", header, 8192});
    // A whole block of C headers: declarations and comments repeat short phrases at every
    // distance, where a lazy step cut short (lazy length 12 at level 6) ends up larger than zlib.
    const Bytes headers = CLibraryHeaders(32768 + 262144);
    if (!headers.empty()) pieces.push_back({"C library headers", headers, 32768});
    // Machine code is full of 3-byte matches, which ISA-L's fast levels do not take: its level 1
    // is 1% to 6% larger than zlib's levels 1 and 2 on shared libraries.
    const Bytes library = SystemFile("/usr/lib/x86_64-linux-gnu/libc.so.6", 32768 + 262144);
    if (!library.empty()) pieces.push_back({"libc.so.6", library, 32768});
    CDeflateCore core;
    for (int level = 1; level <= 9; ++level) {
        std::size_t corpusZlib = 0;
        std::size_t corpusOurs = 0;
        for (const Piece& piece : pieces) {
            const std::size_t length = piece.window.size() - piece.history;
            const std::size_t zlib = ZlibSize(piece.window, piece.history, length, level);
            const std::size_t ours =
                CompressBlock(core, piece.window, piece.history, length, level, BlockEnding::Sync)
                    .size();
            if (std::strcmp(piece.name, "corpus") == 0) {
                corpusZlib += zlib;
                corpusOurs += ours;
            } else {
                EXPECT_LE(ours, zlib + zlib * kSlackPerMille / 1000)
                    << piece.name << ", level " << level;
            }
        }
        EXPECT_LE(corpusOurs, corpusZlib) << "corpus, level " << level;
    }
}

}  // namespace
}  // namespace velmor::core
