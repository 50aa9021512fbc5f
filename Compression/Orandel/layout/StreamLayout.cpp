/*
 * Turns a windowBits argument into a wrapper and deflate window size, and writes the bytes that
 * surround raw deflate data: the zlib or gzip header, the trailer, and the running check value.
 * Check values can be computed one slice at a time from a fresh start, then joined with
 * CombineChecks or extended with ContinueCheck. The raw wrapper writes nothing and keeps its check
 * unchanged. DetectDataType, IsShortCall and SliceBound reproduce zlib's data-type guess and its
 * output-size bounds.
 */
#include "StreamLayout.h"

#include "Checksums.h"
#include "Platform.h"

namespace velmor::layout {

bool ParseWindowBits(int windowBits, StreamFormat* format) {
    if (windowBits >= 8 && windowBits <= 15) {
        // zlib writes no 256-byte windows: 8 is raised to 9 for the zlib wrapper and refused
        // for the other two.
        *format = {Wrapper::Zlib, windowBits == 8 ? 9 : windowBits};
        return true;
    }
    // Raw deflate takes the negated value, so -12 gives a 12-bit window; -8 falls through and is
    // refused.
    if (windowBits >= -15 && windowBits <= -9) {
        *format = {Wrapper::Raw, -windowBits};
        return true;
    }
    // Gzip is requested by adding 16, so 31 gives a 15-bit window; 24 is refused.
    if (windowBits >= 16 + 9 && windowBits <= 16 + 15) {
        *format = {Wrapper::Gzip, windowBits - 16};
        return true;
    }
    return false;
}

// Other values, including out-of-range ones, pass through unchanged.
int EffectiveLevel(int level) { return level == Z_DEFAULT_COMPRESSION ? 6 : level; }

// A zlib header is the two CMF/FLG bytes plus a 4-byte dictionary id when a dictionary is set. The
// gzip size matches the fixed header WriteHeader emits, which has no name or extra field.
std::size_t HeaderSize(Wrapper wrapper, bool hasDictionary) {
    switch (wrapper) {
        case Wrapper::Zlib:
            return hasDictionary ? 6 : 2;
        case Wrapper::Gzip:
            return 10;
        case Wrapper::Raw:
            break;
    }
    return 0;
}

std::size_t TrailerSize(Wrapper wrapper) {
    switch (wrapper) {
        case Wrapper::Zlib:
            return 4;
        case Wrapper::Gzip:
            return 8;
        case Wrapper::Raw:
            break;
    }
    return 0;
}

namespace {
// Z_HUFFMAN_ONLY and every strategy numbered above it, and levels 0 and 1, count as the fastest
// compression in the header's level hints.
bool IsFastStrategy(int level, int strategy) { return strategy >= Z_HUFFMAN_ONLY || level < 2; }

void PutBigEndian32(uLong value, unsigned char* out) {
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
}

void PutLittleEndian32(uLong value, unsigned char* out) {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}
}  // namespace

std::size_t WriteHeader(const StreamFormat& format, int level, int strategy, bool hasDictionary,
                        uLong dictionaryId, unsigned char* out) {
    level = EffectiveLevel(level);
    switch (format.wrapper) {
        case Wrapper::Zlib: {
            // Example: windowBits 15 at level 6 gives 0x7800, then 0x7880 with level flags 2.
            // 0x7880 mod 31 is 3, so 28 is added, giving the familiar 0x789C.
            unsigned header = (Z_DEFLATED + ((format.windowBits - 8) << 4)) << 8;
            unsigned levelFlags = IsFastStrategy(level, strategy) ? 0
                                  : level < 6                     ? 1
                                  : level == 6                    ? 2
                                                                  : 3;
            header |= levelFlags << 6;
            if (hasDictionary) header |= 0x20;
            // The low five bits are still zero here, so the added 1 to 31 only fills the check
            // field and leaves the level and dictionary bits intact.
            header += 31 - (header % 31);
            out[0] = static_cast<unsigned char>(header >> 8);
            out[1] = static_cast<unsigned char>(header);
            if (!hasDictionary) return 2;
            PutBigEndian32(dictionaryId, out + 2);
            return 6;
        }
        case Wrapper::Gzip: {
            const unsigned char fixed[] = {0x1f, 0x8b, Z_DEFLATED, 0, 0, 0, 0, 0};
            for (std::size_t i = 0; i < sizeof fixed; ++i) out[i] = fixed[i];
            // The extra-flags byte marks maximum compression or the fastest method. The
            // modification time and flag bytes stay zero.
            out[8] = level == 9 ? 2 : IsFastStrategy(level, strategy) ? 4 : 0;
            out[9] = static_cast<unsigned char>(platform::GzipOperatingSystemCode());
            return 10;
        }
        case Wrapper::Raw:
            break;
    }
    return 0;
}

// Both trailers keep only the low 32 bits: gzip stores the input length modulo 2^32.
std::size_t WriteTrailer(Wrapper wrapper, uLong check, uLong totalIn, unsigned char* out) {
    switch (wrapper) {
        case Wrapper::Zlib:
            PutBigEndian32(check, out);
            return 4;
        case Wrapper::Gzip:
            PutLittleEndian32(check, out);
            PutLittleEndian32(totalIn, out + 4);
            return 8;
        case Wrapper::Raw:
            break;
    }
    return 0;
}

uLong InitialCheck(Wrapper wrapper) {
    return wrapper == Wrapper::Gzip ? crc32(0, Z_NULL, 0) : adler32(0, Z_NULL, 0);
}

// Each slice starts from the empty check, so workers can compute slices independently and the
// engine joins them in order.
uLong SliceCheck(Wrapper wrapper, const Bytef* data, uInt length) {
    switch (wrapper) {
        case Wrapper::Zlib:
            return core::Adler32(adler32(0, Z_NULL, 0), data, length);
        case Wrapper::Gzip:
            return core::Crc32(crc32(0, Z_NULL, 0), data, length);
        case Wrapper::Raw:
            break;
    }
    return InitialCheck(wrapper);
}

uLong CombineChecks(Wrapper wrapper, uLong first, uLong second, uLong secondLength) {
    const auto length = static_cast<z_off_t>(secondLength);
    switch (wrapper) {
        case Wrapper::Zlib:
            return adler32_combine(first, second, length);
        case Wrapper::Gzip:
            return crc32_combine(first, second, length);
        case Wrapper::Raw:
            break;
    }
    return first;
}

uLong ContinueCheck(Wrapper wrapper, uLong check, const Bytef* data, uInt length) {
    switch (wrapper) {
        case Wrapper::Zlib:
            return core::Adler32(check, data, length);
        case Wrapper::Gzip:
            return core::Crc32(check, data, length);
        case Wrapper::Raw:
            break;
    }
    return check;
}

// Empty input and input containing only unlisted control bytes such as 7 or 27 give Z_BINARY.
int DetectDataType(const Bytef* data, std::size_t length) {
    // Bytes 0-6, 14-25 and 28-31 mark binary data; 9, 10, 13 and 32-255 are text.
    constexpr std::uint32_t kBlockListed = 0xF3FFC07Fu;
    bool text = false;
    for (std::size_t i = 0; i < length; ++i) {
        const Bytef byte = data[i];
        if (byte < 32 && (kBlockListed >> byte) & 1u) return Z_BINARY;
        if (byte >= 32 || byte == 9 || byte == 10 || byte == 13) text = true;
    }
    return text ? Z_TEXT : Z_BINARY;
}

bool IsShortCall(uInt availableIn, uInt availableOut) {
    const std::uint64_t a = availableIn;
    // The sum is done in 64 bits so a count near 4 GiB cannot wrap. Example: 65536 bytes of input
    // need 65567 bytes of output space.
    return availableOut < a + (a >> 12) + (a >> 14) + 11;
}

std::uint64_t SliceBound(std::uint64_t length) {
    // zlib's conservative bound for any parameters (its fixed-code and stored-block worst cases
    // both stay below an eighth plus a sixty-fourth), then the 5 bytes of a joint or of a final
    // block's end, and a few bytes of slack so that output shares cut from this bound never spill.
    return length + ((length + 7) >> 3) + ((length + 63) >> 6) + 5 + 5 + 8;
}

}  // namespace velmor::layout
