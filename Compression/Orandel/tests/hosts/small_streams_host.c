/* A host that compresses COUNT records of about 500 bytes one after another, each a stream of its
 * own (deflateInit, one finishing deflate, deflateEnd), on one thread: the shape of a program that
 * compresses small messages. Built against the system's zlib; small_streams_syscalls.sh runs it
 * with the drop-in in zlib's place and counts its system calls.
 *
 * Usage: small_streams_host COUNT */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s COUNT\n", argv[0]);
        return 2;
    }
    const long count = strtol(argv[1], NULL, 10);
    unsigned char record[512];
    unsigned char packed[1024];
    for (long i = 0; i < count; ++i) {
        int length = snprintf((char*)record, sizeof record, "record %ld:", i);
        while (length + 12 < (int)sizeof record) {
            memcpy(record + length, " field=value", 12);
            length += 12;
        }
        z_stream strm;
        memset(&strm, 0, sizeof strm);
        if (deflateInit(&strm, Z_DEFAULT_COMPRESSION) != Z_OK) return 1;
        strm.next_in = record;
        strm.avail_in = (uInt)length;
        strm.next_out = packed;
        strm.avail_out = sizeof packed;
        if (deflate(&strm, Z_FINISH) != Z_STREAM_END || deflateEnd(&strm) != Z_OK) {
            fprintf(stderr, "record %ld was not compressed\n", i);
            return 1;
        }
        if (uncompress(record, &(uLongf){sizeof record}, packed, strm.total_out) != Z_OK) {
            fprintf(stderr, "record %ld does not restore\n", i);
            return 1;
        }
    }
    return 0;
}
