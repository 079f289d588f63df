#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"

// One introduction page of the welcome carousel: a text in a label.
class CarouselPageViewController : public uikit::UIViewController {
  public:
    static constexpr double kTextSize = 22;

    // `text` is the page's own text, which its scene lays out in the label.
    explicit CarouselPageViewController(std::string text = {}) : text_(std::move(text)) {}

    // Outlet, held weakly: the view tree owns the label.
    std::shared_ptr<uikit::UILabel> label() const { return label_.lock(); }
    void setLabel(const std::shared_ptr<uikit::UILabel>& label) { label_ = label; }

    void loadView() override;
    void viewDidLoad() override;

  private:
    std::string text_;
    std::weak_ptr<uikit::UILabel> label_;
};
