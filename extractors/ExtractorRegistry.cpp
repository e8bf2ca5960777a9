/*
 * Flattens the getters' descriptor tables into one list; the order of the getters array decides
 * the order of adding.
 */
#include "extractors/ExtractorRegistry.h"

#include "extractors/ImageExtractors.h"
#include "extractors/SvgExtractors.h"
#include "extractors/TextExtractors.h"
#include "extractors/VideoExtractors.h"
#include "extractors/audio/AudioExtractors.h"

void AppendBuiltInExtractors(TList<ExtractorDescriptor>& list, ExtractorGetter midi_extractors) {
  const ExtractorGetter getters[] = {GetAudioExtractors, GetImageExtractors, midi_extractors,
                                     GetSvgExtractors,   GetTextExtractors,  GetVideoExtractors};
  // A null getter is skipped; a record with a null name ends each table.
  for (ExtractorGetter getter : getters)
    if (getter)
      for (ExtractorDescriptor* d = getter(); d->name; d++) list.AddItem(d);
}
