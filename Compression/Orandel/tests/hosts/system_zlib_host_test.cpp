// A host as most processes are: linked with the system's zlib, reaching the library either by
// loading it by name or through LD_PRELOAD. The Preloaded tests run only when the test is started
// with the library preloaded (VELMOR_EXPECT_PRELOADED=1); the rest run in any process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Text(std::size_t length) {
    static const char kWords[] = "the worker joins each slice of the stream behind the last ";
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<unsigned char>(kWords[(i * 7 + i / 61) % (sizeof kWords - 1)]);
    return out;
}

// Inflates a zlib or gzip stream, whole, with whatever `inflate` this process binds to (the
// system's, or the library's own, which is zlib's).
bool InflatesTo(const Bytes& stream, const Bytes& expected) {
    Bytes restored(expected.size() + 1);
    z_stream inflater{};
    if (inflateInit2(&inflater, 15 + 32) != Z_OK) return false;  // either wrapper
    inflater.next_in = const_cast<Bytef*>(stream.data());
    inflater.avail_in = static_cast<uInt>(stream.size());
    inflater.next_out = restored.data();
    inflater.avail_out = static_cast<uInt>(restored.size());
    const bool ended = inflate(&inflater, Z_FINISH) == Z_STREAM_END && inflater.avail_in == 0;
    restored.resize(inflater.total_out);
    inflateEnd(&inflater);
    return ended && restored == expected;
}

bool Preloaded() {
    const char* expected = std::getenv("VELMOR_EXPECT_PRELOADED");
    return expected != nullptr && std::strcmp(expected, "1") == 0;
}

using CoreInit = int (*)(z_streamp, int, int, int, int, int, const char*, int, int);

// The library's own initialiser, which only the library defines.
CoreInit LibraryInitialiser() {
    return reinterpret_cast<CoreInit>(dlsym(RTLD_DEFAULT, "deflateInit2_Core"));
}

Bytes CompressWhole(z_stream& strm, const Bytes& input) {
    Bytes out(input.size() + input.size() / 8 + 1024);
    strm.next_in = const_cast<Bytef*>(input.data());
    strm.avail_in = static_cast<uInt>(input.size());
    strm.next_out = out.data();
    strm.avail_out = static_cast<uInt>(out.size());
    if (deflate(&strm, Z_FINISH) != Z_STREAM_END) return {};
    out.resize(strm.total_out);
    return out;
}

// The library's deflateInit_ reaches its own deflateInit2_Core, not the deflateInit2_ of the zlib
// that the process loaded first: otherwise the stream it makes is that zlib's, and the library's
// deflate refuses it.
TEST(LoadedByName, BesideTheSystemZlibItsOwnCallsStayInside) {
    void* library = dlopen(VELMOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Init = int (*)(z_streamp, int, const char*, int);
    using Init2 = int (*)(z_streamp, int, int, int, int, int, const char*, int);
    using Deflate = int (*)(z_streamp, int);
    using End = int (*)(z_streamp);
    auto init = reinterpret_cast<Init>(dlsym(library, "deflateInit_"));
    auto init2 = reinterpret_cast<Init2>(dlsym(library, "deflateInit2_"));
    auto deflateCall = reinterpret_cast<Deflate>(dlsym(library, "deflate"));
    auto end = reinterpret_cast<End>(dlsym(library, "deflateEnd"));
    ASSERT_TRUE(init && init2 && deflateCall && end);
    const Bytes input = Text(300000);
    for (bool viaInit2 : {false, true}) {
        z_stream strm{};
        ASSERT_EQ(viaInit2 ? init2(&strm, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                                   static_cast<int>(sizeof strm))
                           : init(&strm, 6, ZLIB_VERSION, static_cast<int>(sizeof strm)),
                  Z_OK);
        Bytes out(input.size() + 4096);
        strm.next_in = const_cast<Bytef*>(input.data());
        strm.avail_in = static_cast<uInt>(input.size());
        strm.next_out = out.data();
        strm.avail_out = static_cast<uInt>(out.size());
        ASSERT_EQ(deflateCall(&strm, Z_FINISH), Z_STREAM_END) << "init2 " << viaInit2;
        out.resize(strm.total_out);
        ASSERT_EQ(end(&strm), Z_OK);
        EXPECT_EQ(strm.state, nullptr);
        if (!viaInit2) {
            EXPECT_TRUE(InflatesTo(out, input));
        }
    }
    EXPECT_EQ(dlclose(library), 0);
}

// Whatever the processor count, the initialisers without a thread count work: the count is capped
// at the most workers a stream may have.
TEST(Preloaded, DefaultInitialisersWorkOnAnyProcessorCount) {
    if (!Preloaded()) GTEST_SKIP() << "run with the library preloaded";
    ASSERT_NE(LibraryInitialiser(), nullptr);
    const Bytes input = Text(200000);
    z_stream strm{};
    ASSERT_EQ(deflateInit(&strm, Z_DEFAULT_COMPRESSION), Z_OK)
        << sysconf(_SC_NPROCESSORS_ONLN) << " processors";
    const Bytes out = CompressWhole(strm, input);
    EXPECT_EQ(deflateEnd(&strm), Z_OK);
    EXPECT_TRUE(InflatesTo(out, input));
    ASSERT_EQ(deflateInit2(&strm, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    EXPECT_EQ(deflateEnd(&strm), Z_OK);
}

// The deflate functions libVelmor does not define (deflateSetHeader, deflateTune, deflatePending,
// deflateGetDictionary, deflateResetKeep) are the system zlib's under a plain preload: given the
// library's stream, each refuses it and changes nothing, and the stream goes on whole.
TEST(Preloaded, ZlibsOtherDeflateFunctionsRefuseTheLibrarysStreamsAndChangeNothing) {
    if (!Preloaded()) GTEST_SKIP() << "run with the library preloaded";
    const Bytes input = Text(600000);
    for (const int windowBits : {15, 31}) {
        z_stream strm{};
        ASSERT_EQ(deflateInit2(&strm, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
        Bytes out(input.size() + 4096);
        strm.next_in = const_cast<Bytef*>(input.data());
        strm.avail_in = 300000;
        strm.next_out = out.data();
        strm.avail_out = static_cast<uInt>(out.size());
        ASSERT_EQ(deflate(&strm, Z_NO_FLUSH), Z_OK);
        const z_stream before = strm;
        gz_header header{};
        unsigned pending = 0;
        int bits = 0;
        Bytef dictionary[32768];
        uInt length = 0;
        EXPECT_EQ(deflateSetHeader(&strm, &header), Z_STREAM_ERROR);
        EXPECT_EQ(deflateTune(&strm, 4, 4, 8, 16), Z_STREAM_ERROR);
        EXPECT_EQ(deflatePending(&strm, &pending, &bits), Z_STREAM_ERROR);
        EXPECT_EQ(deflateGetDictionary(&strm, dictionary, &length), Z_STREAM_ERROR);
        EXPECT_EQ(deflateResetKeep(&strm), Z_STREAM_ERROR);
        EXPECT_EQ(0, std::memcmp(&before, &strm, sizeof strm)) << "the record changed";
        strm.avail_in = static_cast<uInt>(input.size() - 300000);
        ASSERT_EQ(deflate(&strm, Z_FINISH), Z_STREAM_END);
        out.resize(strm.total_out);
        EXPECT_EQ(deflateEnd(&strm), Z_OK);
        EXPECT_TRUE(InflatesTo(out, input)) << windowBits;
    }
}

// inflateBackInit_ is the system zlib's (the library does not define it); inflateBack and
// inflateBackEnd are the library's and must serve the stream it made.
TEST(Preloaded, InflateBackServesTheSystemZlibsStream) {
    if (!Preloaded()) GTEST_SKIP() << "run with the library preloaded";
    const Bytes input = Text(100000);
    Bytes compressed(compressBound(static_cast<uLong>(input.size())));
    uLongf length = static_cast<uLongf>(compressed.size());
    ASSERT_EQ(
        compress2(compressed.data(), &length, input.data(), static_cast<uLong>(input.size()), 6),
        Z_OK);
    // inflateBack reads raw deflate: the zlib header and trailer are left out.
    struct Source {
        unsigned char* data;
        unsigned length;
    } source{compressed.data() + 2, static_cast<unsigned>(length - 6)};
    Bytes restored;
    std::vector<unsigned char> window(32768);
    z_stream strm{};
    ASSERT_EQ(inflateBackInit(&strm, 15, window.data()), Z_OK);
    auto in = [](void* descriptor, z_const unsigned char** buffer) -> unsigned {
        auto* from = static_cast<Source*>(descriptor);
        *buffer = from->data;
        const unsigned given = from->length;
        from->length = 0;
        return given;
    };
    auto out = [](void* descriptor, unsigned char* data, unsigned size) -> int {
        auto* to = static_cast<Bytes*>(descriptor);
        to->insert(to->end(), data, data + size);
        return 0;
    };
    EXPECT_EQ(inflateBack(&strm, in, &source, out, &restored), Z_STREAM_END);
    EXPECT_EQ(inflateBackEnd(&strm), Z_OK);
    EXPECT_EQ(restored, input);
}

// After fork() the child has the parent's streams but not their worker threads. It must still
// compress correctly and end its streams at once; the parent goes on unaffected.
TEST(Preloaded, ForkedChildCompressesAndEndsItsOpenStreamPromptly) {
    if (!Preloaded()) GTEST_SKIP() << "run with the library preloaded";
    const CoreInit coreInit = LibraryInitialiser();
    ASSERT_NE(coreInit, nullptr);
    const Bytes input = Text(4 << 20);
    z_stream strm{};
    ASSERT_EQ(coreInit(&strm, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                       static_cast<int>(sizeof strm), 4),
              Z_OK);
    Bytes out(input.size() + 65536);
    strm.next_in = const_cast<Bytef*>(input.data());
    strm.avail_in = 1 << 20;
    strm.next_out = out.data();
    strm.avail_out = static_cast<uInt>(out.size());
    ASSERT_EQ(deflate(&strm, Z_NO_FLUSH), Z_OK);  // the workers' threads are running now

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // A child that hangs is ended by the alarm and fails the test.
        alarm(600);
        strm.avail_in = static_cast<uInt>(input.size()) - (1 << 20);
        const bool finished = deflate(&strm, Z_FINISH) == Z_STREAM_END;
        out.resize(strm.total_out);
        const bool ended = deflateEnd(&strm) == Z_OK;
        _exit(finished && ended && InflatesTo(out, input) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    strm.avail_in = static_cast<uInt>(input.size()) - (1 << 20);
    ASSERT_EQ(deflate(&strm, Z_FINISH), Z_STREAM_END);
    out.resize(strm.total_out);
    EXPECT_EQ(deflateEnd(&strm), Z_OK);
    EXPECT_TRUE(InflatesTo(out, input));
}

}  // namespace
