#pragma once

#include "filemanager/model/Extractor.h"
#include "framework/support/TList.h"

// Every built-in extractor, in the order the folder store tries them.
void AppendBuiltInExtractors(TList<ExtractorDescriptor>& list);
