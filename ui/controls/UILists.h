#pragma once

// The list and outline control, its rows, and two small controls that share
// its expander icons and drag codes: the image toggle and the drop target.
// Each has a header of its own; this one includes them all.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/app/PListenerList.h"
#include "framework/support/FourCC.h"
#include "framework/support/PList.h"
#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIDropTarget.h"
#include "ui/controls/UIFixedColorListItem.h"
#include "ui/controls/UIImageToggle.h"
#include "ui/controls/UIListItem.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIStyledTextListItem.h"
#include "ui/controls/UITextListItem.h"
#include "ui/controls/UITextViewListItem.h"
#include "ui/controls/UITwoTextListItem.h"
#include "ui/view/UIView.h"
#include "ui/window/UIWindowServices.h"
