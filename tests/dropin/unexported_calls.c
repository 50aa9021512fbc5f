/* zlib functions that libVelmor does not export, called on a deflate stream that holds its engine.
 *
 * This program links the system's zlib. Run with libVelmor preloaded, its deflate initialisation
 * reaches the library, which keeps a parallel deflate engine in the stream's state, while
 * deflateSetHeader, deflateTune, deflatePending, deflateGetDictionary and deflateResetKeep still
 * reach the system's zlib. zlib's state check compares the first pointer of the state with the
 * stream record; the engine's first member never equals it, so every one of those calls must
 * answer Z_STREAM_ERROR and change nothing: not the stream record, not the engine, not the
 * results it was given to fill, and no allocation through the host's zalloc/zfree. The stream
 * must then still compress correctly.
 *
 * Usage: unexported_calls engine DIR   libVelmor preloaded: every call must be refused
 *        unexported_calls zlib DIR     nothing preloaded: the same calls on zlib's own state
 *                                      succeed, which shows that the refusals come from the check
 * Each compressed stream is written to DIR/<case>.z for verification by another program.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

/* Exported by zlib since 1.2.5.2 but not declared in its header. */
extern int deflateResetKeep(z_streamp strm);

enum { kStateBytesCompared = 8 * sizeof(void*) };

static int failures = 0;

#define CHECK(cond, ...)                                         \
    do {                                                         \
        if (!(cond)) {                                           \
            fprintf(stderr, "FAIL %s:%d: ", __FILE__, __LINE__); \
            fprintf(stderr, __VA_ARGS__);                        \
            fputc('\n', stderr);                                 \
            ++failures;                                          \
        }                                                        \
    } while (0)

/* ---- The host's allocator: counts every allocation and release ---- */

static long hostAllocations = 0;
static long hostReleases = 0;

static voidpf HostAlloc(voidpf opaque, uInt items, uInt size) {
    (void)opaque;
    ++hostAllocations;
    return calloc(items, size);
}

static void HostFree(voidpf opaque, voidpf address) {
    (void)opaque;
    ++hostReleases;
    free(address);
}

/* ---- The calls under test ---- */

/* What a call was given to fill, set to known values before it runs. */
typedef struct {
    unsigned pending;
    int bits;
    Bytef dictionary[1 << 15];
    uInt dictionaryLength;
} CallResults;

/* zlib keeps a pointer to the header it is given, so it outlives every call. */
static gz_header header;

typedef struct {
    const char* name;
    int (*run)(z_streamp strm, CallResults* results);
    int needsGzip; /* zlib's own state accepts the call only on a gzip stream */
} Call;

static int RunSetHeader(z_streamp strm, CallResults* r) {
    (void)r;
    memset(&header, 0, sizeof header);
    header.name = (Bytef*)"name";
    header.os = 3;
    return deflateSetHeader(strm, &header);
}
static int RunTune(z_streamp strm, CallResults* r) {
    (void)r;
    return deflateTune(strm, 4, 4, 8, 4);
}
static int RunPending(z_streamp strm, CallResults* r) {
    return deflatePending(strm, &r->pending, &r->bits);
}
static int RunGetDictionary(z_streamp strm, CallResults* r) {
    return deflateGetDictionary(strm, r->dictionary, &r->dictionaryLength);
}
static int RunResetKeep(z_streamp strm, CallResults* r) {
    (void)r;
    return deflateResetKeep(strm);
}

static const Call kCalls[] = {
    {"deflateSetHeader", RunSetHeader, 1}, {"deflateTune", RunTune, 0},
    {"deflatePending", RunPending, 0},     {"deflateGetDictionary", RunGetDictionary, 0},
    {"deflateResetKeep", RunResetKeep, 0},
};
enum { kCallCount = sizeof kCalls / sizeof kCalls[0] };

static void FillResults(CallResults* r) { memset(r, 0xA5, sizeof *r); }

/* ---- One case: a stream, the calls at two stages, then the rest of the compression ---- */

typedef struct {
    const char* name;
    int windowBits;
    int hostAllocator;
} Case;

static size_t MakeInput(Bytef* data, size_t size) {
    unsigned x = 12345;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        /* Text-like: a small alphabet with runs, so that it compresses. */
        data[i] = (Bytef)("velmor zlib stream joint\n"[(x >> 16) % 25]);
    }
    return size;
}

static int HoldsZlibState(z_streamp strm) {
    return strm->state != Z_NULL && *(void* const*)strm->state == (void*)strm;
}

/* Runs every call on the stream; with engine set, each must be refused and change nothing. */
static void RunCalls(const Case* c, const char* stage, z_streamp strm, int engine) {
    for (int k = 0; k < kCallCount; ++k) {
        const Call* call = &kCalls[k];
        z_stream before = *strm;
        unsigned char stateBefore[kStateBytesCompared];
        memcpy(stateBefore, strm->state, sizeof stateBefore);
        static CallResults results, resultsBefore;
        FillResults(&results);
        FillResults(&resultsBefore);
        const long allocationsBefore = hostAllocations, releasesBefore = hostReleases;

        const int rc = call->run(strm, &results);

        if (engine) {
            CHECK(rc == Z_STREAM_ERROR, "%s, %s: %s answered %d, expected Z_STREAM_ERROR", c->name,
                  stage, call->name, rc);
            CHECK(memcmp(&before, strm, sizeof before) == 0, "%s, %s: %s changed the stream record",
                  c->name, stage, call->name);
            CHECK(memcmp(stateBefore, strm->state, sizeof stateBefore) == 0,
                  "%s, %s: %s changed the engine", c->name, stage, call->name);
            CHECK(memcmp(&resultsBefore, &results, sizeof results) == 0,
                  "%s, %s: %s wrote into its results", c->name, stage, call->name);
        } else {
            const int expected = call->needsGzip && c->windowBits <= 15 ? Z_STREAM_ERROR : Z_OK;
            CHECK(rc == expected, "%s, %s: zlib's %s answered %d, expected %d", c->name, stage,
                  call->name, rc, expected);
        }
        CHECK(hostAllocations == allocationsBefore && hostReleases == releasesBefore,
              "%s, %s: %s allocated or released through the host's allocator", c->name, stage,
              call->name);
    }
}

static int Inflated(const Bytef* stream, size_t size, int windowBits, const Bytef* expected,
                    size_t expectedSize) {
    z_stream s;
    memset(&s, 0, sizeof s);
    if (inflateInit2(&s, windowBits) != Z_OK) return 0;
    Bytef* out = malloc(expectedSize + 1);
    s.next_in = (Bytef*)stream;
    s.avail_in = (uInt)size;
    s.next_out = out;
    s.avail_out = (uInt)expectedSize + 1;
    const int rc = inflate(&s, Z_FINISH);
    const int same = rc == Z_STREAM_END && s.total_out == expectedSize && s.avail_in == 0 &&
                     memcmp(out, expected, expectedSize) == 0;
    inflateEnd(&s);
    free(out);
    return same;
}

static void RunCase(const Case* c, int engine, const char* dir) {
    enum { kInputSize = 1 << 20, kOutputSize = kInputSize + (kInputSize >> 3) + 4096 };
    static Bytef input[kInputSize];
    static Bytef output[kOutputSize];
    MakeInput(input, kInputSize);

    z_stream strm;
    memset(&strm, 0, sizeof strm);
    if (c->hostAllocator) {
        strm.zalloc = HostAlloc;
        strm.zfree = HostFree;
    }
    int rc = deflateInit2(&strm, 6, Z_DEFLATED, c->windowBits, 8, Z_DEFAULT_STRATEGY);
    CHECK(rc == Z_OK, "%s: deflateInit2 answered %d", c->name, rc);
    if (rc != Z_OK) return;
    /* The state's kind decides which answers are right; a mismatch means the preload did not take
       effect (or took effect where it should not). */
    CHECK(HoldsZlibState(&strm) == !engine, "%s: the stream holds %s", c->name,
          HoldsZlibState(&strm) ? "zlib's own deflate state" : "an object that is not zlib's");
    if (HoldsZlibState(&strm) == engine) {
        deflateEnd(&strm);
        return;
    }

    RunCalls(c, "fresh stream", &strm, engine);

    /* Half the input without finishing, the calls again on the open stream, then the rest. */
    strm.next_out = output;
    strm.avail_out = kOutputSize;
    strm.next_in = input;
    strm.avail_in = kInputSize / 2;
    rc = deflate(&strm, Z_NO_FLUSH);
    CHECK(rc == Z_OK && strm.avail_in == 0, "%s: first deflate answered %d with %u bytes left",
          c->name, rc, strm.avail_in);

    RunCalls(c, "open stream", &strm, engine);

    strm.avail_in = kInputSize - kInputSize / 2;
    rc = deflate(&strm, Z_FINISH);
    CHECK(rc == Z_STREAM_END, "%s: finishing deflate answered %d", c->name, rc);
    const size_t produced = strm.total_out;
    rc = deflateEnd(&strm);
    CHECK(rc == Z_OK, "%s: deflateEnd answered %d", c->name, rc);

    /* zlib mode changed the stream's parameters and header on purpose; only check the engine's. */
    if (engine) {
        CHECK(Inflated(output, produced, c->windowBits, input, kInputSize),
              "%s: the stream does not inflate to its input", c->name);
    }
    if (dir != NULL) {
        char path[4096];
        snprintf(path, sizeof path, "%s/%s.z", dir, c->name);
        FILE* file = fopen(path, "wb");
        CHECK(file != NULL && fwrite(output, 1, produced, file) == produced && fclose(file) == 0,
              "%s: cannot write %s", c->name, path);
    }
    if (c->hostAllocator) {
        CHECK(hostAllocations == hostReleases,
              "%s: %ld allocations through the host's allocator but %ld releases", c->name,
              hostAllocations, hostReleases);
    }
}

int main(int argc, char** argv) {
    if (argc < 2 || (strcmp(argv[1], "engine") != 0 && strcmp(argv[1], "zlib") != 0)) {
        fprintf(stderr, "usage: %s engine|zlib [DIR]\n", argv[0]);
        return 2;
    }
    const int engine = strcmp(argv[1], "engine") == 0;
    const char* dir = argc > 2 ? argv[2] : NULL;

    const int preloaded = dlsym(RTLD_DEFAULT, "deflateInit2_Core") != NULL;
    CHECK(preloaded == engine, "libVelmor is %s", preloaded ? "loaded" : "not loaded");
    if (preloaded != engine) return 1;

    static const Case kCases[] = {
        {"zlib-default-allocator", 15, 0}, {"zlib-host-allocator", 15, 1},
        {"gzip-default-allocator", 31, 0}, {"gzip-host-allocator", 31, 1},
        {"raw-host-allocator", -15, 1},
    };
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        const int before = failures;
        RunCase(&kCases[i], engine, dir);
        printf("%s %s: %s\n", failures == before ? "ok  " : "FAIL", kCases[i].name,
               engine ? "every unexported call refused, stream intact"
                      : "zlib's own state accepts the calls");
    }
    return failures == 0 ? 0 : 1;
}
