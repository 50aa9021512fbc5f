// libVelmor's streams: the mode and worker count from VELMOR_MODE and VELMOR_THREADS.
#include "StreamSettings.h"

namespace velmor {
namespace {
// Read while the library is loaded (a static initialiser), never again.
const StreamSettings processSettings = ReadStreamSettings();
}  // namespace

const StreamSettings& ProcessStreamSettings() { return processSettings; }

}  // namespace velmor
