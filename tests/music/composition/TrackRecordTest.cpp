/*
 * Checks the binary record of a track by writing it and reading it into another Track of the same
 * composition, or by reading bytes that were cut or altered. The record begins with a four-byte
 * tag and a version byte, and an instrument track also carries a 'trki' chunk. Reading replaces
 * some stored values and rebuilds ghost links from phrase ids, so the expected result is not
 * always what was written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "tests/music/composition/FileFixture.h"

namespace {

class TrackRecord : public FileTest {
 protected:
  TrackRecord() {
    c.GetRootNode()->time_signature = TimeSignature{4, 4};
    tree::OneLine(c, {4096});
    c.UpdateLayout();
  }

  // The track written and read back into a new track of the same document.
  std::unique_ptr<Track> RoundTrip(const Track& t, status_t* result = nullptr) {
    PBuffer out;
    t.Write(out);
    // After writing, Position is the number of bytes written, so the reader ends exactly where the
    // record does.
    PBuffer in(out.Data(), out.Position());
    auto back = std::make_unique<Track>(Track::kInstrumentTrack, -1, &c);
    const status_t r = back->Read(in);
    if (result != nullptr) *result = r;
    return back;
  }

  Composition c;
};

TEST_F(TrackRecord, CutRecordsTakeDefaultsOrFail) {
  for (int32_t kind : {Track::kFolderTrack, Track::kInstrumentTrack}) {
    PBuffer b;
    b.WriteInt32(int32_t(Track::kRecordTag));
    b.WriteUInt8(Track::kRecordVersion);
    // The record stops right after the kind, so for a folder track the later fields have to take
    // their defaults. The 7 is the track's id.
    b.WriteInt32(7).WriteInt32(-1).WriteInt32(3).WriteInt32(kind);
    // The tag is stored low byte first and therefore reads backwards in the file.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Data()), 4), "kart");
    PBuffer in(b.Data(), b.Position());
    Track t(Track::kInstrumentTrack, -1, &c);
    const status_t r = t.Read(in);
    if (kind == Track::kInstrumentTrack) {
      // The 'trki' chunk of an instrument track is missing.
      EXPECT_EQ(r, kError);
      continue;
    }
    ASSERT_EQ(r, kOk);
    EXPECT_EQ(t.GetId(), 7);
    EXPECT_EQ(t.gain, 1.0f);
    EXPECT_EQ(t.height, 64);
    EXPECT_EQ(t.color, 0);
    EXPECT_EQ(t.viewCode, 0);
    EXPECT_EQ(t.viewC, 2);
    EXPECT_EQ(t.viewD, 1);
    EXPECT_EQ(t.viewB, 1);
    EXPECT_TRUE(t.viewFlag10 && t.viewFlag11 && t.viewFlag19 && t.viewFlag22);
    EXPECT_EQ(t.CountPhrases(), 0);
    EXPECT_EQ(t.tailA, -1.0f);
  }
}

TEST_F(TrackRecord, WrongTagOrVersionIsRefused) {
  Track* t = c.AddFolderTrack();
  PBuffer out;
  t->Write(out);
  // Byte 0 belongs to the tag and byte 4 is the version. One flipped bit in either is enough for
  // Read to refuse the record.
  for (int32_t at : {0, 4}) {
    std::vector<uint8_t> bytes = Bytes(out);
    bytes[size_t(at)] ^= 0x10;
    PBuffer in(bytes.data(), int32_t(bytes.size()));
    Track back(Track::kInstrumentTrack, -1, &c);
    EXPECT_EQ(back.Read(in), kError) << at;
  }
}

TEST_F(TrackRecord, StoredValuesAreMended) {
  Track* t = c.AddInstrumentTrack(nullptr, false);
  t->SetSoloed(true);
  // viewC, height and gain do not come back as set: 3 turns into 2, 5000 into 64 and 0 into 1, the
  // same values that a cut record gets.
  t->viewC = 3;
  t->height = 5000;
  t->gain = 0.0f;
  t->viewBits = 3;
  t->viewFlag20 = true;
  t->flag21 = false;
  t->tailA = 1.5f;
  t->tailB = 12;
  t->voicingSpec = "0 4 7";
  t->SetMarked(true);
  t->info.textA = "rules";
  t->info.groupC[6] = 0x680;
  t->info.groupD[4] = 9;  // never read back
  status_t r = kError;
  std::unique_ptr<Track> back = RoundTrip(*t, &r);
  ASSERT_EQ(r, kOk);
  EXPECT_TRUE(back->soloed);
  EXPECT_EQ(back->viewCode, 13);
  EXPECT_EQ(back->viewC, 2);
  EXPECT_EQ(back->height, 64);
  EXPECT_EQ(back->gain, 1.0f);
  EXPECT_EQ(back->viewBits, 3);
  EXPECT_TRUE(back->viewFlag20);
  EXPECT_FALSE(back->flag21);
  EXPECT_EQ(back->tailA, 1.5f);
  EXPECT_EQ(back->tailB, 12);
  EXPECT_EQ(std::string(back->voicingSpec.Text()), "0 4 7");
  EXPECT_TRUE(back->IsMarked());
  EXPECT_EQ(std::string(back->info.textA.Text()), "rules");
  EXPECT_EQ(back->info.groupC[6], 0x680);
  EXPECT_EQ(back->info.groupD[4], 1);
  EXPECT_EQ(back->CountVariations(), 1);
  EXPECT_EQ(std::string(back->VariationAt(0)->name.Text()), "Expression");
}

TEST_F(TrackRecord, InfoChunkIsAlignedAndCountsItsLength) {
  Track* t = c.AddInstrumentTrack(nullptr, false);
  t->SetName("odd");  // moves the chunk off a 4-byte boundary
  ASSERT_NE(Place(t, 0, 1024), nullptr);
  // The leading bytes start the record at each of the four offsets modulo 4, so the padding has to
  // differ to keep the chunk aligned.
  for (int32_t lead : {0, 1, 2, 3}) {
    PBuffer out;
    for (int32_t i = 0; i < lead; i++) out.WriteUInt8(0xEE);
    t->Write(out);
    const std::vector<uint8_t> bytes = Bytes(out);
    const int32_t tag = Find(bytes, "trki");
    ASSERT_GT(tag, 0);
    // The chunk opens with its length, four bytes ahead of the tag. Alignment counts from the
    // start of the buffer, not of the record, and the length includes its own four bytes and the
    // padding.
    const int32_t length_at = tag - 4;
    EXPECT_EQ(length_at % 4, 0);
    const int32_t length = Int32At(bytes, length_at);
    EXPECT_EQ(length % 4, 0);
    // The phrase count follows the padded chunk.
    EXPECT_EQ(Int32At(bytes, length_at + length), 1);
    PBuffer in(bytes.data(), int32_t(bytes.size()));
    // The lead stays in the buffer and is only skipped, so that the reader sees the same alignment
    // as the writer did.
    in.SetPosition(lead);
    Track back(Track::kInstrumentTrack, -1, &c);
    EXPECT_EQ(back.Read(in), kOk);
    EXPECT_EQ(back.CountPhrases(), 1);
  }
  // A folder track carries neither instrument fields nor the chunk.
  PBuffer folder;
  c.AddFolderTrack()->Write(folder);
  EXPECT_EQ(Find(Bytes(folder), "trki"), -1);
}

TEST_F(TrackRecord, PhraseIdsAndGhostLinks) {
  Track* t = c.AddInstrumentTrack(nullptr, false);
  PhraseInstance* dropped = Place(t, 0, 512);
  PhraseInstance* fresh = Place(t, 512, 512);
  PhraseInstance* source = Place(t, 1024, 512);
  PhraseInstance* ghost = Place(t, 2048, 512);
  PhraseInstance* orphan = Place(t, 3072, 512);
  ASSERT_TRUE(dropped && fresh && source && ghost && orphan);
  // A phrase with this id does not come back. Four of the five remain, which makes the indexes
  // below fresh 0, source 1, ghost 2 and orphan 3.
  dropped->id = Track::kDroppedPhraseId;
  // A phrase with id 0 takes the composition's next_phrase_id, which then moves on by one.
  fresh->id = 0;
  source->id = 500;
  ghost->ghost_of = source;
  PhraseInstance elsewhere;
  elsewhere.id = 999;
  orphan->ghost_of = &elsewhere;
  const int32_t next_id = c.next_phrase_id;
  PBuffer out;
  t->Write(out);
  // The links are in the bytes by now, so those found later can only come from reading. orphan
  // must also let go of elsewhere, which is destroyed at the end of this test, before the
  // fixture's composition.
  ghost->ghost_of = nullptr;
  orphan->ghost_of = nullptr;
  PBuffer in(out.Data(), out.Position());
  Track back(Track::kInstrumentTrack, -1, &c);
  ASSERT_EQ(back.Read(in), kOk);
  ASSERT_EQ(back.CountPhrases(), 4);
  EXPECT_EQ(back.PhraseAt(0)->GetPos(), 512);
  EXPECT_EQ(back.PhraseAt(0)->id, next_id);
  EXPECT_EQ(c.next_phrase_id, next_id + 1);
  EXPECT_EQ(back.PhraseAt(2)->ghost_of, back.PhraseAt(1));
  EXPECT_EQ(back.PhraseAt(2)->ghost_of_id, 0);
  // No phrase in the record has the id 999, so the pointer stays null and the id is kept. A link
  // that was resolved has its id reset to 0.
  EXPECT_EQ(back.PhraseAt(3)->ghost_of, nullptr);
  EXPECT_EQ(back.PhraseAt(3)->ghost_of_id, 999);
}

TEST_F(TrackRecord, GhostCycleWithinTrackIsBroken) {
  Track* t = c.AddInstrumentTrack(nullptr, false);
  PhraseInstance* a = Place(t, 0, 512);
  PhraseInstance* b = Place(t, 1024, 512);
  PhraseInstance* d = Place(t, 2048, 512);
  ASSERT_TRUE(a && b && d);
  a->ghost_of = d;
  d->ghost_of = b;
  b->ghost_of = a;
  PBuffer out;
  t->Write(out);
  a->ghost_of = b->ghost_of = d->ghost_of = nullptr;
  PBuffer in(out.Data(), out.Position());
  Track back(Track::kInstrumentTrack, -1, &c);
  ASSERT_EQ(back.Read(in), kOk);
  ASSERT_EQ(back.CountPhrases(), 3);
  // The first in list order becomes the source; the others still follow it.
  EXPECT_EQ(back.PhraseAt(0)->ghost_of, nullptr);
  // GhostSource follows the links to their end, so these checks hold whether a phrase points
  // straight at the first one or reaches it through another ghost.
  EXPECT_EQ(back.PhraseAt(1)->GhostSource(), back.PhraseAt(0));
  EXPECT_EQ(back.PhraseAt(2)->GhostSource(), back.PhraseAt(0));
}

}  // namespace
