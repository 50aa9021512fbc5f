"""Python loads the library by name with ctypes after its own zlib module has loaded the system's
zlib, and compresses through it: the library's initialisers must make its own streams."""
import ctypes
import sys
import zlib


class ZStream(ctypes.Structure):
    _fields_ = [
        ("next_in", ctypes.c_void_p), ("avail_in", ctypes.c_uint), ("total_in", ctypes.c_ulong),
        ("next_out", ctypes.c_void_p), ("avail_out", ctypes.c_uint), ("total_out", ctypes.c_ulong),
        ("msg", ctypes.c_char_p), ("state", ctypes.c_void_p), ("zalloc", ctypes.c_void_p),
        ("zfree", ctypes.c_void_p), ("opaque", ctypes.c_void_p), ("data_type", ctypes.c_int),
        ("adler", ctypes.c_ulong), ("reserved", ctypes.c_ulong),
    ]


Z_FINISH, Z_STREAM_END = 4, 1
library = ctypes.CDLL(sys.argv[1])  # RTLD_LOCAL, as ctypes loads by default
data = b"".join(b"record %d of the ctypes host\n" % i for i in range(50000))
source = ctypes.create_string_buffer(data, len(data))
target = ctypes.create_string_buffer(len(data) + 4096)
strm = ZStream()
assert library.deflateInit_(ctypes.byref(strm), 6, zlib.ZLIB_VERSION.encode(), ctypes.sizeof(strm)) == 0
strm.next_in, strm.avail_in = ctypes.cast(source, ctypes.c_void_p), len(data)
strm.next_out, strm.avail_out = ctypes.cast(target, ctypes.c_void_p), len(target)
result = library.deflate(ctypes.byref(strm), Z_FINISH)
assert result == Z_STREAM_END, "deflate answered %d" % result
packed = target.raw[: strm.total_out]
assert library.deflateEnd(ctypes.byref(strm)) == 0
assert strm.state is None
assert zlib.decompress(packed) == data
print("ctypes host: %d -> %d bytes" % (len(data), len(packed)))
