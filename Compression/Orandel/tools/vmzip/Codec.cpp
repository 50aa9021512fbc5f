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

ChunkPlan PlanChunks(int level) {
    // Each call is cut into equal slices, one per worker, and waits for the slowest: the longer
    // the slices, the more evenly data of mixed kinds spreads over them. At the fast levels,
    // reading the input costs as much as that unevenness, so the next chunk is read while this
    // one is compressed; at the slow levels the slices are made longer instead. Either way the
    // input and output buffers stay below 56 MiB, whatever the file size.
    if (level >= 1 && level <= 5) return {std::size_t{18} << 20, true};
    return {std::size_t{24} << 20, false};
}

CodecResult Compress(int in, int out, int level, int threads, const ProgressCallback& progress) {
    z_stream strm{};
    const int init = deflateInit2_Core(&strm, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                       ZLIB_VERSION, static_cast<int>(sizeof(z_stream)), threads);
    if (init != Z_OK) {
        deflateEnd(&strm);
        return Failure(std::string("cannot start compression: ") + zError(init));
    }
    const ChunkPlan plan = PlanChunks(level);
    const std::size_t chunkSize = plan.chunkSize;
    std::vector<unsigned char> output(deflateBound(&strm, static_cast<uLong>(chunkSize)));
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
