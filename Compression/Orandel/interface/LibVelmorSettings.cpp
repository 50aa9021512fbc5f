// libVelmor's streams: the mode and the worker count from the environment (StreamSettings.h).
#include "StreamSettings.h"

namespace velmor {

StreamSettings SettingsForNewStream() { return ReadStreamSettings(); }

}  // namespace velmor
