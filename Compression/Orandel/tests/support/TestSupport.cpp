// Compiled with Z_PREFIX against the test's own copy of zlib.
#include "support/TestSupport.h"

#include <zlib.h>

#include <cstdio>
#include <memory>
#include <random>

namespace velmor::test {

// Draws words from the 24-word list with a Mersenne Twister seeded by `seed`, so equal seed and
// length give equal bytes. Words are joined by spaces, with a newline after every twelfth word,
// and the last word is cut to fit. The result is exactly `length` bytes: for length 5 starting
// with "the", we get 't','h','e',' ' and then one letter of the next word.
Bytes TextLike(std::size_t length, std::uint32_t seed) {
    static const char* const kWords[] = {
        "the",    "stream",   "deflate", "window", "thread", "worker", "joint", "slice",
        "output", "compress", "buffer",  "zlib",   "of",     "and",    "a",     "history",
        "header", "trailer",  "block",   "level",  "engine", "call",   "input", "checksum"};
    std::mt19937 random(seed);
    Bytes out;
    out.reserve(length);
    std::size_t column = 0;
    while (out.size() < length) {
        const char* word = kWords[random() % (sizeof kWords / sizeof kWords[0])];
        for (const char* c = word; *c != 0 && out.size() < length; ++c)
            out.push_back(static_cast<unsigned char>(*c));
        column += 1;
        if (out.size() < length) out.push_back(column % 12 == 0 ? '\n' : ' ');
    }
    return out;
}

// In record 300 (i from 4800 to 4815), bytes 0-3 hold 300 truncated to a byte (44), bytes 4-7 hold
// zero, and bytes 8-15 hold random values from 0 to 7.
Bytes BinaryLike(std::size_t length, std::uint32_t seed) {
    // Records of small integers and repeated fields, like a table in a binary file.
    std::mt19937 random(seed);
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t field = i % 16;
        out[i] = field < 4   ? static_cast<unsigned char>(i / 16)
                 : field < 8 ? 0
                             : static_cast<unsigned char>(random() % 8);
    }
    return out;
}

Bytes Incompressible(std::size_t length, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(length);
    // Only the low byte of each 32-bit draw is kept.
    for (auto& byte : out) byte = static_cast<unsigned char>(random());
    return out;
}

Bytes Zeros(std::size_t length) { return Bytes(length, 0); }

// Output is collected in 64 KiB chunks, and each chunk is appended after its inflate call. A
// failed inflateInit2 is reported as Z_MEM_ERROR whatever zlib answered.
Inflated Inflate(const Bytes& stream, int windowBits, const Bytes& dictionary) {
    Inflated inflated;
    z_stream strm{};
    if (inflateInit2(&strm, windowBits) != Z_OK) {
        inflated.result = Z_MEM_ERROR;
        return inflated;
    }
    Bytes chunk(1 << 16);
    strm.next_in = const_cast<Bytef*>(stream.data());
    strm.avail_in = static_cast<uInt>(stream.size());
    int result = Z_OK;
    for (;;) {
        strm.next_out = chunk.data();
        strm.avail_out = static_cast<uInt>(chunk.size());
        result = inflate(&strm, Z_NO_FLUSH);
        // Z_NEED_DICT writes nothing, so after setting the dictionary the loop retries without
        // appending. With no dictionary given, Z_NEED_DICT ends the loop and is returned.
        if (result == Z_NEED_DICT && !dictionary.empty()) {
            result = inflateSetDictionary(&strm, dictionary.data(),
                                          static_cast<uInt>(dictionary.size()));
            if (result == Z_OK) continue;
        }
        inflated.data.insert(inflated.data.end(), chunk.data(), strm.next_out);
        if (result != Z_OK) break;
        // With the input used up and room still left, inflate has nothing more to give. A
        // truncated stream therefore ends here with Z_OK instead of looping forever.
        if (strm.avail_in == 0 && strm.avail_out != 0) break;
    }
    inflated.result = result;
    // Bytes after the stream's end stay unread, so trailing data shows up as consumed being less
    // than the stream's size.
    inflated.consumed = stream.size() - strm.avail_in;
    inflateEnd(&strm);
    return inflated;
}

bool InflatesTo(const Bytes& stream, const Bytes& expected, int windowBits,
                const Bytes& dictionary) {
    const Inflated inflated = Inflate(stream, windowBits, dictionary);
    // All three conditions must hold: the stream ended, every byte was consumed (so any trailing
    // byte fails), and the output matches.
    return inflated.result == Z_STREAM_END && inflated.consumed == stream.size() &&
           inflated.data == expected;
}

Bytes ReferenceCompress(const Bytes& data, int level) {
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    Bytes out(length);
    // A failed compression gives an empty result.
    if (compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
        return {};
    out.resize(length);
    return out;
}

Bytes ReferenceDeflate(const Bytes& data, int level, int windowBits, int memLevel, int strategy,
                       int flush) {
    z_stream strm{};
    if (deflateInit2(&strm, level, Z_DEFLATED, windowBits, memLevel, strategy) != Z_OK) return {};
    // deflateBound plus 16 spare bytes is room for the whole output in one call.
    Bytes out(deflateBound(&strm, static_cast<uLong>(data.size())) + 16);
    strm.next_in = const_cast<Bytef*>(data.data());
    strm.avail_in = static_cast<uInt>(data.size());
    strm.next_out = out.data();
    strm.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&strm, flush);
    // A non-finishing flush counts as complete only when output space remains, since a full buffer
    // may mean output is still pending.
    const bool complete =
        flush == Z_FINISH ? result == Z_STREAM_END : result == Z_OK && strm.avail_out != 0;
    out.resize(strm.total_out);
    deflateEnd(&strm);
    return complete ? out : Bytes{};
}

struct ReferenceStream::Stream {
    z_stream strm{};
};

ReferenceStream::ReferenceStream(int level, int windowBits, int memLevel, int strategy)
    : stream_(std::make_unique<Stream>()) {
    // initResult keeps deflateInit2's answer, and the fields are read even when it failed.
    initResult = deflateInit2(&stream_->strm, level, Z_DEFLATED, windowBits, memLevel, strategy);
    ReadFields();
}

ReferenceStream::~ReferenceStream() {
    // deflateEnd runs only on a stream that deflateInit2 set up.
    if (initResult == Z_OK) deflateEnd(&stream_->strm);
}

int ReferenceStream::Call(const unsigned char* input, std::size_t length, std::size_t space,
                          int flush) {
    // One byte more than `space` is allocated, so that with space 0 the buffer still has a valid
    // pointer while avail_out stays 0.
    Bytes out(space + 1);
    z_stream& strm = stream_->strm;
    strm.next_in = const_cast<Bytef*>(input);
    strm.avail_in = static_cast<uInt>(length);
    strm.next_out = out.data();
    strm.avail_out = static_cast<uInt>(space);
    const int result = deflate(&strm, flush);
    // Only the bytes deflate wrote, from the buffer's start up to next_out, are appended.
    output.insert(output.end(), out.data(), strm.next_out);
    ReadFields();
    return result;
}

int ReferenceStream::Params(int level, int strategy) {
    // deflateParams may flush pending data at the old parameters, so it gets 64 KiB of room, and
    // that output is kept.
    Bytes out(1 << 16);
    z_stream& strm = stream_->strm;
    strm.next_out = out.data();
    strm.avail_out = static_cast<uInt>(out.size());
    const int result = deflateParams(&strm, level, strategy);
    output.insert(output.end(), out.data(), strm.next_out);
    ReadFields();
    return result;
}

int ReferenceStream::SetDictionary(const Bytes& dictionary) {
    const int result = deflateSetDictionary(&stream_->strm, dictionary.data(),
                                            static_cast<uInt>(dictionary.size()));
    ReadFields();
    return result;
}

int ReferenceStream::Reset() {
    const int result = deflateReset(&stream_->strm);
    // Clearing the output makes it match a fresh stream's.
    output.clear();
    ReadFields();
    return result;
}

void ReferenceStream::ReadFields() {
    const z_stream& strm = stream_->strm;
    availIn = strm.avail_in;
    totalIn = strm.total_in;
    totalOut = strm.total_out;
    adler = strm.adler;
    dataType = strm.data_type;
}

unsigned long ReferenceBoundWithoutState(unsigned long length) {
    // With Z_NULL in place of a stream, deflateBound returns its bound without any knowledge of
    // the parameters.
    return deflateBound(Z_NULL, length);
}

std::uint32_t Adler32(const Bytes& data) {
    return static_cast<std::uint32_t>(
        adler32(adler32(0, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
}

std::uint32_t Crc32(const Bytes& data) {
    return static_cast<std::uint32_t>(
        crc32(crc32(0, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
}

std::string Hex(const unsigned char* data, std::size_t length) {
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < length; ++i) {
        // Gives uppercase two-digit bytes separated by single spaces: {0, 255} gives "00 FF". The
        // 4-byte buffer fits " FF" and its terminator.
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", data[i]);
        text += byte;
    }
    return text;
}

}  // namespace velmor::test
