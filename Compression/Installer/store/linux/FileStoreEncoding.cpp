/*
 * Translates between the store's logical view and its files, with no file access. Key paths split
 * at backslashes into names. A name becomes a file name through %XX escapes and comes back by
 * reversing them. A string value becomes a header line followed by its data, and ParseValue checks
 * every part of that layout before accepting it.
 */
#include "linux/FileStoreEncoding.h"

#include <charconv>
#include <utility>

namespace velmor::setup::filestore {
namespace {

constexpr char kKeySeparator = '\\';
constexpr const char* kStringTypeName = "REG_SZ";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Only upper-case hex digits count, the only ones EncodeName writes.
    return -1;
}

}  // namespace

bool IsValidName(const std::string& name) {
    return !name.empty() && name.find('\0') == std::string::npos;
}

std::optional<std::vector<std::string>> SplitKeyPath(const std::string& path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find(kKeySeparator, start);
        // "A\B" gives {"A", "B"}; an empty path gives one empty name and is refused.
        std::string name = path.substr(start, end == std::string::npos ? end : end - start);
        if (!IsValidName(name)) return std::nullopt;
        names.push_back(std::move(name));
        if (end == std::string::npos) return names;
        start = end + 1;
    }
}

std::string EncodeName(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        const bool escape =
            byte == '%' || byte == '/' || byte < 0x20 || byte == 0x7F || (i == 0 && byte == '.');
        if (escape) {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        } else {
            encoded += static_cast<char>(byte);
        }
    }
    return encoded;
}

std::optional<std::string> DecodeName(const std::string& fileName) {
    std::string name;
    for (std::size_t i = 0; i < fileName.size(); ++i) {
        if (fileName[i] != '%') {
            name += fileName[i];
            continue;
        }
        // The '%' needs two characters after it, so "x%4" fails.
        if (i + 2 >= fileName.size()) return std::nullopt;
        const int high = HexDigit(fileName[i + 1]);
        const int low = HexDigit(fileName[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return name;
}

std::string SerializeString(const std::string& text) {
    const std::size_t size = text.size() + 1;  // with the terminating zero
    // For "abc" the bytes are "REG_SZ 4\n", then "abc" and a zero byte.
    std::string bytes = std::string(kStringTypeName) + ' ' + std::to_string(size) + '\n';
    bytes += text;
    bytes += '\0';
    return bytes;
}

std::optional<StoredValue> ParseValue(const std::string& bytes) {
    const std::size_t newline = bytes.find('\n');
    const std::size_t blank = bytes.find(' ');
    // The blank must come before the newline; otherwise the type and the size are not both on the
    // header line.
    if (newline == std::string::npos || blank == std::string::npos || blank > newline) {
        return std::nullopt;
    }
    if (bytes.compare(0, blank, kStringTypeName) != 0) return std::nullopt;
    // Decimal digits only; a number too large for a size is damage too.
    const char* const sizeBegin = bytes.data() + blank + 1;
    const char* const sizeEnd = bytes.data() + newline;
    std::size_t size = 0;
    // from_chars accepts only digits here: an empty size, a sign, a blank or an overflow all fail.
    const auto [parsedTo, error] = std::from_chars(sizeBegin, sizeEnd, size);
    if (error != std::errc() || parsedTo != sizeEnd) return std::nullopt;
    std::string data = bytes.substr(newline + 1);
    // size == 0 is tested before data.back(), which an empty string could not answer.
    if (data.size() != size || size == 0 || data.back() != '\0') return std::nullopt;
    return StoredValue{ValueType::kString, std::move(data)};
}

}  // namespace velmor::setup::filestore
