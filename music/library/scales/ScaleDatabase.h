#pragma once

#include <cstdint>

#include "framework/support/TList.h"
#include "music/library/scales/Scale.h"

// The scales of the music library, in record order.
class ScaleDatabase {
 public:
  ScaleDatabase();
  virtual ~ScaleDatabase();

  void AddScale(const Scale& scale);
  int32_t CountScales() const { return scales_.CountItems(); }
  const Scale* ScaleAt(int32_t index) const { return scales_.ItemAt(index); }

  // The stored scale of that name (ASCII case ignored); when there is none
  // a shared empty scale with use_default, else null.
  const Scale* FindScale(const char* name, bool use_default) const;
  // 0 and a copy in out, or -1.
  int32_t GetScaleByName(const char* name, Scale& out) const;

 private:
  TOwnedList<Scale> scales_;
};

extern ScaleDatabase* GlobalScaleDatabase;
