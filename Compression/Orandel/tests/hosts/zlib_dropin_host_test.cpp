// A host built against the system's <zlib.h> and linked with the system's libz.so.1, run with
// LD_LIBRARY_PATH naming the drop-in zlib's folder, so that every zlib function it calls is the
// drop-in's. Each result is compared with zlib's own answer to the same calls: the system's zlib,
// loaded a second time by its path with its own names bound inside it (RTLD_DEEPBIND).
//
// Usage: LD_LIBRARY_PATH=<folder of libz.so.1 -> libvelmor-zlib.so.1> VELMOR_THREADS=2
//        velmor_zlib_dropin_host_tests   (VELMOR_SYSTEM_ZLIB is compiled in)
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using velmor::test::Bytes;

// zlib's functions, from the system's library itself.
struct Zlib {
    void* handle = nullptr;
    decltype(&::deflateInit2_) deflateInit2_ = nullptr;
    decltype(&::deflate) deflate = nullptr;
    decltype(&::deflateEnd) deflateEnd = nullptr;
    decltype(&::deflateSetHeader) deflateSetHeader = nullptr;
    decltype(&::deflateTune) deflateTune = nullptr;
    decltype(&::deflatePending) deflatePending = nullptr;
    decltype(&::deflateGetDictionary) deflateGetDictionary = nullptr;
    decltype(&::deflateSetDictionary) deflateSetDictionary = nullptr;
    decltype(&::deflateResetKeep) deflateResetKeep = nullptr;
    decltype(&::deflateReset) deflateReset = nullptr;
    decltype(&::deflateCopy) deflateCopy = nullptr;
    decltype(&::gzopen) gzopen = nullptr;
    decltype(&::gzwrite) gzwrite = nullptr;
    decltype(&::gzprintf) gzprintf = nullptr;
    decltype(&::gzflush) gzflush = nullptr;
    decltype(&::gzsetparams) gzsetparams = nullptr;
    decltype(&::gzclose) gzclose = nullptr;
    decltype(&::gzread) gzread = nullptr;
};

template <typename F>
void Find(void* handle, const char* name, F* function) {
    *function = reinterpret_cast<F>(dlsym(handle, name));
    if (*function == nullptr) {
        std::fprintf(stderr, "the system's zlib has no %s\n", name);
        std::abort();
    }
}

const Zlib& SystemZlib() {
    static const Zlib zlib = [] {
        Zlib z;
        z.handle = dlopen(VELMOR_SYSTEM_ZLIB, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (z.handle == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", VELMOR_SYSTEM_ZLIB, dlerror());
            std::abort();
        }
        Find(z.handle, "deflateInit2_", &z.deflateInit2_);
        Find(z.handle, "deflate", &z.deflate);
        Find(z.handle, "deflateEnd", &z.deflateEnd);
        Find(z.handle, "deflateSetHeader", &z.deflateSetHeader);
        Find(z.handle, "deflateTune", &z.deflateTune);
        Find(z.handle, "deflatePending", &z.deflatePending);
        Find(z.handle, "deflateGetDictionary", &z.deflateGetDictionary);
        Find(z.handle, "deflateSetDictionary", &z.deflateSetDictionary);
        Find(z.handle, "deflateResetKeep", &z.deflateResetKeep);
        Find(z.handle, "deflateReset", &z.deflateReset);
        Find(z.handle, "deflateCopy", &z.deflateCopy);
        Find(z.handle, "gzopen", &z.gzopen);
        Find(z.handle, "gzwrite", &z.gzwrite);
        Find(z.handle, "gzprintf", &z.gzprintf);
        Find(z.handle, "gzflush", &z.gzflush);
        Find(z.handle, "gzsetparams", &z.gzsetparams);
        Find(z.handle, "gzclose", &z.gzclose);
        Find(z.handle, "gzread", &z.gzread);
        return z;
    }();
    return zlib;
}

// The host's own functions: what the process binds to, the drop-in through LD_LIBRARY_PATH.
Zlib HostZlib() {
    Zlib z;
    z.deflateInit2_ = &::deflateInit2_;
    z.deflate = &::deflate;
    z.deflateEnd = &::deflateEnd;
    z.deflateSetHeader = &::deflateSetHeader;
    z.deflateTune = &::deflateTune;
    z.deflatePending = &::deflatePending;
    z.deflateGetDictionary = &::deflateGetDictionary;
    z.deflateSetDictionary = &::deflateSetDictionary;
    z.deflateResetKeep = &::deflateResetKeep;
    z.deflateReset = &::deflateReset;
    z.deflateCopy = &::deflateCopy;
    z.gzopen = &::gzopen;
    z.gzwrite = &::gzwrite;
    z.gzprintf = &::gzprintf;
    z.gzflush = &::gzflush;
    z.gzsetparams = &::gzsetparams;
    z.gzclose = &::gzclose;
    z.gzread = &::gzread;
    return z;
}

std::string LibraryOf(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

int ThreadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return 0;
}

TEST(DropInHost, EveryZlibNameOfTheHostIsTheDropIns) {
    for (const void* function :
         {reinterpret_cast<const void*>(&::deflate),
          reinterpret_cast<const void*>(&::deflateSetHeader),
          reinterpret_cast<const void*>(&::gzwrite), reinterpret_cast<const void*>(&::inflate),
          reinterpret_cast<const void*>(&::crc32_combine)}) {
        EXPECT_NE(LibraryOf(function).find("velmor"), std::string::npos)
            << LibraryOf(function) << ": run with LD_LIBRARY_PATH naming the drop-in's folder";
    }
    EXPECT_STREQ(zlibVersion(), ZLIB_VERSION);
}

// ---- check values ----

// The drop-in computes Adler-32 and CRC-32 with vector code where it can: each answer must still
// be zlib's, for every length around the vector code's steps, every alignment, start values zlib
// accepts that are not reduced (sums of 65521 and up, bits above the low 32), and a null buffer.
TEST(DropInChecksums, AnswerAsZlibForEveryLengthAlignmentAndStartValue) {
    using Adler = uLong (*)(uLong, const Bytef*, z_size_t);
    const auto systemAdler = reinterpret_cast<Adler>(dlsym(SystemZlib().handle, "adler32_z"));
    const auto systemCrc = reinterpret_cast<Adler>(dlsym(SystemZlib().handle, "crc32_z"));
    const auto systemAdler32 =
        reinterpret_cast<decltype(&::adler32)>(dlsym(SystemZlib().handle, "adler32"));
    const auto systemCrc32 =
        reinterpret_cast<decltype(&::crc32)>(dlsym(SystemZlib().handle, "crc32"));
    ASSERT_TRUE(systemAdler && systemCrc && systemAdler32 && systemCrc32);
    const Bytes data = velmor::test::Incompressible(1 << 20, 3);
    const uLong starts[] = {0,          1,          0xFFFFFFFFul, 0xFFF0FFF0ul,
                            0xFFF1FFF0, 0x1234FFF1, 0x12345678,   0xDEADBEEF12345678ul};
    const std::size_t lengths[] = {0,   1,    15,   16,   63,   64,    65,     255,
                                   256, 1000, 4095, 5552, 5553, 65536, 1 << 20};
    for (uLong start : starts) {
        for (std::size_t length : lengths) {
            for (std::size_t offset : {0, 1, 7, 31}) {
                if (offset + length > data.size()) continue;
                const Bytef* at = data.data() + offset;
                const auto small = static_cast<uInt>(length);
                EXPECT_EQ(::adler32_z(start, at, length), systemAdler(start, at, length))
                    << "adler32_z from " << start << ", " << length << " bytes at +" << offset;
                EXPECT_EQ(::crc32_z(start, at, length), systemCrc(start, at, length))
                    << "crc32_z from " << start << ", " << length << " bytes at +" << offset;
                EXPECT_EQ(::adler32(start, at, small), systemAdler32(start, at, small));
                EXPECT_EQ(::crc32(start, at, small), systemCrc32(start, at, small));
            }
        }
        EXPECT_EQ(::adler32(start, Z_NULL, 100), systemAdler32(start, Z_NULL, 100));
        EXPECT_EQ(::crc32(start, Z_NULL, 100), systemCrc32(start, Z_NULL, 100));
    }
}

// ---- gz files ----

// What a program writes to a gz file: large writes, printf lines, a flush and a change of level
// midway. Returns the bytes given, or empty when a call failed.
Bytes WriteGzFile(const Zlib& z, const std::string& path, const Bytes& data, int* threadsSeen) {
    gzFile file = z.gzopen(path.c_str(), "wb6");
    if (file == nullptr) return {};
    Bytes given;
    const std::size_t chunk = 1 << 20;
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        const std::size_t length = std::min(chunk, data.size() - at);
        if (z.gzwrite(file, data.data() + at, static_cast<unsigned>(length)) !=
            static_cast<int>(length)) {
            return {};
        }
        given.insert(given.end(), data.begin() + at, data.begin() + at + length);
        char line[64];
        const int printed =
            std::snprintf(line, sizeof line, "chunk %zu ends at %zu\n", at / chunk, at + length);
        if (z.gzprintf(file, "chunk %zu ends at %zu\n", at / chunk, at + length) != printed)
            return {};
        given.insert(given.end(), line, line + printed);
        if (at == 16 * chunk && z.gzflush(file, Z_SYNC_FLUSH) != Z_OK) return {};
        if (at == 32 * chunk && z.gzsetparams(file, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
        if (threadsSeen != nullptr) *threadsSeen = std::max(*threadsSeen, ThreadsOfThisProcess());
    }
    return z.gzclose(file) == Z_OK ? given : Bytes{};
}

Bytes ReadGzFile(const Zlib& z, const std::string& path, std::size_t expected) {
    gzFile file = z.gzopen(path.c_str(), "rb");
    if (file == nullptr) return {};
    Bytes out(expected + 1);
    const int read = z.gzread(file, out.data(), static_cast<unsigned>(out.size()));
    z.gzclose(file);
    out.resize(read < 0 ? 0 : static_cast<std::size_t>(read));
    return out;
}

long SizeOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return static_cast<long>(file.tellg());
}

TEST(DropInGzFile, LargeFileIsWrittenByTheEngineAndReadBackByZlib) {
    const Bytes data = velmor::test::TextLike(50 << 20, 7);
    // The test runs once per core, at the same time: each process has its own files.
    const std::string process = std::to_string(getpid());
    const std::string ours = ::testing::TempDir() + "dropin_large-" + process + ".gz";
    const std::string zlibs = ::testing::TempDir() + "zlib_large-" + process + ".gz";
    int threads = 0;
    const int before = ThreadsOfThisProcess();
    const Bytes given = WriteGzFile(HostZlib(), ours, data, &threads);
    ASSERT_FALSE(given.empty()) << "a gz call failed";
    // The engine's workers (VELMOR_THREADS=2) compress the file beside the calling thread.
    EXPECT_GT(threads, before) << "gzwrite did not reach the engine";
    ASSERT_EQ(WriteGzFile(SystemZlib(), zlibs, data, nullptr), given);

    EXPECT_TRUE(ReadGzFile(SystemZlib(), ours, given.size()) == given)
        << "the system's zlib does not restore the file";
    const double ratio = static_cast<double>(SizeOf(ours)) / static_cast<double>(SizeOf(zlibs));
    EXPECT_LT(ratio, 1.003) << SizeOf(ours) << " bytes against zlib's " << SizeOf(zlibs);
    std::remove(ours.c_str());
    std::remove(zlibs.c_str());
}

// ---- The deflate functions beyond libVelmor's, against zlib's own answers ----

// A small stream, all of it below the size where the zlib mode turns parallel: first input and
// flush (no first call when empty), then `between` (the call under test), then the second input
// with Z_FINISH.
struct SmallStream {
    int windowBits = 15;
    int level = 6;
    Bytes first = velmor::test::TextLike(20000, 3);
    Bytes second = velmor::test::TextLike(9000, 4);
    int firstFlush = Z_NO_FLUSH;
    uInt firstOutput = 1 << 16;
};

struct Observed {
    int initResult = Z_OK;
    std::vector<long> values;  // what the call under test answered and filled in
    Bytes stream;

    bool operator==(const Observed& other) const {
        return initResult == other.initResult && values == other.values && stream == other.stream;
    }
};

template <typename Between>
Observed RunStream(const Zlib& z, const SmallStream& s, Between between) {
    Observed seen;
    z_stream strm{};
    seen.initResult =
        z.deflateInit2_(&strm, s.level, Z_DEFLATED, s.windowBits, 8, Z_DEFAULT_STRATEGY,
                        ZLIB_VERSION, static_cast<int>(sizeof strm));
    if (seen.initResult != Z_OK) return seen;
    Bytes out(1 << 18);
    strm.next_out = out.data();
    strm.avail_out = s.firstOutput;
    if (!s.first.empty()) {
        strm.next_in = const_cast<Bytef*>(s.first.data());
        strm.avail_in = static_cast<uInt>(s.first.size());
        seen.values.push_back(z.deflate(&strm, s.firstFlush));
    }
    between(z, &strm, &seen.values);
    strm.avail_out = static_cast<uInt>(out.data() + out.size() - strm.next_out);
    strm.next_in = const_cast<Bytef*>(s.second.data());
    strm.avail_in = static_cast<uInt>(s.second.size());
    seen.values.push_back(z.deflate(&strm, Z_FINISH));
    seen.stream.assign(out.data(), strm.next_out);
    seen.values.push_back(z.deflateEnd(&strm));
    return seen;
}

template <typename Between>
void ExpectZlibsAnswers(const SmallStream& s, Between between) {
    const Observed expected = RunStream(SystemZlib(), s, between);
    const Observed actual = RunStream(HostZlib(), s, between);
    EXPECT_EQ(actual.initResult, expected.initResult);
    EXPECT_EQ(actual.values, expected.values);
    EXPECT_EQ(actual.stream.size(), expected.stream.size());
    EXPECT_TRUE(actual.stream == expected.stream) << "the stream's bytes differ from zlib's";
}

TEST(DropInDeflatePending, AnswersAsZlibAfterEachKindOfCall) {
    // first flush, output room for the first call
    const struct {
        int flush;
        uInt room;
    } cases[] = {{Z_NO_FLUSH, 1 << 16}, {Z_BLOCK, 1 << 16},  {Z_PARTIAL_FLUSH, 1 << 16},
                 {Z_SYNC_FLUSH, 3},     {Z_FULL_FLUSH, 100}, {Z_NO_FLUSH, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flush " << c.flush << ", room " << c.room);
        SmallStream s;
        s.firstFlush = c.flush;
        s.firstOutput = c.room;
        ExpectZlibsAnswers(s, [](const Zlib& z, z_streamp strm, std::vector<long>* values) {
            unsigned pending = 12345;
            int bits = 99;
            values->push_back(z.deflatePending(strm, &pending, &bits));
            values->push_back(pending);
            values->push_back(bits);
            values->push_back(z.deflatePending(strm, &pending, Z_NULL));
            values->push_back(z.deflatePending(strm, Z_NULL, &bits));
        });
    }
}

TEST(DropInDeflateTune, GivesZlibsBytes) {
    // good_length, max_lazy, nice_length, max_chain
    const int cases[][4] = {{4, 4, 16, 16}, {32, 258, 258, 4096}, {1, 0, 3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c[0] << " " << c[1] << " " << c[2] << " " << c[3]);
        SmallStream s;
        s.first.clear();  // tuned before any input
        ExpectZlibsAnswers(s, [&c](const Zlib& z, z_streamp strm, std::vector<long>* values) {
            values->push_back(z.deflateTune(strm, c[0], c[1], c[2], c[3]));
        });
    }
}

TEST(DropInDeflateGetDictionary, AnswersZlibsWindow) {
    for (int windowBits : {15, 9, -15, 31}) {
        SCOPED_TRACE(windowBits);
        SmallStream s;
        s.windowBits = windowBits;
        s.firstFlush = Z_SYNC_FLUSH;
        ExpectZlibsAnswers(s, [](const Zlib& z, z_streamp strm, std::vector<long>* values) {
            uInt length = 0;
            values->push_back(z.deflateGetDictionary(strm, Z_NULL, &length));
            values->push_back(length);
            Bytes dictionary(32768, 0xA5);
            values->push_back(z.deflateGetDictionary(strm, dictionary.data(), &length));
            values->push_back(static_cast<long>(velmor::test::Adler32(dictionary)));
        });
    }
}

// A stream's life, with what deflateGetDictionary answers at each point (before data, after a
// preset dictionary, after each flush, after the end, in a copy of the ended stream, after a
// reset): the answers are zlib's whatever the stream's bytes, so this holds with either core.
// A host may start its next stream with the previous one's tail as dictionary, read after the end.
struct DictionaryLife {
    std::size_t length;
    int windowBits;
    bool presetDictionary;
};

std::vector<Bytes> DictionariesThroughALife(const Zlib& z, const DictionaryLife& life) {
    std::vector<Bytes> seen;
    const auto answer = [&z, &seen](z_streamp strm) {
        Bytes window(32768);
        uInt length = 0;
        const int result = z.deflateGetDictionary(strm, window.data(), &length);
        window.resize(result == Z_OK ? length : 0);
        seen.push_back(window);
    };
    z_stream strm{};
    if (z.deflateInit2_(&strm, 6, Z_DEFLATED, life.windowBits, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                        static_cast<int>(sizeof strm)) != Z_OK) {
        return seen;
    }
    answer(&strm);
    if (life.presetDictionary) {
        const Bytes dictionary = velmor::test::TextLike(5000, 21);
        if (z.deflateSetDictionary(&strm, dictionary.data(),
                                   static_cast<uInt>(dictionary.size())) != Z_OK) {
            seen.push_back({});
        }
        answer(&strm);
    }
    const Bytes input = velmor::test::TextLike(life.length, 22);
    Bytes out(2 * life.length + 1000);
    strm.next_out = out.data();
    strm.avail_out = static_cast<uInt>(out.size());
    const std::size_t third = life.length / 3;
    const std::size_t ends[] = {third, 2 * third, life.length};
    const int flushes[] = {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_FINISH};
    for (int k = 0; k < 3; ++k) {
        const std::size_t from = k == 0 ? 0 : ends[k - 1];
        strm.next_in = const_cast<Bytef*>(input.data() + from);
        strm.avail_in = static_cast<uInt>(ends[k] - from);
        const int expected = flushes[k] == Z_FINISH ? Z_STREAM_END : Z_OK;
        if (z.deflate(&strm, flushes[k]) != expected || strm.avail_in != 0) seen.push_back({});
        answer(&strm);
    }
    z_stream copy{};
    if (z.deflateCopy(&copy, &strm) == Z_OK) {
        answer(&copy);
        z.deflateEnd(&copy);
    }
    if (z.deflateReset(&strm) != Z_OK) seen.push_back({});
    answer(&strm);
    z.deflateEnd(&strm);
    return seen;
}

TEST(DropInDeflateGetDictionary, AnswersZlibsWindowThroughAStreamsLife) {
    const DictionaryLife lives[] = {{1000, 15, false},   {100000, 15, true},  {700000, 15, false},
                                    {100000, 31, false}, {300000, -15, true}, {100000, -10, false}};
    const char* const points[] = {"before data",        "after the dictionary",
                                  "after Z_SYNC_FLUSH", "after Z_FULL_FLUSH",
                                  "after Z_FINISH",     "in a copy",
                                  "after deflateReset"};
    for (const DictionaryLife& life : lives) {
        SCOPED_TRACE(::testing::Message() << life.length << " bytes, windowBits " << life.windowBits
                                          << (life.presetDictionary ? ", preset dictionary" : ""));
        const std::vector<Bytes> expected = DictionariesThroughALife(SystemZlib(), life);
        const std::vector<Bytes> actual = DictionariesThroughALife(HostZlib(), life);
        ASSERT_EQ(actual.size(), expected.size()) << "a call answered otherwise than zlib's";
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const std::size_t point = k + (life.presetDictionary || k == 0 ? 0 : 1);
            EXPECT_EQ(actual[k].size(), expected[k].size()) << points[point];
            EXPECT_TRUE(actual[k] == expected[k]) << points[point];
        }
    }
}

// ---- Memory ----

// The heap bytes in use (glibc's count, large blocks included).
std::size_t HeapInUse() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// The heap that each of `count` more open streams holds once it has taken 300 KiB without
// finishing: the difference between `count` and 2 * `count` streams, so that what the process
// holds once (the pool, its compressors) does not count.
std::size_t HeapPerOpenStream(const Zlib& z, int count) {
    const Bytes input = velmor::test::TextLike(300 << 10, 9);
    Bytes out(compressBound(static_cast<uLong>(input.size())));
    std::vector<std::unique_ptr<z_stream>> streams;
    std::size_t atCount = 0;
    for (int i = 0; i < 2 * count; ++i) {
        if (i == count) atCount = HeapInUse();
        streams.push_back(std::make_unique<z_stream>());
        z_stream* strm = streams.back().get();
        if (z.deflateInit2_(strm, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                            static_cast<int>(sizeof *strm)) != Z_OK) {
            return SIZE_MAX;
        }
        strm->next_in = const_cast<Bytef*>(input.data());
        strm->avail_in = static_cast<uInt>(input.size());
        strm->next_out = out.data();
        strm->avail_out = static_cast<uInt>(out.size());
        if (z.deflate(strm, Z_NO_FLUSH) != Z_OK || strm->avail_in != 0) return SIZE_MAX;
    }
    const std::size_t atTwice = HeapInUse();
    for (auto& strm : streams) z.deflateEnd(strm.get());
    return atTwice > atCount ? (atTwice - atCount) / static_cast<std::size_t>(count) : 0;
}

// A server's open connections: a stream that has taken its input holds at most zlib's memory for
// the same parameters and one block (256 KiB) more, whatever it compressed on the pool's threads
// or its own.
TEST(DropInMemory, AnOpenStreamHoldsAtMostZlibsMemoryAndOneBlock) {
    const std::size_t zlib = HeapPerOpenStream(SystemZlib(), 100);
    const std::size_t ours = HeapPerOpenStream(HostZlib(), 100);
    ASSERT_NE(zlib, SIZE_MAX) << "the system's zlib failed";
    ASSERT_NE(ours, SIZE_MAX) << "a drop-in call failed";
    EXPECT_LE(ours, zlib + (256u << 10)) << "zlib holds " << zlib << " bytes a stream";
}

// The bytes a stream asks the host's allocator for, in all, while it compresses one 500-byte
// record with Z_FINISH, or 100 such records with a Z_SYNC_FLUSH after each.
std::size_t HostBytesAskedFor(const Zlib& z, int records) {
    struct Counter {
        static voidpf Allocate(voidpf opaque, uInt items, uInt size) {
            *static_cast<std::size_t*>(opaque) += std::size_t{items} * size;
            return std::calloc(items, size);
        }
        static void Release(voidpf, voidpf address) { std::free(address); }
    };
    const Bytes record = velmor::test::TextLike(500, 21);
    Bytes out(64 << 10);
    std::size_t asked = 0;
    z_stream strm{};
    strm.zalloc = Counter::Allocate;
    strm.zfree = Counter::Release;
    strm.opaque = &asked;
    if (z.deflateInit2_(&strm, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                        static_cast<int>(sizeof strm)) != Z_OK) {
        return SIZE_MAX;
    }
    for (int i = 0; i < records; ++i) {
        strm.next_in = const_cast<Bytef*>(record.data());
        strm.avail_in = static_cast<uInt>(record.size());
        strm.next_out = out.data();
        strm.avail_out = static_cast<uInt>(out.size());
        const int flush = records == 1 ? Z_FINISH : Z_SYNC_FLUSH;
        if (z.deflate(&strm, flush) != (flush == Z_FINISH ? Z_STREAM_END : Z_OK)) return SIZE_MAX;
    }
    z.deflateEnd(&strm);
    return asked;
}

// Most small streams hold one record: such a stream asks the host for no more than zlib's own
// stream would (its block is compressed by the pool's lent core). A stream that goes on flushing
// small messages takes the core that goes on from message to message, about 350 KiB, once.
TEST(DropInMemory, AStreamOfOneSmallRecordAsksTheHostForNoMoreThanZlib) {
    const std::size_t zlib = HostBytesAskedFor(SystemZlib(), 1);
    const std::size_t ours = HostBytesAskedFor(HostZlib(), 1);
    ASSERT_NE(zlib, SIZE_MAX) << "the system's zlib failed";
    ASSERT_NE(ours, SIZE_MAX) << "a drop-in call failed";
    EXPECT_LE(ours, zlib);
    const std::size_t zlibRun = HostBytesAskedFor(SystemZlib(), 100);
    const std::size_t ourRun = HostBytesAskedFor(HostZlib(), 100);
    ASSERT_NE(ourRun, SIZE_MAX) << "a drop-in call failed";
    EXPECT_LE(ourRun, zlibRun + (400u << 10));
}

TEST(DropInDeflateResetKeep, GivesZlibsBytes) {
    SmallStream s;
    s.firstFlush = Z_FINISH;
    ExpectZlibsAnswers(s, [](const Zlib& z, z_streamp strm, std::vector<long>* values) {
        values->push_back(z.deflateResetKeep(strm));
        values->push_back(static_cast<long>(strm->total_in + strm->total_out));
    });
}

TEST(DropInDeflateSetHeader, EveryFieldReadBackByInflateGetHeader) {
    static Bytef name[] = "velmor-name.txt";
    static Bytef comment[] = "a comment of the drop-in";
    static Bytef extra[] = {'V', 'm', 4, 0, 1, 2, 3, 4};
    auto setHeader = [](const Zlib& z, z_streamp strm, std::vector<long>* values) {
        static gz_header header;  // zlib keeps the pointer until the header is written
        header = gz_header{};
        header.text = 1;
        header.time = 1700000000;
        header.os = 3;
        header.extra = extra;
        header.extra_len = sizeof extra;
        header.name = name;
        header.comment = comment;
        header.hcrc = 1;
        values->push_back(z.deflateSetHeader(strm, &header));
    };
    SmallStream s;
    s.windowBits = 31;
    s.first.clear();  // the header is set before the first call of deflate
    const Observed actual = RunStream(HostZlib(), s, setHeader);
    ExpectZlibsAnswers(s, setHeader);

    z_stream in{};
    ASSERT_EQ(inflateInit2(&in, 31), Z_OK);
    gz_header read{};
    Bytef readExtra[64];
    Bytef readName[64];
    Bytef readComment[64];
    read.extra = readExtra;
    read.extra_max = sizeof readExtra;
    read.name = readName;
    read.name_max = sizeof readName;
    read.comment = readComment;
    read.comm_max = sizeof readComment;
    ASSERT_EQ(inflateGetHeader(&in, &read), Z_OK);
    Bytes restored(s.second.size() + 16);
    in.next_in = const_cast<Bytef*>(actual.stream.data());
    in.avail_in = static_cast<uInt>(actual.stream.size());
    in.next_out = restored.data();
    in.avail_out = static_cast<uInt>(restored.size());
    EXPECT_EQ(inflate(&in, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(read.done, 1);
    EXPECT_EQ(read.text, 1);
    EXPECT_EQ(read.time, 1700000000u);
    EXPECT_EQ(read.os, 3);
    EXPECT_EQ(read.hcrc, 1);
    ASSERT_EQ(read.extra_len, sizeof extra);
    EXPECT_EQ(std::memcmp(readExtra, extra, sizeof extra), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(readName), reinterpret_cast<char*>(name));
    EXPECT_STREQ(reinterpret_cast<char*>(readComment), reinterpret_cast<char*>(comment));
    inflateEnd(&in);
}

TEST(DropInDeflateFunctions, RefuseAsZlibWhatZlibRefuses) {
    z_stream none{};
    gz_header header{};
    unsigned pending = 0;
    int bits = 0;
    uInt length = 0;
    EXPECT_EQ(deflateSetHeader(Z_NULL, &header), Z_STREAM_ERROR);
    EXPECT_EQ(deflateSetHeader(&none, &header), Z_STREAM_ERROR);
    EXPECT_EQ(deflateTune(&none, 1, 1, 1, 1), Z_STREAM_ERROR);
    EXPECT_EQ(deflatePending(&none, &pending, &bits), Z_STREAM_ERROR);
    EXPECT_EQ(deflateGetDictionary(&none, Z_NULL, &length), Z_STREAM_ERROR);
    EXPECT_EQ(deflateResetKeep(&none), Z_STREAM_ERROR);

    // A zlib-wrapped stream takes no gzip header, in either library.
    SmallStream s;
    ExpectZlibsAnswers(s, [](const Zlib& z, z_streamp strm, std::vector<long>* values) {
        static gz_header unused;
        values->push_back(z.deflateSetHeader(strm, &unused));
    });
}

}  // namespace
