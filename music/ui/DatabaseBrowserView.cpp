/*
 * Shows a record database as a tree of group rows and record rows, and reports selections to a
 * target as messages. Refresh assigns each record to a group node, FilterRecords and SortVisible
 * set up visible_, and RebuildList turns that into rows and into the maps that lead from rows to
 * groups and from records to rows. A change to an earlier step shows only after the later ones
 * have run. List events come back through ListEvent, which ignores them while rebuilding_ is set.
 * The window may delete the views before the browser goes, which ViewsGone reports.
 */
#include "music/ui/DatabaseBrowserView.h"

#include <algorithm>
#include <cstring>

#include "framework/app/PContext.h"
#include "framework/app/PMessage.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "music/library/database/RecordTemplates.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIScrolling.h"
#include "ui/controls/UITextListItem.h"
#include "ui/values/UINumberBox.h"
#include "ui/view/UITextHooks.h"
#include "ui/view/UIView.h"
#include "ui/window/UIWindowBase.h"

// Also makes the browser known to the database, which the constructor alone does not do.
DatabaseBrowserView* CreateDatabaseBrowser(Database2* db, int32_t style, uint32_t what,
                                           PContext* target) {
  DatabaseBrowserView* view = new DatabaseBrowserView(db, style, what, target);
  db->SetBrowser(view);
  return view;
}

// Static, so all browsers share one default length; the number boxes write straight into these two
// values.
int32_t DatabaseBrowserView::default_generator_bars = 1;
int32_t DatabaseBrowserView::default_generator_beats = 0;

namespace {

// The codes the list passes to its callback; ListEvent switches on them.
constexpr int32_t kListSelect = 2;
constexpr int32_t kListInvoke = 1;
constexpr int32_t kListDeselect = 3;
constexpr int32_t kListContext = 4;
constexpr int32_t kListReselect = 5;
constexpr int32_t kListExpansion = 6;
constexpr const char* kGenerators = "Generators";
constexpr const char* kLengthHelp = "Default length of the inserted phrase generator.";
constexpr const char* kBeatHelp =
    "Default length of the inserted phrase generator.\n'Beat' is the time signature denominator.";
constexpr int32_t kWarningIcon = 1;
constexpr int64_t kNoticeFadeDelay = 3000000;  // µs
// Where the grey second column starts, in widths of the font's size.
constexpr float kSecondColumnEms = 14;

// The list that knows its browser, so that its plain selection callback
// finds it.
class BrowserList : public UIListView {
 public:
  BrowserList(uint32_t flags, DatabaseBrowserView* browser)
      : UIListView(flags, &BrowserList::Callback), browser_(browser) {
    SetDragItemCallback(&BrowserList::DragItem);
  }
  static void Callback(UIListView* list, int32_t code, int32_t argument) {
    // The cast holds because only a BrowserList installs this callback.
    static_cast<BrowserList*>(list)->browser_->ListEvent(code, argument);
  }
  // A dragged record row names its record.
  static void DragItem(UIListView* list, UIListItem* row, PMessage* message) {
    DatabaseBrowserView* browser = static_cast<BrowserList*>(list)->browser_;
    // A group row adds no pointer, so a drop target can tell that no record is being dragged.
    if (row != nullptr && message != nullptr && browser->GroupPathOf(row) == nullptr)
      message->AddPointer("databaseui", row->UserData());
  }

 private:
  DatabaseBrowserView* browser_;
};

// Gives "Rock" for "Drums\Rock". The result points into the argument and lives no longer than it
// does.
const char* LastLevel(const char* path) {
  const char* back = strrchr(path, '\\');
  return back != nullptr ? back + 1 : path;
}

// Compares the whole path apart from one leading backslash, so a group below "Generators" does not
// count as built in.
bool IsBuiltinGroup(const char* path) {
  const char* p = path[0] == '\\' ? path + 1 : path;
  return strcmp(p, kGenerators) == 0 || strcmp(p, "Generator Presets") == 0;
}

// Lists the path of every level from the top down: "A\B\C" gives "A", "A\B" and "A\B\C". A leading
// backslash makes no level of its own, and an empty path gives no levels.
std::vector<std::string> PathLevels(const char* path) {
  std::vector<std::string> prefixes;
  for (const char* p = path;; p++) {
    if (*p == '\\' || *p == 0) {
      if (p > path) prefixes.emplace_back(path, size_t(p - path));
      if (*p == 0) break;
    }
  }
  return prefixes;
}

}  // namespace

DatabaseBrowserView::DatabaseBrowserView(Database2* db, int32_t style, uint32_t what,
                                         PContext* target)
    : db_(db), style_(style), what_(what), target_(target) {
  uint32_t flags = kBaseListFlags;
  if (style & kStyleSingleSelection) flags |= kListSingleSelection;
  if (style & kStyleReportsDeselected) flags |= kListReportsDeselected;
  list_view_ = new BrowserList(flags, this);
  scroll_view_ = new UIScrollView(0, "scroller", 0, 2, list_view_);
  // The token outlives the list and shows whether it still exists, so a list pointer need not be
  // followed to find out.
  views_alive_ = list_view_->Liveness();
  // Both fonts are released in the destructor, so rows can use them as long as the browser lives.
  font_ = PFontManager::FontByName("system", 0, UIScaledFontSize(1), 0);
  bold_font_ = PFontManager::FontByName("systembold", 0, UIScaledFontSize(1), 0);
}

DatabaseBrowserView::~DatabaseBrowserView() {
  // The window may have deleted the views with itself already.
  if (!ViewsGone()) {
    // Taken out of the parent first, which would otherwise keep a pointer to a deleted child.
    if (UIView* parent = scroll_view_->Parent()) parent->RemoveChild(scroll_view_, true);
    delete scroll_view_;
  }
  if (font_ != nullptr) font_->Release();
  if (bold_font_ != nullptr) bold_font_->Release();
}

void DatabaseBrowserView::SetTemplate(PString& field, const char* text) {
  // The stored template is at most kTemplateSize - 1 bytes, cut on a
  // character boundary; the texts it expands to may grow without limit.
  int32_t length = int32_t(strlen(text));
  if (length >= kTemplateSize) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If the first byte cut off is one of
    // them, the cut moves left to the lead byte: a three-byte character that begins one byte
    // before the limit is dropped whole.
    length = kTemplateSize - 1;
    while (length > 0 && (uint8_t(text[length]) & 0xc0) == 0x80) length--;
  }
  field.SetToLength(text, length);
}

// Groups all records anew; a null template keeps the present one. Without resort the rows still
// show the old grouping until someone rebuilds the list. The lock covers only the regrouping, and
// FilterRecords and RebuildList take it again for themselves.
void DatabaseBrowserView::Refresh(const char* group_template, bool resort) {
  {
    PAutoLock hold(db_->Lock());
    // The open groups are taken from the nodes before they go; without
    // nodes yet, what RestoreGroupState gave is kept.
    if (strcmp(db_->FileExtension(), "lua") != 0 && db_->CountGroupNodes() > 0)
      db_->StoreGroupState(nullptr);
    // The old nodes go before any path is looked up, and the loop then gives every record a new
    // groupid, hidden records included.
    db_->ClearGroupNodes();
    if (group_template != nullptr) SetTemplate(group_template_, group_template);
    PString path;
    for (int32_t i = 0; i < db_->CountRecords(); i++) {
      Record2* record = db_->RecordAt(i);
      db_->FormatRecordText(record, group_template_.Text(), path, false);
      const char* start = path.Text();
      int32_t length = path.Length();
      // One backslash is removed at each end, so "\Drums\" and "Drums" share a node.
      if (length > 0 && start[0] == '\\') start++, length--;
      if (length > 0 && start[length - 1] == '\\') length--;
      record->groupid = db_->GroupNodeForPath(std::string(start, size_t(length)).c_str());
    }
  }
  if (!resort) return;
  FilterRecords();
  SortVisible();
  RebuildList();
}

// Null stands for all records. The pointer serves only as a key and is not followed, so the record
// may already be freed.
void DatabaseBrowserView::RecordGone(const Record2* record) {
  // Its row stays until the next rebuild, but names no record any more.
  auto forget = [this](const Record2* gone) {
    auto row = record_rows_.find(gone);
    if (row != record_rows_.end()) {
      if (!ViewsGone()) row->second->SetUserData(nullptr);
      record_rows_.erase(row);
    }
    visible_.erase(std::remove(visible_.begin(), visible_.end(), gone), visible_.end());
  };
  if (record != nullptr) {
    forget(record);
    return;
  }
  while (!record_rows_.empty()) forget(record_rows_.begin()->first);
  // A filter run without a rebuild can leave visible records that have no row, which the loop
  // above does not reach.
  visible_.clear();
}

// Keeps the current filter and only changes the order; a null template sorts again by the present
// one.
void DatabaseBrowserView::Resort(const char* sort_template, bool rebuild) {
  if (sort_template != nullptr) SetTemplate(sort_template_, sort_template);
  SortVisible();
  if (rebuild) RebuildList();
}

// A null argument keeps that part of the filter, while an empty text switches it off. Sorting has
// to follow, because filtering puts the records back into database order.
void DatabaseBrowserView::Filter(const char* name_filter, const char* condition_template,
                                 bool rebuild) {
  if (name_filter != nullptr) SetTemplate(name_filter_, name_filter);
  if (condition_template != nullptr) SetTemplate(condition_template_, condition_template);
  FilterRecords();
  SortVisible();
  if (rebuild) RebuildList();
}

// The item template affects only the row texts, so neither filtering nor sorting is needed.
void DatabaseBrowserView::SetItemTemplate(const char* item_template, bool rebuild) {
  if (item_template != nullptr) SetTemplate(item_template_, item_template);
  if (rebuild) RebuildList();
}

void DatabaseBrowserView::FilterRecords() {
  PAutoLock hold(db_->Lock());
  visible_.clear();
  PString condition;
  for (int32_t i = 0; i < db_->CountRecords(); i++) {
    Record2* record = db_->RecordAt(i);
    if (record->inhibit_showing) continue;
    bool hidden =
        name_filter_.Length() > 0 && !PString(record->name).ContainsCase(name_filter_, false);
    if (!hidden && condition_template_.Length() > 0) {
      db_->FormatRecordText(record, condition_template_.Text(), condition, true);
      // Only the first character counts: "0" hides the record, and so does "0.5".
      hidden = condition.FirstChar() == '0';
    }
    if (hidden) {
      // A record that is filtered out loses its mark, so it does not stay selected out of sight.
      // Records with inhibit_showing are passed over before this and keep theirs.
      record->selected = 0;
      continue;
    }
    visible_.push_back(record);
  }
}

void DatabaseBrowserView::SortVisible() {
  // The keys are made once for each record, because expanding the template inside every comparison
  // would repeat that work many times.
  std::vector<std::pair<std::string, Record2*>> keyed;
  keyed.reserve(visible_.size());
  PString text;
  for (Record2* record : visible_) {
    db_->FormatRecordText(record, sort_template_.Text(), text, false);
    keyed.emplace_back(record_templates::SortKey(text.Text()).Text(), record);
  }
  // A stable sort keeps records with equal keys in the order they had in visible_.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); i++) visible_[i] = keyed[i].second;
}

// Appends the row under its parent and enters it in both group maps. A level without a node comes
// with the id -1. The row's open state is taken from the node, which is how it survives a rebuild.
UIListItem* DatabaseBrowserView::MakeGroupRow(const std::string& path, int32_t node_id,
                                              UIListItem* parent) {
  UITextListItem* row = new UITextListItem(LastLevel(path.c_str()), bold_font_);
  row->SetPlain(true);
  row->SetExpandable(true);
  const Database2::GroupNode* node = db_->GroupNodeById(node_id);
  row->SetExpanded(node != nullptr && node->open);
  list_view_->InsertItem(row, -1, parent, false);
  group_rows_[row] = {path, node_id};
  group_row_by_path_[path] = row;
  return row;
}

void DatabaseBrowserView::AddGeneratorBoxes(UIListItem* row) {
  // Two length boxes after the group's name, in one overlay view.
  UIView* boxes = new UIView(PRect(0, 0, 150, 20), "generatorlength", 0, 150, 150, 20, 20, 0, 0);
  struct Box {
    int32_t max;
    const char* format;
    int32_t* value;
    const char* help;
  };
  const Box specs[] = {{32, "%d Bar", &default_generator_bars, kLengthHelp},
                       {64, "%d Beat", &default_generator_beats, kBeatHelp}};
  float x = 0;
  for (const Box& spec : specs) {
    UINumberBox* box = new UINumberBox(0);
    box->min = 0;
    box->max = spec.max;
    box->rounding_step = 1;
    box->increment = 1;
    box->format = spec.format;
    // The box works on the shared default itself, so no message is needed to carry a change over.
    box->bound_variable = spec.value;
    box->SetValue(*spec.value);
    box->SetHelpText(spec.help);
    box->MoveTo(PPoint(x, 0), false);
    box->ResizeTo(70, 20, false);
    boxes->AddChild(box);
    // Boxes 70 wide with a gap of 5 take up 0 to 70 and 75 to 145, which fits the overlay's 150.
    x += 75;
  }
  // Measures a slightly longer text than the group's name, which leaves a gap between the name and
  // the boxes.
  int32_t width = PFontManager::StringWidth("Generatorsss", nullptr, nullptr, bold_font_);
  row->SetOverlayView(boxes, PPoint(float(width), 0));
}

void DatabaseBrowserView::RebuildList() {
  if (ViewsGone()) return;
  PAutoLock hold(db_->Lock());
  // Selecting rows below can raise list events; without this flag they would change marks and post
  // messages from a half-built list.
  rebuilding_ = true;
  const Record2* selected_record = nullptr;
  std::string selected_group;
  // The rows are about to go, so the first selected one is remembered by its group path or record
  // and not by its row pointer.
  if (UIListItem* row = list_view_->SelectedItemAt(0)) {
    auto group = group_rows_.find(row);
    if (group != group_rows_.end())
      selected_group = group->second.path;
    else
      selected_record = static_cast<const Record2*>(row->UserData());
  }
  list_view_->RemoveAllItems();
  group_rows_.clear();
  group_row_by_path_.clear();
  record_rows_.clear();

  // With groups that come out in runs, the rows of one record's groups are
  // those of the record before; otherwise any row of the path is reused.
  bool reuse =
      strncmp(sort_template_.Text(), group_template_.Text(), size_t(group_template_.Length())) == 0;
  // The group rows from the top level down to the current record's group, each with its full path.
  std::vector<std::pair<std::string, UIListItem*>> chain;
  float column = font_ != nullptr ? font_->Size() * kSecondColumnEms : 160;
  PString text;
  for (Record2* record : visible_) {
    UIListItem* parent = nullptr;
    const Database2::GroupNode* node = db_->GroupNodeById(record->groupid);
    if (node != nullptr) {
      std::vector<std::string> levels = PathLevels(node->name.Text());
      if (reuse) {
        // Keeps the levels shared with the record before: after "A\B", the path "A\C" cuts the
        // chain back to "A" and makes one new row.
        size_t same = 0;
        while (same < chain.size() && same < levels.size() && chain[same].first == levels[same])
          same++;
        chain.resize(same);
        for (size_t l = same; l < levels.size(); l++) {
          const Database2::GroupNode* level = db_->FindGroupNode(levels[l].c_str());
          UIListItem* row = MakeGroupRow(levels[l], level != nullptr ? level->id : -1,
                                         chain.empty() ? nullptr : chain.back().second);
          const char* last = LastLevel(levels[l].c_str());
          if (strcmp(last, kGenerators) == 0) AddGeneratorBoxes(row);
          chain.emplace_back(levels[l], row);
        }
        parent = chain.empty() ? nullptr : chain.back().second;
      } else {
        // Records of one group may lie apart here, so each level is looked up by its path and a
        // row is made only if none exists yet.
        for (const std::string& level_path : levels) {
          auto found = group_row_by_path_.find(level_path);
          if (found != group_row_by_path_.end()) {
            parent = found->second;
          } else {
            const Database2::GroupNode* level = db_->FindGroupNode(level_path.c_str());
            parent = MakeGroupRow(level_path, level != nullptr ? level->id : -1, parent);
          }
        }
      }
    }
    db_->FormatRecordText(record, item_template_.Text(), text, false);
    // A bar splits the text into two columns: "Rock|120" shows "Rock" and, at the fixed column, a
    // grey "120". Without a bar the whole text is the first column.
    const char* bar = strchr(text.Text(), '|');
    PString first;
    first.SetToLength(text.Text(), bar != nullptr ? int32_t(bar - text.Text()) : text.Length());
    UITextListItem* row = new UITextListItem(first.Text(), font_);
    row->SetPlain(true);
    if (bar != nullptr) {
      row->SetSecondText(column, bar + 1, font_);
      row->SetSecondTextColors(int32_t(kSecondColumnColor), int32_t(kSecondColumnColor));
    }
    row->SetUserData(record);
    list_view_->InsertItem(row, -1, parent, false);
    record_rows_[record] = row;
    // The marks kept in the records bring back a multiple selection, which the single remembered
    // row could not.
    if (record->selected) list_view_->SelectItem(row, false, false, false, true);
    // Runs while the database is locked and list events are ignored, so the callback must not
    // count on selection messages.
    if (row_callback_) row_callback_(row, record);
  }
  rebuilding_ = false;
  UIListItem* reselect = nullptr;
  // If the record was filtered out meanwhile, no row is found and nothing is selected in its
  // place.
  if (selected_record != nullptr) reselect = RecordRow(selected_record);
  if (reselect == nullptr && !selected_group.empty()) reselect = GroupRow(selected_group.c_str());
  if (reselect != nullptr) {
    // Putting the old selection back is no new choice by the user, so its event is ignored too.
    rebuilding_ = true;
    list_view_->SelectItem(reselect, false, false, false, true);
    rebuilding_ = false;
    list_view_->ScrollToItem(reselect, 0);
  }
}

UIListItem* DatabaseBrowserView::GroupRow(const char* group_path) const {
  auto found = group_row_by_path_.find(group_path != nullptr ? group_path : "");
  return found != group_row_by_path_.end() ? found->second : nullptr;
}

UIListItem* DatabaseBrowserView::RecordRow(const Record2* record) const {
  auto found = record_rows_.find(record);
  return found != record_rows_.end() ? found->second : nullptr;
}

// Null for a record row, which is how other code tells the two kinds apart. The text belongs to
// the map and is lost at the next rebuild, so copy it before anything that can rebuild the list.
const char* DatabaseBrowserView::GroupPathOf(const UIListItem* row) const {
  auto found = group_rows_.find(row);
  return found != group_rows_.end() ? found->second.path.c_str() : nullptr;
}

void DatabaseBrowserView::SelectRecord(Record2* record, bool reveal) {
  if (ViewsGone()) return;
  UIListItem* row = RecordRow(record);
  if (row == nullptr) return;
  // A row inside a closed group cannot be seen, so all groups above it are opened before the list
  // scrolls there.
  if (reveal)
    for (UIListItem* up = row->Parent(); up != nullptr; up = up->Parent())
      if (!up->IsExpanded()) list_view_->SetItemExpanded(up, true);
  list_view_->SelectItem(row, false, true, false, false);
  if (reveal) list_view_->ScrollToItem(row, 0);
}

// Takes the first visible record whose name matches regardless of case; a given group must match
// the full path exactly. Records that are filtered out are not found.
bool DatabaseBrowserView::SelectRecordByName(const char* name, const char* group) {
  for (Record2* record : visible_) {
    if (CompareNoCase(record->name, name) != 0) continue;
    if (group != nullptr) {
      const Database2::GroupNode* node = db_->GroupNodeById(record->groupid);
      if (node == nullptr || !(node->name == group)) continue;
    }
    SelectRecord(record, true);
    return true;
  }
  return false;
}

// Selects the visible records of a group and of all groups below it.
void DatabaseBrowserView::SelectGroup(const char* group_path) {
  if (ViewsGone()) return;
  if (group_path == nullptr) return;
  size_t n = strlen(group_path);
  bool first = true;
  for (Record2* record : visible_) {
    const Database2::GroupNode* node = db_->GroupNodeById(record->groupid);
    if (node == nullptr) continue;
    const char* path = node->name.Text();
    // The match must end at a level: "Drums" takes in "Drums" and "Drums\Rock" but not "Drumset".
    // The comparison comes first because path[n] may be read only when the path is at least n
    // long.
    if (strncmp(path, group_path, n) != 0 || (path[n] != 0 && path[n] != '\\')) continue;
    if (UIListItem* row = RecordRow(record)) {
      // The first replaces the selection; the others join it.
      list_view_->SelectItem(row, !first, false, false, false);
      record->selected = 1;
      first = false;
    }
  }
  // Comes after the loop, when the whole group is selected.
  list_view_->FlushNotification();
}

// Counts record rows only, so with a group row, A and B selected, index 1 gives B. Null marks the
// end, which lets a caller step through the selection.
Record2* DatabaseBrowserView::SelectedRecordAt(int32_t n) const {
  if (ViewsGone()) return nullptr;
  int32_t seen = 0;
  for (int32_t i = 0; i < list_view_->CountSelected(); i++) {
    UIListItem* row = list_view_->SelectedItemAt(i);
    // A row whose record is gone has no user data and is passed over like a group row.
    if (row == nullptr || group_rows_.count(row) > 0 || row->UserData() == nullptr) continue;
    if (seen++ == n) return static_cast<Record2*>(row->UserData());
  }
  return nullptr;
}

// Clears the marks of all records, including those without a row, and then the list's own
// selection. With the flag set, the target gets no message about it.
void DatabaseBrowserView::ClearMarks() {
  if (ViewsGone()) return;
  for (int32_t i = 0; i < db_->CountRecords(); i++) db_->RecordAt(i)->selected = 0;
  rebuilding_ = true;
  list_view_->ClearSelection();
  rebuilding_ = false;
}

void DatabaseBrowserView::CollapseAll() {
  if (ViewsGone()) return;
  list_view_->CollapseAll();
  // Nodes whose records are all filtered out have no row for the list to report on, so every node
  // is set here.
  for (int32_t i = 0; i < db_->CountGroupNodes(); i++) db_->GroupNodeAt(i)->open = 0;
}

void DatabaseBrowserView::ExpandAll() {
  if (ViewsGone()) return;
  list_view_->ExpandAll();
  for (int32_t i = 0; i < db_->CountGroupNodes(); i++) db_->GroupNodeAt(i)->open = 1;
}

// Opens every level from the top, since a group shows only when those above it are open. The node
// is marked even without a row, so a rebuild that brings the group back shows it open.
void DatabaseBrowserView::OpenGroup(const char* group_path) {
  if (ViewsGone()) return;
  if (group_path == nullptr) return;
  for (const std::string& level : PathLevels(group_path)) {
    if (Database2::GroupNode* node = db_->FindGroupNode(level.c_str())) node->open = 1;
    if (UIListItem* row = GroupRow(level.c_str())) list_view_->SetItemExpanded(row, true);
  }
}

// True means the message was one of the two codes and needs no further handling.
bool DatabaseBrowserView::HandleMessage(PMessage* message) {
  if (message == nullptr) return false;
  if (message->what == kCollapseAllCode) {
    CollapseAll();
    return true;
  }
  if (message->what == kExpandAllCode) {
    ExpandAll();
    return true;
  }
  return false;
}

// Copies the list's selection into the records that have rows; marks of other records stay as they
// are. The map's keys are const only for lookup, hence the cast.
void DatabaseBrowserView::SyncSelectionMarks() {
  for (const auto& entry : record_rows_)
    const_cast<Record2*>(entry.first)->selected = entry.second->IsSelected() ? 1 : 0;
}

// A target with a looper of its own gets the message there; any other
// handles it at once, so the order of selections is kept.
void DatabaseBrowserView::PostSelection(Record2* record, bool invoked) {
  // A browser with no message code or no target stays silent.
  if (what_ == 0 || target_ == nullptr) return;
  PMessage message(what_);
  // A message without a record tells the target that nothing is selected any more.
  if (record != nullptr) {
    message.AddPointer("record", record);
    message.AddBool("invoked", invoked);
    if (style_ & kStyleSelectedItem) message.AddBool("selected", !invoked);
  }
  target_->DeliverMessage(&message, false, 0);
}

void DatabaseBrowserView::ListEvent(int32_t kind, int32_t index) {
  if (rebuilding_) return;
  UIListItem* row = index >= 0 ? list_view_->ItemAt(index) : nullptr;
  const char* group = row != nullptr ? GroupPathOf(row) : nullptr;
  switch (kind) {
    case kListSelect:
    case kListReselect:
    case kListInvoke: {
      // Done before the row is examined, because selecting a group row can also change which
      // records are selected.
      SyncSelectionMarks();
      if (row == nullptr) break;
      if (group != nullptr) {
        // Invoking a group row starts its renaming, while plain selection of it sends nothing to
        // the target.
        if (kind == kListInvoke) BeginGroupRename(row);
        break;
      }
      if (row->UserData() == nullptr) break;  // its record is gone
      PostSelection(static_cast<Record2*>(row->UserData()), kind == kListInvoke);
      break;
    }
    case kListDeselect:
      SyncSelectionMarks();
      // Reported only once the selection is empty; deselecting one of several rows just updates
      // the marks.
      if (list_view_->CountSelected() == 0) PostSelection(nullptr, false);
      break;
    case kListContext: {
      if (row == nullptr) break;
      if (group != nullptr) {
        // On a group the context event selects its records, and no properties message is sent.
        SelectGroup(group);
        break;
      }
      if (target_ == nullptr || row->UserData() == nullptr) break;
      PRect frame = list_view_->RowRect(row);
      UIWindowBase* window = list_view_->Window();
      // A row that reaches past the window's right edge has the properties open on its left side;
      // the position sent lies on the chosen side at half the row's height.
      bool open_left = window != nullptr && frame.right > window->Bounds().Width();
      PMessage message(kPropertiesCode);
      message.AddPointer("record", row->UserData());
      message.AddBool("openleft", open_left);
      message.AddPoint(
          "pos", PPoint(open_left ? frame.left : frame.right, (frame.top + frame.bottom) / 2));
      target_->DeliverMessage(&message, false, 0);
      break;
    }
    case kListExpansion:
      // The state of every group row is copied to its node, since the row that changed is not
      // looked at here.
      for (const auto& entry : group_rows_)
        if (Database2::GroupNode* node = db_->GroupNodeById(entry.second.node_id))
          node->open = entry.first->IsExpanded() ? 1 : 0;
      break;
    default:
      break;
  }
}

// Renaming needs the template to be exactly "{group}": with any other, the row's path is made up
// from other record data and names no group that could be renamed. The built-in groups are refused
// too.
bool DatabaseBrowserView::BeginGroupRename(UIListItem* row) {
  if (ViewsGone()) return false;
  const char* group = GroupPathOf(row);
  if (group == nullptr || IsBuiltinGroup(group) || !(group_template_ == "{group}")) return false;
  // A copy, because the row and its path can be gone by the time the editing ends.
  std::string path(group);
  PRect rect = list_view_->RowRect(row);
  UIView::AliveToken alive = list_view_->Liveness();
  return BeginControlTextEdit(
      list_view_->Window(), rect, LastLevel(path.c_str()),
      [this, alive, path, rect](const PString& text, bool committed) {
        // The editor may finish after the views were deleted, so the token is tested before
        // anything of the browser is used.
        if (!committed || alive.expired()) return;
        if (text == LastLevel(path.c_str())) return;
        // A successful rename rebuilds the list, which is why the callback holds the path and
        // rectangle by value and not the row.
        status_t status = RenameGroupRow(path.c_str(), text.Text());
        UIWindowBase* window = list_view_->Window();
        if (status == kOk || window == nullptr) return;
        // Nothing changed: say why at the row (the typed name drawn plain).
        PString why = status == kBadArgument
                          ? FormatString("\"%s\" cannot be a group name.", text.Text())
                          : PString("The group folder could not be renamed.");
        window->ShowIconNotice(PPoint(rect.left, rect.bottom), 1, why, kWarningIcon, true,
                               kNoticeFadeDelay);
      });
}

// If the database refuses, the list stays untouched and the status goes back to the caller.
status_t DatabaseBrowserView::RenameGroupRow(const char* group_path, const char* new_name) {
  status_t status = db_->RenameGroup(group_path, new_name);
  if (status != kOk) return status;
  // The rows must be rebuilt first, or the lookup below would not find the new path.
  Refresh(nullptr, true);
  PString renamed(group_path);
  const char* back = strrchr(group_path, '\\');
  // Keeps everything up to and including the last backslash: "Drums\Rock" renamed to "Pop" becomes
  // "Drums\Pop", while a top-level group keeps nothing and becomes just the new name.
  renamed.SetToLength(group_path, back != nullptr ? int32_t(back - group_path) + 1 : 0);
  renamed += new_name;
  if (UIListItem* row = GroupRow(renamed.Text())) list_view_->ScrollToItem(row, 0);
  return kOk;
}
