// The browser side of Database2: group nodes and their open states,
// listeners and notifications, templates, merged tags and group renames.

#include <cstdio>
#include <cstring>

#include "framework/app/PMessage.h"
#include "music/library/database/Database2.h"
#include "music/library/database/RecordTemplates.h"
#include "platform/FileAccess.h"

namespace {

// FormatRecordText compares a template with this text exactly and then joins the two fields
// itself, without ExpandTemplate or the conditions. Any other spelling, even one extra space,
// takes the general route.
constexpr const char* kFastGroupTemplate = "{group}/{name}";
constexpr const char* kMultipleValues = "<multiple values>";
constexpr int32_t kAttributeSize = 1024;

bool IsIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentifierChar(char c) {
  return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

// Appends, dropping a "\" that directly follows another in the output.
void AppendText(PString& out, const char* text, int32_t length = -1) {
  // A negative length means up to the terminating zero. The check below looks at the last
  // character already in out, so separators also merge across calls: "A\" followed by "\B" gives
  // "A\B".
  if (text == nullptr) return;
  for (int32_t i = 0; length < 0 ? text[i] != 0 : i < length; i++) {
    if (text[i] == '\\' && out.Length() > 0 && out.LastChar() == '\\') continue;
    out.AppendChar(text[i]);
  }
}

// Tags come out as "name=value; ", or "name; " when there is no value, with the separator after
// the last one too. For key=C, a bare @fav and _x=1, {alltags} gives "key=C; @fav; " and {tags}
// gives "@fav; ".
void AppendTags(PString& out, const TagList* tags, bool at_tags_only) {
  if (tags == nullptr) return;
  PString name, value;
  for (int32_t i = 0; tags->TagAt(i, name, value); i++) {
    const TagEntry* entry = tags->FindEntry(name.Text());
    if (at_tags_only) {
      if (name.FirstChar() != '@') continue;
    } else if (name == "name" || name == "group" || name.FirstChar() == '_') {
      continue;
    }
    AppendText(out, name.Text());
    if (entry != nullptr && entry->HasValue()) {
      out.AppendChar('=');
      AppendText(out, value.Text());
    }
    out += "; ";
  }
}

const char* LeafOfPath(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// The group path's last level and what comes before it ("" at the top).
void SplitGroupPath(const char* path, PString& parent, PString& last) {
  // "A\B\C" splits into "A\B" and "C"; a path without a separator is all last level.
  const char* back = strrchr(path, '\\');
  if (back == nullptr) {
    parent.SetTo("");
    last.SetTo(path);
  } else {
    parent.SetToLength(path, int32_t(back - path));
    last.SetTo(back + 1);
  }
}

bool InGroupTree(const char* group, const char* path) {
  size_t n = strlen(path);
  // The character after the match must end the text or start a new level, so "A" covers "A" and
  // "A\B" but not "AB". It is read only once the first n characters have matched, so it lies
  // within the string or on its terminator.
  return strncmp(group, path, n) == 0 && (group[n] == 0 || group[n] == '\\');
}

// The folder of a group path below the library folder, as AddRecord makes it.
PString GroupFolder(const char* library, const char* group) {
  PString folder(library);
  PString level;
  for (const char* p = group;; p++) {
    if (*p == '\\' || *p == 0) {
      // Each level is encoded by itself, so a "/" inside a level cannot create another folder:
      // library "/lib" and group "A\B/C" give "/lib/A/B^C". Empty levels are skipped.
      if (level.Length() > 0) folder += PString("/") + EncodeNameComponent(level.Text());
      level.SetTo(nullptr);
      if (*p == 0) break;
    } else {
      level.AppendChar(*p);
    }
  }
  return folder;
}

}  // namespace

// --- Group nodes ---

void Database2::ClearGroupNodes() {
  // The index holds positions in the vector, so the two must be emptied together.
  group_nodes_.clear();
  group_node_index_.clear();
}

Database2::GroupNode* Database2::FindGroupNode(const char* path) {
  auto found = group_node_index_.find(path != nullptr ? path : "");
  // The pointer goes into the vector and is good only until GroupNodeForPath adds a node or the
  // nodes are cleared.
  return found != group_node_index_.end() ? &group_nodes_[size_t(found->second)] : nullptr;
}

Database2::GroupNode* Database2::GroupNodeById(int32_t id) {
  // Ids are handed out in order from 1.
  return GroupNodeAt(id - 1);
}

// Walks the path one level at a time and looks up each prefix: "A\B" visits "A", then "A\B". Every
// call therefore raises the use count of the parents as well, and the id left at the end is that
// of the full path.
int32_t Database2::GroupNodeForPath(const char* path) {
  if (path == nullptr || *path == 0) return -1;
  int32_t id = -1;
  for (const char* p = path;; p++) {
    if (*p != '\\' && *p != 0) continue;
    std::string prefix(path, size_t(p - path));
    if (!prefix.empty()) {
      auto found = group_node_index_.find(prefix);
      if (found != group_node_index_.end()) {
        GroupNode& node = group_nodes_[size_t(found->second)];
        node.usage_count++;
        id = node.id;
      } else {
        GroupNode node;
        node.id = int32_t(group_nodes_.size()) + 1;
        node.name = prefix.c_str();
        node.usage_count = 1;
        // A new node takes its open state from the display state: open for kGroupsOpen, closed for
        // kGroupsClosed, and otherwise open only if its full path is in open_groups_.
        if (group_display_state_ == kGroupsOpen) {
          node.open = 1;
        } else if (group_display_state_ == kGroupsRemembered) {
          for (const PString& name : open_groups_) node.open = node.open || name == prefix.c_str();
        }
        // The index entry is made before the push, while the size still equals the new node's
        // position. Position is always id - 1, which GroupNodeById and RenameGroup rely on, so
        // nodes must not be reordered or erased singly.
        group_node_index_.emplace(prefix, int32_t(group_nodes_.size()));
        group_nodes_.push_back(node);
        id = node.id;
      }
    }
    if (*p == 0) break;
  }
  return id;
}

void Database2::StoreGroupState(PMessage* message) {
  // The list is rebuilt from the nodes that exist now, so call this before ClearGroupNodes when
  // open states are to survive a rebuild. In the closed and open display states it stays empty,
  // and earlier names are forgotten.
  open_groups_.clear();
  if (message != nullptr) message->ReplaceInt32("state", group_display_state_);
  if (message != nullptr) message->RemoveName("grp");
  if (group_display_state_ != kGroupsRemembered) return;
  for (const GroupNode& node : group_nodes_) {
    if (!node.open) continue;
    open_groups_.push_back(node.name);
    if (message != nullptr) message->AddString("grp", node.name.Text());
  }
}

void Database2::RestoreGroupState(const PMessage& message) {
  int32_t state = kGroupsRemembered;
  // A missing or unknown state leaves the current display state as it is.
  if (message.FindInt32("state", &state) == kOk &&
      (state == kGroupsRemembered || state == kGroupsClosed || state == kGroupsOpen))
    group_display_state_ = state;
  open_groups_.clear();
  const char* name = nullptr;
  for (int32_t i = 0; message.FindString("grp", &name, i) == kOk; i++) {
    open_groups_.push_back(PString(name));
    // Nodes that already exist are opened here, but none is closed. Names without a node yet wait
    // in open_groups_ until GroupNodeForPath creates them.
    if (GroupNode* node = FindGroupNode(name)) node->open = 1;
  }
}

// --- Listeners and notifications ---

void Database2::AddListener(void* user_data, Listener function) {
  if (function == nullptr) return;
  // user_data identifies a listener: adding it again replaces the function, so there is at most
  // one entry for each and RemoveListener can stop at the first match.
  for (ListenerEntry& entry : listeners_)
    if (entry.user_data == user_data) {
      entry.function = function;
      return;
    }
  listeners_.push_back({user_data, function});
}

void Database2::RemoveListener(void* user_data) {
  for (size_t i = 0; i < listeners_.size(); i++)
    if (listeners_[i].user_data == user_data) {
      listeners_.erase(listeners_.begin() + int64_t(i));
      return;
    }
}

void Database2::NotifyChange(int32_t kind, const Record2* record) {
  if (!notifications_on_) {
    // While notifications are off, the first change fixes the kind, and a second one only drops
    // the record. An addition followed by a removal thus leaves kind 0 with a null record.
    if (pending_kind_ < 0) {
      pending_kind_ = kind;
      pending_record_ = record;
    } else {
      pending_record_ = nullptr;
    }
    return;
  }
  // The browser is refreshed before the listeners run, so they find its rows already rebuilt.
  if (browser_ != nullptr) browser_->Refresh(nullptr, true);
  // A listener may remove itself (or others) while it is called: walk a copy.
  std::vector<ListenerEntry> listeners = listeners_;
  for (const ListenerEntry& entry : listeners) entry.function(this, entry.user_data, kind);
}

void Database2::SetNotifications(bool on) {
  // This is a plain switch, not a counter: one call with true ends any number of calls with false.
  notifications_on_ = on;
  if (!on || pending_kind_ < 0) return;
  int32_t kind = pending_kind_;
  const Record2* record = pending_record_;
  // The pending change is cleared before it is delivered, so a listener that switches
  // notifications off and on again does not receive it a second time.
  pending_kind_ = -1;
  pending_record_ = nullptr;
  NotifyChange(kind, record);
}

// --- Templates ---

void Database2::FormatRecordText(Record2* record, const char* text_template, PString& out,
                                 bool quote_mode, int32_t depth) {
  // out is cleared first, so the template must not be out's own text. A null record or template
  // leaves it empty.
  out.SetTo("");
  if (record == nullptr || text_template == nullptr) return;
  if (strcmp(text_template, kFastGroupTemplate) == 0) {
    out = RecordGroupName(record);
    out += "/";
    out += record->name;
    return;
  }
  ExpandTemplate(record, text_template, out, quote_mode, depth);
  if (out.Length() == 0) return;
  // In quote mode the whole text is put in parentheses unless it already starts with one: "a"
  // becomes "(a)". An empty expansion has returned before this and stays empty.
  if (quote_mode && out.FirstChar() != '(') out = PString("(") + out + ")";
  record_templates::EvaluateConditions(out, quote_mode);
}

// Makes one pass over the template, replacing the tokens it knows, and runs again on the result
// while that still contains "{". A tag value may therefore hold tokens itself.
void Database2::ExpandTemplate(Record2* record, const char* text_template, PString& out,
                               bool quote_mode, int32_t depth) {
  PString result;
  char number[32];
  for (const char* p = text_template; *p != 0;) {
    if (*p != '{') {
      AppendText(result, p, 1);
      p++;
      continue;
    }
    const char* close = strchr(p, '}');
    std::string token = close != nullptr ? std::string(p + 1, size_t(close - p - 1)) : "";
    const char* after = close != nullptr ? close + 1 : p + 1;
    if (close == nullptr) {
      // Not a token.
    } else if (token == "group") {
      AppendText(result, RecordGroupName(record));
      p = after;
      continue;
    } else if (token == "name") {
      AppendText(result, record->name);
      p = after;
      continue;
    } else if (token == "flags") {
      snprintf(number, sizeof number, "%d", int(record->flags));
      result += number;
      p = after;
      continue;
    } else if (token == "position") {
      // A record without a position prints "0000", and position 7 prints "0007". The padding makes
      // text order match number order up to 9999.
      snprintf(number, sizeof number, "%04d", int(record->position < 0 ? 0 : record->position));
      result += number;
      p = after;
      continue;
    } else if (token == "alltags" || token == "tags") {
      AppendTags(result, record->taglist, token == "tags");
      p = after;
      continue;
    } else if (token == "fullpath" || token == "filename" || token == "filenamenoext") {
      const char* path = FileNameAt(record->file_id);
      if (token == "fullpath") {
        AppendText(result, path);
      } else {
        const char* leaf = LeafOfPath(path);
        // Only the leaf is searched, so a dot in a folder name cuts nothing. "C.maj.txt" gives
        // "C.maj", and without a dot the length of -1 takes the whole leaf.
        const char* dot = token == "filenamenoext" ? strrchr(leaf, '.') : nullptr;
        AppendText(result, leaf, dot != nullptr ? int32_t(dot - leaf) : -1);
      }
      p = after;
      continue;
    } else if (!token.empty() && IsIdentifierStart(token[0])) {
      bool identifier = true;
      for (char c : token) identifier = identifier && IsIdentifierChar(c);
      if (identifier) {
        char attribute[kAttributeSize] = {};
        // The subclass is asked first, and the tags are tried only if it gives no text.
        if (GetAttribute(record, token.c_str(), attribute, sizeof attribute) && attribute[0] != 0) {
          AppendText(result, attribute);
        } else if (record->taglist == nullptr) {
          // Without a tag list the token goes back with its braces and is tried again on each
          // further pass. If nothing resolves it, "{foo}" ends as "!foo}".
          AppendText(result, p, int32_t(after - p));
        } else if (const TagEntry* entry = record->taglist->FindEntry(token.c_str())) {
          if (entry->HasValue())
            AppendText(result, record->taglist->GetValue(token.c_str()).Text());
          else
            AppendText(result, token.c_str());
        } else if (quote_mode) {
          // A missing tag becomes an empty quoted string, so the condition still has an operand in
          // that place. Outside quote mode it simply vanishes.
          result += "\"\"";
        }
        p = after;
        continue;
      }
    }
    // Only the brace is consumed here, so tokens after it are still found: in "{a {name}" the name
    // is expanded. Quote mode writes a space, which keeps a stray brace from causing another pass.
    result.AppendChar(quote_mode ? ' ' : '{');
    p++;
  }
  if (strchr(result.Text(), '{') != nullptr) {
    // Starting at depth 0, the passes at depths 0 to 10 may recurse, which makes twelve passes at
    // most. The last one turns the first remaining "{" into "!" and stops.
    if (depth <= kMaxTemplateDepth) {
      PString again;
      ExpandTemplate(record, result.Text(), again, quote_mode, depth + 1);
      out = again;
      return;
    }
    *strchr(result.CharPointer(0), '{') = '!';
  }
  out = result;
}

// --- Tags ---

void Database2::MergeTags(const TList<Record2>& records, TagList& out) {
  // out is emptied before anything is read, so it must not be the tag list of one of the records.
  out.MakeEmpty();
  const Record2* first = records.ItemAt(0);
  if (first == nullptr || first->taglist == nullptr) return;
  PString name, value;
  // A common tag must be on the first record, so only its tags are tried. One record without the
  // tag drops it; differing values keep it, so key=C and key=D give key with the multiple-values
  // text.
  for (int32_t i = 0; first->taglist->TagAt(i, name, value); i++) {
    bool everywhere = true, same = true;
    for (int32_t r = 1; r < records.CountItems() && everywhere; r++) {
      const TagList* tags = records.ItemAt(r)->taglist;
      everywhere = tags != nullptr && tags->HasTag(name.Text());
      if (everywhere && !(tags->GetValue(name.Text()) == value)) same = false;
    }
    if (!everywhere || out.HasTag(name.Text())) continue;
    const TagEntry* entry = first->taglist->FindEntry(name.Text());
    bool has_value = entry != nullptr && entry->HasValue();
    out.SetTag(name.Text(), !same ? kMultipleValues : (has_value ? value.Text() : nullptr));
  }
}

void Database2::Regroup(Record2* record, const char* group) {
  // The group is part of the duplicate key, so the old key must be counted down before the group
  // id changes and the new one counted up afterwards.
  auto duplicate = duplicate_index_.find(
      DuplicateKey(record->name, record->physical_or_virtual_group_id, record->file_id));
  if (duplicate != duplicate_index_.end() && --duplicate->second <= 0)
    duplicate_index_.erase(duplicate);
  record->physical_or_virtual_group_id = GroupIndex(group);
  duplicate_index_[DuplicateKey(record->name, record->physical_or_virtual_group_id,
                                record->file_id)]++;
}

status_t Database2::RenameGroup(const char* old_path, const char* new_last_name) {
  if (old_path == nullptr || *old_path == 0 || new_last_name == nullptr) return kBadArgument;
  // The new name becomes one folder name: it may not be empty, climb out of
  // the library or add a level.
  if (*new_last_name == 0 || strcmp(new_last_name, ".") == 0 || strcmp(new_last_name, "..") == 0 ||
      strchr(new_last_name, '\\') != nullptr)
    return kBadArgument;
  PString parent, last;
  SplitGroupPath(old_path, parent, last);
  PString new_path = parent.Length() > 0 ? parent + "\\" + new_last_name : PString(new_last_name);
  // An unchanged name succeeds without touching the disk or the modified flag.
  if (new_path == old_path) return kOk;

  std::vector<Record2*> members;
  for (int32_t i = 0; i < record_list_.CountItems(); i++) {
    Record2* record = record_list_.ItemAt(i);
    if (InGroupTree(RecordGroupName(record), old_path)) members.push_back(record);
  }
  auto renamed_group = [&](const char* group) {
    // Swaps the old prefix and keeps the deeper levels: renaming "A\B" to "C" turns "A\B\X" into
    // "A\C\X". The argument must have passed InGroupTree for old_path.
    return new_path + PString(group + strlen(old_path));
  };
  // The first member decides for the whole group: position -1 means files of their own, so the
  // folder is renamed. Otherwise, or when the group has no records, the other branch runs.
  if (!members.empty() && members[0]->position == -1) {
    PString library(defaultpath_);
    if (default_path_is_file_) {
      // When the default path names a file, the library is the folder holding it. A file name
      // without a folder gives an empty library and is refused before anything has changed.
      const char* slash = strrchr(library.Text(), '/');
      library.SetToLength(library.Text(), slash != nullptr ? int32_t(slash - library.Text()) : 0);
    }
    if (library.Length() == 0) return kBadArgument;
    PString from = GroupFolder(library.Text(), old_path);
    PString to = GroupFolder(library.Text(), new_path.Text());
    // Both folders are built from encoded components below the library:
    // neither can name a place outside it.
    if (!platform::RenameNoReplace(from.Text(), to.Text())) return kError;
    PString from_prefix = from + "/";
    // File names are changed in their slots, so the file ids held by records stay valid. The old
    // key must be erased while the slot still has the old name. The "/" ending the prefix keeps a
    // sibling folder such as "AB" out when "A" is renamed.
    for (size_t f = 0; f < files_.size(); f++) {
      if (strncmp(files_[f].Text(), from_prefix.Text(), size_t(from_prefix.Length())) != 0)
        continue;
      file_index_.erase(files_[f].Text());
      files_[f] = to + "/" + PString(files_[f].Text() + from_prefix.Length());
      file_index_[files_[f].Text()] = int32_t(f);
    }
    for (Record2* record : members) Regroup(record, renamed_group(RecordGroupName(record)).Text());
  } else {
    for (Record2* record : members) {
      PString group = renamed_group(RecordGroupName(record));
      Regroup(record, group.Text());
      if (record->taglist != nullptr) record->taglist->SetTag("group2", group.Text());
      // SaveChanges writes only the files of dirty records, so each member has to be marked for
      // its new group tag to reach the disk.
      record->is_dirty = 1;
    }
    if (SaveChanges() < 0) return kError;
  }
  for (GroupNode& node : group_nodes_) {
    if (!InGroupTree(node.name.Text(), old_path)) continue;
    group_node_index_.erase(node.name.Text());
    node.name = renamed_group(node.name.Text());
    // Nodes keep their id, position, use count and open state; only the name and its index key
    // change.
    group_node_index_[node.name.Text()] = node.id - 1;
  }
  modified_ = true;
  return kOk;
}
