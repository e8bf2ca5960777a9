// Feeds arbitrary bytes to the flat message reader (and to the check for a
// whole block that settings files pass first): it must stay inside the
// bytes it is given, and whatever it reads must flatten and read back alike.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/app/PMessage.h"

namespace {

// Every text item hands out a C text that ends inside the item, however the
// bytes said it (a damaged file's text may lack its NUL).
void ReadTexts(const PMessage& message, int depth) {
  for (int32_t i = 0; i < message.CountItems(); ++i) {
    const MessageItem& item = message.ItemAt(i);
    if (item.type == kMessageType && item.data && depth < 8)
      ReadTexts(*static_cast<const PMessage*>(item.data), depth + 1);
    if (item.type != kStringType) continue;
    const char* text = nullptr;
    if (message.FindString(item.name, &text) != kOk || !text) abort();
    const MessageItem* first = nullptr;
    for (int32_t j = 0; j <= i && !first; ++j)
      if (message.ItemAt(j).type == kStringType && strcmp(message.ItemAt(j).name, item.name) == 0)
        first = &message.ItemAt(j);
    // An empty item reads as the empty text.
    if (first->size == 0 ? text[0] != 0 : strnlen(text, first->size) >= first->size) abort();
    PString copy;
    if (message.FindString(item.name, &copy) != kOk) abort();
    if (strcmp(copy.Text(), text) != 0) abort();
    if (message.GetString(item.name) != text) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  // An exact-size copy, so any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  PMessage message;
  if (message.Unflatten(bytes.data(), int32_t(bytes.size())) != kOk) {
    if (!message.IsEmpty()) abort();
    return 0;
  }
  message.PrintToString();
  ReadTexts(message, 0);
  std::vector<uint8_t> flat(size_t(message.FlattenedSize()));
  if (message.Flatten(flat.data(), int32_t(flat.size())) != kOk) abort();
  // What this program writes is always one whole block; a block cut by a
  // byte never is.
  if (!PMessage::IsWholeFlat(flat.data(), int64_t(flat.size()))) abort();
  if (PMessage::IsWholeFlat(flat.data(), int64_t(flat.size()) - 1)) abort();
  if (PMessage::IsWholeFlat(bytes.data(), int64_t(bytes.size())) &&
      PMessage::IsWholeFlat(bytes.data(), int64_t(bytes.size()) - 1))
    abort();
  PMessage again;
  if (again.Unflatten(flat.data(), int32_t(flat.size())) != kOk) abort();
  if (again.CountItems() != message.CountItems() || again.what != message.what) abort();
  if (again.FlattenedSize() != message.FlattenedSize()) abort();
  return 0;
}
