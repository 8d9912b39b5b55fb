#include "qpCPUInfo.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "qpSysInfo.h"

TCPUInfo CPUInfo;

namespace {

bool Bit(uint32_t value, int bit) { return (value >> bit) & 1; }

// Leaf 1 ECX: the system has enabled XGETBV and the extended register saving.
constexpr int OSXSAVEBit = 27;
// XCR0: the SSE and the upper AVX register halves are saved.
constexpr uint64_t SSEAndAVXStates = 6;

#if defined(__i386__) || defined(__x86_64__)

// A 32-bit processor has CPUID when the ID bit (21) of the flags register can be
// toggled; every 64-bit processor has it.
bool HasCPUID() {
#if defined(__x86_64__)
  return true;
#else
  uint32_t before, after;
  __asm__(
      "pushfl\n\t"
      "pushfl\n\t"
      "popl %0\n\t"
      "movl %0, %1\n\t"
      "xorl $0x200000, %0\n\t"
      "pushl %0\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %0\n\t"
      "popfl"
      : "=&r"(after), "=&r"(before));
  return ((before ^ after) & 0x200000) != 0;
#endif
}

TCPUIDRegisters Query(uint32_t leaf) {
  TCPUIDRegisters r;
  __cpuid_count(leaf, 0, r.EAX, r.EBX, r.ECX, r.EDX);
  return r;
}

uint64_t ReadXCR0() {
  uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return static_cast<uint64_t>(high) << 32 | low;
}

#endif

}  // namespace

TCPUIDLeaves ReadCPUIDLeaves() {
  TCPUIDLeaves leaves;
#if defined(__i386__) || defined(__x86_64__)
  if (!HasCPUID()) return leaves;
  leaves.Available = true;
  leaves.Leaf0 = Query(0);
  if (leaves.Leaf0.EAX >= 1) leaves.Leaf1 = Query(1);
  if (leaves.Leaf0.EAX >= 7) leaves.Leaf7 = Query(7);
  if (Bit(leaves.Leaf1.ECX, OSXSAVEBit)) leaves.SavedStates = ReadXCR0();
  leaves.Ext0 = Query(0x80000000);
  if (leaves.Ext0.EAX > 0x80000000) leaves.Ext1 = Query(0x80000001);
#endif
  return leaves;
}

TCPUInfo DecodeCPUID(const TCPUIDLeaves& leaves, uint32_t processorCount) {
  TCPUInfo info;
  info.ProcessorCount = static_cast<uint8_t>(processorCount > 255 ? 255 : processorCount);
  if (!leaves.Available) return info;
  for (uint32_t reg : {leaves.Leaf0.EBX, leaves.Leaf0.EDX, leaves.Leaf0.ECX})
    for (int i = 0; i < 4; ++i) info.Vendor += static_cast<char>((reg >> (8 * i)) & 0xFF);
  if (leaves.Leaf0.EAX >= 1) {
    uint32_t eax = leaves.Leaf1.EAX, ecx = leaves.Leaf1.ECX, edx = leaves.Leaf1.EDX;
    info.Family = static_cast<uint8_t>((eax >> 8) & 15);
    info.Model = static_cast<uint8_t>((eax >> 4) & 15);
    if (Bit(edx, 15)) info.Features |= cfCMOV;
    if (Bit(edx, 23)) info.Features |= cfMMX;
    if (Bit(edx, 25)) info.Features |= cfSSE;
    if (Bit(edx, 26)) info.Features |= cfSSE2;
    if (Bit(ecx, 9)) info.Features |= cfSSSE3;
    // AVX2 code runs only where the system saves the 32-byte registers too:
    // on a system that does not, its instructions fault.
    const bool avxSaved =
        Bit(ecx, OSXSAVEBit) && Bit(ecx, 28) && (leaves.SavedStates & SSEAndAVXStates) == SSEAndAVXStates;
    if (leaves.Leaf0.EAX >= 7 && avxSaved && Bit(leaves.Leaf7.EBX, 5)) info.Features |= cfAVX2;
  }
  if (leaves.Ext0.EAX > 0x80000000) {
    uint32_t edx = leaves.Ext1.EDX;
    if (Bit(edx, 22)) info.Features |= cfMMXExt;
    if (Bit(edx, 31)) info.Features |= cf3DNow;
    if (Bit(edx, 30)) info.Features |= cf3DNowExt;
  }
  return info;
}

void qpCPUInfoInitialize() { CPUInfo = DecodeCPUID(ReadCPUIDLeaves(), qpSysInfoOS::ProcessorCount()); }
