/*
 * Builds the general preferences page: a list of collapsible groups whose controls are filled from
 * the application's settings and write back to them. Most controls are bound straight to a
 * setting. Those that need a conversion or a further step, such as loading a soundfont, moving the
 * cache folder or switching popup help, get a callback that stores the value and then applies it.
 * PageBuilder puts each new row under the group started last, so the order of calls is the order
 * on the page. The page frame and the icon button are built by functions of their own, and the
 * file types page uses the icon button too.
 */
#include "filemanager/preferences/detail/PreferencesPage.h"

#include <initializer_list>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#include "filemanager/app/Application.h"
#include "filemanager/app/AudioFrontEnd.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/preferences/detail/ListPage.h"
#include "framework/app/PContext.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UIScrolling.h"
#include "ui/controls/UITextField.h"
#include "ui/controls/UIValueChoice.h"
#include "ui/dialogs/UIFilePanel.h"
#include "ui/values/UILabeledSlider.h"
#include "ui/values/UINumberBox.h"
#include "ui/view/UIPreferenceControls.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kListFlags = 3;
constexpr float kScrollStep = 23;
// The drag waits are stored in microseconds but shown and entered in milliseconds.
constexpr int64_t kMicrosecondsPerMs = 1000;
// Only measured, not shown: its width plus 10 becomes the caption width of all rows, so that the
// controls start in one column.
constexpr const char* kCaptionMeasure = "GM Soundfont for MIDI Playback::";

// Whole milliseconds of a wait kept in microseconds (rounded down).
int32_t WaitMs(int64_t microseconds) {
  // A stored 750900 is shown as 750. The stored value keeps its remainder until the user changes
  // the box.
  return int32_t(microseconds / kMicrosecondsPerMs);
}

// Builds the rows of one group into the list.
class PageBuilder {
 public:
  // The caption width is the same for each row the builder makes, both for a control's own label
  // and for the group boxes made by Captioned.
  PageBuilder(Application* app, UIListView* list, float caption)
      : app_(app), list_(list), caption_(caption) {}

  // Starts a group and makes it the parent of the rows added from now on. The state is read for
  // the first display, where any nonzero value means expanded, and then bound, so the integer must
  // live as long as the list item.
  UIListItem* Group(const char* title, int32_t* state) {
    PFont* bold = PFontManager::BoldFont();
    group_ = list_->AddTextItem(title, -1, nullptr, bold);
    // Gives back the reference taken two lines above; there may be no bold font at all, hence the
    // test.
    if (bold) bold->Release();
    group_->SetSelectable(false);
    group_->SetExpanded(*state != 0);
    group_->BindExpanded(state);
    return group_;
  }

  // Needs a Group call before it, as group_ is null until then.
  void Row(UIView* view) { list_->AddViewItem(view, -1, group_); }

  // The choice values are given as int32_t and converted to the setting's type, so they must fit
  // it: an 8-bit setting cannot take 300. Without a setting the control is left unbound, and the
  // caller has to set its value and callback, as the popup help row does.
  template <class Control, class T>
  Control* Choice(const char* caption, T* setting, const char* help,
                  std::initializer_list<std::pair<const char*, int32_t>> choices) {
    auto* control = new Control(kChoiceSingleValue, kChoiceMenu | kChoiceButtonsOneRow);
    control->SetLabel(caption);
    control->SetLabelWidth(caption_);
    for (const auto& [label, value] : choices) control->AddChoice(label, T(value));
    if (help) control->SetHelpText(help);
    // Bound after the choices are added, so that the stored value meets a complete set of them.
    if (setting) control->BindVariable(setting);
    Row(control);
    return control;
  }
  // Stores 0 or 1. It makes the 8-bit control in every case, so No/Yes settings that use the
  // 32-bit control are written out through Choice below.
  template <class T>
  UIValueChoiceInt8* YesNo(const char* caption, T* setting, const char* help) {
    return Choice<UIValueChoiceInt8>(caption, setting, help, {{"No", 0}, {"Yes", 1}});
  }

  // Gives a control without a label of its own the same caption column that Choice sets through
  // SetLabelWidth.
  UIView* Captioned(const char* caption, UIView* control) {
    return new UIGroupBox(caption, caption_, control, 0, nullptr, kPageCaptionColor);
  }

  // A null setting gives an unbound box, used where the stored unit differs from the shown one.
  UINumberBox* Number(int32_t* setting, int32_t minimum, int32_t maximum, const char* unit,
                      const char* help) {
    return CreateIntNumberBox(setting, minimum, maximum, 1, 1, "%d", unit, help);
  }

  // The text is set before the changed function, so filling the field does not count as a change
  // by the user.
  UITextField* Path(const PString& text, const char* help,
                    std::function<void(UITextField*)> changed) {
    auto* field = new UITextField(-1.0f, kPagePathFieldFlags);
    field->SetString(text);
    if (help) field->SetHelpText(help);
    field->SetChangedFunction(std::move(changed));
    return field;
  }

  Application* app() const { return app_; }
  float caption() const { return caption_; }

 private:
  Application* app_;
  UIListView* list_;
  float caption_;
  // The group that Row adds to; the list keeps the item, the builder only points to it.
  UIListItem* group_ = nullptr;
};

// The soundfont file dialog: one at a time for the process.
std::mutex gPanelLock;
// Held here so that the dialog stays alive after ChooseSoundfont returns. It is replaced under the
// lock, and only when the earlier dialog is no longer running.
std::unique_ptr<UIFilePanel> gSoundfontPanel;

// Opens the dialog and returns; the choice arrives in the callback. A second click while a dialog
// is running does nothing.
void ChooseSoundfont(Application* app, UITextField* field) {
  std::lock_guard<std::mutex> hold(gPanelLock);
  if (gSoundfontPanel && gSoundfontPanel->IsRunning()) return;
  UIWindowBase* window = field->Window();
  const PString folder = app->Environment().documents_folder + "/Quorl";
  gSoundfontPanel =
      std::make_unique<UIFilePanel>(0, folder.Text(), nullptr, "Select GM soundfont file",
                                    [app, window, field](UIFilePanel* panel) {
                                      if (panel->ResultCode() != 0 || !window || !window->Lock())
                                        return;
                                      // The tab may have closed while the dialog was open.
                                      if (window->ContainsView(field)) {
                                        field->SetString(panel->Path());
                                        // If setting the text has already run the field's changed
                                        // function, this call finds the path equal to the stored
                                        // one and returns without loading twice.
                                        preferences::ApplySoundfontPath(app, panel->Path(), window);
                                      }
                                      window->Unlock();
                                    });
  gSoundfontPanel->SetFilter("Soundfont Files (*.sf2):*.sf2:All Files:*.*");
  gSoundfontPanel->Show(window);
}

}  // namespace

// Sizes follow the font: a line height of 20 gives an icon of 15 and a corner radius of 7, the
// half of 15 cut to a whole number. The help text goes in with the icon.
UIButton* IconButton(uint32_t code, const char* name, const char* help,
                     std::function<void(UIButton*)> action) {
  const float size = 0.75f * PFontManager::LineHeight();
  UIButton* button = UIButton::UIButtonWithFunction(nullptr, std::move(action));
  button->SetName(name);
  button->SetIcon(code, code, true, help, size, 0.8f, 0, 0);
  button->SetRoundedStyle(kRoleSvgButtonHover, int32_t(size / 2));
  return button;
}

// Builds the frame with an empty list and returns pointers to the page and the list inside it. The
// list is part of the page's view tree, so its pointer is good only as long as the page.
ListPage MakeListPage() {
  ListPage frame;
  auto* page = new UIBackgroundPanel(kRoleWindowBackground);
  page->SetOrientation(2);
  page->SetInsets(8, 8, 8, 8);
  auto* list = new UIListView(kListFlags);
  list->SetSizeLimits(400, 6000, 200, 6000, 1, 0);

  auto* buttons = new UIView(1, nullptr, 0, 0);
  // The buttons capture the list by pointer; both sit in the same page.
  buttons->AddChild(IconButton(FrameworkTag("lsv^"), preferences::kCollapseAllName, "Collapse All",
                               [list](UIButton*) { list->CollapseAll(); }));
  buttons->AddChild(IconButton(FrameworkTag("ls^v"), preferences::kExpandAllName, "Expand All",
                               [list](UIButton*) { list->ExpandAll(); }));
  page->AddChild(buttons);
  auto* scroller = new UIScrollView(0, preferences::kScrollerName, 0, 2, list);
  if (UIScrollBar* bar = scroller->ScrollBar(true)) {
    float arrow, page_step, other;
    // Reads the steps first, since SetSteps takes all three and only the arrow step is to change.
    bar->GetSteps(&arrow, &page_step, &other);
    bar->SetSteps(kScrollStep, page_step, other);
  }
  page->AddChild(scroller);
  frame.page = page;
  frame.list = list;
  return frame;
}

namespace preferences {

// Folds two settings into one menu value: -1 when help is off, otherwise the stored delay choice.
// With help off and a stored delay of 2 the result is -1; with help on it is 2.
int32_t PopupHelpChoice(const Application* app) {
  // Values() cannot be called on a const application, so the const is cast away; the settings are
  // only read here.
  const AppSettings& s = const_cast<Application*>(app)->Values();
  return s.pref_enable_help ? s.pref_help_delay : -1;
}

// The reverse of PopupHelpChoice: a negative choice turns help off, any other turns it on and
// becomes the delay. Choice 1 stores enabled = 1 and delay = 1. The number is the menu's value,
// not a time. A null window is allowed and only the settings are changed then, along with the
// common delay.
void ApplyPopupHelp(Application* app, int32_t choice, UIWindowBase* window) {
  AppSettings& s = app->Values();
  if (choice < 0) {
    // The delay setting is left alone, so the former choice is still stored while help is off.
    s.pref_enable_help = 0;
    if (window) window->SetHelpMode(0, nullptr, nullptr);
    return;
  }
  s.pref_enable_help = 1;
  s.pref_help_delay = choice;
  if (window) window->SetHelpMode(2, nullptr, nullptr);
  // A static call with no window, unlike SetHelpMode above, which reaches just the window passed
  // in.
  UIWindowBase::SetHelpDelay(choice);
}

// Stores the path, drops the loaded soundfont and loads the new one. Returns an empty string on
// success or when the path is unchanged, otherwise the notice that was also shown in the window,
// if there is one. After a failure the new path stays stored and the earlier soundfont remains
// released.
PString ApplySoundfontPath(Application* app, const PString& path, UIWindowBase* window) {
  AppSettings& s = app->Values();
  // Giving the same path again does not reload the file, so it is no way to retry a failed load.
  if (path == s.gm_soundfont) return PString();
  // LoadSoundfont takes no path, so the setting has to be written before the call.
  s.gm_soundfont = path;
  app->ReleaseSoundfont();
  const status_t result = app->LoadSoundfont();
  if (result == 0) return PString();
  PString notice;
  // Written unsigned and cast, because these codes have the top bit set and are negative as a
  // signed status: 0x8000000e is -2147483634.
  if (result == int32_t(0x8000000eu))
    notice = "Soundfont loaded, but no presets in it?";
  else if (result == int32_t(0x80000010u))
    notice = "Soundfont loaded, but check fails!";
  else
    notice = "Soundfont could not be loaded!";
  if (window) UIWindowBase::ShowErrorText(window, notice.Text());
  return notice;
}

}  // namespace preferences

// Builds the whole page and returns it. The controls keep pointers into the application's settings
// and the callbacks keep the application, so both must outlive the page.
UIView* BuildPreferencesPage(Application* app) {
  AppSettings& s = app->Values();
  ListPage frame = MakeListPage();
  UIView* page = frame.page;
  UIListView* list = frame.list;
  const float caption = float(PFontManager::StringWidth(kCaptionMeasure)) + 10;

  PageBuilder b(app, list, caption);

  b.Group("Caching", &s.misc_list_caching_state);
  {
    UITextField* field = b.Path(
        s.default_central_cache_folder,
        "Central cache folder.\n\nChanging the path does not move existing cache files to the "
        "new folder!\nYou must delete the old files manually or copy them into the new location.",
        [app](UITextField* f) {
          const PString text = f->Text();
          app->Values().default_central_cache_folder = text;
          // The setting is stored in any case; the store, when there is one, must be told as well,
          // because it takes the folder through its own call.
          if (FolderStore* store = app->Store()) store->SetCacheFolder(text.Text());
        });
    b.Row(b.Captioned("Cache location:", field));
  }

  b.Group("File List Global Settings", &s.misc_list_file_list_state);
  // The entry's number is what gets stored, not its position in the menu.
  b.Choice<UIValueChoiceInt32>(
      "Use SI for sizes:", &s.use_SI_for_sizes,
      "Display the file sizes using the standardized way:\nWhen SI is used, 1 Kilobytes is "
      "calculated as 1000 bytes.",
      {{"No, 1 KB=1024 B", 0}, {"Yes, 1 KB=1000 B, 1 KiB=1024 B", 1}});
  b.YesNo("Read folder sizes:", &s.read_folders_sizes,
          "Calculate the folder sizes.\nThe calculation may take a few seconds for a large folder "
          "with thousands of sub-folders.\n\nYou can override this setting in the file lists.");
  b.Choice<UIValueChoiceInt8>(
      "Sort folders among files:", &s.sort_folders_among_files,
      "The default sorting order for folders.\n\nYou can override this setting in the file lists.",
      {{"Folders First", 0}, {"Folders Last", 1}, {"Folders Among Files", 2}});
  b.Choice<UIValueChoiceInt8>(
      "Sort untagged files:", &s.sort_non_tagged_files_among_tagged_files,
      "When sorting by a tag (e.g. Rating) decide how the files not "
      "containing that tag are sorted.",
      {{"Untagged First", 0}, {"Untagged Last", 1}, {"Untagged Among Tagged Files", 2}});
  b.YesNo("Case sensitive sort:", &s.sort_case_sensitive,
          "The default case sensitive setting for sorting by names.\n\nYou can override this "
          "setting in the file lists.");
  b.YesNo("Display icons:", &s.display_icons,
          "The default setting for displaying icons.\n\nYou can override this setting in the file "
          "lists.");
  b.Choice<UIValueChoiceInt8>("Hidden files:", &s.hidden_files_option,
                              "The default way to display hidden files.\n\nYou can override this "
                              "setting in the file lists.",
                              {{"Hide", 0}, {"Show", 1}, {"Show With 'Hidden Color'", 2}});
  // The values run from 1 to 6 and then go on with 10 and 11. They are stored, so a new entry
  // needs a free number, and renumbering would change the meaning of saved settings.
  b.Choice<UIValueChoiceInt8>(
      "Date format:", &s.date_format,
      "The default date format to use.\n\nYou can override this setting in the file lists.",
      {{"YYYY-MM-DD", 1},
       {"YYYY/MM/DD", 2},
       {"MM-DD-YYYY", 3},
       {"MM/DD/YYYY", 4},
       {"DD-MM-YYYY", 5},
       {"DD/MM/YYYY", 6},
       {"-N days", 10},
       {"N days/hours/minutes ago", 11}});
  // Numbered from 1, so a stored 0 matches none of these entries.
  b.Choice<UIValueChoiceInt8>(
      "Size format:", &s.size_format,
      "The default size format to use.\n\nYou can override this setting in the file lists.",
      {{"Auto", 1},
       {"Auto non-SI", 2},
       {"Auto SI", 3},
       {"Bytes", 4},
       {"KB", 5},
       {"KiB", 6},
       {"MB", 7},
       {"MiB", 8},
       {"GB", 9},
       {"GiB", 10},
       {"TB", 11},
       {"TiB", 12}});
  b.YesNo("Use commas for thousands:", &s.size_use_commas,
          "The default setting for using commas in file sizes for separating thousands.\n\nYou "
          "can override this setting in the file lists.");
  b.YesNo("Display 'B' for bytes:", &s.size_use_b_for_bytes,
          "The default setting for displaying 'B' after the size in bytes.\n\nYou can override "
          "this setting in the file lists.");
  // Here the value is the count itself: choosing "30" stores 30.
  b.Choice<UIValueChoiceInt32>(
      "Past closed tabs stored:", &s.number_of_last_closed_tabs,
      "The number of closed tab folders to store.",
      {{"10", 10}, {"20", 20}, {"30", 30}, {"40", 40}, {"50", 50}, {"100", 100}});

  b.Group("User Interface", &s.misc_list_ui_state);
  b.Row(b.Captioned("Maximum tab width:", b.Number(&s.max_tab_width, 10, 2000, "Pixels", nullptr)));
  for (const auto& [caption_text, wait, help] :
       {std::tuple{"Drag over folders wait time:", &s.drag_over_folder_wait,
                   "Set the time to wait for before entering a folder during dragging files."},
        std::tuple{"Drag over menus wait time:", &s.drag_over_menus_wait,
                   "Set the time to wait for before entering a menu during dragging files."}}) {
    // Unbound, because the setting is in microseconds. The limits are milliseconds, so the box
    // allows 100000 to 5000000 in the stored unit.
    UINumberBox* box = b.Number(nullptr, 100, 5000, "Milliseconds", help);
    // Set before the callback is attached, so showing the stored wait does not write it back
    // rounded.
    box->SetValue(WaitMs(*wait));
    // A plain copy of the pointer for the lambda, since a structured binding cannot be captured
    // before C++20. An entry of 750 is then stored as 750000.
    int64_t* setting = wait;
    box->SetChangeCallback([setting](UINumberBox* changed) {
      *setting = int64_t(changed->IntValue()) * kMicrosecondsPerMs;
    });
    b.Row(b.Captioned(caption_text, box));
  }
  b.YesNo("Display 'Add verb' menu item: ", &s.add_verb_menu_item,
          "It is possible to display or hide 'Add verb' in the file context menus.");
  b.YesNo("Display 'Copy path/filename to clipboard' menu items: ", &s.add_copy_filename_menu_item,
          "It is possible to display or hide 'Copy path', 'Copy file name', etc in the file "
          "context menus.");
  b.YesNo("Display 'Open terminal' menu item: ", &s.add_open_powershell_item,
          "It is possible to display or hide 'Open terminal' in the file context menus.");
  b.Choice<UIValueChoiceInt32>("Vertical zoom all items equally:", &s.vertical_zoom_all_equally,
                               "When displaying file contents (images, waveform, etc)\nit is "
                               "possible to make all items the same height when zooming.",
                               {{"No", 0}, {"Yes", 1}});
  b.Choice<UIValueChoiceInt8>(
      "'Get info' window:", &s.auto_update_get_info,
      "Decide if you want to open a 'Get info' window for each file,\nor "
      "use a single window that is updated when files are selected.",
      {{"Open for each file", 0}, {"Open single window with auto-update for selection", 1}});
  b.YesNo("'Get info' window always on top:", &s.always_on_top_get_info,
          "You can keep the 'Get info' window on top of all other windows.");
  // Listed in a different order from the values: "Never change" stands last but stores 0.
  b.Choice<UIValueChoiceInt32>(
      "In folder tree: change tab folder:", &s.change_tab_folder_for_clicks,
      "Either a single or double-click changes the current tab folder.",
      {{"For single-click", 1}, {"For double-click", 2}, {"Never change", 0}});
  b.Choice<UIValueChoiceInt32>("Use color icons (restart required): ", &s.use_color_icons,
                               "Decide if you prefer to use color icons", {{"No", 0}, {"Yes", 1}});
  {
    auto* row = new UIView(1, nullptr, 0, 0);
    row->SetSpacing(8);
    // The box is bound to the setting; the callback further down only keeps the preview label in
    // step.
    UINumberBox* box = b.Number(
        &s.content_font_size, 8, 32, "",
        "Set the font size when displaying text content.\nThis is typically the smallest readable "
        "font size.\nCurrently opened folders do not reflect the font size change,\nonly when they "
        "are opened next time.");
    // Made with the stored size, so the preview is right before the first change.
    PFont* font = PFontManager::FontByName("system", 0, float(s.content_font_size), 0);
    auto* preview = new UILabel("Smallest readable font (preview)", font, kRolePageNoteText, true);
    if (font) font->Release();
    // The callback holds the label by pointer, which works because box and label sit in the same
    // row. Each change fetches a font of the new size, hands it to the label and gives back its
    // own reference; FontByName may return null, hence the test before Release.
    box->SetChangeCallback([preview](UINumberBox* changed) {
      PFont* sized = PFontManager::FontByName("system", 0, float(changed->IntValue()), 0);
      preview->SetFont(sized);
      if (sized) sized->Release();
      preview->Invalidate();
    });
    row->AddChild(b.Captioned("Content font size:", box));
    row->AddChild(preview);
    b.Row(row);
  }
  {
    // The cast gives the template its type, which a bare nullptr could not. The control is unbound
    // because its one value stands for two settings, the switch and the delay.
    UIValueChoiceInt32* help = b.Choice<UIValueChoiceInt32>(
        "Show popup help:", static_cast<int32_t*>(nullptr),
        "Pop-up help options.\nYou can set the delay before the pop-up help appears.\nShort: 0.1 "
        "sec\nMedium: 0.5 sec\nLong: 1 sec\n",
        {{"No", -1}, {"After short delay", 0}, {"After medium delay", 1}, {"After long delay", 2}});
    // Set quietly and before the callback is attached, so that opening the page does not apply the
    // help mode again.
    help->SetValueQuietly(preferences::PopupHelpChoice(app));
    help->SetChangeCallback([app](UIValueChoiceInt32* changed, bool) {
      preferences::ApplyPopupHelp(app, changed->Value(), changed->Window());
    });
  }

  b.Group("Helpers (optional)", &s.misc_list_help_state);
  {
    auto* row = new UIView(1, nullptr, 0, 0);
    row->SetSpacing(4);
    // Typing a path and choosing one in the dialog both end in ApplySoundfontPath, so both report
    // a failed load in the same way.
    UITextField* field = b.Path(
        s.gm_soundfont, "GM soundfont that is used for MIDI playback.",
        [app](UITextField* f) { preferences::ApplySoundfontPath(app, f->Text(), f->Window()); });
    // Keeps the field so that the dialog can put the chosen path there and find its window.
    UIButton* open =
        IconButton(FrameworkTag("fold"), "soundfont_open_button_", "Select GM soundfont file",
                   [app, field](UIButton*) { ChooseSoundfont(app, field); });
    open->SetLabelText("Open...", false);
    row->AddChild(open);
    row->AddChild(field);
    b.Row(b.Captioned("GM soundfont for MIDI playback:", row));
  }
  {
    const float width = 25.0f * float(PFontManager::BaseSize());
    auto* slider = new UILabeledSlider(width, "Soundfont gain", "%.0f %%", 0, 200, "0%", nullptr,
                                       "200%", nullptr, 0);
    slider->SetColor(0xffffff);
    slider->SetHelpText("Common soundfont gain used for all soundfonts.");
    // The gain is a factor and the slider shows percent: a gain of 0.8 stands at 80, and moving to
    // 150 sets 1.5. The range of 0 to 200 thus means gains from 0 to 2.
    slider->SetValue(app->Audio().SoundfontGain() * 100, 3);
    // Attached after the first value is set, so building the page does not set the gain again.
    slider->event_function = [app](UILabeledSlider* changed, int32_t) {
      app->Audio().SetSoundfontGain(changed->Value() * 0.01f);
    };
    b.Row(b.Captioned("Soundfont gain:", slider));
  }
  {
    UITextField* field = b.Path(
        s.ffmpeg_location,
        "Location of ffmpeg and ffprobe used for extracting video metadata and images.\nA "
        "relative folder lies beside the program; when the folder does not exist,\nthe tools are "
        "looked up in PATH.",
        [app](UITextField* f) {
          // Stored first, because ApplyVideoToolsLocation takes no path of its own.
          app->Values().ffmpeg_location = f->Text();
          app->ApplyVideoToolsLocation();
        });
    b.Row(b.Captioned("FFmpeg location:", field));
  }
  return page;
}
