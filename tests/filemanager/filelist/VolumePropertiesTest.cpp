/*
 * Checks what the properties view of a drive shows: its name, type and path as plain labels, rows
 * for used and free space, and a bar with percentages. Each view test fills a FileEntry and
 * FileRecord by hand, passes them in a PropertiesInput to ShowVolumeProperties and searches the
 * returned view tree by control type or caption. The space figures come from the record's tags,
 * and a row or the bar appears only when its figures are there. The percentage texts are tested
 * separately through VolumeBarFor.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "filemanager/filelist/detail/VolumeProperties.h"
#include "filemanager/model/FakeFolder.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileRecord.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UITextField.h"
#include "ui/values/UILabeledSlider.h"

namespace {

constexpr int64_t kGB = 1000000000;

TEST(VolumeBarTest, TextsByShare) {
  struct Case {
    int64_t used, free;
    const char* used_text;
    const char* free_text;
  };
  // A part of the bar gets its text only when its share is large enough: 20% and 25% stay blank
  // while 50% is labelled on both sides. With no figures at all the total is 0, and the result is
  // "100% free" instead of a division by zero.
  const Case cases[] = {
      {25 * kGB, 75 * kGB, "", "75% free"},
      {80 * kGB, 20 * kGB, "80% used", ""},
      {50 * kGB, 50 * kGB, "50% used", "50% free"},
      {0, 0, "", "100% free"},
  };
  for (const Case& c : cases) {
    const VolumeBar bar = VolumeBarFor(c.used, c.free);
    EXPECT_EQ(std::string(bar.used_text.Text()), c.used_text) << c.used;
    EXPECT_EQ(std::string(bar.free_text.Text()), c.free_text) << c.used;
  }
}

// Counts the view itself and everything below it. The dynamic_cast also matches classes derived
// from T.
template <class T>
int CountViews(UIView* view) {
  int n = dynamic_cast<T*>(view) ? 1 : 0;
  for (int32_t i = 0; i < view->CountChildren(); i++) n += CountViews<T>(view->ChildAt(i));
  return n;
}

// Searches the whole tree for an exact caption; a group box without a caption is passed over,
// since a null pointer cannot become a std::string.
bool HasCaption(UIView* view, const char* caption) {
  if (auto* box = dynamic_cast<UIGroupBox*>(view))
    if (box->Caption() && std::string(box->Caption()) == caption) return true;
  for (int32_t i = 0; i < view->CountChildren(); i++)
    if (HasCaption(view->ChildAt(i), caption)) return true;
  return false;
}

// The group box of a caption, or null.
UIGroupBox* FindCaption(UIView* view, const char* caption) {
  if (auto* box = dynamic_cast<UIGroupBox*>(view))
    if (box->Caption() && std::string(box->Caption()) == caption) return box;
  // Depth first, so the first match in child order wins.
  for (int32_t i = 0; i < view->CountChildren(); i++)
    if (UIGroupBox* found = FindCaption(view->ChildAt(i), caption)) return found;
  return nullptr;
}

// The volume's name is shown, never edited (no text field), and like the
// type and the path it is drawn as the characters it holds.
TEST(VolumePropertiesTest, TheNameIsShownReadOnlyAndPlain) {
  StartControlFonts();
  FakeFolder folder("#drives");
  FileRecord record(&folder, "Data");
  FileEntry entry;
  entry = FileEntry{};
  // Name, path and type all carry markup-like brackets, so a label that interpreted them would
  // lose characters.
  entry.SetDisplayNameAndPath("[b]Data[/b]", "/no/such/[i]mount");
  entry.SetTypeText("Local [b]Disk");
  entry.flags = kEntryDrive | kEntryFixedDrive | kEntryMediumMounted;
  entry.record = &record;
  PropertiesInput input;
  input.items.push_back(FileRef{PString("/no/such/[i]mount"), &entry});
  PString title;
  // The returned view belongs to the caller; here no window takes it over, so the unique_ptr
  // deletes it.
  std::unique_ptr<UIView> view(ShowVolumeProperties(input, &title));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(CountViews<UITextField>(view.get()), 0);
  for (const char* caption : {"Volume:", "Type:", "Path:"}) {
    UIGroupBox* box = FindCaption(view.get(), caption);
    ASSERT_NE(box, nullptr) << caption;
    UILabel* label = nullptr;
    // Stops at the first label that is a direct child of the box.
    for (int32_t i = 0; i < box->CountChildren() && !label; i++)
      label = dynamic_cast<UILabel*>(box->ChildAt(i));
    ASSERT_NE(label, nullptr) << caption;
    EXPECT_TRUE(label->IsPlain()) << caption;
  }
  UIGroupBox* volume = FindCaption(view.get(), "Volume:");
  UILabel* name = nullptr;
  for (int32_t i = 0; i < volume->CountChildren() && !name; i++)
    name = dynamic_cast<UILabel*>(volume->ChildAt(i));
  EXPECT_STREQ(name->Text(), "[b]Data[/b]");
  EXPECT_STREQ(name->HelpText(), "Volume name (not editable)");
}

TEST(VolumePropertiesTest, RowsAndBarFollowTheRecordsFigures) {
  StartControlFonts();
  ControlKit kit(500, 360);
  FakeFolder folder("#drives");
  // The second record gets a used figure but no free one, for the partial case further down.
  FileRecord with(&folder, "Data"), without(&folder, "Other");
  with.SetIntTag("Used Space", kTagInt, 80 * kGB);
  with.SetIntTag("Free Space", kTagInt, 20 * kGB);
  without.SetIntTag("Used Space", kTagInt, 1);
  FileEntry entry;
  entry = FileEntry{};
  entry.SetDisplayNameAndPath("Data", "/no/such/mount");
  entry.SetTypeText("Local Disk");
  entry.flags = kEntryDrive | kEntryFixedDrive | kEntryMediumMounted;
  entry.record = &with;

  PropertiesInput input;
  input.items.push_back(FileRef{PString("/no/such/mount"), &entry});
  PString title;
  std::unique_ptr<UIView> view(ShowVolumeProperties(input, &title));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::string(title.Text()), "'Data' properties");
  EXPECT_TRUE(HasCaption(view.get(), "Used space:"));
  EXPECT_TRUE(HasCaption(view.get(), "Free space:"));
  EXPECT_EQ(CountViews<UILabeledSlider>(view.get()), 1);

  // The kit's view tree takes the view over, so the unique_ptr has to let go to avoid a second
  // delete.
  UIView* shown = view.release();
  kit.Add(shown, PRect(0, 0, 500, 360));
  // Sizes and layout are worked out under the window's lock, which is given back before the kit
  // handles posted work and draws.
  ASSERT_TRUE(kit.window.Lock());
  shown->UpdateSizeLimits();
  shown->Layout(500, 360);
  kit.window.Unlock();
  kit.Posted();
  kit.Render();
  kit.SavePng("volume_properties");

  // The entry now points to the record without "Free Space": the used row remains, but the free
  // row and the bar, which needs both figures, are gone.
  entry.record = &without;
  std::unique_ptr<UIView> partial(ShowVolumeProperties(input, &title));
  EXPECT_TRUE(HasCaption(partial.get(), "Used space:"));
  EXPECT_FALSE(HasCaption(partial.get(), "Free space:"));
  EXPECT_EQ(CountViews<UILabeledSlider>(partial.get()), 0);

  // The view describes exactly one volume, so two items give null, and so does an empty list.
  input.items.push_back(input.items.front());
  EXPECT_EQ(ShowVolumeProperties(input, &title), nullptr);
  input.items.clear();
  EXPECT_EQ(ShowVolumeProperties(input, &title), nullptr);
}

}  // namespace
