// The file store's encodings, free of any file access: key paths split into key names, key and
// value names turned into file names and back, string values turned into the bytes of a value
// file and back. FileRegistryStore.h describes the formats.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmor::setup {

enum class ValueType { kString };

struct StoredValue {
    ValueType type;
    std::string data;  // the bytes as stored; for a string, the text and its terminating zero
};

namespace filestore {

// A key or value name that the store accepts: not empty, without a zero byte.
bool IsValidName(const std::string& name);

// The key names of `path`, split at its backslashes; nothing when one of them is not a valid
// name (a leading, trailing or doubled backslash leaves an empty one).
std::optional<std::vector<std::string>> SplitKeyPath(const std::string& path);

// The file name of a valid key or value name: '%', '/', control characters, DEL and a leading
// '.' become %XX (two upper-case hex digits), every other byte stays as it is. The result is never
// empty, never "." or "..", never starts with '.' (dot files are the store's own temporary files)
// and holds no '/'.
std::string EncodeName(const std::string& name);

// The name that a file name stands for; nothing when a '%' in it is not followed by two
// upper-case hex digits.
std::optional<std::string> DecodeName(const std::string& fileName);

// The bytes of a value file holding the string `text`: "REG_SZ <size>\n", then the text and its
// terminating zero, <size> being their length in decimal.
std::string SerializeString(const std::string& text);

// The value held by the bytes of a value file; nothing when the header is not that of a string,
// or the data is not as long as the header says or lacks its terminating zero.
std::optional<StoredValue> ParseValue(const std::string& bytes);

}  // namespace filestore
}  // namespace velmor::setup
