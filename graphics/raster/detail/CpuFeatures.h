#pragma once

#include <cstdint>

#include "framework/support/PString.h"

// What the processor offers, asked once per process. Feature numbers:
constexpr int32_t kCpuFeatureMmx = 0;
constexpr int32_t kCpuFeatureSse = 1;
constexpr int32_t kCpuFeatureSse2 = 2;
constexpr int32_t kCpuFeatureSse3 = 3;
constexpr int32_t kCpuFeatureSsse3 = 4;
constexpr int32_t kCpuFeatureSse41 = 5;
constexpr int32_t kCpuFeatureSse42 = 6;
constexpr int32_t kCpuFeatureCmov = 7;
constexpr int32_t kCpuFeatureCmpxchg8b = 8;
constexpr int32_t kCpuFeatureCmpxchg16b = 9;
constexpr int32_t kCpuFeaturePopcnt = 10;
constexpr int32_t kCpuFeatureAes = 11;
constexpr int32_t kCpuFeatureAvx = 12;
constexpr int32_t kCpuFeatureRdrand = 13;
constexpr int32_t kCpuFeatureAvx2 = 14;
constexpr int32_t kCpuFeatureFma = 15;
constexpr int32_t kCpuFeatureF16c = 16;
constexpr int32_t kCpuFeaturePclmulqdq = 17;
constexpr int32_t kCpuFeatureRdseed = 18;
constexpr int32_t kCpuFeatureAdx = 19;
constexpr int32_t kCpuFeatureSmap = 20;
constexpr int32_t kCpuFeaturePrefetchwt1 = 21;
constexpr int32_t kCpuFeatureBmi1 = 22;
constexpr int32_t kCpuFeatureBmi2 = 23;
// 24 and 26 are never set.
constexpr int32_t kCpuFeatureHypervisor = 25;
constexpr int32_t kCpuFeatureAvx512f = 27;
constexpr int32_t kCpuFeatureAvx512cd = 28;
constexpr int32_t kCpuFeatureAvx512er = 29;
constexpr int32_t kCpuFeatureAvx512pf = 30;
constexpr int32_t kCpuFeatureAvx512vl = 31;
constexpr int32_t kCpuFeatureAvx512bw = 32;
constexpr int32_t kCpuFeatureAvx512dq = 33;
constexpr int32_t kCpuFeatureAvx512vbmi = 34;
constexpr int32_t kCpuFeatureAvx512ifma = 35;
constexpr int32_t kCpuFeatureAvx512_4vnniw = 36;
constexpr int32_t kCpuFeatureAvx512_4fmaps = 37;

// The detected record. Made on first use and kept for the life of the process.
struct CpuFeatureRecord {
  PString vendor;  // the twelve characters of leaf 0 (EBX, EDX, ECX)
  int32_t family = 0;
  int32_t model = 0;
  uint32_t flags[2] = {0, 0};  // bit n of the 64 is feature number n
};

// Builds a fresh record from the processor.
CpuFeatureRecord DetectCpuFeatures();
// Detects once; later calls return the same record. Safe from any thread.
const CpuFeatureRecord& EnsureCpuFeatures();

// False for numbers outside 0 to 37.
bool CpuHasFeature(int32_t number);
bool CpuHasFeatureForward(int32_t number);
PString CpuVendor();
int32_t CpuFamily();
int32_t CpuModel();

// Extended control register 0 (which register states the system saves).
// Only meaningful when the processor reports OSXSAVE.
uint64_t ReadXcr0();
