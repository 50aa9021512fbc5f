// The drop-in zlib's exports beyond those it shares with libVelmor (Exports.cpp): the rest of zlib
// 1.2.13's functions, so that the library stands in for libz.so.1 or zlib1.dll as a whole.
//
// deflateSetHeader, deflateTune, deflatePending, deflateGetDictionary and deflateResetKeep act on
// the stream's engine, as the other deflate functions do; the inflate functions act on the
// library's inflate stream where it serves one. Everything else hands its arguments to the private
// copy of zlib, the gz* functions and uncompress2 included: their deflate and inflate calls were
// redirected to this library's exported functions when zlib's gzwrite.o, gzread.o and uncompr.o
// were linked in (cmake/PrivateZlib.cmake), so gz files and one-shot buffers go through the
// library's streams.
//
// Compiled with zlib's Z_PREFIX, like Exports.cpp: <zlib.h> declares the private copy as z_NAME,
// and each export is checked against the prototype zlib declares for it.
#include <zlib.h>

#include <cstdarg>
#include <type_traits>

#include "Checksums.h"
#include "DeflateState.h"
#include "InflateState.h"
#include "velmor/velmor.h"

// zlib.h declares the 64-bit offset functions only where large files are asked for; zlib's own
// build declares them always, with z_off64_t (gzguts.h), and exports them everywhere.
#if !defined(Z_LARGE64) && !defined(Z_WANT64)
extern "C" {
gzFile z_gzopen64(const char* path, const char* mode);
z_off64_t z_gzseek64(gzFile file, z_off64_t offset, int whence);
z_off64_t z_gztell64(gzFile file);
z_off64_t z_gzoffset64(gzFile file);
uLong z_adler32_combine64(uLong adler1, uLong adler2, z_off64_t length2);
uLong z_crc32_combine64(uLong crc1, uLong crc2, z_off64_t length2);
uLong z_crc32_combine_gen64(z_off64_t length2);
}
#endif

// Z_PREFIX turned these names into macros for the private copy; here they name the exports.
#undef deflateSetHeader
#undef deflateTune
#undef deflatePending
#undef deflateGetDictionary
#undef deflateResetKeep
#undef inflateBackInit_
#undef inflateReset2
#undef inflateResetKeep
#undef inflateGetHeader
#undef inflateGetDictionary
#undef inflatePrime
#undef inflateMark
#undef inflateUndermine
#undef inflateValidate
#undef inflateCodesUsed
#undef uncompress2
#undef adler32_z
#undef adler32_combine
#undef adler32_combine64
#undef crc32_z
#undef crc32_combine
#undef crc32_combine64
#undef crc32_combine_gen
#undef crc32_combine_gen64
#undef crc32_combine_op
#undef gzopen
#undef gzopen64
#undef gzopen_w
#undef gzdopen
#undef gzbuffer
#undef gzsetparams
#undef gzread
#undef gzfread
#undef gzwrite
#undef gzfwrite
#undef gzprintf
#undef gzvprintf
#undef gzputs
#undef gzgets
#undef gzputc
#undef gzgetc
#undef gzgetc_
#undef gzungetc
#undef gzflush
#undef gzseek
#undef gzseek64
#undef gzrewind
#undef gztell
#undef gztell64
#undef gzoffset
#undef gzoffset64
#undef gzeof
#undef gzdirect
#undef gzclose
#undef gzclose_r
#undef gzclose_w
#undef gzerror
#undef gzclearerr
#undef zlibVersion
#undef zlibCompileFlags

using velmor::CDeflateEngine;
using velmor::EngineOf;

using velmor::inflater::CInflateStream;

#define VELMOR_EXPORT extern "C" VELMOR_API
#define VELMOR_KEEPS_PROTOTYPE(name)                                    \
    static_assert(std::is_same_v<decltype(&name), decltype(&z_##name)>, \
                  #name " must keep zlib's prototype")

// ---- The deflate functions of a stream's engine ----
// Without an engine (no stream, or a record that is not the one initialised) each answers
// Z_STREAM_ERROR, as zlib does for a stream it did not set up.

VELMOR_EXPORT int deflateSetHeader(z_streamp strm, gz_headerp head) {
    CDeflateEngine* engine = EngineOf(strm);
    return engine != nullptr ? engine->SetHeader(head) : Z_STREAM_ERROR;
}
VELMOR_KEEPS_PROTOTYPE(deflateSetHeader);

VELMOR_EXPORT int deflateTune(z_streamp strm, int good_length, int max_lazy, int nice_length,
                              int max_chain) {
    CDeflateEngine* engine = EngineOf(strm);
    return engine != nullptr ? engine->Tune(good_length, max_lazy, nice_length, max_chain)
                             : Z_STREAM_ERROR;
}
VELMOR_KEEPS_PROTOTYPE(deflateTune);

VELMOR_EXPORT int deflatePending(z_streamp strm, unsigned* pending, int* bits) {
    CDeflateEngine* engine = EngineOf(strm);
    return engine != nullptr ? engine->Pending(pending, bits) : Z_STREAM_ERROR;
}
VELMOR_KEEPS_PROTOTYPE(deflatePending);

VELMOR_EXPORT int deflateGetDictionary(z_streamp strm, Bytef* dictionary, uInt* dictLength) {
    CDeflateEngine* engine = EngineOf(strm);
    return engine != nullptr ? engine->GetDictionary(dictionary, dictLength) : Z_STREAM_ERROR;
}
VELMOR_KEEPS_PROTOTYPE(deflateGetDictionary);

VELMOR_EXPORT int deflateResetKeep(z_streamp strm) {
    CDeflateEngine* engine = EngineOf(strm);
    return engine != nullptr ? engine->ResetKeep() : Z_STREAM_ERROR;
}
VELMOR_KEEPS_PROTOTYPE(deflateResetKeep);

// ---- Inflate: zlib's own ----

VELMOR_EXPORT int inflateBackInit_(z_streamp strm, int windowBits, unsigned char FAR* window,
                                   const char* version, int stream_size) {
    return z_inflateBackInit_(strm, windowBits, window, version, stream_size);
}
VELMOR_KEEPS_PROTOTYPE(inflateBackInit_);

VELMOR_EXPORT int inflateReset2(z_streamp strm, int windowBits) {
    CInflateStream* stream = velmor::InflateStreamOf(strm);
    return stream != nullptr ? stream->Reset2(windowBits) : z_inflateReset2(strm, windowBits);
}
VELMOR_KEEPS_PROTOTYPE(inflateReset2);

VELMOR_EXPORT int inflateResetKeep(z_streamp strm) {
    CInflateStream* stream = velmor::InflateStreamOf(strm);
    return stream != nullptr ? stream->ResetKeep() : z_inflateResetKeep(strm);
}
VELMOR_KEEPS_PROTOTYPE(inflateResetKeep);

VELMOR_EXPORT int inflateGetHeader(z_streamp strm, gz_headerp head) {
    CInflateStream* stream = velmor::InflateStreamOf(strm);
    return stream != nullptr ? stream->GetHeader(head) : z_inflateGetHeader(strm, head);
}
VELMOR_KEEPS_PROTOTYPE(inflateGetHeader);

VELMOR_EXPORT int inflateGetDictionary(z_streamp strm, Bytef* dictionary, uInt* dictLength) {
    CInflateStream* stream = velmor::InflateStreamOf(strm);
    return stream != nullptr ? stream->GetDictionary(dictionary, dictLength)
                             : z_inflateGetDictionary(strm, dictionary, dictLength);
}
VELMOR_KEEPS_PROTOTYPE(inflateGetDictionary);

VELMOR_EXPORT int inflatePrime(z_streamp strm, int bits, int value) {
    CInflateStream* stream = velmor::InflateStreamOf(strm);
    return stream != nullptr ? stream->Prime(bits, value) : z_inflatePrime(strm, bits, value);
}
VELMOR_KEEPS_PROTOTYPE(inflatePrime);

VELMOR_EXPORT long inflateMark(z_streamp strm) {
    CInflateStream* stream = velmor::InflateStreamOf(strm);
    return stream != nullptr ? stream->Mark() : z_inflateMark(strm);
}
VELMOR_KEEPS_PROTOTYPE(inflateMark);

VELMOR_EXPORT int inflateUndermine(z_streamp strm, int subvert) {
    CInflateStream* stream = velmor::InflateStreamOf(strm);
    return stream != nullptr ? stream->Undermine(subvert) : z_inflateUndermine(strm, subvert);
}
VELMOR_KEEPS_PROTOTYPE(inflateUndermine);

VELMOR_EXPORT int inflateValidate(z_streamp strm, int check) {
    CInflateStream* stream = velmor::InflateStreamOf(strm);
    return stream != nullptr ? stream->Validate(check) : z_inflateValidate(strm, check);
}
VELMOR_KEEPS_PROTOTYPE(inflateValidate);

VELMOR_EXPORT unsigned long inflateCodesUsed(z_streamp strm) {
    CInflateStream* stream = velmor::InflateStreamOf(strm);
    return stream != nullptr ? stream->CodesUsed() : z_inflateCodesUsed(strm);
}
VELMOR_KEEPS_PROTOTYPE(inflateCodesUsed);

// ---- One-shot, checksums, the library: zlib's own, but adler32_z and crc32_z (Checksums.h) ----

VELMOR_EXPORT int uncompress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong* sourceLen) {
    return z_uncompress2(dest, destLen, source, sourceLen);
}
VELMOR_KEEPS_PROTOTYPE(uncompress2);

VELMOR_EXPORT uLong adler32_z(uLong adler, const Bytef* buf, z_size_t len) {
    return velmor::core::Adler32(adler, buf, len);
}
VELMOR_KEEPS_PROTOTYPE(adler32_z);

VELMOR_EXPORT uLong adler32_combine(uLong adler1, uLong adler2, z_off_t len2) {
    return z_adler32_combine(adler1, adler2, len2);
}
VELMOR_KEEPS_PROTOTYPE(adler32_combine);

VELMOR_EXPORT uLong adler32_combine64(uLong adler1, uLong adler2, z_off64_t len2) {
    return z_adler32_combine64(adler1, adler2, len2);
}
VELMOR_KEEPS_PROTOTYPE(adler32_combine64);

VELMOR_EXPORT uLong crc32_z(uLong crc, const Bytef* buf, z_size_t len) {
    return velmor::core::Crc32(crc, buf, len);
}
VELMOR_KEEPS_PROTOTYPE(crc32_z);

VELMOR_EXPORT uLong crc32_combine(uLong crc1, uLong crc2, z_off_t len2) {
    return z_crc32_combine(crc1, crc2, len2);
}
VELMOR_KEEPS_PROTOTYPE(crc32_combine);

VELMOR_EXPORT uLong crc32_combine64(uLong crc1, uLong crc2, z_off64_t len2) {
    return z_crc32_combine64(crc1, crc2, len2);
}
VELMOR_KEEPS_PROTOTYPE(crc32_combine64);

VELMOR_EXPORT uLong crc32_combine_gen(z_off_t len2) { return z_crc32_combine_gen(len2); }
VELMOR_KEEPS_PROTOTYPE(crc32_combine_gen);

VELMOR_EXPORT uLong crc32_combine_gen64(z_off64_t len2) { return z_crc32_combine_gen64(len2); }
VELMOR_KEEPS_PROTOTYPE(crc32_combine_gen64);

VELMOR_EXPORT uLong crc32_combine_op(uLong crc1, uLong crc2, uLong op) {
    return z_crc32_combine_op(crc1, crc2, op);
}
VELMOR_KEEPS_PROTOTYPE(crc32_combine_op);

VELMOR_EXPORT const char* zlibVersion(void) { return z_zlibVersion(); }
VELMOR_KEEPS_PROTOTYPE(zlibVersion);

VELMOR_EXPORT uLong zlibCompileFlags(void) { return z_zlibCompileFlags(); }
VELMOR_KEEPS_PROTOTYPE(zlibCompileFlags);

// ---- gzip files: zlib's own, writing through the engine ----

VELMOR_EXPORT gzFile gzopen(const char* path, const char* mode) { return z_gzopen(path, mode); }
VELMOR_KEEPS_PROTOTYPE(gzopen);

VELMOR_EXPORT gzFile gzopen64(const char* path, const char* mode) { return z_gzopen64(path, mode); }
VELMOR_KEEPS_PROTOTYPE(gzopen64);

#if defined(_WIN32)
VELMOR_EXPORT gzFile gzopen_w(const wchar_t* path, const char* mode) {
    return z_gzopen_w(path, mode);
}
VELMOR_KEEPS_PROTOTYPE(gzopen_w);
#endif

VELMOR_EXPORT gzFile gzdopen(int fd, const char* mode) { return z_gzdopen(fd, mode); }
VELMOR_KEEPS_PROTOTYPE(gzdopen);

VELMOR_EXPORT int gzbuffer(gzFile file, unsigned size) { return z_gzbuffer(file, size); }
VELMOR_KEEPS_PROTOTYPE(gzbuffer);

VELMOR_EXPORT int gzsetparams(gzFile file, int level, int strategy) {
    return z_gzsetparams(file, level, strategy);
}
VELMOR_KEEPS_PROTOTYPE(gzsetparams);

VELMOR_EXPORT int gzread(gzFile file, voidp buf, unsigned len) { return z_gzread(file, buf, len); }
VELMOR_KEEPS_PROTOTYPE(gzread);

VELMOR_EXPORT z_size_t gzfread(voidp buf, z_size_t size, z_size_t nitems, gzFile file) {
    return z_gzfread(buf, size, nitems, file);
}
VELMOR_KEEPS_PROTOTYPE(gzfread);

VELMOR_EXPORT int gzwrite(gzFile file, voidpc buf, unsigned len) {
    return z_gzwrite(file, buf, len);
}
VELMOR_KEEPS_PROTOTYPE(gzwrite);

VELMOR_EXPORT z_size_t gzfwrite(voidpc buf, z_size_t size, z_size_t nitems, gzFile file) {
    return z_gzfwrite(buf, size, nitems, file);
}
VELMOR_KEEPS_PROTOTYPE(gzfwrite);

VELMOR_EXPORT int gzvprintf(gzFile file, const char* format, va_list va) {
    return z_gzvprintf(file, format, va);
}
// mingw's va_list carries an attribute that a template argument drops, with a warning; function
// pointers do not convert, so initialising both with one type checks the prototype as well.
using GzVprintf = int (*)(gzFile, const char*, va_list);
[[maybe_unused]] static constexpr GzVprintf kGzvprintfPrototypes[] = {&gzvprintf, &z_gzvprintf};

// zlib's gzprintf is gzvprintf over its own arguments, so this one is too.
VELMOR_EXPORT int gzprintf(gzFile file, const char* format, ...) {
    va_list va;
    va_start(va, format);
    const int result = z_gzvprintf(file, format, va);
    va_end(va);
    return result;
}
VELMOR_KEEPS_PROTOTYPE(gzprintf);

VELMOR_EXPORT int gzputs(gzFile file, const char* s) { return z_gzputs(file, s); }
VELMOR_KEEPS_PROTOTYPE(gzputs);

VELMOR_EXPORT char* gzgets(gzFile file, char* buf, int len) { return z_gzgets(file, buf, len); }
VELMOR_KEEPS_PROTOTYPE(gzgets);

VELMOR_EXPORT int gzputc(gzFile file, int c) { return z_gzputc(file, c); }
VELMOR_KEEPS_PROTOTYPE(gzputc);

// zlib.h makes z_gzgetc a macro that calls gzgetc, which here is this export: the parentheses
// call the private function itself.
VELMOR_EXPORT int gzgetc(gzFile file) { return (z_gzgetc)(file); }
static_assert(std::is_same_v<decltype(&gzgetc), decltype(&(z_gzgetc))>,
              "gzgetc must keep zlib's prototype");

VELMOR_EXPORT int gzgetc_(gzFile file) { return z_gzgetc_(file); }
VELMOR_KEEPS_PROTOTYPE(gzgetc_);

VELMOR_EXPORT int gzungetc(int c, gzFile file) { return z_gzungetc(c, file); }
VELMOR_KEEPS_PROTOTYPE(gzungetc);

VELMOR_EXPORT int gzflush(gzFile file, int flush) { return z_gzflush(file, flush); }
VELMOR_KEEPS_PROTOTYPE(gzflush);

VELMOR_EXPORT z_off_t gzseek(gzFile file, z_off_t offset, int whence) {
    return z_gzseek(file, offset, whence);
}
VELMOR_KEEPS_PROTOTYPE(gzseek);

VELMOR_EXPORT z_off64_t gzseek64(gzFile file, z_off64_t offset, int whence) {
    return z_gzseek64(file, offset, whence);
}
VELMOR_KEEPS_PROTOTYPE(gzseek64);

VELMOR_EXPORT int gzrewind(gzFile file) { return z_gzrewind(file); }
VELMOR_KEEPS_PROTOTYPE(gzrewind);

VELMOR_EXPORT z_off_t gztell(gzFile file) { return z_gztell(file); }
VELMOR_KEEPS_PROTOTYPE(gztell);

VELMOR_EXPORT z_off64_t gztell64(gzFile file) { return z_gztell64(file); }
VELMOR_KEEPS_PROTOTYPE(gztell64);

VELMOR_EXPORT z_off_t gzoffset(gzFile file) { return z_gzoffset(file); }
VELMOR_KEEPS_PROTOTYPE(gzoffset);

VELMOR_EXPORT z_off64_t gzoffset64(gzFile file) { return z_gzoffset64(file); }
VELMOR_KEEPS_PROTOTYPE(gzoffset64);

VELMOR_EXPORT int gzeof(gzFile file) { return z_gzeof(file); }
VELMOR_KEEPS_PROTOTYPE(gzeof);

VELMOR_EXPORT int gzdirect(gzFile file) { return z_gzdirect(file); }
VELMOR_KEEPS_PROTOTYPE(gzdirect);

VELMOR_EXPORT int gzclose(gzFile file) { return z_gzclose(file); }
VELMOR_KEEPS_PROTOTYPE(gzclose);

VELMOR_EXPORT int gzclose_r(gzFile file) { return z_gzclose_r(file); }
VELMOR_KEEPS_PROTOTYPE(gzclose_r);

VELMOR_EXPORT int gzclose_w(gzFile file) { return z_gzclose_w(file); }
VELMOR_KEEPS_PROTOTYPE(gzclose_w);

VELMOR_EXPORT const char* gzerror(gzFile file, int* errnum) { return z_gzerror(file, errnum); }
VELMOR_KEEPS_PROTOTYPE(gzerror);

VELMOR_EXPORT void gzclearerr(gzFile file) { z_gzclearerr(file); }
VELMOR_KEEPS_PROTOTYPE(gzclearerr);
