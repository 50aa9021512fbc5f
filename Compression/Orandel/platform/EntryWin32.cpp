// The library's entry routine. Loading and unloading need no work: the library keeps no state of
// its own, and every stream's engine and threads are created and ended by the host's own calls.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <zlib.h>

#if !defined(_WIN64)
// The stream record is the one structure that crosses the library boundary. Hosts built for
// 32-bit Windows lay it out as 14 fields of 4 bytes.
static_assert(sizeof(z_stream) == 56, "32-bit hosts hand over a 56-byte stream record");
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:  // starts no thread and keeps nothing
        case DLL_THREAD_ATTACH:
        case DLL_THREAD_DETACH:
        case DLL_PROCESS_DETACH:  // the host has ended every stream before unloading
            break;
    }
    return TRUE;
}
