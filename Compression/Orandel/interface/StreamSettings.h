// How a new deflate stream works, from the environment: VELMOR_MODE ("zlib" or "per-call"),
// VELMOR_THREADS (1 to 64 workers for the initialisers that take no count) and VELMOR_CORE ("fast",
// the library's own deflate core, or "zlib", zlib's own; the zlib mode's choice). Without
// VELMOR_MODE a preloaded library works in zlib mode, since the program was written for zlib; a
// library the program linked or loaded by name keeps the per-call layout its host was written for.
#pragma once

#include <string>

namespace velmor {

enum class DeflateMode { PerCall, Zlib };

enum class DeflateCore { Fast, Zlib };

struct StreamSettings {
    DeflateMode mode = DeflateMode::PerCall;
    int threadCount = -1;  // -1: one worker per processor, at most 64
    DeflateCore core = DeflateCore::Fast;
    // Whether inflate streams are the library's own (ISA-L behind zlib's behaviour, where the build
    // has it) rather than zlib's. Only the drop-in zlib serves them, as VELMOR_INFLATE ("fast", the
    // default, or "zlib") says: a program linked with libVelmor takes zlib's other inflate
    // functions (inflateReset2, inflateGetHeader, ...) from the system's zlib, and those work on
    // zlib's own record of a stream only.
    bool fastInflate = false;
};

// Reads both variables afresh. A value that cannot be used is reported on standard error, once
// per process and variable, and the default is used instead.
StreamSettings ReadStreamSettings();

// VELMOR_THREADS alone, read afresh and reported as above: its count, or -1 for the default.
int ReadThreadSetting();
// VELMOR_CORE alone, read afresh and reported as above.
DeflateCore ReadCoreSetting();
// VELMOR_INFLATE alone, read afresh and reported as above: true for "fast" or no value.
bool ReadFastInflateSetting();

// The settings of this process, read once, as the library is loaded: before the program's main
// runs when it is linked or preloaded, during dlopen when it is loaded by name. Reading the
// environment later, while a host thread may change it, is not safe in every C library. Each
// shared library links one definition: libVelmor's (LibVelmorSettings.cpp) reads both variables;
// the drop-in zlib's (ZlibDropInSettings.cpp) makes every stream a zlib-mode stream and reads
// VELMOR_THREADS alone.
const StreamSettings& ProcessStreamSettings();

// The readings of the variables' texts; false for a text that is not one.
bool ParseMode(const std::string& text, DeflateMode* mode);
bool ParseThreadCount(const std::string& text, int* count);
bool ParseCore(const std::string& text, DeflateCore* core);
bool ParseInflate(const std::string& text, bool* fast);

}  // namespace velmor
