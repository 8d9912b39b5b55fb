#include <gtest/gtest.h>

#include <cstring>

#include "qpCPUInfo.h"

namespace {

// The leaf 0 registers of a vendor text: EBX, EDX, ECX hold it in that order.
TCPUIDRegisters Vendor(const char (&name)[13], uint32_t highestLeaf) {
  TCPUIDRegisters r;
  r.EAX = highestLeaf;
  std::memcpy(&r.EBX, name, 4);
  std::memcpy(&r.EDX, name + 4, 4);
  std::memcpy(&r.ECX, name + 8, 4);
  return r;
}

TEST(DecodeCPUID, ReadsVendorFamilyModelAndFeatures) {
  TCPUIDLeaves intel;
  intel.Available = true;
  intel.Leaf0 = Vendor("GenuineIntel", 13);
  intel.Leaf1.EAX = 0x000006A5;  // family 6, model 10
  intel.Leaf1.EDX = (1u << 15) | (1u << 23) | (1u << 25) | (1u << 26) | (1u << 24);
  intel.Leaf1.ECX = (1u << 9) | (1u << 0);  // SSSE3, and SSE3 that nothing reads
  intel.Ext0.EAX = 0x80000008;
  TCPUInfo info = DecodeCPUID(intel, 8);
  EXPECT_EQ(info.Vendor, "GenuineIntel");
  EXPECT_EQ(info.Family, 6);
  EXPECT_EQ(info.Model, 10);
  EXPECT_EQ(info.Features, cfCMOV | cfMMX | cfSSE | cfSSE2 | cfSSSE3);
  EXPECT_EQ(info.ProcessorCount, 8);

  TCPUIDLeaves k6;  // an AMD processor of the 3DNow! days
  k6.Available = true;
  k6.Leaf0 = Vendor("AuthenticAMD", 1);
  k6.Leaf1.EAX = 0x0000058C;
  k6.Leaf1.EDX = 1u << 23;
  k6.Ext0.EAX = 0x80000005;
  k6.Ext1.EDX = (1u << 22) | (1u << 30) | (1u << 31);
  info = DecodeCPUID(k6, 1);
  EXPECT_EQ(info.Vendor, "AuthenticAMD");
  EXPECT_EQ(info.Family, 5);
  EXPECT_EQ(info.Model, 8);
  EXPECT_EQ(info.Features, cfMMX | cfMMXExt | cf3DNow | cf3DNowExt);
}

// AVX2 counts only with the processor's bit, the system's enabling of XGETBV and
// AVX, and the SSE and AVX register states saved; each missing piece alone
// takes it away.
TEST(DecodeCPUID, AVX2NeedsTheSystemToSaveItsRegisters) {
  TCPUIDLeaves full;
  full.Available = true;
  full.Leaf0 = Vendor("AuthenticAMD", 16);
  full.Leaf1.EDX = 1u << 26;
  full.Leaf1.ECX = (1u << 27) | (1u << 28);  // OSXSAVE, AVX
  full.Leaf7.EBX = 1u << 5;
  full.SavedStates = 0x7;  // x87, SSE, AVX
  EXPECT_EQ(DecodeCPUID(full, 1).Features, cfSSE2 | cfAVX2);

  TCPUIDLeaves noLeaf7 = full;
  noLeaf7.Leaf0.EAX = 6;  // leaf 7 absent: its registers are not to be read
  TCPUIDLeaves noOSXSave = full;
  noOSXSave.Leaf1.ECX = 1u << 28;
  TCPUIDLeaves noAVX = full;
  noAVX.Leaf1.ECX = 1u << 27;
  TCPUIDLeaves upperHalvesLost = full;
  upperHalvesLost.SavedStates = 0x3;  // x87 and SSE only
  TCPUIDLeaves noAVX2 = full;
  noAVX2.Leaf7.EBX = ~(1u << 5);
  for (const TCPUIDLeaves& leaves : {noLeaf7, noOSXSave, noAVX, upperHalvesLost, noAVX2})
    EXPECT_EQ(DecodeCPUID(leaves, 1).Features, cfSSE2);
}

TEST(DecodeCPUID, ReadsOnlyTheLeavesThatExist) {
  TCPUIDLeaves none;  // no CPUID instruction
  none.Leaf1.EDX = 1u << 23;
  TCPUInfo info = DecodeCPUID(none, 1);
  EXPECT_EQ(info.Vendor, "");
  EXPECT_EQ(info.Features, 0u);
  EXPECT_EQ(info.ProcessorCount, 1);

  TCPUIDLeaves leaf0Only;
  leaf0Only.Available = true;
  leaf0Only.Leaf0 = Vendor("CyrixInstead", 0);
  leaf0Only.Leaf1.EAX = 0x0000052C;  // not to be read
  leaf0Only.Leaf1.EDX = 1u << 23;
  leaf0Only.Leaf1.ECX = 1u << 9;
  leaf0Only.Ext0.EAX = 0x80000000;  // no extended leaf beyond it
  leaf0Only.Ext1.EDX = 1u << 31;
  info = DecodeCPUID(leaf0Only, 300);
  EXPECT_EQ(info.Vendor, "CyrixInstead");
  EXPECT_EQ(info.Family, 0);
  EXPECT_EQ(info.Features, 0u);
  EXPECT_EQ(info.ProcessorCount, 255);  // a byte
}

#if defined(__i386__) || defined(__x86_64__)
TEST(CPUInfo, AgreesWithTheCompilersView) {
  __builtin_cpu_init();
  EXPECT_EQ(CPUInfo.Vendor.size(), 12u);
  EXPECT_EQ((CPUInfo.Features & cfCMOV) != 0, __builtin_cpu_supports("cmov") != 0);
  EXPECT_EQ((CPUInfo.Features & cfMMX) != 0, __builtin_cpu_supports("mmx") != 0);
  EXPECT_EQ((CPUInfo.Features & cfSSE) != 0, __builtin_cpu_supports("sse") != 0);
  EXPECT_EQ((CPUInfo.Features & cfSSE2) != 0, __builtin_cpu_supports("sse2") != 0);
  EXPECT_EQ((CPUInfo.Features & cfSSSE3) != 0, __builtin_cpu_supports("ssse3") != 0);
  EXPECT_EQ((CPUInfo.Features & cfAVX2) != 0, __builtin_cpu_supports("avx2") != 0);
  EXPECT_GE(CPUInfo.ProcessorCount, 1);
  EXPECT_EQ(CPUInfo.Vendor == "GenuineIntel", __builtin_cpu_is("intel") != 0);
}
#endif

}  // namespace
