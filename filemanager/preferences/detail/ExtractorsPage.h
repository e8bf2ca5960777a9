#pragma once

class Application;
class UIListView;
class UITextField;
class UIView;
struct ExtractorDescriptor;
struct ExtractorOption;

// The page "Extractors": every extractor of the folder store with its
// masks and options, edited in place on the descriptors the store holds.
UIView* BuildExtractorsPage(Application* app);

// Adds one extractor's group (title, info, masks, options, default file
// info) to the list. The descriptor outlives the list.
void ExtractorOptionsView(UIListView* list, float caption_width, ExtractorDescriptor* descriptor);

// Reads a "TEXT" option's field back into the option: a number (base from
// its prefix; no number reads as 0) clamped into the option's range, the
// field then showing what was stored. A changed value counts one more
// revision.
void ParseExtractorOptionText(ExtractorOption* option, UITextField* field);
