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
    // both the workers and the reads busy with little memory.
    return {std::size_t{4} << 20, true};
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
    CodecResult result;
    int status = Z_OK;
    bool ended = false;
    while (!ended) {
        const ReadAhead::Chunk chunk = reader.Next();
        if (chunk.size < 0) {
            inflateEnd(&strm);
            errno = chunk.error;
            return Failure(SystemError("read error"));
        }
        if (chunk.size == 0) break;
        strm.next_in = const_cast<Bytef*>(chunk.data);
        strm.avail_in = static_cast<uInt>(chunk.size);
        do {
            strm.next_out = output.data();
            strm.avail_out = static_cast<uInt>(output.size());
            status = inflate(&strm, Z_NO_FLUSH);
            if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR ||
                status == Z_STREAM_ERROR) {
                std::string why = strm.msg != nullptr ? strm.msg : zError(status);
                inflateEnd(&strm);
                return Failure("corrupt input (" + why + ")");
            }
            if (!WriteFully(out, output.data(), output.size() - strm.avail_out)) {
                inflateEnd(&strm);
                return Failure(SystemError("write error"));
            }
            if (status == Z_STREAM_END) {
                ended = true;
                break;
            }
        } while (strm.avail_in != 0 || strm.avail_out == 0);
        if (progress) progress(strm.total_in);
    }
    const bool trailing = ended && (strm.avail_in != 0 || reader.Next().size != 0);
    result.bytesIn = strm.total_in;
    result.bytesOut = strm.total_out;
    inflateEnd(&strm);
    if (!ended) return Failure("corrupt input (unexpected end of stream)");
    if (trailing) return Failure("corrupt input (data after the end of the stream)");
    result.ok = true;
    return result;
}

}  // namespace vmzip
