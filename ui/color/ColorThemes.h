#pragma once

#include <cstdint>
#include <vector>

#include "graphics/raster/ColorRoles.h"

// The built-in themes in their stored byte form (the same blob that the
// settings and theme files hold).
struct BuiltinTheme {
  const char* name;
  std::vector<uint8_t> blob;
};

// The framework's roles in the order SetDefaults adds them.
struct FrameworkRoleDefault {
  int32_t id;
  const char* name;
  uint32_t value;
};
constexpr int32_t kFrameworkRoleCount = 64;

const FrameworkRoleDefault* FrameworkRoles();

// Made on first use; safe from any thread.
const std::vector<BuiltinTheme>& BuiltinThemes();
