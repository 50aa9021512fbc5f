// The library's own small exports beside the zlib interface.
#include "velmor/velmor.h"

extern "C" VELMOR_API const char* velmorVersion(void) { return "1.2"; }

extern "C" VELMOR_API int TestFunc(void) { return 2; }

VELMOR_API int fnOrandelDll() { return 42; }

// Exported as part of the interface; the library itself never reads or changes it.
VELMOR_API int nOrandelDll = 0;

COrandelDll::COrandelDll() = default;

COrandelDll& COrandelDll::operator=(const COrandelDll&) = default;
