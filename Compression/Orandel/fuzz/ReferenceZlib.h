// The fuzz targets' independent zlib: the test support's renamed copy, reached through plain types
// so that a target can include the system's <zlib.h> for the library's names beside this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmor::fuzz {

unsigned long RefAdler32(unsigned long adler, const unsigned char* data, unsigned length);
unsigned long RefCrc32(unsigned long crc, const unsigned char* data, unsigned length);
// zlib's 256-entry CRC-32 table.
const std::uint32_t* RefCrcTable();
unsigned long RefCompressBound(unsigned long sourceLength);
int RefCompress2(unsigned char* dest, unsigned long* destLength, const unsigned char* source,
                 unsigned long sourceLength, int level);
int RefUncompress(unsigned char* dest, unsigned long* destLength, const unsigned char* source,
                  unsigned long sourceLength);
// What zlib's deflateInit2_ answers for these parameters (the stream is ended at once).
int RefDeflateInitResult(int level, int method, int windowBits, int memLevel, int strategy);

// zlib's deflate of `data` as one stream, with a full flush after every `flushEvery` bytes (0 for
// none) and a preset dictionary when one is given. Empty when zlib refuses the parameters.
std::vector<std::uint8_t> RefDeflate(const std::vector<std::uint8_t>& data, int level,
                                     int windowBits, int strategy, std::size_t flushEvery,
                                     const std::vector<std::uint8_t>& dictionary);

// The fields of a stream record that a host sees change.
struct StreamFields {
    const unsigned char* nextIn = nullptr;
    unsigned availIn = 0;
    unsigned long totalIn = 0;
    unsigned char* nextOut = nullptr;
    unsigned availOut = 0;
    unsigned long totalOut = 0;
    std::string msg;  // empty when msg is null
    unsigned long adler = 0;
    int dataType = 0;
};

// One inflate stream of the independent zlib.
class RefInflater {
  public:
    RefInflater();
    ~RefInflater();
    RefInflater(const RefInflater&) = delete;
    RefInflater& operator=(const RefInflater&) = delete;

    // inflateInit2_; the stream is ended first if it was initialised.
    int Init(int windowBits);
    void SetBuffers(const unsigned char* in, unsigned availIn, unsigned char* out,
                    unsigned availOut);
    int Inflate(int flush);
    int SetDictionary(const unsigned char* dictionary, unsigned length);
    int GetDictionary(unsigned char* dictionary, unsigned* length);
    int Sync();
    int SyncPoint();
    int Reset();
    int End();
    StreamFields Fields() const;

  private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    bool initialised_ = false;
};

}  // namespace velmor::fuzz
