// The processor the program runs on, worked out once at start-up from CPUID.
// The renderers choose their pixel routines by its feature bits.
#pragma once

#include <cstdint>

#include "qpTypes.h"

// Bits of TCPUInfo::Features.
enum : uint32_t {
  cfCMOV = 1,
  cfMMX = 2,
  cfMMXExt = 4,  // the AMD MMX extensions
  cfSSE = 8,
  cfSSE2 = 16,
  cf3DNow = 32,
  cf3DNowExt = 64,
  cfSSSE3 = 128,  // the byte shuffle the software transitions' row kernels use
  cfAVX2 = 256,   // 32-byte integer vectors, and the system saves their registers
};

struct TCPUInfo {
  AnsiString Vendor;  // 12 characters from the processor; empty without CPUID
  uint32_t Features = 0;
  uint8_t ProcessorCount = 0;
  uint8_t Family = 0;  // 4 bits each from leaf 1
  uint8_t Model = 0;
};

// Filled at start-up, read-only afterwards.
extern TCPUInfo CPUInfo;

// The registers of the CPUID leaves the detection reads.
struct TCPUIDRegisters {
  uint32_t EAX = 0, EBX = 0, ECX = 0, EDX = 0;
};
struct TCPUIDLeaves {
  bool Available = false;  // the processor has the CPUID instruction
  TCPUIDRegisters Leaf0, Leaf1, Ext0, Ext1;  // leaves 0, 1, 0x80000000, 0x80000001
  TCPUIDRegisters Leaf7;  // leaf 7, sub-leaf 0
  // The register states the system saves on a thread switch (XCR0), read
  // only when leaf 1 says the system enabled XGETBV; 0 otherwise.
  uint64_t SavedStates = 0;
};

// Reads the leaves from the processor (the leaves it does not have stay 0).
TCPUIDLeaves ReadCPUIDLeaves();
// What the leaves say; the processor count comes from the system.
TCPUInfo DecodeCPUID(const TCPUIDLeaves& leaves, uint32_t processorCount);

// Unit start-up: fills CPUInfo.
void qpCPUInfoInitialize();
