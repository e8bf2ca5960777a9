#pragma once

#include "filemanager/model/Extractor.h"
#include "framework/support/TList.h"

// Every built-in extractor, in the order the folder store tries them. The
// MIDI extractors live in a library of their own (they need the music
// engine's importer): the application hands their getter in.
using ExtractorGetter = ExtractorDescriptor* (*)();
void AppendBuiltInExtractors(TList<ExtractorDescriptor>& list,
                             ExtractorGetter midi_extractors = nullptr);
