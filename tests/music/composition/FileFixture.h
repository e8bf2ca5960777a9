/*
 * Shared base for tests that need a variation source, with helpers to place simple phrases and to
 * search written bytes. The registry lives in the fixture while the source is a global setting, so
 * SetUp installs it and TearDown must withdraw it before the registry is destroyed.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/generators/variations/VariationList.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/ProcessorSource.h"
#include "tests/music/composition/CompositionFixture.h"

// Stored tracks read their variation chain through the variation source.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterVariations(&registry_);
    SetVariationSource(&registry_);
  }
  void TearDown() override { SetVariationSource(nullptr); }

  // A plain phrase with one note per quarter.
  static PhraseInstance* Place(Track* t, int32_t pos, int32_t length, int key = 60) {
    // A length of 1024 gives notes at 0, 256, 512 and 768. If the track refuses the phrase the
    // result is null.
    auto* p = new PhraseInstance;
    p->SetLength(length);
    for (int32_t at = 0; at < length; at += 256)
      p->phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(at, 128, key, 100));
    return t->PreparePhrase(p, pos) ? p : nullptr;
  }

  static std::vector<uint8_t> Bytes(const PBuffer& b) {
    // Copies up to the current position, which is what has been written, and not the whole buffer.
    return std::vector<uint8_t>(b.Data(), b.Data() + b.Position());
  }

  static int32_t Find(const std::vector<uint8_t>& bytes, const char* text, int32_t from = 0) {
    const size_t n = std::strlen(text);
    for (size_t i = size_t(from); i + n <= bytes.size(); i++)
      if (std::memcmp(bytes.data() + i, text, n) == 0) return int32_t(i);
    return -1;
  }

  static int32_t Int32At(const std::vector<uint8_t>& bytes, int32_t at) {
    int32_t v = 0;
    // Copied bytewise because the offset need not be aligned; four bytes must be available from
    // there.
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }

  DescribeRegistry registry_;
};
