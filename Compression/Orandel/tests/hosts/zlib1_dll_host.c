/* A Windows program built against Debian's libz-mingw-w64-dev, which loads zlib1.dll from its own
 * folder: Debian's DLL in one run, Velmor's drop-in in another. It writes what it observes to the
 * file given; the two runs' files must be equal.
 *
 * What is written is what zlib promises a program: return codes, the bytes of streams below the
 * size at which the zlib mode turns parallel, deflatePending's and deflateGetDictionary's answers,
 * the gzip header's effect on the stream, and for a large stream and a gz file whether they
 * restore. Their sizes go on lines of their own, "~ NAME BYTES", which the comparison
 * (CompareZlibRuns.cmake) allows to be up to 0.3% larger than zlib's.
 *
 * Usage: zlib1_dll_host OUTPUT */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

static FILE* out;

static unsigned char* Text(size_t length, unsigned seed) {
    static const char* const words[] = {"zlib ",   "stream ",     "deflate ", "window ", "block ",
                                        "worker ", "dictionary ", "header ",  "\n"};
    unsigned char* data = malloc(length);
    size_t at = 0;
    unsigned state = seed;
    while (at < length) {
        state = state * 1103515245u + 12345u;
        const char* word = words[(state >> 16) % 9];
        for (size_t i = 0; word[i] != '\0' && at < length; ++i) data[at++] = (unsigned char)word[i];
    }
    return data;
}

static unsigned long Crc(const unsigned char* data, size_t length) {
    return crc32(0L, data, (uInt)length);
}

/* A small stream: init, first input with `flush`, then the calls of `step`, then the rest with
 * Z_FINISH; every answer written. */
static void SmallStream(const char* name, int windowBits, int flush, int step) {
    static unsigned char buffer[1 << 18];
    unsigned char* first = Text(20000, 3);
    unsigned char* second = Text(9000, 4);
    z_stream s;
    memset(&s, 0, sizeof s);
    fprintf(out, "%s: init %d", name,
            deflateInit2(&s, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY));
    s.next_out = buffer;
    s.avail_out = sizeof buffer;
    if (step != 3 && step != 4) {
        s.next_in = first;
        s.avail_in = 20000;
        fprintf(out, " deflate %d", deflate(&s, flush));
    }
    if (step == 1) {
        unsigned pending = 7;
        int bits = 7;
        fprintf(out, " pending %d %u %d", deflatePending(&s, &pending, &bits), pending, bits);
    } else if (step == 2) {
        static unsigned char dictionary[32768];
        uInt length = 0;
        fprintf(out, " dictionary %d", deflateGetDictionary(&s, dictionary, &length));
        fprintf(out, " %u %lx", length, Crc(dictionary, length));
    } else if (step == 3) {
        fprintf(out, " tune %d", deflateTune(&s, 4, 4, 16, 16));
    } else if (step == 4) {
        static gz_header header;
        static unsigned char extra[] = {'V', 'm', 2, 0, 1, 2};
        memset(&header, 0, sizeof header);
        header.text = 1;
        header.time = 1700000000;
        header.os = 3;
        header.extra = extra;
        header.extra_len = sizeof extra;
        header.name = (Bytef*)"name.txt";
        header.comment = (Bytef*)"comment";
        header.hcrc = 1;
        fprintf(out, " header %d", deflateSetHeader(&s, &header));
    } else if (step == 5) {
        fprintf(out, " params %d", deflateParams(&s, 1, Z_FILTERED));
        fprintf(out, " prime %d", deflatePrime(&s, 3, 5));
    }
    s.next_in = second;
    s.avail_in = 9000;
    fprintf(out, " finish %d", deflate(&s, Z_FINISH));
    fprintf(out, " bytes %lu %lx", s.total_out, Crc(buffer, s.total_out));
    fprintf(out, " end %d\n", deflateEnd(&s));
    free(first);
    free(second);
}

static void LargeStream(void) {
    const size_t length = 8u << 20;
    unsigned char* data = Text(length, 9);
    uLong bound = compressBound((uLong)length);
    unsigned char* packed = malloc(bound);
    unsigned char* restored = malloc(length);
    z_stream s;
    memset(&s, 0, sizeof s);
    fprintf(out, "large: init %d", deflateInit(&s, 6));
    s.next_in = data;
    s.next_out = packed;
    s.avail_out = (uInt)bound;
    for (size_t at = 0; at < length; at += 1 << 20) {
        s.avail_in = 1 << 20;
        if (deflate(&s, Z_NO_FLUSH) != Z_OK) fprintf(out, " deflate failed");
    }
    fprintf(out, " finish %d", deflate(&s, Z_FINISH));
    const unsigned long packedLength = s.total_out;
    fprintf(out, " end %d", deflateEnd(&s));
    uLongf restoredLength = (uLongf)length;
    const int result = uncompress(restored, &restoredLength, packed, packedLength);
    fprintf(out, " restores %d %d", result,
            restoredLength == length && memcmp(restored, data, length) == 0);
    fprintf(out, "\n~ large %lu\n", packedLength);
    free(data);
    free(packed);
    free(restored);
}

static void GzRoundTrip(const char* path) {
    const size_t length = 6u << 20;
    unsigned char* data = Text(length, 11);
    gzFile file = gzopen(path, "wb");
    fprintf(out, "gz: open %d", file != NULL);
    for (size_t at = 0; at < length; at += 1 << 19) {
        if (gzwrite(file, data + at, 1 << 19) != 1 << 19) fprintf(out, " write failed");
    }
    fprintf(out, " printf %d", gzprintf(file, "%s %d\n", "lines", 42));
    fprintf(out, " flush %d", gzflush(file, Z_SYNC_FLUSH));
    fprintf(out, " params %d", gzsetparams(file, 9, Z_DEFAULT_STRATEGY));
    fprintf(out, " puts %d", gzputs(file, "the end\n"));
    fprintf(out, " close %d", gzclose(file));

    unsigned char* restored = malloc(length + 64);
    file = gzopen(path, "rb");
    const int read = gzread(file, restored, (unsigned)(length + 64));
    fprintf(out, " read %d %d", read, memcmp(restored, data, length) == 0);
    fprintf(out, " tail %.*s", (int)(read - (int)length), (const char*)restored + length);
    fprintf(out, "close %d\n", gzclose(file));
    FILE* written = fopen(path, "rb");
    fseek(written, 0, SEEK_END);
    fprintf(out, "~ gz %ld\n", ftell(written));
    fclose(written);
    remove(path);
    free(data);
    free(restored);
}

int main(int argc, char** argv) {
    if (argc != 2 || (out = fopen(argv[1], "w")) == NULL) {
        fprintf(stderr, "usage: zlib1_dll_host OUTPUT\n");
        return 2;
    }
    fprintf(out, "version %s\n", zlibVersion());
    SmallStream("plain", 15, Z_NO_FLUSH, 0);
    SmallStream("pending", 15, Z_BLOCK, 1);
    SmallStream("dictionary", -15, Z_SYNC_FLUSH, 2);
    SmallStream("tune", 15, Z_NO_FLUSH, 3);
    SmallStream("header", 31, Z_NO_FLUSH, 4);
    SmallStream("params", 15, Z_PARTIAL_FLUSH, 5);
    LargeStream();
    GzRoundTrip("zlib1_dll_host.gz");
    return fclose(out) == 0 ? 0 : 1;
}
