#pragma once

#include <cstdint>
#include <vector>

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

// Colour words of framework roles used in many places (a colour word with a
// zero top byte names a role).
constexpr uint32_t kRoleWindowBackground = 0xf00000;
constexpr uint32_t kRoleSelectionActive = 0xf10000;
constexpr uint32_t kRoleNormalText = 0xf30000;
constexpr uint32_t kRoleListBackground = 0xf60000;
constexpr uint32_t kRoleListSelectionActive = 0xf70000;
constexpr uint32_t kRoleListText = 0xf90000;
constexpr uint32_t kRoleListTextOnSelection = 0xfa0000;
constexpr uint32_t kRoleTextField = 0xe80000;
constexpr uint32_t kRoleTextFieldEditing = 0xe90000;
constexpr uint32_t kRoleTextFieldText = 0xea0000;
constexpr uint32_t kRoleTextFieldTextEditing = 0xeb0000;
constexpr uint32_t kRoleTextFieldBorder = 0xec0000;
constexpr uint32_t kRoleTextFieldBorderEditing = 0xed0000;
constexpr uint32_t kRoleLabel = 0xff0000;
const FrameworkRoleDefault* FrameworkRoles();

// Made on first use; safe from any thread.
const std::vector<BuiltinTheme>& BuiltinThemes();
