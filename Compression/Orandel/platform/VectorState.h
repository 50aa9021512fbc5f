// The processor's vector registers between the library's vector code and the host's.
#pragma once

namespace velmor::platform {

// Clears the upper halves of the vector registers. ISA-L's checksum, deflate and inflate routines
// return with them in use, and until they are cleared every legacy SSE instruction the process
// runs afterwards, in the host as in other libraries, waits on the mixed register state: on an
// Intel processor git fsck through the drop-in took 1.6 times as long as on zlib, git's own
// hashing most of it. Called after each call into ISA-L; nothing on processors without AVX.
void ClearUpperVectorState();

// Clears them as the scope it guards ends, however it ends.
struct VectorCodeScope {
    VectorCodeScope() = default;
    VectorCodeScope(const VectorCodeScope&) = delete;
    VectorCodeScope& operator=(const VectorCodeScope&) = delete;
    ~VectorCodeScope() { ClearUpperVectorState(); }
};

}  // namespace velmor::platform
