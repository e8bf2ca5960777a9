#pragma once

#include <cstdint>

#include "framework/app/PMessage.h"

class UIMenuField;

// What the items of the two generator menus carry: a copy of a message of
// this what code with the caller's handler and user data, and the
// generator's name under kGeneratorNameKey.
constexpr uint32_t kGeneratorMenuWhat = 'Gene';
constexpr uint32_t kRhythmMenuWhat = 'RGen';
constexpr const char* kGeneratorNameKey = "name";
constexpr const char* kMatchNoteCountLabel = "Set up new rhythm to match the note count";

// Replaces the field's menu items with the generated phrases of the phrase
// library, in library order; the one named `current` (exact case) is
// marked. Without a phrase library the menu stays empty.
void FillGeneratorMenu(UIMenuField* field, const char* current, PMessage::Callback handler,
                       void* user_data);

// Replaces the field's menu items with "Manual Editing", a separator and
// the built-in rhythm generators in list order, marking the current one.
// A key adds `pointer` to every item's message. With `match_note_count`
// the menu ends with a separator and a toggle that stores 1 or 0 into it.
void FillRhythmGeneratorMenu(UIMenuField* field, const char* current, const char* key,
                             const void* pointer, PMessage::Callback handler, void* user_data,
                             int32_t* match_note_count);
