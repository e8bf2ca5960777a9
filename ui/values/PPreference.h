#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>

#include "framework/support/PString.h"
#include "framework/support/TList.h"
#include "graphics/raster/ColorRoles.h"

class PArchivable;
class UIView;

// One choice of a choice-list or flags preference.
struct PPreferenceChoice {
  PString label;
  int32_t value = 0;
};

// One user-editable setting: its name, label, help, the caller's variable
// and its range or named choices, and an optional change callback. Every
// preference registers itself at construction in its owner's nested item
// "PreferenceCollection" (a TList made on first use) or, without an owner,
// in the process-wide list. The lists never own the preferences.
//
// CreateControl makes the control view that edits the variable in place;
// the preference must outlive the controls it made (their callbacks point
// at it). Thread: the window's looper thread of the controls.
class PPreference {
 public:
  enum Kind : int32_t {
    kSwitch = 0,
    kInteger = 1,
    kChoiceList = 2,
    kFloat = 3,
    kFlags = 4,
    kFormattedInteger = 5,
    kText = 6,
  };
  using Callback = std::function<void(int32_t)>;
  // Selects the flags form, whose arguments are those of a choice list.
  struct FlagsTag {};
  static constexpr FlagsTag kFlagsForm{};

  static constexpr const char* kCollectionName = "PreferenceCollection";
  // The caption colour word of the group box around a number or text.
  static constexpr uint32_t kCaptionColor = kRoleLabel;

  // Choice lists: (label, value) pairs after the first, ended by a null
  // label or by a label beginning with ':' whose rest becomes the help.
  PPreference(PArchivable* owner, int32_t* variable, const char* name, const char* label,
              const char* help);
  PPreference(PArchivable* owner, int32_t* variable, const char* name, const char* label,
              int32_t minimum, int32_t maximum, const char* help);
  PPreference(PArchivable* owner, int32_t* variable, const char* name, const char* label,
              const char* first_label, int32_t first_value, ...);
  PPreference(PArchivable* owner, float* variable, const char* name, const char* label,
              const char* format, float minimum, float maximum, const char* help);
  PPreference(FlagsTag, PArchivable* owner, int32_t* variable, const char* name, const char* label,
              const char* first_label, int32_t first_value, ...);
  PPreference(PArchivable* owner, PString* variable, const char* name, const char* label,
              const char* help);
  // With a change callback (moved in; the argument is left empty).
  PPreference(PArchivable* owner, int32_t* variable, const char* name, const char* label,
              Callback&& callback, const char* help);
  PPreference(PArchivable* owner, int32_t* variable, const char* name, const char* label,
              Callback&& callback, int32_t minimum, int32_t maximum, const char* help);
  PPreference(PArchivable* owner, float* variable, const char* name, const char* label,
              Callback&& callback, const char* format, float minimum, float maximum,
              const char* help);
  PPreference(PArchivable* owner, int32_t* variable, const char* name, const char* label,
              Callback&& callback, const char* format, int32_t minimum, int32_t maximum,
              const char* help);
  PPreference(PArchivable* owner, int32_t* variable, const char* name, const char* label,
              Callback&& callback, const char* first_label, int32_t first_value, ...);
  // Called with 0 whenever an edit of the text ends.
  PPreference(PArchivable* owner, PString* variable, const char* name, const char* label,
              Callback&& callback, const char* help);
  ~PPreference();
  PPreference(const PPreference&) = delete;
  PPreference& operator=(const PPreference&) = delete;

  // The control for the preference, owned by the caller until added to a
  // view; null for a kind outside 0..6. label_width: the label column.
  UIView* CreateControl(float label_width);

  // The owner's collection (null when it has none) and the process-wide one.
  static TList<PPreference>* CollectionOf(PArchivable* owner);
  static TList<PPreference>* ProcessList();
  // Deletes the owner's collection list and its nested item; the owner
  // calls it before it goes (the preferences themselves stay the caller's).
  static void ReleaseCollection(PArchivable* owner);

  const PString& Name() const { return name_; }
  const PString& Label() const { return label_; }
  const PString& Help() const { return help_; }
  const PString& Format() const { return format_; }
  int32_t GetKind() const { return kind_; }
  void SetKind(int32_t kind) { kind_ = kind; }
  int32_t Minimum() const { return minimum_; }
  int32_t Maximum() const { return maximum_; }
  int32_t CountChoices() const { return choices_.CountItems(); }
  const PPreferenceChoice* ChoiceAt(int32_t index) const { return choices_.ItemAt(index); }
  bool HasCallback() const { return bool(callback_); }

 private:
  PPreference(PArchivable* owner, const char* name, const char* label, int32_t kind);
  void SetHelp(const char* help) { help_.SetTo(help ? help : ""); }
  void AddChoices(const char* first_label, int32_t first_value, va_list rest);
  void Register(PArchivable* owner);
  UIView* Wrap(UIView* control, float label_width) const;

  PString name_;
  PString label_;
  PString help_;
  PString format_;
  int32_t* value_ = nullptr;
  float* float_value_ = nullptr;
  PString* text_value_ = nullptr;
  int32_t minimum_ = 0;
  int32_t maximum_ = 0;
  float float_minimum_ = 0;
  float float_maximum_ = 0;
  int32_t kind_ = kSwitch;
  TOwnedList<PPreferenceChoice> choices_;
  Callback callback_;
};
