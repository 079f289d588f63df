#pragma once

#include <glibmm/extraclassinit.h>
#include <gtkmm/entry.h>
#include <gtkmm/passwordentry.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

namespace gtkpresenter {

// One control, heading or text of a web page, as the page's listing script reports it: its role,
// name, place within the page, its number in the page's list (what a press names), and whether the
// page's own focus is on it. A field also brings what it holds (a password's characters masked)
// and, where the page tells it, where its caret is.
struct PageItem {
    enum class Kind { button, link, heading, field, text };
    Kind kind = Kind::text;
    std::string name;
    uikit::CGRect frame;
    int index = 0;
    bool focused = false;
    std::string text;
    std::optional<int> caret;
    bool secret = false;  // a password field: its text is bullets, and it is exposed as a password
    bool operator==(const PageItem&) const = default;
};

// The node a screen reader finds for one PageItem: a widget inside the page's engine widget that
// draws nothing and takes no pointer. A control's node takes the window's keyboard focus while the
// page's focus is on that control, so that a screen reader hears the control itself rather than the
// page; the keys it gets go on up to the engine widget, whose page handles them. A control's node
// offers "click" in its Action interface, which presses the control in the page.
class PageNode {
  public:
    virtual ~PageNode() = default;
    PageItem::Kind kind() const { return kind_; }
    // Whether it stands for a password field (a node never changes between the two).
    bool secret() const { return secret_; }
    uikit::CGRect frame() const { return item_.frame; }
    virtual Gtk::Widget& widget() = 0;
    // Takes the item's name and place, telling the accessible only what changed.
    virtual void sync(const PageItem& item);
    // Pressed through the accessibility interface.
    void press() const { press_(item_.index); }

  protected:
    // `press(index)` presses the page's control of that number in the page's list.
    PageNode(PageItem::Kind kind, std::function<void(int index)> press, bool secret = false)
        : kind_(kind), secret_(secret), press_(std::move(press)) {}
    // Sets the role and input of the node's widget, before its accessible is first asked for.
    void setUp(Gtk::Widget& node);

  private:
    PageItem::Kind kind_;
    bool secret_;
    PageItem item_;
    bool told_ = false;
    std::function<void(int)> press_;
};

// The node of a button, link, heading or text.
class PageControlNode : public Glib::ExtraClassInit, public Gtk::Widget, public PageNode {
  public:
    PageControlNode(PageItem::Kind kind, std::function<void(int index)> press);
    Gtk::Widget& widget() override { return *this; }
};

// The node of a field: a text widget of the toolkit's (the only kind whose text and caret it reads
// out) holding what the page's field holds, so that a screen reader reads it and hears it change.
// The page stays the truth: the node takes no key or text itself (the keys go on to the page,
// which answers with the field's new text in its next list), and it shows nothing. A password's
// node is the toolkit's password entry, the only widget it exposes with the password role, which
// a screen reader never echoes typed characters in.
template <class Entry>
class PageFieldNode : public Glib::ExtraClassInit, public Entry, public PageNode {
  public:
    explicit PageFieldNode(std::function<void(int index)> press);
    Gtk::Widget& widget() override { return *this; }
    void sync(const PageItem& item) override;

  protected:
    // The page's caret stays where it is as the focus comes.
    bool grab_focus_vfunc() override;

  private:
    std::string text_;
    int caret_ = -1;
};

// Lets the window's focus through `widget` and every holder above it (the mirrors keep it from
// what they hold until something inside is to have it).
void letFocusThrough(GtkWidget* widget);

// The nodes of one page's controls, children of the page's engine widget, kept as the page lists
// them, and the keyboard's focus kept on the node of the control the page has focused while the
// window's focus is in the page.
class PageNodes {
  public:
    // `page`: the engine's widget; `press(index)` presses the page's control of that number;
    // `focusFirst` gives the page's focus to its first control where it is on none.
    PageNodes(GtkWidget* page, std::function<void(int index)> press, std::function<void()> focusFirst = {});
    ~PageNodes();
    PageNodes(const PageNodes&) = delete;
    PageNodes& operator=(const PageNodes&) = delete;

    // The controls the page's document `document` (its own mark, new with each document) lists.
    void show(const std::string& document, const std::vector<PageItem>& items);
    // Another document was asked for (awaitDocument), or did not come (documentKept). Until a list
    // of another document than the one shown then comes, neither a control of the shown one nor
    // the page as a whole takes the focus, which waits nowhere (see takeFocus).
    void awaitDocument() {
        awaiting_ = true;
        awaitedAfter_ = document_;
    }
    void documentKept() { awaiting_ = false; }
    // Whether the page's document has listed its controls (while another is awaited: not yet).
    bool listed() const { return !document_.empty() && !awaiting_; }
    // Whether the page lists a control the focus can rest on.
    bool listsControl() const;
    // Whether the page's document lists nothing at all (a page that is going, or a blank one).
    bool listsNothing() const { return listed() && items_.empty(); }
    // Whether the window's keyboard focus is on the page or one of its nodes.
    bool holdFocus() const;
    // Whether `widget` is one of the nodes.
    bool holds(GtkWidget* widget) const;
    // While the window's focus is in the page: moves it to the node of the page's focused control.
    // Where the page's focus is on none of the listed controls, it stays on the node it last rested
    // on, else goes to the first control's node and the page is asked to focus that control (a
    // screen reader could only call the page as a whole "Web page"); to the page itself only when
    // it lists no control but has something to read.
    void followPageFocus();
    // Gives the window's focus to the page straight on the node followPageFocus would choose (the
    // page as a whole, heard as "Web page", only where it lists no control); false when it could
    // not. While the page's document has not listed its controls, or lists nothing at all, the
    // window's focus is taken off the page (to nowhere, which a screen reader does not announce)
    // and this answers false.
    bool takeFocus();
    // A press at `point` (the page's own points) on a listed control: its node takes the focus
    // before the engine handles the press. False when no listed control lies there.
    bool pressAt(uikit::CGPoint point);
    // Takes the window's focus off the page and its nodes (to nowhere) where it is there: the
    // toolkit would hand it to the page as a whole when a node holding it goes.
    void letFocusGo();
    // The focus enters the page at its first or last control (by Tab or Shift+Tab): where the page
    // lists none focused yet, the focus rests on that one's node until the page says otherwise.
    void enter(bool last);
    // The node of the page's focused control, if the page listed one.
    PageNode* focusedNode() const;

  private:
    bool moveFocus();
    // Gives the window's focus to `node` (none: the page as a whole).
    bool grab(PageNode* node);

    GtkWidget* page_;
    std::function<void(int)> press_;
    std::function<void()> focusFirst_;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t lastFocused_ = kNone;  // the node the focus last rested on, while the list keeps its kinds
    std::string document_;      // the document the last list came from (none yet: empty)
    bool awaiting_ = false;     // another document is on its way: lists of awaitedAfter_ do not count
    std::string awaitedAfter_;  // the document shown when another was asked for
    std::vector<PageItem> items_;
    std::vector<std::unique_ptr<PageNode>> nodes_;
};

}  // namespace gtkpresenter
