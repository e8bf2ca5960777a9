/*
 * Checks how a ProcessorParam record is written and read, how an older controller envelope becomes
 * an AutomationCurve, and how PhraseProcessor keeps its table of parameters. The record tests
 * build the bytes field by field, hand them to a reader through a PBuffer, then compare the filled
 * object and often the final buffer position. What the target holds before Read matters: its kind,
 * key, caps and flags steer how the same bytes are understood. The table tests work through
 * PhraseProcessor's index and name calls, and later steps in a test often build on the state left
 * by earlier ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "music/phrases/RecordBytes.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorParam.h"

namespace {

using record_bytes::Bytes;
using record_bytes::HexOf;

// Fields 1 to 11 of a 'p_ct' record.
Bytes ParamHead(int32_t version, int32_t state, float value, float value3, int32_t kind) {
  // Builds the head shared by the hand-made records. The version decides the layout, so a caller
  // must append texts and points in the form that version expects.
  Bytes b;
  // The state word carries the flag bits; the two 64-bit numbers after it are the seeds.
  b.Tag("p_ct").I32(version).I32(state).U64(0x1122334455ULL).U64(7);
  b.F32(0.0f).F32(1.0f).F32(0.0f).F32(1.0f).I32(48).F32(value).F32(0.0f).F32(value3);
  // A version 1 head ends before the kind, so the argument has no effect there and the reader must
  // rely on the kind already set on the parameter.
  if (version >= 2) b.I32(kind);
  return b;
}

// An old-style point list: count, then tick, value, skipped int32.
Bytes OldPoints(std::initializer_list<std::pair<int32_t, float>> points, int32_t count) {
  Bytes b;
  // The count is passed apart from the points so that a test can store a number that disagrees
  // with the data, such as 1000000 in front of one point.
  b.I32(count);
  for (const auto& p : points) b.I32(p.first).F32(p.second).I32(-1);
  // Two closing bytes follow the points. They are too few to pass for another 12-byte point.
  return b.I16(0);
}

TEST(ProcessorParam, Defaults) {
  const ProcessorParam p;
  EXPECT_EQ(p.flags, 0);
  EXPECT_EQ(p.max, 1.0f);
  EXPECT_EQ(p.saved_float[1], 1.0f);
  EXPECT_EQ(p.saved_float[3], 1.0f);
  EXPECT_EQ(p.width, 100);
  EXPECT_EQ(p.curve.controller, AutomationCurve::kParameterEnvelope);
  EXPECT_EQ(p.seed[0], 0u);
}

TEST(ProcessorParam, RecordBytesForTheKindsWithText) {
  struct Case {
    int32_t kind;
    const char* text;
  };
  // The two kinds store their text in different places: kKindRhythmDrop keeps tick_label[0],
  // kKindNoteChoice keeps format.
  const Case cases[] = {{ProcessorParam::kKindRhythmDrop, "Beat"},
                        {ProcessorParam::kKindNoteChoice, "#1,#3"}};
  for (const Case& c : cases) {
    ProcessorParam p;
    p.kind = c.kind;
    // The flags are 0x43 in memory, but the state word in the expected record is 3.
    p.flags = ProcessorParam::kConstant | ProcessorParam::kSecondMode | 0x40;  // 0x40 not stored
    p.seed[0] = 0x0102030405ULL;
    p.seed[1] = 9;
    p.width = 48;
    p.value = 0.5f;
    p.value2 = 2.0f;
    p.value3 = -1.0f;
    // Both text fields are filled for both kinds, so the expected bytes also prove that the field
    // the kind does not use is left out.
    p.tick_label[0] = c.text;
    p.format = c.text;
    p.curve.SetPoint(0, 0.25f);
    p.curve.SetPoint(512, 0.75f);
    PBuffer out;
    p.Write(out);

    Bytes expected;
    expected.Tag("p_ct").I32(3).I32(3).U64(0x0102030405ULL).U64(9);
    expected.F32(0.0f).F32(1.0f).F32(0.0f).F32(1.0f).I32(48);
    expected.F32(0.5f).F32(2.0f).F32(-1.0f).I32(c.kind);
    // Two presence bytes stand for the label and the format, in that order. A 1 is followed by its
    // text and a 0 by nothing, so the label case gives 1, text, 0 and the format case gives 0, 1,
    // text.
    if (c.kind == ProcessorParam::kKindRhythmDrop)
      expected.I8(1).Text(c.text).I8(0);
    else
      expected.I8(0).I8(1).Text(c.text);
    // Version 3 embeds the curve as a tagged record of its own, unlike the bare point list of
    // older versions. Its points take 13 bytes: tick, value, another float and a closing byte.
    expected.Tag("Mcrv").I32(1).I8(AutomationCurve::kParameterEnvelope).I8(18).I8(1).I8(0);
    expected.F32(1.0f).I32(100).I32(2);
    expected.I32(0).F32(0.25f).F32(1.0f).I8(0).I32(512).F32(0.75f).F32(1.0f).I8(0).I16(0);
    expected.I16(0);
    EXPECT_EQ(HexOf(out), HexOf(expected.data)) << c.kind;

    ProcessorParam back;
    back.kind = c.kind;
    // One of the caps must be set before reading. With none, the second-mode bit would be dropped
    // and the flags would come back as 1 instead of 3.
    back.caps = ProcessorParam::kMayBeConstant;
    PBuffer in(out.Data(), out.Position());
    ASSERT_EQ(back.Read(in), kOk);
    // The reader must stop exactly where the writer did, or whatever follows in a longer stream
    // would be read from the wrong offset.
    EXPECT_EQ(in.Position(), out.Position());
    EXPECT_EQ(back.flags, ProcessorParam::kConstant | ProcessorParam::kSecondMode);
    EXPECT_EQ(back.seed[0], p.seed[0]);
    EXPECT_EQ(back.value3, -1.0f);
    EXPECT_EQ(back.CurvePointCount(), 2);
    EXPECT_EQ(back.kind == ProcessorParam::kKindRhythmDrop ? back.tick_label[0] : back.format,
              c.text);
  }
}

TEST(ProcessorParam, ReadsOlderVersions) {
  // Version 2 with two points.
  {
    const Bytes record =
        ParamHead(2, 0, 0.5f, 1.0f, 0).I8(0).I8(0).Append(OldPoints({{0, 0.25f}, {512, 0.75f}}, 2));
    ProcessorParam p;
    // A point placed beforehand shows that Read replaces the curve and does not add to it: the
    // count afterwards is 2, not 3, and tick 5 is gone.
    p.curve.SetPoint(5, 1.0f);
    PBuffer in = record.View();
    ASSERT_EQ(p.Read(in), kOk);
    EXPECT_EQ(in.Position(), record.Size());
    ASSERT_EQ(p.CurvePointCount(), 2);
    EXPECT_EQ(p.CurvePointAt(0).tick, 0);
    EXPECT_EQ(p.CurvePointAt(0).value, 0.25f);
    EXPECT_EQ(p.CurvePointAt(1).tick, 512);
    EXPECT_EQ(p.CurvePointAt(1).value, 0.75f);
    EXPECT_EQ(p.width, 48);
  }
  // The stored kind differs: the described kind stays and a kind-19
  // parameter gets its label back.
  {
    // The presence byte, not the stored kind 15, announces the text, so the label can be read
    // although the kinds disagree.
    const Bytes record =
        ParamHead(2, 0, 0.0f, 1.0f, 15).I8(1).Text("Pattern").I8(0).Append(OldPoints({}, 0));
    ProcessorParam p;
    p.kind = ProcessorParam::kKindRhythmDrop;
    PBuffer in = record.View();
    ASSERT_EQ(p.Read(in), kOk);
    EXPECT_EQ(p.kind, ProcessorParam::kKindRhythmDrop);
    EXPECT_EQ(p.tick_label[0], "Pattern");
  }
  // Version 1 carries the texts by the parameter's current kind.
  {
    // There are no presence bytes in this layout. The kind has to be set before Read, because it
    // alone tells the reader that a format text comes before the points.
    const Bytes record = ParamHead(1, 1, 0.0f, 1.0f, 0).Text("#1,#5").Append(OldPoints({}, 0));
    ProcessorParam p;
    p.kind = ProcessorParam::kKindNoteChoice;
    PBuffer in = record.View();
    ASSERT_EQ(p.Read(in), kOk);
    EXPECT_EQ(p.format, "#1,#5");
    EXPECT_TRUE(p.IsConstant());
    EXPECT_EQ(in.Position(), record.Size());
  }
}

TEST(ProcessorParam, LastNoteTakesItsOlderMeaning) {
  struct Case {
    const char* key;
    float value3;
    float value_after;
    float value3_after;
  };
  // The conversion needs both the key "lastnote" and a stored value3 of 0: value 1 then becomes 4
  // and value3 becomes 2. With value3 at 1, or under another key, both numbers come through as
  // stored.
  const Case cases[] = {{"lastnote", 0.0f, 4.0f, 2.0f},
                        {"lastnote", 1.0f, 1.0f, 1.0f},
                        {"firstnote", 0.0f, 1.0f, 0.0f}};
  for (const Case& c : cases) {
    const Bytes record = ParamHead(2, 0, 1.0f, c.value3, 0).I8(0).I8(0).Append(OldPoints({}, 0));
    ProcessorParam p;
    // The key is not part of these bytes, so it must be in place before Read for the conversion to
    // apply.
    p.key = c.key;
    PBuffer in = record.View();
    ASSERT_EQ(p.Read(in), kOk);
    EXPECT_EQ(p.value, c.value_after) << c.key << c.value3;
    EXPECT_EQ(p.value3, c.value3_after) << c.key << c.value3;
  }
}

TEST(ProcessorParam, StoredStateAgainstCaps) {
  struct Case {
    int32_t flags_before;
    int32_t caps;
    int32_t state;
    int32_t flags_after;
  };
  // Read replaces the two low flag bits with the stored state and keeps the higher ones. For 0x40
  // with state 3 and no caps, bit 0 is taken, bit 1 is refused and 0x40 stays, giving 0x41. A
  // stored 0 clears old bits, so 0x42 becomes 0x40. Either cap is enough to let bit 1 through.
  const Case cases[] = {
      {0x40, 0, 3, 0x41},  // bit 1 dropped without caps, unsaved bits kept
      {0x42, 0, 0, 0x40},
      {0, ProcessorParam::kMayBeConstant, 2, 2},
      {0, ProcessorParam::kMayUseSecondMode, 2, 2},
      {3, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const Bytes record = ParamHead(2, c.state, 0.0f, 1.0f, 0).I8(0).I8(0).Append(OldPoints({}, 0));
    ProcessorParam p;
    p.flags = c.flags_before;
    p.caps = c.caps;
    PBuffer in = record.View();
    ASSERT_EQ(p.Read(in), kOk);
    EXPECT_EQ(p.flags, c.flags_after) << c.flags_before << " " << c.caps << " " << c.state;
  }
}

TEST(ProcessorParam, RefusesOtherTagsAndVersions) {
  // Versions 0 and 4 lie just outside the accepted range of 1 to 3. The last record has a valid
  // version, so its tag alone causes the refusal.
  const Bytes cases[] = {ParamHead(0, 1, 5.0f, 0.0f, 0), ParamHead(4, 1, 5.0f, 0.0f, 0),
                         Bytes().Tag("p_cu").I32(3).I32(1)};
  for (const Bytes& record : cases) {
    ProcessorParam p;
    // The value 9 differs from the 5 in the records, so a reader that stored fields before
    // checking the version would be caught.
    p.value = 9.0f;
    PBuffer in = record.View();
    EXPECT_EQ(p.Read(in), kError);
    EXPECT_EQ(p.value, 9.0f);
    EXPECT_EQ(p.flags, 0);
  }
}

// A point count from a damaged file: negative reads none, a huge one no
// more points than the bytes hold.
TEST(ProcessorParam, PointCountsBoundedByTheBytes) {
  struct Case {
    int32_t count;
    int32_t points;
  };
  // The record holds one point of 12 bytes and 2 closing bytes, so a huge count yields 1 point and
  // a count of 0 ignores the bytes present. A wrong count is not an error: Read still returns kOk.
  // INT32_MAX also guards the size arithmetic, since 12 times that overflows 32 bits.
  const Case cases[] = {{-5, 0}, {0, 0}, {1000000, 1}, {INT32_MAX, 1}};
  for (const Case& c : cases) {
    const Bytes record =
        ParamHead(2, 0, 0.0f, 1.0f, 0).I8(0).I8(0).Append(OldPoints({{64, 0.5f}}, c.count));
    ProcessorParam p;
    PBuffer in = record.View();
    ASSERT_EQ(p.Read(in), kOk) << c.count;
    EXPECT_EQ(p.CurvePointCount(), c.points) << c.count;
    EXPECT_LE(in.Position(), record.Size());
  }
}

TEST(ControllerEnvelope, ReadsTheOlderRecord) {
  struct Case {
    int32_t number;
    int32_t status;
    uint8_t controller;
    float value;     // stored, in MIDI units
    float expected;  // on the curve
  };
  // The status picks the scale: 0xE0 divides by 16383, so 8191.5 gives 0.5, while the others
  // divide by 127, so 63.5 gives 0.5 as well. For number 200 the status also picks the controller,
  // whereas number 7 is kept as it is even under 0xE0, where the scale is still 16383.
  const Case cases[] = {
      {200, 0xE0, 128, 8191.5f, 0.5f}, {200, 0xD0, 131, 127.0f, 1.0f},
      {200, 0xA0, 132, 63.5f, 0.5f},   {200, 0xB0, 1, 0.0f, 0.0f},
      {7, 0xB0, 7, 127.0f, 1.0f},      {7, 0xE0, 7, 16383.0f, 1.0f},
  };
  for (const Case& c : cases) {
    Bytes record;
    record.Tag("mctr").I8(1).I32(c.number).I32(c.status).I32(0).I32(0x7).I32(33).I32(1);
    // In this older record a point stores its value before its tick. The int16 of 1 announces one
    // more float, which is scaled like the points and becomes the default value.
    record.F32(c.value).I32(96).I16(1).F32(c.value);
    AutomationCurve curve(AutomationCurve::kNoController);
    PBuffer in = record.View();
    ASSERT_EQ(ReadControllerEnvelope(curve, in), kOk);
    EXPECT_EQ(in.Position(), record.Size());
    EXPECT_EQ(curve.controller, c.controller) << c.number << " " << c.status;
    EXPECT_EQ(curve.density, 128);
    // The record stores 0x7 here, but the curve ends up with 3.
    EXPECT_EQ(curve.flags, 3);
    EXPECT_EQ(curve.setting, 33);
    ASSERT_EQ(curve.CountPoints(), 1);
    EXPECT_EQ(curve.PointAt(0).tick, 96);
    EXPECT_NEAR(curve.PointAt(0).value, c.expected, 1e-4) << c.status;
    EXPECT_NEAR(curve.default_value, c.expected, 1e-4) << c.status;
  }
}

TEST(ControllerEnvelope, RefusesAndBoundsDamagedRecords) {
  const Bytes wrong_tag = Bytes().Tag("mctl").I8(1);
  const Bytes wrong_version = Bytes().Tag("mctr").I8(2);
  for (const Bytes* record : {&wrong_tag, &wrong_version}) {
    AutomationCurve curve(AutomationCurve::kNoController);
    PBuffer in = record->View();
    EXPECT_EQ(ReadControllerEnvelope(curve, in), kError);
    // A refused record must leave the curve as it was constructed.
    EXPECT_EQ(curve.controller, AutomationCurve::kNoController);
  }
  // A point takes 8 bytes here, so 1 << 30 of them come to 2^33, which wraps to 0 in 32 bits. The
  // count has to be limited by the bytes left, which hold one point.
  for (int32_t count : {-3, 1 << 30}) {
    Bytes record;
    record.Tag("mctr").I8(1).I32(10).I32(0xB0).I32(0).I32(0).I32(0).I32(count);
    record.F32(127.0f).I32(0);
    AutomationCurve curve(AutomationCurve::kNoController);
    PBuffer in = record.View();
    ASSERT_EQ(ReadControllerEnvelope(curve, in), kOk);
    EXPECT_EQ(curve.CountPoints(), count < 0 ? 0 : 1) << count;
    EXPECT_EQ(curve.default_value, 1.0f);  // no scale bytes follow
  }
}

// ---- the parameter table of a descriptor ----

PhraseProcessor WithKeys(std::initializer_list<const char*> keys) {
  PhraseProcessor p;
  // An index of -1 appends. The returned pointer is used at once, before another AddParam can
  // rearrange the table.
  for (const char* key : keys) p.AddParam(-1)->key = key;
  return p;
}

std::string Keys(const PhraseProcessor& p) {
  std::string out;
  for (int32_t i = 0; i < p.CountParams(); i++) {
    // Joining the keys lets one string comparison check both the order and the number of
    // parameters.
    if (i) out += ",";
    out += p.ParamAt(i)->key.Text();
  }
  return out;
}

TEST(PhraseProcessorParams, AddParamPlacesAndShifts) {
  PhraseProcessor p = WithKeys({"A", "B"});
  p.AddParam(0)->key = "new";
  EXPECT_EQ(Keys(p), "new,A,B");
  p.AddParam(-1)->key = "end";
  EXPECT_EQ(Keys(p), "new,A,B,end");
  // Inserting at 2 puts the new parameter in that slot and moves "B" and "end" up by one.
  p.AddParam(2)->key = "mid";
  EXPECT_EQ(Keys(p), "new,A,mid,B,end");
  EXPECT_EQ(p.ParamAt(2)->width, 100);  // a fresh default, not a moved-from one
  EXPECT_EQ(p.ParamAt(2)->curve.controller, AutomationCurve::kParameterEnvelope);

  // Past the grow step: the parameters keep their texts and curves.
  PhraseProcessor many;
  // Inserting at the front reverses the order: slot k ends up with number 39 - k, so slot 10 holds
  // the curve whose point is at tick 29.
  for (int i = 0; i < 40; i++) {
    ProcessorParam* added = many.AddParam(0);
    added->key = std::to_string(i).c_str();
    added->curve.SetPoint(i, float(i));
  }
  ASSERT_EQ(many.CountParams(), 40);
  EXPECT_EQ(many.ParamAt(0)->key, "39");
  EXPECT_EQ(many.ParamAt(39)->key, "0");
  EXPECT_EQ(many.ParamAt(10)->curve.PointAt(0).tick, 29);
}

TEST(PhraseProcessorParams, ValuesByIndex) {
  PhraseProcessor p = WithKeys({"density", "mode"});
  // A constant parameter ignores the tick, so ticks before and far after the start give the same
  // value.
  p.ParamAt(0)->flags = ProcessorParam::kConstant;
  p.SetParamValue(0, 0.3f);
  p.SetParamValue2(0, 0.6f);
  p.SetParamValue3(0, 0.9f);
  for (int32_t tick : {-100, 0, 5000}) EXPECT_EQ(p.GetParamValue(0, tick), 0.3f) << tick;
  // With two parameters, 2 and -1 are out of range, and GetParamValue answers 0 without clamping.
  EXPECT_EQ(p.GetParamValue(2, 0), 0.0f);
  EXPECT_EQ(p.GetParamValue(-1, 0), 0.0f);
  EXPECT_EQ(p.GetParamValue2(0), 0.6f);
  EXPECT_EQ(p.GetParamValue3(0), 0.9f);
  EXPECT_EQ(*p.ParamValueRef(0), 0.3f);
  // Other accessors clamp the index.
  EXPECT_EQ(p.GetParamConstant(-7), 0.3f);
  EXPECT_EQ(p.ParamAt(99)->key, "mode");
  PhraseProcessor empty;
  EXPECT_EQ(empty.GetParamValue(0, 0), 0.0f);
  // Even an empty table yields a usable parameter with default fields, so ParamAt can be
  // dereferenced here.
  EXPECT_EQ(empty.ParamAt(0)->width, 100);

  // Automated without points: one point at 0 holds the constant value.
  p.ParamAt(0)->SetAutomated(true);
  EXPECT_FALSE(p.ParamAt(0)->IsConstant());
  EXPECT_EQ(p.ParamPointCount(0), 1);
  for (int32_t tick : {-100, 0, 5000}) EXPECT_EQ(p.GetParamValue(0, tick), 0.3f) << tick;
  p.SetParamPoint(0, 1000, 0.5f);
  // Halfway between 0.3 at tick 0 and 0.5 at tick 1000, linear interpolation gives 0.4.
  EXPECT_NEAR(p.GetParamValue(0, 500), 0.4f, 1e-6);
  p.ParamAt(0)->SetAutomated(true);  // already automated: nothing changes
  EXPECT_EQ(p.ParamPointCount(0), 2);
  p.ParamAt(0)->SetAutomated(false);
  // Back in constant mode the value is 0.3 again, although the curve gave 0.4 at this tick.
  EXPECT_EQ(p.GetParamValue(0, 500), 0.3f);
  EXPECT_EQ(p.ParamAt(0)->curve.flags & 1, 1);
}

TEST(PhraseProcessorParams, ByName) {
  PhraseProcessor p = WithKeys({"a", "twice", "twice"});
  p.SetParamByName("missing", 5.0f);
  for (int32_t i = 0; i < 3; i++) EXPECT_EQ(p.GetParamConstant(i), 0.0f);
  // Of two parameters with the same key, the first takes the value. An unknown name, as above,
  // changes nothing.
  p.SetParamByName("twice", 5.0f);
  EXPECT_EQ(p.GetParamConstant(1), 5.0f);
  EXPECT_EQ(p.GetParamConstant(2), 0.0f);
  EXPECT_EQ(p.FindParam("twice"), 1);
  // Lookup is case-sensitive, and a null name is answered with -1 like a missing one.
  EXPECT_EQ(p.FindParam("Twice"), -1);
  EXPECT_EQ(p.FindParam(nullptr), -1);
}

TEST(PhraseProcessorParams, CurvePoints) {
  PhraseProcessor p = WithKeys({"x"});
  // The result is the index where the point landed. Tick 0 is sorted in before 512 and so gets
  // index 0 too, which moves the 512 point to index 1.
  EXPECT_EQ(p.SetParamPoint(0, 512, 0.5f), 0);
  EXPECT_EQ(p.SetParamPoint(0, 0, 0.1f), 0);
  EXPECT_EQ(p.SetParamPoint(0, 512, 0.8f), 1);  // replaces the point there
  EXPECT_EQ(p.ParamPointCount(0), 2);
  int32_t tick = -1;
  float v = -1.0f;
  EXPECT_EQ(p.GetParamPoint(0, 1, &tick, &v), kOk);
  EXPECT_EQ(tick, 512);
  EXPECT_EQ(v, 0.8f);
  for (int32_t k : {-1, 2, 100}) {
    // The outputs start at 7 to show that a failed call resets them to 0 and does not leave them
    // alone.
    tick = 7;
    v = 7.0f;
    EXPECT_EQ(p.GetParamPoint(0, k, &tick, &v), kError) << k;
    EXPECT_EQ(tick, 0);
    EXPECT_EQ(v, 0.0f);
  }
  // Unlike GetParamPoint, this accessor clamps, so -3 reaches the first point.
  EXPECT_EQ(p.ParamPointAt(0, -3).tick, 0);
  // Appending skips the sorting: tick 100 lands at index 2, behind tick 512.
  EXPECT_EQ(p.AppendParamPoint(0, 100, 0.2f, 5), 2);  // not kept in order
  EXPECT_EQ(p.ParamPointAt(0, 2).tick, 100);

  p.ClearParamEnvelope(1);  // past the count: nothing
  EXPECT_EQ(p.ParamPointCount(0), 3);
  p.ClearParamEnvelope(-1);  // reaches parameter 0
  EXPECT_EQ(p.ParamPointCount(0), 0);

  p.SetParamPoint(0, 0, 0.0f);
  p.SetParamPoint(0, 256, 1.0f);
  // The range calls from here on run on the same curve, so their order matters. The shift moves
  // the second point from 256 to 512, duplicating the range brings the count to 3, and removing it
  // leaves the point at index 1 on tick 512 again.
  p.ShiftParamPoints(0, 0, 256);
  EXPECT_EQ(p.ParamPointAt(0, 1).tick, 512);
  p.DuplicateParamRange(0, 0, 512);
  EXPECT_EQ(p.ParamPointCount(0), 3);
  p.RemoveParamRange(0, 0, 512);
  EXPECT_EQ(p.ParamPointAt(0, 1).tick, 512);
  p.CopyParamRange(0, 0, 1, 2048);
  EXPECT_EQ(p.ParamPointAt(0, p.ParamPointCount(0) - 1).tick, 2048);
}

TEST(PhraseProcessorParams, ReseedGivesFresh48BitSeeds) {
  PhraseProcessor p = WithKeys({"a", "b"});
  p.ReseedParam(1);
  const ProcessorParam* b = p.ParamAt(1);
  // Seeds are 64-bit fields, but fresh ones must stay below 2^48, so the top 16 bits have to be
  // zero.
  EXPECT_EQ(b->seed[0] >> 48, 0u);
  EXPECT_EQ(b->seed[1] >> 48, 0u);
  EXPECT_NE(b->seed[0], b->seed[1]);
  // Reseeding one parameter must not touch its neighbour, which still has the default seed of 0.
  EXPECT_EQ(p.ParamAt(0)->seed[0], 0u);

  // Copies keep every field, seeds and curve included.
  PhraseProcessor copy;
  // Assigning the table writes to the copy alone, so b still points into p and can serve as the
  // reference.
  copy.params = p.params;
  EXPECT_EQ(copy.ParamAt(1)->seed[0], b->seed[0]);
}

}  // namespace
