/* zlib_loop [LEVEL] < INPUT > OUTPUT: compresses standard input into one zlib stream with the loop
   that zlib's documentation teaches (its example zpipe.c): 16 KiB of input per deflate call,
   Z_NO_FLUSH until the input ends and Z_FINISH then, and 16 KiB of output space per call, written
   out and offered again until deflate leaves some of it free.

   Built against the system's <zlib.h> and linked with -lz, it stands for the many programs written
   this way; the benchmark runs it as it is and with Velmor preloaded. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

enum { kChunk = 16384 };

static int fail(const char* what) {
    fprintf(stderr, "zlib_loop: %s\n", what);
    return 1;
}

int main(int argc, char** argv) {
    int level = Z_DEFAULT_COMPRESSION;
    if (argc > 2 || (argc == 2 && (strlen(argv[1]) != 1 || argv[1][0] < '0' || argv[1][0] > '9'))) {
        fprintf(stderr, "usage: zlib_loop [0-9] < input > output\n");
        return 2;
    }
    if (argc == 2) level = argv[1][0] - '0';

    static unsigned char in[kChunk];
    static unsigned char out[kChunk];
    z_stream strm;
    memset(&strm, 0, sizeof strm);
    if (deflateInit(&strm, level) != Z_OK) return fail("deflateInit failed");

    int flush = Z_NO_FLUSH;
    int status = Z_OK;
    do {
        strm.avail_in = (uInt)fread(in, 1, kChunk, stdin);
        if (ferror(stdin)) {
            deflateEnd(&strm);
            return fail("cannot read the input");
        }
        flush = feof(stdin) ? Z_FINISH : Z_NO_FLUSH;
        strm.next_in = in;
        do {
            strm.avail_out = kChunk;
            strm.next_out = out;
            status = deflate(&strm, flush);
            if (status == Z_STREAM_ERROR) {
                deflateEnd(&strm);
                return fail("deflate failed");
            }
            const size_t have = kChunk - strm.avail_out;
            if (fwrite(out, 1, have, stdout) != have) {
                deflateEnd(&strm);
                return fail("cannot write the output");
            }
        } while (strm.avail_out == 0);
        if (strm.avail_in != 0) {
            deflateEnd(&strm);
            return fail("deflate left input unused");
        }
    } while (flush != Z_FINISH);

    const int end = deflateEnd(&strm);
    if (status != Z_STREAM_END) return fail("the stream did not end");
    if (fflush(stdout) != 0) return fail("cannot write the output");
    return end == Z_OK ? 0 : fail("deflateEnd failed");
}
