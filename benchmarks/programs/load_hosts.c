/* Hosts that load a process with deflate streams, as servers do. Linked with the system's zlib;
 * run it as it is and under velmor-run to compare.
 *
 *   load_hosts open STREAMS KIB      STREAMS streams of KIB KiB each, finished and kept open,
 *                                    then all ended
 *   load_hosts pending STREAMS KIB   STREAMS streams that each take KIB KiB without finishing
 *                                    (all open at once, as a server's connections), then each
 *                                    finished and ended
 *   load_hosts threads THREADS STREAMS   THREADS host threads, each compressing STREAMS streams
 *                                    of 1 to 4 MiB one after the other
 *   load_hosts serial THREADS STREAMS KIB   THREADS host threads, each compressing STREAMS
 *                                    streams of KIB KiB one after the other from one shared input,
 *                                    16 KiB of output at a time (as a server sends responses)
 *   load_hosts messages COUNT BYTES  one stream that sends COUNT messages of BYTES each, a sync
 *                                    flush after every message (as a websocket server does)
 *
 * Prints the wall time, the peak resident size and the most threads the process had. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <zlib.h>

static unsigned char* MakeText(size_t length, unsigned seed) {
    static const char* const kWords[] = {"stream ", "block ", "the ", "deflate ",  "history ",
                                         "window ", "of ",    "and ", "compress ", "thread "};
    unsigned char* text = malloc(length);
    size_t at = 0;
    while (at < length) {
        seed = seed * 1103515245u + 12345u;
        const char* word = kWords[(seed >> 16) % 10];
        for (size_t i = 0; word[i] != '\0' && at < length; ++i) text[at++] = (unsigned char)word[i];
    }
    return text;
}

static int mostThreads = 0;
static pthread_mutex_t countLock = PTHREAD_MUTEX_INITIALIZER;

static void CountThreads(void) {
    FILE* status = fopen("/proc/self/status", "r");
    char line[256];
    int threads = 0;
    while (status != NULL && fgets(line, sizeof line, status) != NULL) {
        if (strncmp(line, "Threads:", 8) == 0) threads = atoi(line + 8);
    }
    if (status != NULL) fclose(status);
    pthread_mutex_lock(&countLock);
    if (threads > mostThreads) mostThreads = threads;
    pthread_mutex_unlock(&countLock);
}

static int Compress(z_stream* strm, const unsigned char* input, size_t length, unsigned char* out,
                    size_t space) {
    memset(strm, 0, sizeof *strm);
    if (deflateInit(strm, 6) != Z_OK) return 0;
    strm->next_in = (unsigned char*)input;
    strm->avail_in = (uInt)length;
    strm->next_out = out;
    strm->avail_out = (uInt)space;
    return deflate(strm, Z_FINISH) == Z_STREAM_END;
}

// Takes all of `length` bytes with Z_NO_FLUSH: the stream keeps what it has not written yet.
static int TakeInput(z_stream* strm, const unsigned char* input, size_t length, unsigned char* out,
                     size_t space) {
    memset(strm, 0, sizeof *strm);
    int ok = deflateInit(strm, 6) == Z_OK;
    strm->next_in = (unsigned char*)input;
    strm->avail_in = (uInt)length;
    while (ok && strm->avail_in != 0) {
        strm->next_out = out;
        strm->avail_out = (uInt)space;
        ok = deflate(strm, Z_NO_FLUSH) == Z_OK;
    }
    return ok;
}

static int Finish(z_stream* strm, unsigned char* out, size_t space) {
    int result = Z_OK;
    while (result == Z_OK) {
        strm->next_out = out;
        strm->avail_out = (uInt)space;
        result = deflate(strm, Z_FINISH);
    }
    return result == Z_STREAM_END;
}

// COUNT streams over one input, all open at once, then ended. Finished streams are finished as
// they are opened; the others take their input and are finished only once all are open.
static int OpenStreams(int count, size_t length, int finished) {
    unsigned char* input = MakeText(length, 1);
    size_t space = compressBound((uLong)length);
    unsigned char* out = malloc(space);
    z_stream* streams = calloc((size_t)count, sizeof *streams);
    int ok = 1;
    for (int i = 0; i < count && ok; ++i) {
        ok = finished ? Compress(&streams[i], input, length, out, space)
                      : TakeInput(&streams[i], input, length, out, space);
        if (i % 100 == 0) CountThreads();
    }
    CountThreads();
    for (int i = 0; i < count; ++i) {
        if (!finished) ok = ok && Finish(&streams[i], out, space);
        deflateEnd(&streams[i]);
    }
    free(streams);
    free(out);
    free(input);
    return ok;
}

struct Host {
    int streams;
    unsigned seed;
    int ok;
};

static void* RunHost(void* parameter) {
    struct Host* host = parameter;
    const size_t most = 4u << 20;
    unsigned char* input = MakeText(most, host->seed);
    size_t space = compressBound((uLong)most);
    unsigned char* out = malloc(space);
    host->ok = 1;
    for (int i = 0; i < host->streams && host->ok; ++i) {
        host->seed = host->seed * 1103515245u + 12345u;
        size_t length = (1u << 20) + (host->seed >> 8) % (3u << 20);
        z_stream strm;
        host->ok = Compress(&strm, input, length, out, space);
        deflateEnd(&strm);
        CountThreads();
    }
    free(out);
    free(input);
    return NULL;
}

static const unsigned char* sharedInput;
static size_t sharedLength;

// One stream after another over the shared input; the output goes 16 KiB at a time into one small
// buffer, as to a socket.
static void* RunSerialHost(void* parameter) {
    struct Host* host = parameter;
    unsigned char out[16384];
    host->ok = 1;
    for (int i = 0; i < host->streams && host->ok; ++i) {
        z_stream strm;
        memset(&strm, 0, sizeof strm);
        host->ok = deflateInit(&strm, 6) == Z_OK;
        strm.next_in = (unsigned char*)sharedInput;
        strm.avail_in = (uInt)sharedLength;
        int result = Z_OK;
        while (host->ok && result == Z_OK) {
            strm.next_out = out;
            strm.avail_out = sizeof out;
            result = deflate(&strm, Z_FINISH);
            host->ok = result == Z_OK || result == Z_STREAM_END;
        }
        deflateEnd(&strm);
        if (i % 20 == 0) CountThreads();
    }
    return NULL;
}

// Runs `body` on THREADS host threads, each with STREAMS streams to compress; whether all
// succeeded.
static int RunHosts(int threads, int streams, void* (*body)(void*)) {
    pthread_t* ids = calloc((size_t)threads, sizeof *ids);
    struct Host* hosts = calloc((size_t)threads, sizeof *hosts);
    for (int t = 0; t < threads; ++t) {
        hosts[t].streams = streams;
        hosts[t].seed = (unsigned)t + 1;
        pthread_create(&ids[t], NULL, body, &hosts[t]);
    }
    int ok = 1;
    for (int t = 0; t < threads; ++t) {
        pthread_join(ids[t], NULL);
        ok = ok && hosts[t].ok;
    }
    free(hosts);
    free(ids);
    return ok;
}

static int SerialHosts(int threads, int streams, size_t length) {
    sharedInput = MakeText(length, 5);
    sharedLength = length;
    const int ok = RunHosts(threads, streams, RunSerialHost);
    free((void*)sharedInput);
    return ok;
}

static int Messages(int count, size_t length) {
    unsigned char* text = MakeText(length * 64, 3);
    unsigned char out[1 << 16];
    z_stream strm;
    memset(&strm, 0, sizeof strm);
    if (deflateInit2(&strm, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    int ok = 1;
    for (int i = 0; i < count && ok; ++i) {
        strm.next_in = text + (size_t)(i % 63) * length;
        strm.avail_in = (uInt)length;
        do {
            strm.next_out = out;
            strm.avail_out = sizeof out;
            ok = deflate(&strm, Z_SYNC_FLUSH) == Z_OK;
        } while (ok && strm.avail_out == 0);
    }
    printf("%lu bytes out; ", strm.total_out);
    deflateEnd(&strm);
    free(text);
    CountThreads();
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 5 && strcmp(argv[1], "serial") == 0)) {
        fprintf(stderr,
                "usage: %s open|pending STREAMS KIB | threads THREADS STREAMS | serial THREADS "
                "STREAMS KIB | messages COUNT BYTES\n",
                argv[0]);
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int ok;
    if (strcmp(argv[1], "open") == 0) {
        ok = OpenStreams(atoi(argv[2]), (size_t)atoi(argv[3]) * 1024, 1);
    } else if (strcmp(argv[1], "pending") == 0) {
        ok = OpenStreams(atoi(argv[2]), (size_t)atoi(argv[3]) * 1024, 0);
    } else if (strcmp(argv[1], "serial") == 0) {
        ok = SerialHosts(atoi(argv[2]), atoi(argv[3]), (size_t)atoi(argv[4]) * 1024);
    } else if (strcmp(argv[1], "messages") == 0) {
        ok = Messages(atoi(argv[2]), (size_t)atoi(argv[3]));
    } else {
        ok = RunHosts(atoi(argv[2]), atoi(argv[3]), RunHost);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("%s %s %s%s%s: %.2f s, peak RSS %ld MB, most threads %d%s\n", argv[1], argv[2], argv[3],
           argc == 5 ? " " : "", argc == 5 ? argv[4] : "",
           (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9,
           usage.ru_maxrss / 1024, mostThreads, ok ? "" : ", FAILED");
    return ok ? 0 : 1;
}
