#pragma once

#include <cairomm/context.h>
#include <pangomm/layout.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/TextDetection.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"

namespace uikit {
class UIActivityViewController;
class UIAlertController;
class UILabel;
class UITextField;
class UIView;
}  // namespace uikit

namespace gtkpresenter {

class Images;

// The texts one view's drawing laid out, kept for its next drawing. Laying a text out (attributes,
// itemising, shaping, measuring) costs far more than drawing it, and a view is drawn again with the
// same texts again and again: at each change of the model and while screens move. A layout is used
// again only for the same text, font, colour, width, line count and alignment; one the last
// drawing did not ask for goes. The links and phone numbers of a text are found once while a
// layout of it is kept: a new layout of the same text (another width, colour or font) takes them
// from the kept one.
class TextLayouts {
  public:
    // The layout for these, laid out anew only if the last drawing had none for them; `singleLine`
    // for a field's line, which never wraps (see ViewPainter::fieldLine).
    Glib::RefPtr<Pango::Layout> get(const Cairo::RefPtr<Cairo::Context>& cr, const uikit::NSAttributedString& text,
                                    const uikit::UIFont& font, uikit::UIColor color, double width, int lines,
                                    uikit::NSTextAlignment alignment, bool singleLine = false);
    // A drawing starts, and ends: what it did not ask for is dropped.
    void begin();
    void end();
    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        uikit::NSAttributedString text;
        uikit::UIFont font;
        uikit::UIColor color;
        double width;
        int lines;
        uikit::NSTextAlignment alignment;
        bool singleLine;
        std::shared_ptr<const uikit::TextDetection> detected;  // none for a field's line
        Glib::RefPtr<Pango::Layout> layout;
        bool used = true;
    };
    std::vector<Entry> entries_;
};

// Draws what a view of the model shows inside its own bounds (its layer is drawn by the widget):
// texts, titles, images and the platform controls. Reads the model when asked to draw; keeps only
// what drawing it again would make the same (a view's text layouts, the images' pixels).
class ViewPainter {
  public:
    explicit ViewPainter(Images& images) : images_(images) {}

    // How a view shows beyond what the model holds (see ViewWidget): an alert or share sheet while
    // it comes and goes; an edited field, whether its caret shows and how far its text is scrolled
    // (kept from one drawing to the next, so the text moves only as far as the caret needs).
    struct Presence {
        double backdrop = 1.0;
        bool boxShown = true;
        bool caret = true;
        double* scroll = nullptr;
        TextLayouts* layouts = nullptr;  // the view's, if it keeps them between drawings
    };
    void paint(const uikit::UIView& view, const Cairo::RefPtr<Cairo::Context>& cr, double phase,
               Presence presence);
    // Whether paint() draws anything for `view`. A view it does not (a container, a screen's plain
    // view, a web view under its page) gets no cairo surface: each one is a bitmap of the view's
    // size, rasterised and uploaded whenever the view is drawn.
    static bool drawsContent(const uikit::UIView& view);

    // Where an alert draws its buttons, in its dialog box's points, with their titles.
    struct Button {
        std::string title;
        uikit::CGRect frame;
    };
    static std::vector<Button> alertButtons(const uikit::UIAlertController& alert, uikit::CGRect box);
    // The share sheet's panel and its two buttons, in window points.
    static constexpr const char* kCopyTitle = "Copy";
    static constexpr const char* kCancelTitle = "Cancel";
    static std::vector<Button> shareButtons(uikit::CGRect window);
    // The text the share sheet shows (every item it shares, one after another), and where it is
    // drawn, in window points.
    static std::string shareText(const uikit::UIActivityViewController& sheet);
    static uikit::CGRect shareTextFrame(const std::string& text, uikit::CGRect window);
    // The date picker's wheels: the height of a row, and where the month, day and year wheels
    // start and end across the width (fractions).
    static constexpr double kWheelRow = 36;
    static constexpr double kWheelColumns[4] = {0.0, 0.55, 0.72, 1.0};
    // The controls a view draws itself rather than as views of their own: a tab bar's items, an
    // alert's buttons, the share sheet's buttons, a navigation bar's back button and the date
    // picker's wheels, in the order and with the indices the keyboard's focus gives them, each
    // where it shows (in the view's own points) and with what a screen reader is told of it.
    struct Part {
        // Also the controls of a web page, as its mirror lists them for a screen reader: links,
        // headings, fields and texts.
        enum class Kind { button, tab, wheel, slider, link, heading, field, text };
        Kind kind = Kind::button;
        std::string name;
        uikit::CGRect frame;
        bool selected = false;  // a tab: the one shown
        std::string value;      // a wheel: the row it stands at, as it shows
        // A wheel: the row it stands at as a number (a month from 1), and the first and last rows.
        double number = 0, minimum = 0, maximum = 0;
    };
    static std::vector<Part> parts(const uikit::UIView& view);
    // The diameter of a slider's thumb.
    static constexpr double kSliderThumb = 28;
    // The navigation bar's back button: its title and how far it reaches from the bar's left edge.
    static constexpr const char* kBackTitle = "Back";
    static constexpr double kBackButtonWidth = 90;

    // A single-line field's text as drawn in `width` points: on one line however long (a line break
    // in it shows as a sign), never wrapped. A text wider than the field scrolls: `scroll` (how far
    // its start lies left of the field's, kept between drawings) changes only as far as needed to
    // show the caret of an edited field, and is 0 for a field not edited or a text that fits, which
    // stands where the field's alignment puts it. `x` is where the text starts, `caret` where the
    // caret (or the selection's start) is and `selectionEnd` where the selection ends, from the
    // field's text area's left edge.
    struct FieldLine {
        Glib::RefPtr<Pango::Layout> layout;
        double x = 0;
        double caret = 0;
        double selectionEnd = 0;
    };
    static constexpr double kCaretWidth = 2;
    // What a field shows: its text, or a bullet for each character of a secure field's; and where
    // in that (in Unicode characters, as the toolkit counts a text's offsets) the model's offset
    // `units` (UTF-16 units of the field's text) falls.
    static std::string shownText(const uikit::UITextField& field);
    static int shownOffset(const uikit::UITextField& field, std::size_t units);
    static FieldLine fieldLine(const Cairo::RefPtr<Cairo::Context>& cr, const uikit::UITextField& field, double width,
                               double& scroll, TextLayouts* layouts = nullptr);

    // A text laid out for drawing: fonts, colours and paragraph styles of the runs applied, and its
    // links and phone numbers (found in it, or as `detected` gives them) kept whole.
    static Glib::RefPtr<Pango::Layout> layout(const Cairo::RefPtr<Cairo::Context>& cr,
                                              const uikit::NSAttributedString& text, const uikit::UIFont& font,
                                              uikit::UIColor color, double width, int lines,
                                              uikit::NSTextAlignment alignment,
                                              const uikit::TextDetection* detected = nullptr);
    // How far a text may reach above and below its view's bounds: a line box a little taller than
    // a label sized for the font's nominal height still shows whole.
    static constexpr double kTextSpill = 3;
    // Whether the label's text shows whole in its bounds as drawn: every line, nothing cut off.
    static bool showsWhole(const uikit::UILabel& label);
    static void setColor(const Cairo::RefPtr<Cairo::Context>& cr, uikit::UIColor color, double alpha = 1.0);
    static void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, uikit::CGRect rect, double radius);

    // Readies the fonts home's texts and controls use, one a call, before it shows them: the first
    // text in a font waits for the font library to match the font and load its face, which would
    // otherwise fall into the first frame of the screen coming on. Returns whether fonts are left
    // to ready.
    static bool readyNextFont();

  private:
    void paintImage(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& name, uikit::CGRect box);
    // The image's pixels as cairo draws them, copied from its texture once.
    Cairo::RefPtr<Cairo::ImageSurface> imageSurface(const std::string& name);
    void paintAlert(const uikit::UIAlertController& alert, const uikit::UIView& view,
                    const Cairo::RefPtr<Cairo::Context>& cr, Presence presence);
    void paintShareSheet(const uikit::UIActivityViewController& sheet, const uikit::UIView& view,
                         const Cairo::RefPtr<Cairo::Context>& cr, Presence presence);

    Images& images_;
    std::map<std::string, Cairo::RefPtr<Cairo::ImageSurface>> surfaces_;
};

}  // namespace gtkpresenter
