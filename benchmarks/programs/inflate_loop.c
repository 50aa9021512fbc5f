/* inflate_loop WINDOWBITS CHUNK REPEATS < STREAM: inflates standard input REPEATS times with
   inflateInit2(WINDOWBITS) and prints the fastest time in seconds and the output length. CHUNK 0
   gives the whole input and an output buffer of the whole result to one Z_FINISH call (as
   uncompress does); any other CHUNK inflates with zlib's documented loop (its example zpipe.c):
   CHUNK bytes of input and of output room per call, Z_NO_FLUSH.

   Built against the system's <zlib.h> and linked with -lz; the benchmark runs it as it is and with
   the drop-in zlib preloaded. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static unsigned char* ReadAll(FILE* file, size_t* length) {
    size_t size = 1 << 20, used = 0, got;
    unsigned char* data = malloc(size);
    while (data != NULL && (got = fread(data + used, 1, size - used, file)) > 0) {
        used += got;
        if (used == size) {
            unsigned char* more = realloc(data, size *= 2);
            if (more == NULL) free(data);
            data = more;
        }
    }
    *length = used;
    return data;
}

/* One inflate of the whole stream; the output length, or -1 when the stream does not end. */
static long Inflate(const unsigned char* in, size_t inLength, unsigned char* out, size_t outRoom,
                    int windowBits, unsigned chunk) {
    z_stream strm;
    memset(&strm, 0, sizeof strm);
    if (inflateInit2(&strm, windowBits) != Z_OK) return -1;
    int result;
    if (chunk == 0) {
        strm.next_in = (unsigned char*)in;
        strm.avail_in = (uInt)inLength;
        strm.next_out = out;
        strm.avail_out = (uInt)outRoom;
        result = inflate(&strm, Z_FINISH);
    } else {
        size_t offset = 0;
        do {
            size_t piece = inLength - offset < chunk ? inLength - offset : chunk;
            strm.next_in = (unsigned char*)in + offset;
            strm.avail_in = (uInt)piece;
            offset += piece;
            do {
                strm.next_out = out; /* the output is used and thrown away, as a reader does */
                strm.avail_out = chunk;
                result = inflate(&strm, Z_NO_FLUSH);
                /* No progress possible (Z_BUF_ERROR) is not an error: more input comes. */
            } while ((result == Z_OK || result == Z_BUF_ERROR) && strm.avail_out == 0);
            offset -= strm.avail_in; /* what the call left is offered again */
        } while ((result == Z_OK || result == Z_BUF_ERROR) && offset < inLength);
    }
    long length = result == Z_STREAM_END ? (long)strm.total_out : -1;
    inflateEnd(&strm);
    return length;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: inflate_loop WINDOWBITS CHUNK REPEATS < stream\n");
        return 2;
    }
    const int windowBits = atoi(argv[1]);
    const unsigned chunk = (unsigned)atoi(argv[2]);
    const int repeats = atoi(argv[3]);
    size_t inLength = 0;
    unsigned char* in = ReadAll(stdin, &inLength);
    if (in == NULL) return 1;
    /* The output length from a first pass with a growing buffer. */
    size_t outRoom = inLength * 4 + (1 << 20);
    unsigned char* out = NULL;
    long length = -1;
    for (;;) {
        out = realloc(out, outRoom);
        if (out == NULL) return 1;
        length = Inflate(in, inLength, out, outRoom, windowBits, 0);
        if (length >= 0 || outRoom > ((size_t)1 << 32)) break;
        outRoom *= 2;
    }
    if (length < 0) {
        fprintf(stderr, "inflate_loop: the stream does not inflate\n");
        return 1;
    }
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const double start = Now();
        if (Inflate(in, inLength, out, chunk == 0 ? (size_t)length : chunk, windowBits, chunk) !=
            length) {
            fprintf(stderr, "inflate_loop: another length on a repeat\n");
            return 1;
        }
        const double seconds = Now() - start;
        if (seconds < best) best = seconds;
    }
    printf("%.6f %ld\n", best, length);
    return 0;
}
