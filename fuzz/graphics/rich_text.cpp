// Outside bytes (file names, tags, file contents) laid out, drawn and
// shortened as rich text and as plain text (right-to-left and shaped scripts
// go through the shaper), and decoded as UTF-8 with a length.

#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "graphics/text/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    PFontManager::Init();
    PFontManager::LoadBuiltinFaces();
    PFontManager::AddFontFile("system", "Roboto");
    return true;
  }();
  (void)started;
  if (size > 4096) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* p = bytes;
  while (Utf8Decode(&p, bytes + size) != 0) {
  }
  const std::string text(bytes, size);
  PStyledText rich(text.c_str());
  int32_t w = 0, h = 0;
  rich.GetLayoutSize(&w, &h);
  PBitmap canvas;
  canvas.Create(PRect(0, 0, 64, 32), 4);
  rich.Draw(canvas, PPoint(0, 0));
  rich.Truncate(40, size % 2 == 0, true);
  // The same bytes as outside text shown plain.
  PStyledText plain(text.c_str());
  plain.SetPlain(true);
  plain.Draw(canvas, PPoint(0, 0));
  plain.Truncate(40, size % 2 != 0, false);
  PStyledText escaped((PString("[b]x[/b]") + EscapeRichText(text.c_str())).Text());
  escaped.Truncate(30, false, true);
  return 0;
}
