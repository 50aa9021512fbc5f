/* A host program that uses Velmor in place of zlib: it compresses a buffer on several worker
 * threads with deflateInit2_Core, deflate and deflateEnd, then restores it with inflate (which the
 * library provides as well) and checks that the round trip gives the input back. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <velmor/velmor.h>

enum { kInputSize = 4 << 20, kThreads = 4 };

static void MakeInput(unsigned char* data, size_t size) {
    static const char kWords[] = "parallel deflate joins slices into one zlib stream ";
    unsigned x = 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = (unsigned char)kWords[(i + (x >> 28)) % (sizeof kWords - 1)];
    }
}

/* Compresses in two calls: a large non-finishing one (it ends on a joint), then the finishing one.
 * Answers the compressed size, or 0 on failure. */
static size_t Compress(const unsigned char* input, size_t size, unsigned char* output,
                       size_t capacity, int threads) {
    z_stream strm;
    memset(&strm, 0, sizeof strm);
    int rc = deflateInit2_Core(&strm, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS, 8,
                               Z_DEFAULT_STRATEGY, ZLIB_VERSION, (int)sizeof strm, threads);
    if (rc != Z_OK) {
        fprintf(stderr, "deflateInit2_Core: %d (%s)\n", rc, zError(rc));
        deflateEnd(&strm); /* a refused stream still holds the library's object */
        return 0;
    }
    strm.next_in = (Bytef*)input;
    strm.avail_in = (uInt)(size / 2);
    strm.next_out = output;
    strm.avail_out = (uInt)capacity;
    rc = deflate(&strm, Z_NO_FLUSH);
    if (rc == Z_OK) {
        strm.avail_in = (uInt)(size - size / 2);
        rc = deflate(&strm, Z_FINISH);
    }
    const size_t produced = strm.total_out;
    deflateEnd(&strm);
    if (rc != Z_STREAM_END) {
        fprintf(stderr, "deflate: %d (%s)\n", rc, zError(rc));
        return 0;
    }
    return produced;
}

static int Restores(const unsigned char* stream, size_t size, const unsigned char* expected,
                    size_t expectedSize) {
    unsigned char* restored = malloc(expectedSize);
    uLongf restoredSize = (uLongf)expectedSize;
    const int rc = uncompress(restored, &restoredSize, stream, (uLong)size);
    const int same =
        rc == Z_OK && restoredSize == expectedSize && memcmp(restored, expected, expectedSize) == 0;
    free(restored);
    return same;
}

int main(void) {
    const size_t capacity = compressBound(kInputSize) + 1024;
    unsigned char* input = malloc(kInputSize);
    unsigned char* output = malloc(capacity);
    if (input == NULL || output == NULL) return 1;
    MakeInput(input, kInputSize);

    int failures = 0;
    const int threadCounts[] = {1, kThreads};
    for (size_t i = 0; i < sizeof threadCounts / sizeof threadCounts[0]; ++i) {
        const size_t produced = Compress(input, kInputSize, output, capacity, threadCounts[i]);
        const int restored = produced != 0 && Restores(output, produced, input, kInputSize);
        printf("velmor %s, %d thread(s): %d bytes -> %zu bytes, %s\n", velmorVersion(),
               threadCounts[i], kInputSize, produced, restored ? "restored" : "NOT restored");
        failures += !restored;
    }
    free(input);
    free(output);
    return failures == 0 ? 0 : 1;
}
