/*
 * Builds a page's view in code: loadView adds a centred, wrapping label and viewDidLoad, which
 * runs after it, sets the font through the weak outlet.
 */
#include "shell/CarouselPageViewController.h"

#include "platform/uikit/UIFont.h"

void CarouselPageViewController::loadView() {
    UIViewController::loadView();
    auto root = view();
    // The 48 is a 24-point margin on both sides: a 320-wide root gives a 272-wide label.
    auto text = uikit::UILabel::make({24, 40, root->bounds().width() - 48, 120});
    text->setText(text_);
    text->setNumberOfLines(0);
    text->setTextAlignment(uikit::NSTextAlignment::center);
    text->setAutoresizingMask(uikit::UIView::flexibleWidth);
    root->addSubview(text);
    // The outlet is weak, so the label outlives this method only because the root view holds it.
    label_ = text;
}

void CarouselPageViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    if (auto text = label())
        text->setFont(uikit::UIFont::systemFont(kTextSize, uikit::UIFont::Weight::light));
}
