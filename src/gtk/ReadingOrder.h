#pragma once

#include <cstddef>
#include <vector>

#include "platform/uikit/CGGeometry.h"

namespace gtkpresenter {

// One thing a view holds that a screen reader lists: a subview, or a control the view draws itself.
struct Placed {
    uikit::CGRect frame;
    bool hidden = false;
};

// The indices of `items` (given back to front, as they are drawn) in the order a person reads them:
// line by line from the top, each line from left to right. An item's line starts where its own
// content shows: a bar in front of it across its whole width near its top (a navigation bar over a
// screen's content, below the status bar) hides that part, and is read first. Two items are on one
// line when each one's middle is within the other's height (a tab bar's raised middle button
// beside its tabs).
std::vector<std::size_t> readingOrder(const std::vector<Placed>& items);

}  // namespace gtkpresenter
