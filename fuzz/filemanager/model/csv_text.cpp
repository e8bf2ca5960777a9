/*
 * Opens the input as a CSV file and rotates how much of each line is read before moving on.
 */
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "filemanager/model/CsvText.h"
#include "fuzz/FuzzTemp.h"

// Comma-separated files: lines and fields of every kind, read to the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const FuzzInputFile input("text.csv", data, size);
  if (!input.ok()) return 0;
  CsvText csv(input.c_str(), false);
  if (csv.Status() != kOk) return 0;
  csv.HeaderLine();
  // The cap bounds the run even if NextLine keeps succeeding.
  for (int line = 0; line < 100000; line++) {
    switch (line % 4) {
      case 0:
        csv.ReadField();
        csv.ReadField();
        break;
      case 1:
        csv.ReadInt();
        csv.ReadFloat();
        break;
      case 2:
        csv.ReadLine();
        break;
      default:
        break;
    }
    if (!csv.NextLine()) break;
  }
  return 0;
}
