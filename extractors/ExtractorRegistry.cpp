#include "extractors/ExtractorRegistry.h"

#include "extractors/ImageExtractors.h"
#include "extractors/SvgExtractors.h"
#include "extractors/TextExtractors.h"
#include "extractors/VideoExtractors.h"
#include "extractors/audio/AudioExtractors.h"

void AppendBuiltInExtractors(TList<ExtractorDescriptor>& list) {
  // MIDI comes between image and SVG once it exists.
  ExtractorDescriptor* (*const getters[])() = {GetAudioExtractors, GetImageExtractors,
                                               GetSvgExtractors, GetTextExtractors,
                                               GetVideoExtractors};
  for (auto getter : getters)
    for (ExtractorDescriptor* d = getter(); d->name; d++) list.AddItem(d);
}
