/* Velmor: the zlib programming interface with deflate compressed on several threads at once.
 *
 * Hosts call the zlib functions as declared by the system's <zlib.h>; this header declares only
 * what the library adds. Each deflate stream owns worker threads from its initialisation until
 * deflateEnd; end every stream before unloading the library. One stream is used by one thread at a
 * time; different streams may be used on different threads at once.
 */
#ifndef VELMOR_VELMOR_H
#define VELMOR_VELMOR_H

#include <zlib.h>

#if defined(_WIN32)
#if defined(VELMOR_BUILDING_LIBRARY)
/* Velmor.def names every export; dllexport would add the class's base-object constructor. */
#define VELMOR_API
#else
#define VELMOR_API __declspec(dllimport)
#endif
#else
#define VELMOR_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* deflateInit2_ with the number of worker threads: -1 for one per processor (at most 64), or 1 to
 * 64. Any other count answers Z_STREAM_ERROR. Z_ERRNO means the system refused a thread or an
 * event; the stream must then still be ended with deflateEnd, which answers Z_OK. */
VELMOR_API int deflateInit2_Core(z_streamp strm, int level, int method, int windowBits,
                                 int memLevel, int strategy, const char* version, int stream_size,
                                 int threadCount);

/* The library's own version text, "1.2" (a constant; never free it). */
VELMOR_API const char* velmorVersion(void);

/* Answers 2. */
VELMOR_API int TestFunc(void);

#ifdef __cplusplus
}

/* The project's exported function (answers 42), variable (0 when loaded) and class. */
VELMOR_API int fnOrandelDll();
extern VELMOR_API int nOrandelDll;

class VELMOR_API COrandelDll {
  public:
    COrandelDll();
    COrandelDll& operator=(const COrandelDll& other);
};
#endif

#endif /* VELMOR_VELMOR_H */
