#pragma once

#include <glibmm/extraclassinit.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

namespace gtkpresenter {

// One control, heading or text of a web page, as the page's listing script reports it: its role,
// name, place within the page, its number in the page's list (what a press names), and whether the
// page's own focus is on it.
struct PageItem {
    enum class Kind { button, link, heading, field, text };
    Kind kind = Kind::text;
    std::string name;
    uikit::CGRect frame;
    int index = 0;
    bool focused = false;
    bool operator==(const PageItem&) const = default;
};

// The node a screen reader finds for one PageItem: a widget inside the page's engine widget that
// draws nothing and takes no pointer. A control's node takes the window's keyboard focus while the
// page's focus is on that control, so that a screen reader hears the control itself rather than the
// page; the keys it gets go on up to the engine widget, whose page handles them. Its Action
// interface offers "click", which presses the control in the page.
class PageNode : public Glib::ExtraClassInit, public Gtk::Widget {
  public:
    // `press(index)` presses the page's control of that number in the page's list.
    PageNode(PageItem::Kind kind, std::function<void(int index)> press);
    PageItem::Kind kind() const { return kind_; }
    uikit::CGRect frame() const { return item_.frame; }
    // Takes the item's name and place, telling the accessible only what changed.
    void sync(const PageItem& item);
    // Pressed through the accessibility interface.
    void press() const { press_(item_.index); }

  private:
    PageItem::Kind kind_;
    PageItem item_;
    bool told_ = false;
    std::function<void(int)> press_;
};

// The nodes of one page's controls, children of the page's engine widget, kept as the page lists
// them, and the keyboard's focus kept on the node of the control the page has focused while the
// window's focus is in the page.
class PageNodes {
  public:
    // `page`: the engine's widget; `press(index)` presses the page's control of that number.
    PageNodes(GtkWidget* page, std::function<void(int index)> press);
    ~PageNodes();
    PageNodes(const PageNodes&) = delete;
    PageNodes& operator=(const PageNodes&) = delete;

    void show(const std::vector<PageItem>& items);
    // Whether the window's keyboard focus is on the page or one of its nodes.
    bool holdFocus() const;
    // Whether `widget` is one of the nodes.
    bool holds(GtkWidget* widget) const;
    // While the window's focus is in the page: moves it to the node of the page's focused control,
    // or to the page itself when the page's focus is on none of the listed controls.
    void followPageFocus();
    // The node of the page's focused control, if the page listed one.
    PageNode* focusedNode() const;

  private:
    GtkWidget* page_;
    std::function<void(int)> press_;
    std::vector<PageItem> items_;
    std::vector<std::unique_ptr<PageNode>> nodes_;
};

}  // namespace gtkpresenter
