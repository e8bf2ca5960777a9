/*
 * Checks single nodes and the trees they form: how children get names and colours, how unset
 * values are looked up through the ancestors, and how a tree is written to a binary record and
 * read back. The inheritance tests set values on a part, a line and a chord node, then ask the
 * chord node for its effective value. The record tests write to a PBuffer, move back or copy the
 * bytes, and read into another node, with valid input and with damaged or extreme input.
 */
#include <cmath>
#include <cstring>

#include "framework/storage/PBuffer.h"
#include "graphics/raster/ColorMath.h"
#include "tests/music/composition/CompositionFixture.h"

using tree::Add;
using tree::SetChord;

// MakeChildName picks a free name that suits the parent's level. With Part 1 and Part 3 present it
// returns the gap, Part 2; after A to Z it goes on with A1; and a chord node, which takes no named
// children, leaves the buffer untouched.
TEST(CompositionNode, ChildNames) {
  Composition c;
  CompositionNode* root = c.GetRootNode();
  Add(root, "Part 1");
  Add(root, "Part 3");
  CompositionNode* part = root->ChildAt(0);
  Add(part, "Line 1");
  CompositionNode* full_line = Add(part, "Line 2");
  for (char n = 'A'; n <= 'Z'; n++) {
    char name[2] = {n, 0};
    Add(full_line, name);
  }
  CompositionNode* chord = full_line->ChildAt(0);
  CompositionNode* renumbered = Add(part, "Line 3");
  Add(renumbered, "/x");
  Add(renumbered, "Q");
  Add(renumbered, "R");
  // Renumbering goes by index, and a name that starts with a slash is kept but still uses up its
  // place: "/x" holds index 0, so Q becomes B and R becomes C.
  renumbered->RenumberChildren();

  struct Case {
    const CompositionNode* parent;
    const char* name;
  };
  const Case cases[] = {
      {root, "Part 2"}, {part, "Line 4"}, {full_line, "A1"}, {chord, "unchanged"}};
  for (const Case& k : cases) {
    char out[128] = "unchanged";
    k.parent->MakeChildName(out, sizeof out);
    EXPECT_STREQ(out, k.name) << k.parent->name;
  }
  EXPECT_STREQ(renumbered->ChildAt(0)->name, "/x");
  EXPECT_STREQ(renumbered->ChildAt(1)->name, "B");
  EXPECT_STREQ(renumbered->ChildAt(2)->name, "C");

  // The layout names unnamed children after their index.
  CompositionNode* line2 = full_line;
  line2->DeleteChildren();
  Add(line2, "", 256);
  Add(line2, "", 256);
  Add(part, "", 0);
  Add(part->ChildAt(3), "", 256);
  c.LayoutNode();
  EXPECT_STREQ(line2->ChildAt(0)->name, "Line 2A");
  EXPECT_STREQ(line2->ChildAt(1)->name, "Line 2B");
  EXPECT_STREQ(part->ChildAt(3)->name, "Line 4");
  EXPECT_STREQ(part->ChildAt(1)->PathName().Text(), "/Part 1/Line 2");
  EXPECT_STREQ(root->PathName().Text(), "/");
  // The display path begins with the quoted title, which PathName leaves out; there the root is
  // just a slash.
  EXPECT_STREQ(line2->ChildAt(1)->DisplayPath().Text(),
               "\"Composition\"\xE2\x96\xB8Part 1\xE2\x96\xB8Line 2\xE2\x96\xB8Line 2B");
  EXPECT_EQ(root->FindByPath("/Part 1/Line 2/Line 2B"), line2->ChildAt(1));
  EXPECT_EQ(root->FindByPath("Part 1/Nothing"), nullptr);
  EXPECT_EQ(root->FindByName("Line 4"), part->ChildAt(3));
}

// A lookup starts at the node and climbs until a level has a usable value. The composition's own
// tempo and signature, here 120 and 4/4, apply when no level has one.
TEST(CompositionNode, InheritedValues) {
  Composition c;
  CompositionNode* root = c.GetRootNode();
  CompositionNode* part = Add(root, "Part 1");
  CompositionNode* line = Add(part, "Line 1");
  CompositionNode* node = Add(line, "A", 256);

  // Tempos of 0 and -1 mean unset and pass the question to the parent, but -2 ends the climb: with
  // 90 on the part and -2 on the line, the node gets 120, not 90.
  struct Case {
    float part_tempo, line_tempo, node_tempo;
    float effective;
  };
  const Case tempos[] = {
      {0, 90, -1, 90},    // the parent's tempo
      {90, -2, -1, 120},  // the global marker stops the walk
      {0, 0, 0, 120},     // nothing set: the global tempo
      {90, 0, 100, 100},  // its own
  };
  for (const Case& k : tempos) {
    part->tempo = k.part_tempo;
    line->tempo = k.line_tempo;
    node->tempo = k.node_tempo;
    EXPECT_EQ(node->EffectiveTempo(), k.effective) << k.line_tempo;
  }

  // Beats of 0 with unit 255 choose the global signature even below a 3/4 part. In 5/3 the unit is
  // not a valid note value, so the node counts as unset, and the part's 0/0 passes the lookup on
  // to 4/4.
  struct Signature {
    TimeSignature part, node, effective;
  };
  const Signature signatures[] = {
      {{3, 4}, {0, 0}, {3, 4}},
      {{3, 4}, {0, 255}, {4, 4}},  // the global marker
      {{0, 0}, {5, 3}, {4, 4}},    // invalid units inherit
      {{3, 4}, {6, 8}, {6, 8}},
  };
  for (const Signature& k : signatures) {
    part->time_signature = k.part;
    node->time_signature = k.node;
    TimeSignature got = node->EffectiveTimeSignature();
    EXPECT_TRUE(got.Equals(k.effective)) << int(k.node.beats) << "/" << int(k.node.beat_unit);
  }

  line->text = "verse";
  const CompositionNode* from = nullptr;
  // The optional out argument reports which ancestor supplied the value, here the line.
  EXPECT_STREQ(node->EffectiveText(&from).Text(), "verse");
  EXPECT_EQ(from, line);
  line->name_style = 3;
  EXPECT_EQ(node->EffectiveNameStyle(), 3);
}

// A scale that no node stores, whether default or derived from a chord, is built in storage the
// caller hands in, and the returned reference points there. It is valid only as long as that
// storage lives and is not filled again.
TEST(CompositionNode, AutoAndDefaultScalesComeByValue) {
  LibraryFixture library;
  Composition c;
  CompositionNode* part = Add(c.GetRootNode(), "Part 1");
  CompositionNode* line = Add(part, "Line 1");
  CompositionNode* a = Add(line, "A", 256);
  CompositionNode* b = Add(line, "B", 256);

  // No scale anywhere: C major, in the caller's storage.
  Scale fa, fb;
  const Scale& none = a->EffectiveScale(fa);
  EXPECT_EQ(&none, &fa);
  EXPECT_STREQ(none.name, "Major");
  EXPECT_EQ(none.base, 0);

  struct Case {
    const char* chord;
    int16_t base;
    std::initializer_list<int16_t> notes;
    const char* scale;
    int16_t scale_base;
  };
  const Case cases[] = {
      {"Minor 7th", 2, {0, 3, 7, 10}, "Minor", 2},
      {"Major", 7, {0, 4, 7}, "Major", 7},
      {"Sus2", 0, {0, 2, 7}, "", 0},
  };
  // The name alone switches the part to automatic scales; nodes below without a scale of their own
  // then derive one from their chord. D minor seventh, base 2, gives Minor on 2, while Sus2 has no
  // third to decide by and gives an empty name.
  strcpy(part->scale.name, "Auto");
  for (const Case& k : cases) {
    SetChord(a, k.chord, k.base, k.notes);
    const Scale& s = a->EffectiveScale(fa);
    EXPECT_EQ(&s, &fa);
    EXPECT_STREQ(s.name, k.scale) << k.chord;
    // For an unnamed scale the base is not compared, as it has no meaning there.
    if (k.scale[0]) {
      EXPECT_EQ(s.base, k.scale_base) << k.chord;
    }
  }
  // Two results at once stay apart: the second call has its own storage.
  SetChord(a, "Minor 7th", 2, {0, 3, 7, 10});
  SetChord(b, "Major", 7, {0, 4, 7});
  const Scale& sa = a->EffectiveScale(fa);
  const Scale& sb = b->EffectiveScale(fb);
  EXPECT_EQ(sa.base, 2);
  EXPECT_EQ(sb.base, 7);

  // An own scale comes back as the node's object.
  line->scale.ConstructWithNotes("Dorian", 7, kMajorSet);
  const CompositionNode* from = nullptr;
  // The line's scale is nearer than the part's "Auto", so it wins. The address compared is that of
  // the stored object, which means fa was not used for the result.
  EXPECT_EQ(&a->EffectiveScale(fa, &from), &line->scale);
  EXPECT_EQ(from, line);

  // The default chord is a major triad, also by value.
  Chord fallback;
  CompositionNode* lone = Add(line, "C", 256);
  // An empty name marks a scale as unset, so these three lines take the whole chain back to the
  // default scale before the default chord is asked for.
  lone->scale.name[0] = 0;
  line->scale.name[0] = 0;
  part->scale.name[0] = 0;
  EXPECT_EQ(&lone->EffectiveChord(fallback), &fallback);
  EXPECT_EQ(fallback.note_count, 3);
  // Node a still has a valid chord, so the reference leads to the node itself even though a
  // fallback was passed.
  EXPECT_EQ(&a->EffectiveChord(fallback), &a->chord);
}

// Colours are there as soon as nodes are added, with no layout call. Parts step through the hues
// from 91 by 39, so the second has 130; the first line takes its part's colour and the second a
// blend of it with translucent white.
TEST(CompositionNode, PartsAndLinesAreColoured) {
  Composition c;
  CompositionNode* root = c.GetRootNode();
  CompositionNode* p1 = Add(root, "Part 1");
  CompositionNode* l1 = Add(p1, "Line 1");
  CompositionNode* l2 = Add(p1, "Line 2");
  CompositionNode* p2 = Add(root, "Part 2");
  // Rebuilds the expected colour from the hue: full saturation, value 190, luminance matched to
  // 120, packed as opaque ARGB.
  auto part_color = [](int hue) {
    uint8_t r, g, b;
    HsvToRgb(uint8_t(hue), 255, 190, &r, &g, &b);
    MatchLuminance(&r, &g, &b, 120);
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
  };
  EXPECT_EQ(p1->color, part_color(91));
  EXPECT_EQ(p2->color, part_color(91 + 39));
  EXPECT_EQ(l1->color, p1->color);
  EXPECT_EQ(l2->color, BlendColors(p1->color, 0x50FFFFFF));
  // Reassigning starts the hues over, so the first part is back at 91 instead of going on from
  // 169, where the counter stands after two parts.
  CompositionNode::AssignColors(root, true);
  EXPECT_EQ(p1->color, part_color(91));
  EXPECT_EQ(root->hue_counter, 91 + 2 * 39);
}

namespace {

// A tree with tempos, signatures, scales, chords, texts and flags.
void FillTree(Composition& c) {
  CompositionNode* root = c.GetRootNode();
  CompositionNode* p1 = Add(root, "Part 1");
  p1->tempo = 90;
  p1->time_signature = TimeSignature{3, 4};
  p1->scale.ConstructWithNotes("Minor", 7, kMinorSet);
  p1->scale.SetBase(9);
  CompositionNode* l1 = Add(p1, "Line 1");
  l1->text = "intro";
  SetChord(Add(l1, "A", 768), "Minor", 9, {0, 3, 7});
  CompositionNode* b = Add(l1, "B", 768);
  SetChord(b, "Major", 5, {0, 4, 7});
  // B is the last node of its line, so the flag has no neighbour to merge with and outlives the
  // layouts on both sides of the round trip.
  b->split = true;
  b->keep = true;
  CompositionNode* p2 = Add(root, "Part 2");
  // The global marker is here because it does not come back as written, unlike the 90 on the first
  // part.
  p2->tempo = -2;
  CompositionNode* l2 = Add(p2, "Line 1");
  CompositionNode* c1 = Add(l2, "A", 1024);
  c1->time_signature = TimeSignature{6, 8};
  SetChord(c1, "Dominant 7th", 7, {0, 4, 7, 10});
  c.MarkStructureChanged();
}

}  // namespace

// Writes a laid-out tree, reads it into a second composition and compares both as text and
// harmony. The dumps of the source are taken before writing, and the copy is laid out before its
// own are taken.
TEST(CompositionNode, RecordRoundTrip) {
  LibraryFixture library;
  Composition a;
  FillTree(a);
  a.UpdateLayout();
  PString dump_a = a.GetRootNode()->DumpText();
  PString harmony_a;
  a.DumpHarmony(harmony_a);

  PBuffer record;
  ASSERT_EQ(a.GetRootNode()->Write(record), kOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.Data()), 4), "garf");
  int32_t size = record.Position();

  Composition b;
  record.SetPosition(0);
  ASSERT_EQ(b.GetRootNode()->Read(record), kOk);
  // Read must stop exactly where Write did, or data stored after the record would be read from the
  // wrong place.
  EXPECT_EQ(record.Position(), size);
  // The test sets the root's owner itself after reading, ahead of the first layout.
  b.GetRootNode()->composition = &b;
  b.MarkStructureChanged();
  b.UpdateLayout();
  PString harmony_b;
  b.DumpHarmony(harmony_b);
  EXPECT_STREQ(b.GetRootNode()->DumpText().Text(), dump_a.Text());
  EXPECT_STREQ(harmony_b.Text(), harmony_a.Text());
  CompositionNode* p2 = b.GetRootNode()->ChildAt(1);
  EXPECT_EQ(p2->tempo, 120.0f);  // the global marker is read as 120
  EXPECT_STREQ(p2->stored_parent_name, "Composition");
  EXPECT_TRUE(b.GetRootNode()->ChildAt(0)->ChildAt(0)->ChildAt(1)->split);
  EXPECT_TRUE(b.GetRootNode()->ChildAt(0)->ChildAt(0)->ChildAt(1)->keep);
  EXPECT_STREQ(b.GetRootNode()->ChildAt(0)->ChildAt(0)->text.Text(), "intro");

  PBuffer again;
  // Writing the part again from the copy must give the same bytes, which also covers stored fields
  // that the text dumps might not show.
  b.GetRootNode()->ChildAt(0)->Write(again);
  PBuffer first_part;
  a.GetRootNode()->ChildAt(0)->Write(first_part);
  ASSERT_EQ(again.Position(), first_part.Position());
  EXPECT_EQ(memcmp(again.Data(), first_part.Data(), size_t(again.Position())), 0);
}

TEST(CompositionNode, RecordRefusals) {
  Composition a;
  FillTree(a);
  PBuffer good;
  a.GetRootNode()->Write(good);
  std::vector<uint8_t> bytes(good.Data(), good.Data() + good.Position());

  // These values differ from those in the record, so a Read that changed the node before refusing
  // it would be noticed.
  auto fresh = [](CompositionNode& n) {
    n.SetName("kept");
    n.length = 77;
  };
  // Version 2 and a wrong tag leave the node as it was.
  for (int32_t offset : {4, 0}) {
    std::vector<uint8_t> b = bytes;
    // Offset 0 is in the four-byte tag and offset 4 is the version right behind it; each round
    // damages a new copy of the good bytes.
    b[size_t(offset)] = 2;
    PBuffer in(b.data(), int32_t(b.size()));
    CompositionNode node;
    fresh(node);
    EXPECT_EQ(node.Read(in), kError) << offset;
    EXPECT_STREQ(node.name, "kept");
    EXPECT_EQ(node.length, 77);
  }
  // Nesting beyond the limit is refused instead of recursing without end.
  auto chain = [](int32_t depth) {
    PBuffer out;
    CompositionNode top;
    CompositionNode* n = &top;
    // Each node becomes the parent of the next, so the depth counts the levels below top, not top
    // itself.
    for (int32_t i = 0; i < depth; i++) n = Add(n, "x", 256);
    top.Write(out);
    return std::vector<uint8_t>(out.Data(), out.Data() + out.Position());
  };
  for (int32_t depth : {16, 17}) {
    std::vector<uint8_t> b = chain(depth);
    PBuffer in(b.data(), int32_t(b.size()));
    CompositionNode node;
    EXPECT_EQ(node.Read(in), depth <= kMaxNodeRecordDepth ? kOk : kError) << depth;
  }
  // A negative length reads as 0; huge ones lay out without overflowing.
  {
    CompositionNode top;
    // Two lengths of INT32_MAX overflow 32 bits both when the layout adds up the root and when the
    // split flag merges b into a. Both sums must stop at INT32_MAX.
    CompositionNode* a = Add(&top, "a", INT32_MAX);
    Add(&top, "b", INT32_MAX);
    a->split = true;
    Add(&top, "c", -5);
    PBuffer out;
    top.Write(out);
    std::vector<uint8_t> b(out.Data(), out.Data() + out.Position());
    PBuffer in(b.data(), int32_t(b.size()));
    Composition c;
    ASSERT_EQ(c.GetRootNode()->Read(in), kOk);
    c.GetRootNode()->composition = &c;
    // This has to come before the layout, while the merge has not yet shifted the child indices.
    EXPECT_EQ(c.GetRootNode()->ChildAt(2)->length, 0);
    c.MarkStructureChanged();
    c.UpdateLayout();
    EXPECT_EQ(c.GetRootNode()->length, INT32_MAX);
    EXPECT_EQ(c.GetRootNode()->ChildAt(0)->length, INT32_MAX);  // merged, held
    // An overflow in the conversion from ticks to samples would show as a negative result.
    EXPECT_GE(c.TickToSample(INT32_MAX - 1), 0);
  }
  // A child count the bytes cannot hold.
  {
    CompositionNode lone;
    PBuffer out;
    lone.Write(out);
    std::vector<uint8_t> b(out.Data(), out.Data() + out.Position());
    // The count starts six bytes before the end in the record of a node without children. A field
    // added behind it in the format moves this offset.
    size_t count_at = b.size() - 6;
    b[count_at] = 0xFF;
    b[count_at + 1] = 0xFF;
    PBuffer in(b.data(), int32_t(b.size()));
    CompositionNode node;
    EXPECT_EQ(node.Read(in), kError);
  }
}
