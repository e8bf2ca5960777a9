#pragma once

#include "framework/support/PString.h"
#include "framework/support/TObjectArray.h"

// Owned PStrings by value: lists of paths and names, the dictionary's keys
// and values. Growing moves each string's text rather than copying it.
using PStringArray = TObjectArray<PString>;
