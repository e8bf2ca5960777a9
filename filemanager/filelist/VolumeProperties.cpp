/*
 * Builds the properties page of one volume: captioned read-only rows and, when both sizes are
 * known, a bar of used against free space. ShowVolumeProperties copies the entry it finds for the
 * item and takes the root path from it. The name shown comes from VolumeLabel, and the byte counts
 * come from integer tags on the entry's record. VolumeBarFor turns those counts into a percentage
 * and two texts without touching a view. The outermost view is returned, and the caller puts it
 * where it is shown.
 */
#include "filemanager/filelist/detail/VolumeProperties.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "filemanager/app/TabSet.h"
#include "filemanager/filelist/detail/TagEditing.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileInfoText.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/SizeText.h"
#include "graphics/text/PFontManager.h"
#include "platform/Mounts.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UITabView.h"
#include "ui/controls/UITextField.h"
#include "ui/values/UILabeledSlider.h"

namespace {

constexpr uint32_t kUsedBarColor = 0xffff0000;
constexpr uint32_t kFreeBarColor = 0xff00dd00;
constexpr int32_t kBarStyle = kSliderPassive | kSliderNoValueText;
constexpr int32_t kMoveKnobQuietly = 3;

PString SpaceText(int64_t value) {
  // One value is formatted twice with different arguments. Both temporaries live until
  // FormatString returns, so their Text() pointers stay valid during the call.
  return FormatString("%s (%s bytes)\n", FormatFileSize(uint64_t(value), 0, 255, 255).Text(),
                      FormatFileSize(uint64_t(value), 4, 255, 0).Text());
}

// False for a missing record, a missing tag or a tag that is not an integer, and *value is then
// left alone. The tag lock is held from the lookup to the copy, because the tag pointer is used
// only in between.
bool IntTag(FileRecord* record, const char* name, int64_t* value) {
  if (!record) return false;
  FileTagLocker lock;
  FileTag* tag = record->FindTag(name);
  if (!tag || tag->Type() != kTagInt) return false;
  *value = tag->value.integer;
  return true;
}

}  // namespace

VolumeBar VolumeBarFor(int64_t used, int64_t free) {
  VolumeBar bar;
  // Summed as doubles, since two large 64-bit counts could overflow as integers. A total of zero
  // gives a share of 0 instead of a division by zero.
  const double total = double(used) + double(free);
  bar.value = total > 0 ? double(used) * 100.0 / total : 0;
  // The free text is 100 minus the rounded used share, so the two always add up: 66.6 gives 67 and
  // 33. The limits below test the unrounded share: used 1 and free 3 give 25, so only "75% free"
  // is set, while 50 sets both texts.
  const int p = int(std::floor(bar.value + 0.5));
  if (bar.value > 30) bar.used_text = FormatString("%d%% used", p);
  if (bar.value < 70) bar.free_text = FormatString("%d%% free", 100 - p);
  return bar;
}

PString VolumeLabel(const PString& root) {
  std::vector<platform::MountEntry> mounts;
  if (platform::ReadMountTable(&mounts) != 0) return PString();
  // Stays empty when no mount point equals `root` as text, and the label is then empty too, as it
  // is when the mount table cannot be read.
  std::string source;
  for (const platform::MountEntry& m : mounts)
    if (m.mount_point == root.Text()) source = m.source;  // the last mount there is seen
  if (source.empty()) return PString();
  return PString(platform::FileSystemLabel(source).c_str());
}

UIView* ShowVolumeProperties(const PropertiesInput& input, PString* title) {
  if (input.items.size() != 1) return nullptr;
  const FileRef& item = input.items.front();
  FileEntry entry{};
  // The item's own entry comes first, then the tab's entry of the same leaf name. With neither,
  // `entry` keeps its defaults and the path comes from the item.
  const FileEntry* found = item.entry;
  if (!found && input.tab) found = input.tab->FindEntry(item.path.LeafName().Text());
  if (found) entry = *found;
  PString root(entry.PathAfterName());
  if (root.Length() == 0) root = item.path;

  auto* view = new UIView(2, "volumeproperties", 0, 0);
  view->SetSpacing(0);
  auto* pages = new UITabView(0xc0);
  pages->SetSizeLimits(1, 6000, 1, 6000, 1, 0);
  view->AddChild(pages);
  auto* page = new UIView(2, nullptr, 0, 0);
  page->SetInsets(16, 16, 16, 16);
  page->SetSizeLimits(1, 6000, 1, 6000, 1, 0);
  if (title)
    *title = input.auto_update_get_info ? PString("Selection properties")
                                        : FormatString("'%s' properties", entry.name.c_str());

  // One caption width for all rows, measured from a caption plus 20, so that the values start in
  // the same column.
  const float caption = float(PFontManager::StringWidth("Used space:")) + 20;
  PString label = VolumeLabel(root);
  // A volume without a file system label is shown under its entry's name.
  if (label.Length() == 0) label = entry.name;
  // Labels are the file system's own: changing one needs its tools and the
  // device unmounted, so the name is shown, not edited.
  auto* name = new UILabel(label.Text(), nullptr, kRoleNormalText, true);
  // The label, the name, the type and the path are the system's texts.
  name->SetPlain(true);
  name->SetHelpText("Volume name (not editable)");
  page->AddChild(new UIGroupBox("Volume:", caption, name, 0, nullptr, kRoleLabel));
  // Captures by reference, so it may be called only while this function runs.
  auto row = [&](const char* caption_text, const PString& value) {
    auto* shown = new UILabel(value.Text(), nullptr, kRoleNormalText, true);
    shown->SetPlain(true);
    page->AddChild(new UIGroupBox(caption_text, caption, shown, 0, nullptr, kRoleLabel));
  };
  row("Type:", PString(entry.type_text));
  row("Properties:", DescribeDriveFlags(entry));
  row("Path:", root);
  int64_t used = 0, free = 0;
  const bool has_used = IntTag(entry.record, "Used Space", &used);
  const bool has_free = IntTag(entry.record, "Free Space", &free);
  if (has_used) row("Used space:", SpaceText(used));
  if (has_free) row("Free space:", SpaceText(free));
  // A share needs both counts; with one tag missing, only the row of the other appears.
  if (has_used && has_free) {
    const VolumeBar bar = VolumeBarFor(used, free);
    auto* slider = new UILabeledSlider(nullptr, nullptr, 0, 100, bar.used_text.Text(), "",
                                       bar.free_text.Text(), kBarStyle);
    slider->SetName("volumebar");
    slider->SetBarColors(kUsedBarColor, kFreeBarColor);
    slider->SetValue(float(bar.value), kMoveKnobQuietly);
    const float line_height = PFontManager::LineHeight();
    slider->SetFixedHeight(line_height);
    slider->SetSizeLimits(1, 6000, line_height, line_height, 1, 0);
    // An empty caption column, then the bar.
    auto* line = new UIView(1, nullptr, 0, 0);
    line->SetSizeLimits(1, 6000, line_height, line_height, 0, 0);
    // The spacer's least and greatest width are both `caption`, which puts the bar's left end
    // under the row values.
    line->AddChildren({new UIView(0, caption, caption, 0, 0, 0, 0), slider});
    page->AddChild(line);
  }
  page->AddChild(new UIView(0, 1, 6000, 20, 20, 0, 0));
  pages->AddTab("General", page);
  return view;
}
