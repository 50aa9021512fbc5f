// The drop-in zlib's streams: always zlib mode, since every program that loads it was written for
// zlib; VELMOR_MODE is not read. VELMOR_THREADS and VELMOR_CORE still set the worker count and the
// deflate core, VELMOR_INFLATE the inflate.
#include "StreamSettings.h"

namespace velmor {
namespace {

StreamSettings ReadDropInSettings() {
    StreamSettings settings;
    settings.mode = DeflateMode::Zlib;
    settings.threadCount = ReadThreadSetting();
    settings.core = ReadCoreSetting();
    settings.fastInflate = ReadFastInflateSetting();
    return settings;
}

// Read while the library is loaded (a static initialiser), never again.
const StreamSettings processSettings = ReadDropInSettings();

}  // namespace

const StreamSettings& ProcessStreamSettings() { return processSettings; }

}  // namespace velmor
