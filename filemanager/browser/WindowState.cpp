#include <algorithm>

#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/browser/UIFileBrowser.h"
#include "filemanager/browser/detail/UITabBar.h"
#include "ui/view/UIView.h"
#include "ui/window/UIWindowBase.h"

// The window-state record 'Quor': frame, current tab, the tab set, the
// folder tree's width, visibility and saved bytes. Versions 1 to 4 are read;
// 4 is written.

void BrowserWindow::SaveState(PBuffer& out) {
  out.WriteUInt32(kStateTag);
  out.WriteInt32(kStateVersion);
  if (root_view_) {
    const PRect bounds = root_view_->Frame();
    frame_.width = int32_t(bounds.right - bounds.left);
    frame_.height = int32_t(bounds.bottom - bounds.top);
    if (window_) {
      const PRect frame = window_->Frame();
      frame_.left = std::max(0, int32_t(frame.left));
      frame_.top = std::max(50, int32_t(frame.top));
    }
  }
  out.WriteInt32(frame_.left);
  out.WriteInt32(frame_.top);
  out.WriteInt32(frame_.width);
  out.WriteInt32(frame_.height);
  out.WriteInt32(tab_bar_ ? tab_bar_->CurrentIndex() : current_tab_);
  tab_set_.Write(out);
  out.WriteInt32(tree_.shown);
  out.WriteFloat(tree_.width);
  // Before the tree is built its saved bytes go back as they came.
  PBuffer tree;
  if (tree_panel_) tree_panel_->Archive(tree);
  const PBuffer& bytes = tree_panel_ ? tree : tree_.saved_state;
  const int32_t tree_length = tree_panel_ ? tree.Position() : tree_.saved_state.Capacity();
  out.WriteInt32(tree_length);
  if (tree_length > 0) out.WriteBytes(bytes.Data(), tree_length);
  out.WriteInt32(0);
  out.WriteInt32(0);
}

int32_t BrowserWindow::LoadState(PBuffer& in) {
  if (in.Remaining() < 4) return -1;
  if (in.ReadUInt32() != kStateTag) return -1;
  if (in.Remaining() < 4) return -1;
  const int32_t version = in.ReadInt32();
  if (version < 1 || version > 4) return -1;
  frame_.left = std::max(0, in.ReadInt32());
  frame_.top = std::max(50, in.ReadInt32());
  frame_.width = in.ReadInt32();
  frame_.height = in.ReadInt32();
  current_tab_ = in.ReadInt32();
  if (version == 1) {
    tab_set_.tabs.MakeEmpty();
    if (in.Remaining() > 0) {
      const int32_t count = in.ReadInt32();
      // Each path takes at least its NUL: a count beyond the bytes left is
      // believed only as far as they go.
      for (int32_t i = 0; i < count && in.Remaining() > 0; i++) {
        PString path;
        in.ReadString(path);
        tab_set_.AddTab(path.Text());
      }
    }
  } else {
    tab_set_.Read(in);
  }
  const int32_t n = tab_set_.tabs.CountItems();
  current_tab_ = n >= 1 ? std::clamp(current_tab_, 0, n - 1) : std::clamp(current_tab_, -1, 0);
  if (version <= 2) return 0;
  tree_.shown = in.ReadInt32();
  tree_.width = in.ReadFloat();
  PBuffer tree;
  if (version == 3) {
    const int32_t rest = std::max(0, in.Remaining());
    if (rest > 0) tree = PBuffer(in.Data() + in.Position(), rest);
    in.SetPosition(in.Position() + rest);
  } else {
    const int32_t length = in.ReadInt32();
    const int32_t take = std::min(std::max(0, length), std::max(0, in.Remaining()));
    if (take > 0) tree = PBuffer(in.Data() + in.Position(), take);
    in.SetPosition(in.Position() + take);
    in.ReadInt32();
    in.ReadInt32();
  }
  // An owned copy: the borrowed bytes belong to the caller's buffer.
  tree_.saved_state = PBuffer(tree);
  tree_.saved_state.SetPosition(0);
  return 0;
}
