// Views following their superview's size by their autoresizing masks.

#include <gtest/gtest.h>

#include <ostream>

#include "platform/uikit/UIView.h"

namespace {

using uikit::CGRect;
using uikit::UIView;

struct MaskCase {
    const char* name;
    // UIView's autoresizing flags joined with |. Each flag names a part, a margin or a side, that
    // may take up the change in size.
    unsigned mask;
    CGRect after;  // the subview {10, 20, 100, 50} in a superview going from 200 × 100 to 300 × 160
};
void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.name;
}

class AutoresizingTest : public ::testing::TestWithParam<MaskCase> {};

// The child is added before the superview is resized, since the mask acts on a change of size. The
// superview's origin moves to 5, 5 as well, which must not show in the child's frame.
TEST_P(AutoresizingTest, SubviewFollowsTheSuperviewsNewSize) {
    auto parent = UIView::make({0, 0, 200, 100});
    auto child = UIView::make({10, 20, 100, 50});
    child->setAutoresizingMask(GetParam().mask);
    parent->addSubview(child);
    parent->setFrame({5, 5, 300, 160});
    EXPECT_EQ(child->frame(), GetParam().after);
}

// The growth is 100 across and 60 down. One flexible part takes it all: the width goes from 100 to
// 200, a left margin from 10 to 110, a top margin from 20 to 80. A flexible bottom margin looks
// like no mask, as the space below the child grows. With both side margins, 10 and 90, the left
// gets a tenth of 100 and ends at 20.
INSTANTIATE_TEST_SUITE_P(
    Masks, AutoresizingTest,
    ::testing::Values(
        MaskCase{"none", UIView::autoresizingNone, {10, 20, 100, 50}},
        MaskCase{"widthAndHeight", UIView::flexibleWidth | UIView::flexibleHeight, {10, 20, 200, 110}},
        MaskCase{"heightAlone", UIView::flexibleHeight, {10, 20, 100, 110}},
        MaskCase{"leftMargin", UIView::flexibleLeftMargin, {110, 20, 100, 50}},
        MaskCase{"bottomMargin", UIView::flexibleBottomMargin, {10, 20, 100, 50}},
        MaskCase{"topMargin", UIView::flexibleTopMargin, {10, 80, 100, 50}},
        // Shared in proportion to the parts' lengths: left 10, width 100, right 90 of 200.
        MaskCase{"bothMarginsAndWidth", UIView::flexibleLeftMargin | UIView::flexibleWidth | UIView::flexibleRightMargin,
                 {15, 20, 150, 50}},
        MaskCase{"bothMargins", UIView::flexibleLeftMargin | UIView::flexibleRightMargin, {20, 20, 100, 50}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AutoresizingChainTest, ResizingPassesDownTheTreeAndCanBeTurnedOff) {
    auto root = UIView::make({0, 0, 375, 667});
    auto inner = UIView::make({0, 64, 375, 554});
    auto leaf = UIView::make({0, 0, 375, 554});
    // Without flexible margins the 64 above and the 49 below stay, so the root's loss of 100 comes
    // wholly out of this height: 554 becomes 454. The leaf then loses the same 100 from its own
    // superview.
    inner->setAutoresizingMask(UIView::flexibleHeight);
    leaf->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
    root->addSubview(inner);
    inner->addSubview(leaf);
    root->setFrame({0, 0, 375, 567});
    EXPECT_EQ(inner->frame(), (CGRect{0, 64, 375, 454}));
    EXPECT_EQ(leaf->frame(), (CGRect{0, 0, 375, 454}));
    // Moving without resizing changes nothing below.
    inner->setFrame({0, 20, 375, 454});
    EXPECT_EQ(leaf->frame(), (CGRect{0, 0, 375, 454}));

    // Set on the superview, not on the leaf: the leaf keeps its flexible mask and still holds its
    // size when its superview shrinks to 320 × 300.
    inner->setAutoresizesSubviews(false);
    inner->setFrame({0, 20, 320, 300});
    EXPECT_EQ(leaf->frame(), (CGRect{0, 0, 375, 454}));
}

}  // namespace
