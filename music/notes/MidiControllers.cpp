/*
 * Holds the names, pairings and automation lanes of the 128 MIDI controllers and answers questions
 * about them. One Tables object is filled on first use and is constant afterwards; the lookup
 * functions read it through TheTables. Codes from 128 up stand for other sources, such as pitch
 * bend and note velocity, and are handled by explicit cases instead of table entries. The
 * functions that take a code first cut it to eight bits, so 256 is treated as controller 0.
 */
#include "music/notes/detail/MidiControllers.h"

#include <cstdio>
#include <string>

namespace {

// long_names and short_names hold pointers into long_text and short_text of the same object. The
// strings must therefore not change once the pointers are taken, and a copied Tables would still
// point into the original.
struct Tables {
  TArray<int32_t> lanes;
  TArray<const char*> long_names;
  TArray<const char*> short_names;
  TArray<int8_t> pair_offsets;
  TArray<uint8_t> automatable;
  std::string long_text[128];
  std::string short_text[128];

  Tables();
};

std::string Number(const char* format, int n) {
  char text[64];
  snprintf(text, sizeof text, format, n);
  return text;
}

Tables::Tables() {
  struct Fixed {
    int cc;
    const char* long_name;
    const char* short_name;
  };
  // A leading # marks exactly the controllers that get no automation lane below. The generated
  // names follow the same rule, so a change to has_lane affects the names as well.
  static const Fixed kFixed[] = {
      {0, "#CC 0: Bank Select (MSB)", "#Bank Select"},
      {1, "CC 1: Modulation", "Modulation"},
      {2, "CC 2: Breath controller", "Breath Ctrl"},
      {4, "CC 4: Foot Pedal", "Foot Pedal"},
      {5, "CC 5: Portamento Time", "Portamento Time"},
      {6, "#CC 6: Data Entry", "#Data Entry"},
      {7, "CC 7: Volume", "Volume"},
      {8, "CC 8: Balance", "Balance"},
      {10, "CC 10: Pan position", "Pan position"},
      {11, "CC 11: Expression", "Expression"},
      {12, "CC 12: Effect Control 1", "Effect Ctrl1"},
      {13, "CC 13: Effect Control 2", "Effect Ctrl2"},
      {64, "CC 64: Hold Pedal On/Off (Sustain)", "Hold Pedal"},
      {65, "CC 65: Portamento On/Off", "Portamento"},
      {66, "CC 66: Sustenuto Pedal On/Off", "Sustenuto Pedal"},
      {67, "CC 67: Soft Pedal On/Off", "Soft Pedal"},
      {68, "CC 68: Legato Pedal On/Off", "Legato Pedal"},
      {69, "CC 69: Hold 2 Pedal On/Off", "Hold 2 Pedal"},
      {84, "CC 84: Portamento Control", "Portamento"},
      {91, "CC 91: Reverb Level", "Reverb Level"},
      {92, "CC 92: Tremolo Level", "Tremolo Level"},
      {93, "CC 93: Chorus Level", "Chorus Level"},
      {94, "CC 94: Celeste Level or Detune", "Detune Level"},
      {95, "CC 95: Phaser Level", "Phaser Level"},
      {96, "#Data Button Increment", "#Data Button Increment"},
      {97, "#Data Button Decrement", "#Data Button Decrement"},
      {98, "#Non-registered Parameter (LSB)", "#Non-registered Parameter (LSB)"},
      {99, "#Non-registered Parameter (MSB)", "#Non-registered Parameter (MSB)"},
      {100, "#Registered Parameter (LSB)", "#Registered Parameter (LSB)"},
      {101, "#Registered Parameter (MSB)", "#Registered Parameter (MSB)"},
      {120, "#CC 120: All Sound Off", "#All Sound Off"},
      {121, "#CC 121: All Controllers Off", "#All Controllers Off"},
      {122, "#CC 122: Local Keyboard On/Off", "#Local Keyboard On/Off"},
      {123, "#CC 123: All Notes Off", "#All Notes Off"},
      {124, "#CC 124: Omni Mode Off", "#Omni Mode Off"},
      {125, "#CC 125: Omni Mode On", "#Omni Mode On"},
      {126, "#CC 126: Mono Operation", "#Mono Operation"},
      {127, "#CC 127: Poly Operation", "#Poly Operation"},
  };
  // Generates the names that follow a pattern; the numbers no branch matches are those listed in
  // kFixed, so together they name all 128. The subtractions restart the count for each family: 16
  // to 19 become general purpose 1 to 4, 80 to 83 continue with 5 to 8, and 39 is the LSB of CC 7.
  for (int n = 0; n < 128; n++) {
    std::string& l = long_text[n];
    std::string& s = short_text[n];
    if (n == 3 || n == 9 || n == 14 || n == 15 || (n >= 20 && n <= 31)) {
      l = Number("CC %d: (Undefined)", n);
      s = Number("CC %d", n);
    } else if (n >= 16 && n <= 19) {
      l = Number("CC %d: General Purpose Controller #", n) + Number("%d", n - 15);
      s = Number("Gen. Purp. Ctrl #%d", n - 15);
    } else if (n >= 32 && n <= 63) {
      l = s = Number("#LSB CC %d", n - 32);
    } else if (n >= 70 && n <= 79) {
      l = Number("CC %d: MPE Dimensions ", n) + Number("%d", n - 69);
      s = Number("MPE Dimensions %d", n - 69);
    } else if (n >= 80 && n <= 83) {
      l = Number("CC %d: General Purpose Controller #", n) + Number("%d", n - 75);
      s = Number("Gen. Purp. Ctrl #%d", n - 75);
    } else if (n >= 85 && n <= 90) {
      l = Number("CC %d: Undefined", n);
      s = Number("CC %d", n);
    } else if (n >= 102 && n <= 119) {
      l = Number("#CC %d: Undefined", n);
      s = Number("#CC %d", n);
    }
  }
  for (const Fixed& f : kFixed) {
    long_text[f.cc] = f.long_name;
    short_text[f.cc] = f.short_name;
  }

  for (int n = 0; n < 128; n++) {
    long_names.Append(long_text[n].c_str());
    short_names.Append(short_text[n].c_str());
    // The offset leads from a controller to the other half of its pair: CC 7 has 32, so its low
    // half is CC 39, while 99 and 101 have -1 and point to 98 and 100. 0 means a single seven-bit
    // controller. -128 is left on the rest, including the low halves 32 to 63.
    int8_t offset = -128;
    if (n <= 31)
      offset = 32;
    else if (n >= 64 && n <= 69)
      offset = 0;
    else if (n >= 70 && n <= 79)
      offset = 32;
    else if (n >= 80 && n <= 97)
      offset = 0;
    else if (n == 99 || n == 101)
      offset = -1;
    pair_offsets.Append(offset);
    lanes.Append(-1);
  }
  // Lanes are numbered in controller order without gaps: CC 1 to 5 take lanes 0 to 4, CC 7 to 31
  // take 5 to 29, and CC 64 to 95 take 30 to 61. ControllerLane and LaneController rely on this
  // total of 62, because they place two more lanes right after it.
  for (int n = 1; n <= 127; n++) {
    const bool has_lane = (n >= 1 && n <= 5) || (n >= 7 && n <= 31) || (n >= 64 && n <= 95);
    if (!has_lane) continue;
    // Read before the Append, so the count is the index the controller is about to get. This makes
    // lanes and automatable inverses of each other.
    lanes[n] = automatable.CountItems();
    automatable.Append(uint8_t(n));
  }
}

// The local static is constructed on the first call, exactly once even when threads race.
const Tables& TheTables() {
  static const Tables tables;
  return tables;
}

const char* CodeName(uint8_t code, bool short_name) {
  switch (code) {
    case 128:
      return "Pitch Bend";
    case 129:
      return "Note On Velocity";
    case 130:
      return "Note Off Velocity";
    case 131:
      return short_name ? "Ch Aftertouch" : "Channel Aftertouch";
    case 132:
      return "Key Pressure";
    case 133:
      return "Note Number";
    case 254:
      return "Automation";
    default:
      return "Invalid CC";
  }
}

int8_t PairOffset(uint8_t code) {
  // Codes of 128 or more read the last entry, like any clamped access.
  return TheTables().pair_offsets[code];
}

}  // namespace

const TArray<int32_t>& ControllerLaneTable() {
  return TheTables().lanes;
}
const TArray<const char*>& ControllerLongNames() {
  return TheTables().long_names;
}
const TArray<const char*>& ControllerShortNames() {
  return TheTables().short_names;
}
const TArray<int8_t>& ControllerPairOffsets() {
  return TheTables().pair_offsets;
}
const TArray<uint8_t>& AutomatableControllers() {
  return TheTables().automatable;
}

const char* ControllerLongName(int32_t code) {
  const uint8_t c = uint8_t(code);
  return c >= 128 ? CodeName(c, false) : TheTables().long_names[c];
}

const char* ControllerShortName(int32_t code) {
  const uint8_t c = uint8_t(code);
  return c >= 128 ? CodeName(c, true) : TheTables().short_names[c];
}

// Only a positive offset counts. The -1 of 99 and 101 also names a partner, but these two are not
// reported as 14-bit.
bool ControllerIs14Bit(int32_t code) {
  const uint8_t c = uint8_t(code);
  if (c >= 128) return c == 128;
  return PairOffset(c) > 0;
}

// 0 is a single controller, 1 one with a low half 32 above it, 2 everything else below 128, and
// 255 a code that is no controller.
uint8_t ControllerPairKind(int32_t code) {
  const uint8_t c = uint8_t(code);
  if (c >= 128) return 255;
  const int8_t offset = PairOffset(c);
  return offset == 0 ? 0 : offset > 0 ? 1 : 2;
}

// CC 7 gives 39. Codes of 128 or more need no check of their own: they read the entry of CC 127,
// which is -128, and so give 255 like any controller without a low half.
uint8_t ControllerLsbPartner(int32_t code) {
  const uint8_t c = uint8_t(code);
  const int8_t offset = PairOffset(c);
  return offset > 0 ? uint8_t(c + offset) : 255;
}

// The maximum is 16383 for pitch bend and paired controllers, 1 for code 254 and 127 otherwise.
// Each output pointer may be null.
void ControllerRange(int32_t code, int32_t* minimum, int32_t* maximum, uint8_t* partner) {
  const uint8_t c = uint8_t(code);
  int32_t high = 127;
  if (c < 128) {
    const int8_t offset = PairOffset(c);
    uint8_t other = 0;
    if (offset > 0) {
      high = 16383;
      other = uint8_t(c + offset);
    }
    // 0 can mean "no partner" here because a real one is at least 32. For codes of 128 or more
    // *partner is left untouched, so the caller must set it beforehand if it reads it.
    if (partner != nullptr) *partner = other;
  } else if (c == 128) {
    high = 16383;
  } else if (c == 254) {
    high = 1;
  }
  if (minimum != nullptr) *minimum = 0;
  if (maximum != nullptr) *maximum = high;
}

// Pitch bend and note-on velocity take lanes 62 and 63, directly after the controllers. Higher
// codes and controllers without a lane give -1.
int32_t ControllerLane(int32_t code) {
  const uint8_t c = uint8_t(code);
  if (c > 129) return -1;
  if (c == 128) return 62;
  if (c == 129) return 63;
  return TheTables().lanes[c];
}

// Undoes ControllerLane for lanes 0 to 63; any other lane falls back to CC 1.
uint8_t LaneController(int32_t lane) {
  if (lane < 0 || lane > 63) return 1;
  if (lane == 62) return 128;
  if (lane == 63) return 129;
  return TheTables().automatable[lane];
}

// The status byte sits lowest in the message, followed by the two data bytes. 0x644090 gives "Ch0
// NOTE ON note 64  velo=100", with the channel counted from 0. Kinds without a case below get
// neither values nor a line end.
PString MidiEventText(uint32_t message) {
  static const char* const kKinds[16] = {
      "ST0?",     "ST1?",    "ST2?",       "ST3?", "ST4?",  "ST5?",          "ST6?",       "ST7?",
      "NOTE OFF", "NOTE ON", "AFTERTOUCH", "CC",   "PRGCH", "CH AFTERTOUCH", "PITCHWHEEL", "SYSEX"};
  const unsigned channel = message & 0x0f;
  const unsigned kind = (message >> 4) & 0x0f;
  const unsigned d1 = (message >> 8) & 0x7f;
  const unsigned d2 = (message >> 16) & 0x7f;
  PString text = FormatString("Ch%u %s", channel, kKinds[kind]);
  switch (kind) {
    case 8:
    case 9:
      text.Append(FormatString(" note %u  velo=%u\n", d1, d2));
      break;
    case 10:
    case 13:
      text.Append(FormatString(" value=%u\n", d1));
      break;
    case 11:
      text.Append(FormatString(" %s value=%u\n", ControllerLongName(int32_t(d1)), d2));
      break;
    case 12:
      text.Append(FormatString(" prg=%u\n", d1));
      break;
    case 14: {
      // The second data byte holds the upper seven bits. Bytes 0 and 64 make 8192, shown as
      // 0.0000; the top value 16383 shows as 0.9999, because both directions divide by 8192.
      const float value = (float(d2 * 128 + d1) - 8192.0f) / 8192.0f;
      text.Append(FormatString(" value=%.4f\n", double(value)));
      break;
    }
    default:
      break;
  }
  return text;
}
