#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ui/values/SliderPairFormat.h"
#include "ui/values/SliderValueFormat.h"
#include "ui/view/FormatValue.h"

// Display formats come from stored settings: any text with any value. The
// first 8 bytes make the value; the rest, up to a NUL, the format, and what
// follows the NUL a typed text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 4096) return 0;
  double real = 0;
  int64_t whole = 0;
  std::memcpy(&real, data, 8);
  std::memcpy(&whole, data, 8);
  const std::string rest(reinterpret_cast<const char*>(data + 8), size - 8);
  const std::string format = rest.substr(0, rest.find('\0'));
  const std::string typed =
      format.size() < rest.size() ? rest.substr(format.size() + 1) : std::string();
  const PString pformat(format.c_str());

  FormatValue(pformat, int32_t(whole));
  FormatValue(pformat, whole);
  FormatValue(pformat, float(real));
  FormatValue(pformat, real);
  FormatSliderValue(format.c_str(), float(real));
  ParseValueText(typed.c_str(), format.c_str());
  for (const char* chars : {kLabeledSliderValueChars, kRangeSliderValueChars}) {
    const PString pair = MakeSliderPairFormat(format.c_str(), chars);
    FormatSliderPair(pair.Text(), float(real), float(whole));
  }
  FormatSliderPair(format.c_str(), float(real), float(-real));
  return 0;
}
