#pragma once

// The chord and scale libraries compiled into the program: library text,
// stored scrambled, NUL-terminated, for Database2::LoadText.
const char* BuiltinChordLibrary();
const char* BuiltinScaleLibrary();
