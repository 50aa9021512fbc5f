#include "vmzip/Codec.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "velmor/velmor.h"
#include "vmzip/ReadAhead.h"

namespace vmzip {
namespace {

bool WriteFully(int fd, const unsigned char* data, std::size_t size) {
    while (size != 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

CodecResult Failure(std::string what) {
    CodecResult result;
    result.error = std::move(what);
    return result;
}

std::string SystemError(const char* action) {
    return std::string(action) + ": " + std::strerror(errno);
}

}  // namespace

ChunkPlan PlanChunks() {
    // The stream gathers input into blocks and hands each to whichever worker is free, so calls
    // need not be large: moderate chunks, the next one read while this one is compressed, keep
    // both the workers and the reads busy with little memory. A chunk of 512 KiB still lies in
    // the processor's cache when the workers read it; 4 MiB ones had been pushed out to memory
    // by the read, and level 1 took 14% longer with them.
    return {std::size_t{512} << 10, true};
}

CodecResult Compress(int in, int out, int level, int threads, const ProgressCallback& progress) {
    z_stream strm{};
    const int init = deflateInit2_Core(&strm, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                       ZLIB_VERSION, static_cast<int>(sizeof(z_stream)), threads);
    if (init != Z_OK) {
        deflateEnd(&strm);
        return Failure(std::string("cannot start compression: ") + zError(init));
    }
    const ChunkPlan plan = PlanChunks();
    const std::size_t chunkSize = plan.chunkSize;
    // Output is written as it comes; the loop below calls again while the buffer fills up.
    std::vector<unsigned char> output(std::size_t{1} << 20);
    ReadAhead reader(in, chunkSize, plan.readAhead);
    CodecResult result;
    for (;;) {
        const ReadAhead::Chunk chunk = reader.Next();
        if (chunk.size < 0) {
            deflateEnd(&strm);
            errno = chunk.error;
            return Failure(SystemError("read error"));
        }
        const int flush = static_cast<std::size_t>(chunk.size) < chunkSize ? Z_FINISH : Z_NO_FLUSH;
        strm.next_in = const_cast<Bytef*>(chunk.data);
        strm.avail_in = static_cast<uInt>(chunk.size);
        int status;
        do {
            strm.next_out = output.data();
            strm.avail_out = static_cast<uInt>(output.size());
            status = deflate(&strm, flush);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                deflateEnd(&strm);
                return Failure(std::string("compression failed: ") + zError(status));
            }
            if (!WriteFully(out, output.data(), output.size() - strm.avail_out)) {
                deflateEnd(&strm);
                return Failure(SystemError("write error"));
            }
        } while (strm.avail_out == 0);
        result.bytesIn = strm.total_in;
        result.bytesOut = strm.total_out;
        if (progress) progress(result.bytesIn);
        if (status == Z_STREAM_END) break;
    }
    deflateEnd(&strm);
    result.ok = true;
    return result;
}

CodecResult Decompress(int in, int out, const ProgressCallback& progress) {
    z_stream strm{};
    if (inflateInit(&strm) != Z_OK) return Failure("cannot start decompression: out of memory");
    ReadAhead reader(in, std::size_t{1} << 20, false);
    std::vector<unsigned char> output(4 << 20);
    // Streams written back to back (vmzip -c a b) are decompressed in turn; the totals of those
    // that ended before the current one.
    std::uint64_t doneIn = 0;
    std::uint64_t doneOut = 0;
    bool ended = false;  // the current stream has ended; input after it begins the next
    const auto failure = [&](const std::string& what) {
        inflateEnd(&strm);
        return Failure(what);
    };
    // Input after a stream's end that does not begin another: fewer than the two header bytes,
    // or two that inflate refuses as a header.
    const auto trailing = [&] { return doneIn != 0 && strm.total_out == 0 && strm.total_in <= 2; };
    for (;;) {
        const ReadAhead::Chunk chunk = reader.Next();
        if (chunk.size < 0) {
            errno = chunk.error;
            return failure(SystemError("read error"));
        }
        if (chunk.size == 0) break;
        strm.next_in = const_cast<Bytef*>(chunk.data);
        strm.avail_in = static_cast<uInt>(chunk.size);
        for (;;) {
            if (ended) {
                if (strm.avail_in == 0) break;
                doneIn += strm.total_in;
                doneOut += strm.total_out;
                inflateReset(&strm);
                ended = false;
            }
            strm.next_out = output.data();
            strm.avail_out = static_cast<uInt>(output.size());
            const int status = inflate(&strm, Z_NO_FLUSH);
            if (status == Z_DATA_ERROR && trailing()) {
                return failure("corrupt input (data after the end of the stream)");
            }
            if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR ||
                status == Z_STREAM_ERROR) {
                return failure("corrupt input (" +
                               std::string(strm.msg != nullptr ? strm.msg : zError(status)) + ")");
            }
            if (!WriteFully(out, output.data(), output.size() - strm.avail_out)) {
                return failure(SystemError("write error"));
            }
            if (status == Z_STREAM_END) {
                ended = true;
            } else if (strm.avail_in == 0 && strm.avail_out != 0) {
                break;
            }
        }
        if (progress) progress(doneIn + strm.total_in);
    }
    if (!ended && trailing()) return failure("corrupt input (data after the end of the stream)");
    if (!ended) return failure("corrupt input (unexpected end of stream)");
    CodecResult result;
    result.bytesIn = doneIn + strm.total_in;
    result.bytesOut = doneOut + strm.total_out;
    inflateEnd(&strm);
    result.ok = true;
    return result;
}

}  // namespace vmzip
