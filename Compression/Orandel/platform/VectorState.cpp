#include "VectorState.h"

namespace velmor::platform {

#if defined(__x86_64__) && defined(__GNUC__)

namespace {
// Whether the processor has AVX registers, asked once as the library loads (before any stream).
const bool processorHasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();
}  // namespace

void ClearUpperVectorState() {
    // VZEROUPPER leaves the low 128 bits of each register as they are; the clobbers keep the
    // compiler from holding a wider value there across it, should it ever use AVX itself.
    if (processorHasAvx) {
        __asm__ volatile("vzeroupper" ::
                             : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
                               "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14",
                               "xmm15");
    }
}

#else

void ClearUpperVectorState() {}

#endif

}  // namespace velmor::platform
