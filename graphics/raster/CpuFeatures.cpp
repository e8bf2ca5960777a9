/*
 * Asks the processor once, through CPUID, for its vendor, family, model and instruction sets, and
 * answers later queries from that record. DetectCpuFeatures fills the record leaf by leaf;
 * EnsureCpuFeatures runs it on first use and keeps the result, and the query functions all go
 * through it. Vector extensions are reported only if the operating system also saves their
 * registers.
 */
#include "graphics/raster/detail/CpuFeatures.h"

#include <cpuid.h>

#include <cstring>

namespace {

struct Regs {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

Regs Cpuid(uint32_t leaf, uint32_t subleaf = 0) {
  Regs r;
  // A leaf beyond the highest basic one answers all zeros, so its features read as absent.
  // Extended leaves (0x80000000 and up) exceed that limit too and cannot be read through this
  // helper.
  if (uint32_t(__get_cpuid_max(0, nullptr)) < leaf) return r;
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

bool Bit(uint32_t word, int bit) {
  return (word >> bit) & 1;
}

void SetFlag(CpuFeatureRecord& record, int32_t number, bool on) {
  // Only ever sets bits, so the record must start zeroed. Number 37 goes to word 1, bit 5.
  if (on) record.flags[number / 32] |= 1u << (number % 32);
}

void AppendRegister(char* text, uint32_t value) {
  std::memcpy(text, &value, 4);
}

}  // namespace

// XGETBV raises an invalid-opcode fault unless CPUID leaf 1 has ECX bit 27 set, so test that bit
// before calling.
uint64_t ReadXcr0() {
  uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (uint64_t(high) << 32) | low;
}

CpuFeatureRecord DetectCpuFeatures() {
  CpuFeatureRecord record;

  Regs leaf0 = Cpuid(0);
  char vendor[13] = {};
  // The vendor text comes in the order EBX, EDX, ECX; the thirteenth byte stays zero and ends the
  // string.
  AppendRegister(vendor, leaf0.ebx);
  AppendRegister(vendor + 4, leaf0.edx);
  AppendRegister(vendor + 8, leaf0.ecx);
  record.vendor = vendor;

  Regs leaf1 = Cpuid(1);
  // Just the four-bit base fields, without the extended family and model: a signature of 0x906EA
  // gives family 6, model 14.
  record.family = int32_t((leaf1.eax >> 8) & 0xF);
  record.model = int32_t((leaf1.eax >> 4) & 0xF);
  const uint32_t ecx = leaf1.ecx, edx = leaf1.edx;
  SetFlag(record, kCpuFeatureMmx, Bit(edx, 23));
  SetFlag(record, kCpuFeatureSse, Bit(edx, 25));
  SetFlag(record, kCpuFeatureSse2, Bit(edx, 26));
  SetFlag(record, kCpuFeatureSse3, Bit(ecx, 0));
  SetFlag(record, kCpuFeatureSsse3, Bit(ecx, 9));
  SetFlag(record, kCpuFeatureSse41, Bit(ecx, 19));
  SetFlag(record, kCpuFeatureSse42, Bit(ecx, 20));
  SetFlag(record, kCpuFeatureCmov, Bit(edx, 15));
  SetFlag(record, kCpuFeatureCmpxchg8b, Bit(edx, 8));
  SetFlag(record, kCpuFeatureCmpxchg16b, Bit(ecx, 13));
  SetFlag(record, kCpuFeaturePopcnt, Bit(ecx, 23));
  SetFlag(record, kCpuFeatureAes, Bit(ecx, 25));
  SetFlag(record, kCpuFeatureRdrand, Bit(ecx, 30));
  SetFlag(record, kCpuFeaturePclmulqdq, Bit(ecx, 1));
  SetFlag(record, kCpuFeatureHypervisor, Bit(ecx, 31));

  // The wide register states count only when the system saves them.
  bool avx_usable = false, avx512_state = false;
  if (Bit(ecx, 27)) {
    uint64_t xcr0 = ReadXcr0();
    // All bits of a mask must be set: 0x6 covers the XMM and YMM state, 0xE6 adds the three
    // AVX-512 parts. An XCR0 of 0x7 thus allows AVX but no AVX-512.
    avx_usable = (xcr0 & 0x6) == 0x6 && Bit(ecx, 28);
    avx512_state = (xcr0 & 0xE6) == 0xE6;
  }
  SetFlag(record, kCpuFeatureAvx, avx_usable);
  SetFlag(record, kCpuFeatureFma, avx_usable && Bit(ecx, 12));
  SetFlag(record, kCpuFeatureF16c, avx_usable && Bit(ecx, 29));

  Regs leaf7 = Cpuid(7, 0);
  const uint32_t b7 = leaf7.ebx, c7 = leaf7.ecx, d7 = leaf7.edx;
  SetFlag(record, kCpuFeatureAdx, Bit(b7, 19));
  SetFlag(record, kCpuFeatureAvx2, avx_usable && Bit(b7, 5));
  // BMI works on general registers, so unlike AVX2 it does not depend on avx_usable.
  SetFlag(record, kCpuFeatureBmi1, Bit(b7, 3));
  SetFlag(record, kCpuFeatureBmi2, Bit(b7, 8));
  SetFlag(record, kCpuFeaturePrefetchwt1, Bit(c7, 0));
  SetFlag(record, kCpuFeatureRdseed, Bit(b7, 18));
  SetFlag(record, kCpuFeatureSmap, Bit(b7, 20));
  if (avx512_state) {
    SetFlag(record, kCpuFeatureAvx512f, Bit(b7, 16));
    SetFlag(record, kCpuFeatureAvx512cd, Bit(b7, 28));
    SetFlag(record, kCpuFeatureAvx512er, Bit(b7, 27));
    SetFlag(record, kCpuFeatureAvx512pf, Bit(b7, 26));
    SetFlag(record, kCpuFeatureAvx512vl, Bit(b7, 31));
    SetFlag(record, kCpuFeatureAvx512bw, Bit(b7, 30));
    SetFlag(record, kCpuFeatureAvx512dq, Bit(b7, 17));
    SetFlag(record, kCpuFeatureAvx512vbmi, Bit(c7, 1));
    SetFlag(record, kCpuFeatureAvx512ifma, Bit(b7, 21));
    SetFlag(record, kCpuFeatureAvx512_4vnniw, Bit(d7, 2));
    SetFlag(record, kCpuFeatureAvx512_4fmaps, Bit(d7, 3));
  }
  return record;
}

const CpuFeatureRecord& EnsureCpuFeatures() {
  // Never freed: other statics may ask while the process ends.
  static const CpuFeatureRecord* record = new CpuFeatureRecord(DetectCpuFeatures());
  // The static's initialiser runs once even when several threads arrive together; the others wait
  // for it.
  return *record;
}

bool CpuHasFeature(int32_t number) {
  // Guards the array index below. The upper bound is the highest number accepted, so a feature
  // numbered above it is reported absent until this test is raised.
  if (number < 0 || number > kCpuFeatureAvx512_4fmaps) return false;
  return (EnsureCpuFeatures().flags[number / 32] >> (number % 32)) & 1;
}

bool CpuHasFeatureForward(int32_t number) {
  return CpuHasFeature(number);
}

PString CpuVendor() {
  return EnsureCpuFeatures().vendor;
}
int32_t CpuFamily() {
  return EnsureCpuFeatures().family;
}
int32_t CpuModel() {
  return EnsureCpuFeatures().model;
}
