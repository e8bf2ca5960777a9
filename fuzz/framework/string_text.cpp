// Text parsing of PString on arbitrary bytes: splitting, quoted tokens,
// numbers, patterns, file-name encoding and the UTF-16 round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/support/PString.h"
#include "framework/support/TList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t op = data[0];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  PString text(bytes.c_str());  // up to the first NUL, as every C text

  switch (op % 7) {
    case 0: {
      TOwnedList<PString> list;
      text.Split(list, char(op >> 3) ? ',' : ';');
      text.Tokenize(list, ' ', '\t');
      text.SplitAt('/', list);
      break;
    }
    case 1: {
      PString line(text);
      for (int i = 0; i < 64 && line.Length(); i++) {
        line.ExtractQuoted(op & 8, op & 16);
        line = line.TrimLeftBlanks();
        line.TakeInt();
        line.TakeFloat();
        if (line.Length()) line.RemoveFirst();
      }
      break;
    }
    case 2: {
      // The first two bytes of the text are the from and to of a replacement.
      PString from = text.Truncate(op >> 6), to = text.From(text.Length() / 2).Truncate(3);
      if (text.Length() < 4096) text.ReplaceAll(from, to).RemoveAll(from);
      break;
    }
    case 3:
      text.FindPattern(text.From(text.Length() - 4));
      text.FindPattern("{#}");
      text.FindPattern("aW$");
      break;
    case 4: {
      PString name = text.EncodeFileName().DecodeFileName();
      PString found;
      name.FindIllegalNameChars(found);
      text.ParentPath().LeafName().Volume();
      text.ToFileName().WithoutAccents().Capitalize();
      CompareFolded(text.Text(), name.Text());
      CompareFoldedNoCase(name.Text(), text.Text());
      break;
    }
    case 5: {
      // After one pass through UTF-16 the text is valid UTF-8 and must then
      // survive the round trip unchanged.
      PString once(text);
      once.Wide();
      once.Narrow();
      PString twice(once.Text());
      twice.Wide();
      if (std::string(twice.Narrow()) != once.Text()) std::abort();
      break;
    }
    case 6: {
      std::u16string units;
      for (size_t i = 1; i + 1 < size; i += 2)
        units.push_back(char16_t(data[i] | data[i + 1] << 8));
      PString wide(units.c_str(), int32_t(units.size()));
      wide.Narrow();
      PString narrow;
      narrow.SetToWide(units.c_str());
      break;
    }
  }
  return 0;
}
