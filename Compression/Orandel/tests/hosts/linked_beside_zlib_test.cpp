// A program linked with the library first and the system's zlib after it: zlib's names that the
// library defines come from the library, the rest (inflateReset2, crc32_combine, uncompress2, ...)
// from zlib.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "velmor/velmor.h"

namespace {

std::string LibraryOf(void* function) {
    // Returns the path of the loaded object that holds `function`, or an empty string when dladdr
    // cannot place it.
    Dl_info info{};
    return dladdr(function, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

TEST(LinkedBesideZlib, LibraryNamesFromTheLibraryAndTheRestFromZlib) {
    // deflate is defined by the library, so the linker takes it from there first, while
    // inflateReset2 has to come from zlib.
    EXPECT_NE(LibraryOf(reinterpret_cast<void*>(&deflate)).find("libVelmor"), std::string::npos);
    EXPECT_NE(LibraryOf(reinterpret_cast<void*>(&inflateReset2)).find("libz"), std::string::npos);

    std::vector<unsigned char> input(100000);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<unsigned char>(i % 251 / 3);
    z_stream strm{};
    // The library's own initialiser, asking for two workers and a gzip wrapper.
    ASSERT_EQ(deflateInit2_Core(&strm, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                                static_cast<int>(sizeof strm), 2),
              Z_OK);
    std::vector<unsigned char> packed(deflateBound(&strm, static_cast<uLong>(input.size())));
    strm.next_in = input.data();
    strm.avail_in = static_cast<uInt>(input.size());
    strm.next_out = packed.data();
    strm.avail_out = static_cast<uInt>(packed.size());
    ASSERT_EQ(deflate(&strm, Z_FINISH), Z_STREAM_END);
    packed.resize(strm.total_out);
    ASSERT_EQ(deflateEnd(&strm), Z_OK);

    // zlib's own functions on the library's gzip stream.
    z_stream in{};
    gz_header header{};
    ASSERT_EQ(inflateInit2(&in, 15), Z_OK);
    // Resetting to 31 switches the inflater to gzip, so inflateGetHeader can then collect the
    // header.
    ASSERT_EQ(inflateReset2(&in, 31), Z_OK);
    ASSERT_EQ(inflateGetHeader(&in, &header), Z_OK);
    std::vector<unsigned char> restored(input.size());
    in.next_in = packed.data();
    in.avail_in = static_cast<uInt>(packed.size());
    in.next_out = restored.data();
    in.avail_out = static_cast<uInt>(restored.size());
    EXPECT_EQ(inflate(&in, Z_FINISH), Z_STREAM_END);
    // A `done` value of 1 means the gzip header was read in full.
    EXPECT_EQ(header.done, 1);
    EXPECT_EQ(inflateEnd(&in), Z_OK);
    EXPECT_EQ(restored, input);

    const uLong half = static_cast<uLong>(input.size() / 2);
    const uLong whole = crc32(0, input.data(), static_cast<uInt>(input.size()));
    // The CRC-32s of the two halves combine into the CRC-32 of the whole input.
    EXPECT_EQ(crc32_combine(crc32(0, input.data(), static_cast<uInt>(half)),
                            crc32(0, input.data() + half, static_cast<uInt>(input.size() - half)),
                            static_cast<z_off_t>(input.size() - half)),
              whole);
    // The version reported at run time matches the header compiled against.
    EXPECT_STREQ(zlibVersion(), ZLIB_VERSION);
}

}  // namespace
