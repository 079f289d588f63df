// The focus ring stands out from what it lies on: one of its two lines at least 3:1 against each of
// the window's backgrounds.
#include <gtest/gtest.h>

#include "gtk/FocusRing.h"

namespace {

using gtkpresenter::FocusRing;

TEST(FocusRingTest, OneOfItsLinesStandsOutThreeToOneFromEveryBackground) {
    struct Background {
        const char* name;
        double colour[3];
    };
    const Background backgrounds[] = {
        {"white screen", {1, 1, 1}},
        {"the app's blue (buttons, links)", {0, 0x66 / 255.0, 0xCC / 255.0}},
        {"the messenger's blue", {0, 0x5E / 255.0, 1}},
        {"a field's grey border", {0.8, 0.8, 0.8}},
        {"black", {0, 0, 0}},
        {"a window dimmed by an alert", {0.6, 0.6, 0.6}},
    };
    for (const auto& b : backgrounds) {
        const double best = std::max(FocusRing::contrast(FocusRing::kInner, b.colour),
                                     FocusRing::contrast(FocusRing::kOuter, b.colour));
        EXPECT_GE(best, 3.0) << b.name;
    }
    EXPECT_GE(FocusRing::contrast(FocusRing::kInner, FocusRing::kOuter), 3.0) << "the two lines from each other";
}

}  // namespace
