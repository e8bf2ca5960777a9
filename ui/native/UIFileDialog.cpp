/*
 * Answers each request with -1 and leaves both panel and result untouched.
 */
#include "ui/native/UIFilePanel.h"

int32_t RunFileDialog(UIFilePanel* panel, PString* result) {
  return -1;
}
