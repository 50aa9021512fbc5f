// The drop-in zlib's streams: always zlib mode, since every program that loads it was written for
// zlib; VELMOR_MODE is not read. VELMOR_THREADS still sets the worker count.
#include "StreamSettings.h"

namespace velmor {

StreamSettings SettingsForNewStream() {
    StreamSettings settings;
    settings.mode = DeflateMode::Zlib;
    settings.threadCount = ReadThreadSetting();
    return settings;
}

}  // namespace velmor
