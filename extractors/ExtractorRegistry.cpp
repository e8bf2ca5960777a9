#include "extractors/ExtractorRegistry.h"

#include "extractors/ImageExtractors.h"
#include "extractors/SvgExtractors.h"
#include "extractors/TextExtractors.h"
#include "extractors/VideoExtractors.h"

void AppendBuiltInExtractors(TList<ExtractorDescriptor>& list) {
  // Audio extractors come first and MIDI between image and SVG once they exist.
  ExtractorDescriptor* (*const getters[])() = {GetImageExtractors, GetSvgExtractors,
                                               GetTextExtractors, GetVideoExtractors};
  for (auto getter : getters)
    for (ExtractorDescriptor* d = getter(); d->name; d++) list.AddItem(d);
}
