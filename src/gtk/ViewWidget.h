#pragma once

#include <gtkmm/range.h>
#include <gtkmm/entry.h>
#include <gtkmm/widget.h>
#include <sigc++/connection.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk/ViewPainter.h"

#include "platform/uikit/UIFocus.h"
#include "platform/uikit/UIView.h"

namespace gtkpresenter {

// A control that a view draws itself (one of ViewPainter::parts), or the node that tells a
// slider's value: it draws nothing and takes no pointer, but a screen reader finds it as a node of
// its own, and the keyboard's focus can rest on it. Its view's mirror places it at `frame`. Buttons
// and tabs are plain widgets; wheels and sliders are ranges, the only nodes whose value, first and
// last value the toolkit reads out (ButtonPart, ValuePart below); a field's node is a real text
// widget, the only kind whose text and caret the toolkit reads out (TextPart).
class PartWidget {
  public:
    virtual ~PartWidget() = default;
    ViewPainter::Part::Kind kind() const { return kind_; }
    // Takes the part's place and tells the accessible what changed.
    void sync(const ViewPainter::Part& part);
    uikit::CGRect frame() const { return spoken_.frame; }
    virtual Gtk::Widget& widget() = 0;
    // Gives the node the action a screen reader lists and calls to press it (or, named "toggle",
    // to toggle a check box or option).
    void offerPress(const char* name, std::function<void()> press);

  protected:
    explicit PartWidget(ViewPainter::Part::Kind kind) : kind_(kind) {}
    // Sets the role, look and input of the widget, before its accessible is first asked for.
    void setUp(Gtk::Widget& widget);
    // Tells the value (a range's own numbers and how it reads).
    virtual void tellValue(const ViewPainter::Part&) {}

  private:
    ViewPainter::Part::Kind kind_;
    ViewPainter::Part spoken_;
    bool told_ = false;
};

class ButtonPart : public Gtk::Widget, public PartWidget {
  public:
    explicit ButtonPart(ViewPainter::Part::Kind kind);
    Gtk::Widget& widget() override { return *this; }
};

class ValuePart : public Gtk::Range, public PartWidget {
  public:
    explicit ValuePart(ViewPainter::Part::Kind kind);
    Gtk::Widget& widget() override { return *this; }

  protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>&) override {}  // its view draws it
    void tellValue(const ViewPainter::Part& part) override;
    // On the bus as it comes into a window (see registerAsRooted).
    void root_vfunc() override;

  private:
    std::optional<double> number_;  // the value last told
};

// A field's node: an entry of the toolkit's holding what the model's field shows (the toolkit reads
// a text and its caret out of its own text widgets only), so that a screen reader reads them and
// hears each change. The model stays the truth: the node takes no input of its own (keys and the
// input method's text go to the model through the window, and the screen's formatter decides what
// the field then holds), and it shows nothing (the field's mirror draws the field).
class TextPart : public Gtk::Entry, public PartWidget {
  public:
    TextPart();
    ~TextPart() override;
    Gtk::Widget& widget() override { return *this; }
    // Shows `text` with the caret at `start`, or the characters from `start` to `end` selected.
    // Only what changed is replaced, so that a screen reader hears the typed character, not the
    // whole text again.
    void show(const std::string& text, int start, int end);
    // What it says beside its name: the placeholder, what the screen explains of the field (its
    // description), and whether the field takes input.
    void tellState(const std::optional<std::string>& placeholder, const std::optional<std::string>& hint, bool disabled);

  protected:
    // The model's caret and selection stay as they are as the focus comes.
    bool grab_focus_vfunc() override;
    // On the bus as it comes into a window (see registerAsRooted).
    void root_vfunc() override;

  private:
    // Puts what the model's field shows into the entry.
    void apply();

    struct Shown {
        std::string text;
        int start = 0, end = 0;
    };
    Shown wanted_;  // what the model's field shows, put in the entry at once only while it has the focus
    sigc::connection waiting_;
    std::string text_;
    int start_ = 0, end_ = 0;
    std::optional<std::optional<std::string>> placeholder_;
    std::optional<std::optional<std::string>> hint_;
    std::optional<bool> disabled_;
};

// The mirror of one view of the model: draws the view's layer (shadow, background, gradient
// sublayers, border, corners) and its content, and holds the mirrors of its subviews, which a
// FrameLayout places at their frames. A running transition moves or fades it by the offsets below.
class ViewWidget : public Gtk::Widget {
  public:
    ViewWidget(const std::shared_ptr<uikit::UIView>& view, ViewPainter& painter);
    ~ViewWidget() override;

    std::shared_ptr<uikit::UIView> view() const { return view_.lock(); }

    // Whether something outside the model's views (the messenger panel) covers this mirror: it is
    // left out of the accessibility tree meanwhile.
    void setCovered(bool covered);
    // Whether a transition slides the mirror across the window's edge: what moves in or out is
    // left out of the accessibility tree until it rests (a screen reader lists only what shows).
    void setSliding(bool sliding);
    // Whether the mirror is kept out of sight while its view is out of the window but lives (its
    // screen covered by a full-screen one, or under the top of a navigation stack): it stays in
    // the window, hidden, so that its nodes keep answering a screen reader that asks of one late.
    void setStowed(bool stowed);
    bool stowed() const { return stowed_; }
    // Reads the view's visibility, opacity and clipping into the widget.
    void syncState();
    // Reads what a screen reader is told of the view (its name, value and states) into the
    // widget's accessible, passing on only what changed, so each change is heard once. The role
    // was chosen when the mirror was built from the view's kind, which never changes.
    void syncAccessible();
    // Puts the nodes of the controls the view draws itself and the mirrors of its subviews in the
    // order a person reads them (see ReadingOrder.h), after the nodes that stand for the whole view
    // and any engine widget. Only the tree's order: they are drawn and picked as the model stacks
    // them.
    void arrange();
    // The node of one of the controls the view draws itself (see ViewPainter::parts), if it has it.
    Gtk::Widget* part(int index) const;
    // The widget the view's focus goes to: its value's or text's node where it has one, else itself.
    Gtk::Widget& focusTarget();
    // What a screen reader's press of a control does: the window presses the model's stop as the
    // keyboard would (none: nothing is pressed).
    static std::function<void(const uikit::UIFocus::Item&)> onPress;
    // Whether the mirror's node keeps its name for now: a screen reader says a new name of the
    // focused control at once, and a control renamed just as its screen goes (a Try again that
    // becomes Start as the next screen comes) says nothing worth hearing. The window decides, and
    // gives the name once the focus has gone where it goes (nameWaits tells that one waits).
    static std::function<bool(ViewWidget&)> holdsName;
    bool nameWaits() const { return nameWaits_; }

    double offsetX = 0;
    double offsetY = 0;
    double fade = 1.0;     // multiplies the view's alpha
    double phase = 0.0;    // 0..1, for spinners
    // An alert or share sheet coming or going: how far the window behind it is dimmed (0..1), and
    // whether its box shows (it goes at once when dismissed, so nothing shows through it).
    double backdrop = 1.0;
    bool boxShown = true;
    // An edited field: whether it shows its caret (only the field the keys go to does), and how far
    // its text is scrolled to show the caret.
    bool caret = true;
    double textScroll = 0;

  protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    bool contains_vfunc(double x, double y) const override;
    // A slider's focus goes on to the node that tells its value.
    bool grab_focus_vfunc() override;

  private:
    // What the accessible was last told.
    struct Spoken {
        std::optional<std::string> name, description, placeholder;
        std::optional<bool> checked, disabled, hidden;
        bool operator==(const Spoken&) const = default;
    };

    void syncParts(const uikit::UIView& view);
    // A field's text, caret, name and state, into its text widget.
    void syncText(const uikit::UIView& view);
    // The share sheet's view: the text it shares, as a node of its own.
    void syncSharedText(const uikit::UIView& view);
    // Whether the view shows nothing: hidden, transparent, or covered whole by an opaque sibling in
    // front of it (the home screen's Invite page while its web page lies over it).
    static bool unseen(const uikit::UIView& view);
    // Tells the mirrors of the views behind this one whether it covers them now.
    void syncCovered(const uikit::UIView& view);

    std::weak_ptr<uikit::UIView> view_;
    ViewPainter& painter_;
    TextLayouts layouts_;  // the texts its last drawing laid out
    Spoken spoken_;
    bool nameWaits_ = false;
    std::vector<std::unique_ptr<PartWidget>> parts_;
    static constexpr const char* kShareName = "Share";

    // The node that takes the view's focus and tells its value, when the view has one.
    PartWidget* focusPart() const;

    std::unique_ptr<ValuePart> valuePart_;  // a slider's or paged content's
    std::unique_ptr<TextPart> textPart_;    // a field's
    std::unique_ptr<ButtonPart> sharedText_;  // the share sheet's text
    std::optional<std::array<double, 5>> cover_;  // whether it shows, and its frame, last read
    bool covered_ = false;                   // see setCovered
    bool sliding_ = false;                   // see setSliding
    bool stowed_ = false;                    // see setStowed
    Gtk::Widget* parent_ = nullptr;          // the mirror it was placed in (alive while it leaves)
    // Watches where it is placed. Cut first on the way out: the toolkit unparents a widget as it is
    // destroyed (and a holder's children as the holder goes), and the handler must not run on a
    // mirror whose own part is already gone.
    sigc::connection parentWatch_;
    bool leaving_ = false;  // being destroyed: its children are let go without a word
    // A label's text appearing where the person is (an error, a hint, an outage line) is said once
    // as it appears, and again as it changes while showing; `messageAway_` holds that it was hidden
    // or empty when last read, `messageSaid_` what was said of it since it came.
    void sayIfAppeared(const uikit::UIView& view, const std::optional<std::string>& text);
    // Whether the mirror rests where it shows: shown, and no slide moves it or a holder.
    bool resting() const;
    bool messageAway_ = false;
    std::optional<std::string> messageSaid_;
};

}  // namespace gtkpresenter
