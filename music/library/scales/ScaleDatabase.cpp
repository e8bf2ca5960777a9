#include "music/library/scales/ScaleDatabase.h"

ScaleDatabase* GlobalScaleDatabase = nullptr;

ScaleDatabase::ScaleDatabase() = default;

ScaleDatabase::~ScaleDatabase() = default;

void ScaleDatabase::AddScale(const Scale& scale) {
  scales_.AddItem(new Scale(scale));
}

const Scale* ScaleDatabase::FindScale(const char* name, bool use_default) const {
  if (name != nullptr) {
    for (int32_t i = 0; i < scales_.CountItems(); i++)
      if (CompareNoCase(scales_.ItemAt(i)->name, name) == 0) return scales_.ItemAt(i);
  }
  if (!use_default) return nullptr;
  static const Scale kEmpty;
  return &kEmpty;
}

int32_t ScaleDatabase::GetScaleByName(const char* name, Scale& out) const {
  const Scale* found = FindScale(name, false);
  if (found == nullptr) return -1;
  out.CopyFrom(*found);
  return 0;
}
