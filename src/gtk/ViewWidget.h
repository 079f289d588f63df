#pragma once

#include <gtkmm/widget.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk/ViewPainter.h"

#include "platform/uikit/UIView.h"

namespace gtkpresenter {

// A control that a view draws itself (one of ViewPainter::parts): it draws nothing and takes no
// pointer, but a screen reader finds it as a node of its own, and the keyboard's focus can rest on
// it. Its view's mirror places it at `frame`.
class PartWidget : public Gtk::Widget {
  public:
    explicit PartWidget(ViewPainter::Part::Kind kind);
    ViewPainter::Part::Kind kind() const { return kind_; }
    // Takes the part's place and tells the accessible what changed.
    void sync(const ViewPainter::Part& part);
    uikit::CGRect frame() const { return spoken_.frame; }

  private:
    ViewPainter::Part::Kind kind_;
    ViewPainter::Part spoken_;
    bool told_ = false;
};

// The mirror of one view of the model: draws the view's layer (shadow, background, gradient
// sublayers, border, corners) and its content, and holds the mirrors of its subviews, which a
// FrameLayout places at their frames. A running transition moves or fades it by the offsets below.
class ViewWidget : public Gtk::Widget {
  public:
    ViewWidget(const std::shared_ptr<uikit::UIView>& view, ViewPainter& painter);
    ~ViewWidget() override;

    std::shared_ptr<uikit::UIView> view() const { return view_.lock(); }

    // Reads the view's visibility, opacity and clipping into the widget.
    void syncState();
    // Reads what a screen reader is told of the view (its name, value and states) into the
    // widget's accessible, passing on only what changed, so each change is heard once. The role
    // was chosen when the mirror was built from the view's kind, which never changes.
    void syncAccessible();
    // The node of one of the controls the view draws itself (see ViewPainter::parts), if it has it.
    PartWidget* part(int index) const;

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

  private:
    // What the accessible was last told.
    struct Spoken {
        std::optional<std::string> name, description, placeholder;
        std::optional<double> value, minimum, maximum;
        std::optional<bool> checked, disabled, hidden;
        bool operator==(const Spoken&) const = default;
    };

    void syncParts(const uikit::UIView& view);

    std::weak_ptr<uikit::UIView> view_;
    ViewPainter& painter_;
    Spoken spoken_;
    std::vector<std::unique_ptr<PartWidget>> parts_;
};

}  // namespace gtkpresenter
