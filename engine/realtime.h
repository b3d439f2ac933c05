// What the audio thread's operations promise, and the floating-point mode they
// run in.
#pragma once

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define KORVELIN_HAS_MXCSR 1
#endif

// Marks the audio thread's entry points. In the realtime-checking build they are
// non-blocking, so that a lock, an allocation or a system call reached from one
// of them is reported; elsewhere the mark expands to nothing.
#if defined(KORVELIN_REALTIME_CHECKS)
#define KORVELIN_NONBLOCKING [[clang::nonblocking]]
#else
#define KORVELIN_NONBLOCKING
#endif

namespace korvelin {

// Flush-to-zero and denormals-are-zero for the length of one block. Hosts and
// other plug-ins set the control word as they like, so it is saved on entry and
// given back, sticky flags included, before the block returns to the host.
class DenormalsOffScope {
public:
#if defined(KORVELIN_HAS_MXCSR)
    DenormalsOffScope() noexcept : saved_(_mm_getcsr()) {
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
    }
    ~DenormalsOffScope() { _mm_setcsr(saved_); }
#else
    DenormalsOffScope() noexcept = default;
#endif
    DenormalsOffScope(const DenormalsOffScope&) = delete;
    DenormalsOffScope& operator=(const DenormalsOffScope&) = delete;

#if defined(KORVELIN_HAS_MXCSR)
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;

private:
    unsigned saved_;
#endif
};

}  // namespace korvelin
