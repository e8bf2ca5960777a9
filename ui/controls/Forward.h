#pragma once

// The control classes, for headers and sources that only hold or pass
// pointers and references to them. The class templates (setting number
// fields, value choices) are left to their own headers.

// TextHistory.h
class TextHistory;
class UIHistoryMenuField;

// UIButtonGroup.h, UIButtons.h
class UIButton;
class UIButtonFlowList;
class UIButtonGroup;
class UIButtonList;
class UILabel;
struct UIButtonListEntry;

// UIImageView.h, UILevelMeter.h
class UIImageView;
class UILevelMeter;

// The lists and their rows: one header each, named after the class.
class UIDropTarget;
class UIFixedColorListItem;
class UIImageToggle;
class UIListItem;
class UIListView;
class UIOwnedTextListItem;
class UIStyledTextListItem;
class UITextListItem;
class UITextViewListItem;
class UITwoTextListItem;
struct UIListPointerOps;

// UIMenuFields.h
class UIMenuField;
class UIPopUpSelector;

// UIPanels.h
class UIAutoGroup;
class UIBackgroundPanel;
class UICardStack;
class UIColumnRow;
class UIFrameView;
class UIGroupBox;
class UIPopoverPanel;
class UIRoundedPanel;
class UISplitDivider;
class UIWrapGroup;

// UIScrolling.h
class UIScrollBar;
class UIScrollView;

// UISearchField.h, UITabView.h, UITextField.h
class UISearchField;
class UITabView;
class UITextField;
struct UITabItem;

// UIValueChoice.h
class UILabelColumn;
