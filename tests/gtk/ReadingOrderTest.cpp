/*
 * Checks the order in which overlapping and neighbouring frames are read, from a table of small
 * layouts. Each layout lists its frames back to front, and the answer is a list of indexes into
 * that same list, so reordering a layout's frames changes the numbers expected.
 */
#include "gtk/ReadingOrder.h"

#include <gtest/gtest.h>

namespace {

using gtkpresenter::Placed;
using gtkpresenter::readingOrder;
using uikit::CGRect;

// In the raised-button case the button starts at y -20, above both tabs, yet its x of 150 puts it
// between those at 0 and 250, giving 0, 2, 1. Sorting by top edge alone would read it first.
TEST(ReadingOrderTest, ReadsLineByLineFromTheTopWhateverTheStacking) {
    const struct {
        const char* what;
        std::vector<Placed> items;  // back to front
        std::vector<std::size_t> read;
    } cases[] = {
        {"a navigation bar in front of the full-screen content it covers is read first",
         {{CGRect(0, 0, 375, 667)}, {CGRect(0, 20, 375, 44)}},
         {1, 0}},
        {"a hidden bar hides nothing",
         {{CGRect(0, 0, 375, 667)}, {CGRect(0, 20, 375, 44), true}},
         {0, 1}},
        {"a tab bar's raised middle button is read between the tabs beside it",
         {{CGRect(0, 0, 125, 49)}, {CGRect(250, 0, 125, 49)}, {CGRect(150, -20, 75, 60)}},
         {0, 2, 1}},
        {"a hint above a button is read before it, whichever was added first",
         {{CGRect(20, 580, 335, 44)}, {CGRect(20, 320, 335, 40)}},
         {1, 0}},
        {"a bar at the bottom leaves the content above it first",
         {{CGRect(0, 0, 375, 618)}, {CGRect(0, 618, 375, 49)}},
         {0, 1}},
        {"a view over the whole of another stays after it",
         {{CGRect(0, 0, 375, 667)}, {CGRect(0, 0, 375, 667)}},
         {0, 1}},
        {"a bar narrower than the view behind it hides nothing of it",
         {{CGRect(0, 0, 375, 667)}, {CGRect(0, 20, 200, 44)}},
         {0, 1}},
        {"two bars stacked at the top are both read before the content",
         {{CGRect(0, 0, 375, 667)}, {CGRect(0, 20, 375, 44)}, {CGRect(0, 64, 375, 40)}},
         {1, 2, 0}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(readingOrder(c.items), c.read) << c.what;
}

}  // namespace
