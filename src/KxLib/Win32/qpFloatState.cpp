#include "qpFloatState.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {
constexpr uint16_t ForeignControlWord = 0x27F;  // round to nearest, 53-bit precision, all masked
constexpr uint32_t ForeignMXCSR = 0x1F80;       // round to nearest, all masked, no flags
}  // namespace

TFPUStateGuard::TFPUStateGuard() {
#if defined(__i386__) || defined(__x86_64__)
  __asm__ __volatile__("fnstcw %0" : "=m"(FControlWord));
#endif
#if defined(__x86_64__)
  FMXCSR = _mm_getcsr();
#endif
}

TFPUStateGuard::~TFPUStateGuard() {
#if defined(__i386__) || defined(__x86_64__)
  __asm__ __volatile__("fldcw %0" : : "m"(FControlWord));
#endif
#if defined(__x86_64__)
  _mm_setcsr(FMXCSR);
#endif
}

TForeignFloatScope::TForeignFloatScope() {
#if defined(__i386__) || defined(__x86_64__)
  uint16_t word = ForeignControlWord;
  __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(word));
#endif
#if defined(__x86_64__)
  _mm_setcsr(ForeignMXCSR);
#endif
}

TForeignFloatScope::~TForeignFloatScope() {
  // Pending x87 exceptions are cleared here; the saved MXCSR, restored by the
  // member's destructor, brings back the caller's own flags.
#if defined(__i386__) || defined(__x86_64__)
  __asm__ __volatile__("fnclex");
#endif
}
