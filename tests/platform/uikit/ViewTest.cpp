/*
 * Covers the view tree and what hangs on it: tag lookup, moving views between parents, change
 * reports, layers and ending an edit. The trees are built by hand without a window, as none of
 * this needs one. Parents keep their children in an ordered list and a child knows its one
 * superview, so adding, inserting and removing must keep both sides in step. Labels, views and
 * layers report changes to one shared observer list.
 */
#include <gtest/gtest.h>

#include "platform/uikit/CAGradientLayer.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UserInput.h"
#include "support/TestEnvironment.h"

namespace {

using namespace uikit;

using UIViewTest = testsupport::MainQueueTest;

std::shared_ptr<UIView> tagged(int tag) {
    auto v = UIView::make();
    v->setTag(tag);
    return v;
}

TEST_F(UIViewTest, ViewWithTagLooksAtTheViewItselfFirstThenDepthFirst) {
    //  root(7)
    //  ├── a(1)
    //  │   └── a1(3)
    //  │       └── a11(7)
    //  └── b(2)
    //      └── b1(3)
    auto root = tagged(7), a = tagged(1), a1 = tagged(3), a11 = tagged(7), b = tagged(2), b1 = tagged(3);
    // Tags 3 and 7 are each used twice on purpose, so the result shows which match is met first.
    // From the root, 7 gives the root and not a11, and 3 gives a1 and not b1.
    root->addSubview(a);
    a->addSubview(a1);
    a1->addSubview(a11);
    root->addSubview(b);
    b->addSubview(b1);

    struct Case {
        std::shared_ptr<UIView> from;
        int tag;
        std::shared_ptr<UIView> expected;
        const char* why;
    };
    const Case cases[] = {
        {root, 7, root, "the view itself before a deeper match"},
        {root, 3, a1, "the first subtree is searched to the bottom before the next"},
        {root, 2, b, "a later sibling"},
        {b, 3, b1, "from inside the tree"},
        {a1, 3, a1, "a superview carrying the tag matches itself"},
        {b, 1, nullptr, "never above the starting view"},
        {root, 42, nullptr, "no match"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.from->viewWithTag(c.tag), c.expected);
    }
}

TEST_F(UIViewTest, AddingAViewMovesItFromItsOldSuperview) {
    auto first = UIView::make(), second = UIView::make(), child = UIView::make();
    first->addSubview(child);
    // Adding takes the child out of its old parent first; otherwise it would be listed under both
    // while pointing to one.
    second->addSubview(child);
    EXPECT_TRUE(first->subviews().empty());
    EXPECT_EQ(child->superview(), second);

    auto other = UIView::make();
    // Index 0 is the back of the list and its end is the front. Adding a view that is already
    // there moves it to the end and does not list it twice, which turns {other, child} into
    // {child, other}.
    second->insertSubview(other, 0);
    EXPECT_EQ(second->subviews(), (std::vector<std::shared_ptr<UIView>>{other, child}));
    second->addSubview(other);  // brought to the front
    EXPECT_EQ(second->subviews(), (std::vector<std::shared_ptr<UIView>>{child, other}));

    // Both calls would make a view its own ancestor, and walks up or down the tree would then
    // never end.
    EXPECT_THROW(child->addSubview(second), std::invalid_argument);
    EXPECT_THROW(child->addSubview(child), std::invalid_argument);
}

TEST_F(UIViewTest, ChangesAreReportedOnlyWhenAValueChanges) {
    auto label = UILabel::make();
    auto parent = UIView::make();
    std::vector<std::pair<const ModelObject*, std::string>> seen;
    // The observer is not tied to one object, so reports from the label, its layer and its parent
    // arrive in one list. It refers to a local vector and must be removed before the test ends, or
    // later changes would write to a dead object.
    const auto token = ModelObject::addChangeObserver(
        [&](const ModelObject& object, std::string_view property) { seen.emplace_back(&object, property); });

    label->setText("Hello");
    label->setText("Hello");
    label->setHidden(false);  // already shown
    label->setHidden(true);
    // The parent reports this, as its list of subviews is what changed; the label adds no entry of
    // its own.
    parent->addSubview(label);
    label->layer()->setCornerRadius(4);
    label->setAccessibilityLabel("Rating 1");
    label->setAccessibilityLabel("Rating 1");
    label->setAccessibilityTraits(UIView::accessibilityRadioButton);
    // Being selected is kept as a bit in the traits, so it is reported as "accessibilityTraits".
    // That explains the second such entry in the expected list and the combined value checked at
    // the end.
    label->setAccessibilitySelected(true);
    label->setAccessibilitySelected(true);  // already selected
    ModelObject::removeChangeObserver(token);
    label->setText("after");

    const std::vector<std::pair<const ModelObject*, std::string>> expected{
        {label.get(), "text"},
        {label.get(), "hidden"},
        {parent.get(), "subviews"},
        {label->layer().get(), "cornerRadius"},
        {label.get(), "accessibilityLabel"},
        {label.get(), "accessibilityTraits"},
        {label.get(), "accessibilityTraits"},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(label->accessibilityTraits(), UIView::accessibilityRadioButton | UIView::accessibilitySelected);
    EXPECT_EQ(label->layer()->view(), label);
}

TEST_F(UIViewTest, LayersKeepThePlatformDefaultsAndOrderedSublayers) {
    auto view = UIView::make({0, 0, 375, 80});
    auto layer = view->layer();
    EXPECT_EQ(layer->shadowOffset(), (CGSize{0, -3}));
    EXPECT_EQ(layer->shadowRadius(), 3);
    // The offset and radius have defaults that suggest a shadow, but with an opacity of 0 none is
    // drawn until it is raised.
    EXPECT_EQ(layer->shadowOpacity(), 0.0f);
    EXPECT_EQ(layer->shadowColor(), UIColor::black());
    EXPECT_FALSE(layer->masksToBounds());

    auto first = CAGradientLayer::make();
    auto second = CAGradientLayer::make();
    layer->insertSublayer(first, 0);
    // Inserting at 0 pushes the earlier layer back by one, so the order becomes second, first.
    layer->insertSublayer(second, 0);
    EXPECT_EQ(layer->sublayers().front(), second);
    // Gradient points are fractions of the layer's size: x stays at 0.5 while y goes from 0 to 1,
    // so the default runs straight down.
    EXPECT_EQ(first->startPoint(), (CGPoint{0.5, 0}));
    EXPECT_EQ(first->endPoint(), (CGPoint{0.5, 1}));
    EXPECT_FALSE(first->locations().has_value());
    second->removeFromSuperlayer();
    EXPECT_EQ(layer->sublayers(), (std::vector<std::shared_ptr<CALayer>>{first}));
    EXPECT_EQ(second->superlayer(), nullptr);
}

TEST_F(UIViewTest, EndEditingByForceOverridesAFieldThatRefuses) {
    struct Stubborn : UITextFieldDelegate {
        bool textFieldShouldEndEditing(UITextField&) override { return false; }
    };
    auto delegate = std::make_shared<Stubborn>();
    auto root = UIView::make();
    auto form = UIView::make();
    auto field = UITextField::make();
    root->addSubview(form);
    form->addSubview(field);
    field->setDelegate(delegate);
    ASSERT_TRUE(field->becomeFirstResponder());

    // The result tells whether anything inside the view is still being edited. A view that does
    // not contain the focused field has nothing to end, so it answers true and leaves the field
    // alone.
    EXPECT_TRUE(UIView::make()->endEditing(false)) << "a view outside the tree leaves the focus alone";
    EXPECT_TRUE(field->isFirstResponder());
    // The field is found two levels down and its delegate is asked; the refusal comes back as
    // false and the focus stays.
    EXPECT_FALSE(root->endEditing(false));
    EXPECT_TRUE(field->isFirstResponder());
    // With force the delegate's refusal no longer counts, so the field gives up the focus.
    EXPECT_TRUE(root->endEditing(true));
    EXPECT_FALSE(field->isFirstResponder());
}

}  // namespace
