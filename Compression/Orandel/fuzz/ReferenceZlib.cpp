// Compiled with Z_PREFIX against the test support's own renamed copy of zlib.
#include "ReferenceZlib.h"

#include <zlib.h>

#include <algorithm>

namespace velmor::fuzz {

// RefCrcTable's reinterpret_cast to 32-bit entries depends on this.
static_assert(sizeof(z_crc_t) == sizeof(std::uint32_t), "zlib's CRC table holds 32-bit entries");

unsigned long RefAdler32(unsigned long adler, const unsigned char* data, unsigned length) {
    return adler32(adler, data, length);
}

unsigned long RefCrc32(unsigned long crc, const unsigned char* data, unsigned length) {
    return crc32(crc, data, length);
}

const std::uint32_t* RefCrcTable() {
    return reinterpret_cast<const std::uint32_t*>(get_crc_table());
}

unsigned long RefCompressBound(unsigned long sourceLength) { return compressBound(sourceLength); }

int RefCompress2(unsigned char* dest, unsigned long* destLength, const unsigned char* source,
                 unsigned long sourceLength, int level) {
    return compress2(dest, destLength, source, sourceLength, level);
}

int RefUncompress(unsigned char* dest, unsigned long* destLength, const unsigned char* source,
                  unsigned long sourceLength) {
    return uncompress(dest, destLength, source, sourceLength);
}

// The zeroed record leaves zalloc and zfree null, so zlib uses its own allocator. Only an accepted
// stream has state that must be ended.
int RefDeflateInitResult(int level, int method, int windowBits, int memLevel, int strategy) {
    z_stream strm{};
    const int result = deflateInit2(&strm, level, method, windowBits, memLevel, strategy);
    if (result == Z_OK) deflateEnd(&strm);
    return result;
}

std::vector<std::uint8_t> RefDeflate(const std::vector<std::uint8_t>& data, int level,
                                     int windowBits, int strategy, std::size_t flushEvery,
                                     const std::vector<std::uint8_t>& dictionary) {
    z_stream strm{};
    // memLevel is fixed at 8 and the method at Z_DEFLATED.
    if (deflateInit2(&strm, level, Z_DEFLATED, windowBits, 8, strategy) != Z_OK) return {};
    if (!dictionary.empty() && deflateSetDictionary(&strm, dictionary.data(),
                                                    static_cast<uInt>(dictionary.size())) != Z_OK) {
        deflateEnd(&strm);
        return {};
    }
    // With flushEvery 0 the whole input is one piece, so a single Z_FINISH pass runs. Empty data
    // also takes one finishing pass, with a piece of 0.
    const std::size_t step = flushEvery == 0 ? data.size() : flushEvery;
    std::vector<std::uint8_t> out;
    std::size_t offset = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        // Example: 10000 bytes with flushEvery 4096 give pieces of 4096, 4096 and 1808; only the
        // last is finished.
        const std::size_t piece = std::min(step, data.size() - offset);
        const bool last = offset + piece == data.size();
        strm.next_in = const_cast<Bytef*>(data.data() + offset);
        strm.avail_in = static_cast<uInt>(piece);
        offset += piece;
        // Drains the output 4096 bytes at a time and repeats while a call fills the chunk
        // completely. A full flush that leaves space has delivered everything for its piece.
        do {
            std::uint8_t chunk[4096];
            strm.next_out = chunk;
            strm.avail_out = sizeof chunk;
            result = deflate(&strm, last ? Z_FINISH : Z_FULL_FLUSH);
            out.insert(out.end(), chunk, strm.next_out);
        } while (result == Z_OK && strm.avail_out == 0);
        // After the finishing piece no more input is offered, whatever deflate answered.
        if (last) break;
    }
    deflateEnd(&strm);
    // Every answer but Z_STREAM_END yields an empty result.
    return result == Z_STREAM_END ? out : std::vector<std::uint8_t>{};
}

// Keeps zlib's record out of the header, so targets can include the system's zlib.h beside it.
struct RefInflater::Stream {
    z_stream strm{};
};

RefInflater::RefInflater() : stream_(std::make_unique<Stream>()) {}

RefInflater::~RefInflater() { End(); }

// Zeroing the record clears the old buffers and the allocator fields. initialised_ follows the
// answer, so End and the destructor call inflateEnd only on a stream zlib accepted.
int RefInflater::Init(int windowBits) {
    End();
    stream_->strm = z_stream{};
    const int result = inflateInit2(&stream_->strm, windowBits);
    initialised_ = result == Z_OK;
    return result;
}

void RefInflater::SetBuffers(const unsigned char* in, unsigned availIn, unsigned char* out,
                             unsigned availOut) {
    // zlib's next_in is not const; inflate only reads through it.
    stream_->strm.next_in = const_cast<Bytef*>(in);
    stream_->strm.avail_in = availIn;
    stream_->strm.next_out = out;
    stream_->strm.avail_out = availOut;
}

int RefInflater::Inflate(int flush) { return inflate(&stream_->strm, flush); }

int RefInflater::SetDictionary(const unsigned char* dictionary, unsigned length) {
    return inflateSetDictionary(&stream_->strm, dictionary, length);
}

int RefInflater::GetDictionary(unsigned char* dictionary, unsigned* length) {
    uInt have = 0;
    const int result = inflateGetDictionary(&stream_->strm, dictionary, &have);
    *length = have;
    return result;
}

int RefInflater::Sync() { return inflateSync(&stream_->strm); }

int RefInflater::SyncPoint() { return inflateSyncPoint(&stream_->strm); }

int RefInflater::Reset() { return inflateReset(&stream_->strm); }

// End on a stream that is not initialised, or a second End, answers Z_STREAM_ERROR without
// reaching zlib. This is what makes the destructor harmless after an explicit End.
int RefInflater::End() {
    if (!initialised_) return Z_STREAM_ERROR;
    initialised_ = false;
    return inflateEnd(&stream_->strm);
}

StreamFields RefInflater::Fields() const {
    const z_stream& s = stream_->strm;
    StreamFields fields;
    fields.nextIn = s.next_in;
    fields.availIn = s.avail_in;
    fields.totalIn = s.total_in;
    fields.nextOut = s.next_out;
    fields.availOut = s.avail_out;
    fields.totalOut = s.total_out;
    fields.msg = s.msg != Z_NULL ? s.msg : "";
    fields.adler = s.adler;
    fields.dataType = s.data_type;
    return fields;
}

}  // namespace velmor::fuzz
