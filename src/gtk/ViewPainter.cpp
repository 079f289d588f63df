/*
 * Draws the content of single views with cairo and Pango, and answers questions about that content
 * for code that does not draw. paint picks a branch by the view's class; its text goes through
 * layout, either directly or by way of the TextLayouts a view keeps between drawings, and its
 * images through a map of surfaces held by name. The parts, button frames and offsets given out
 * here repeat the geometry of the painting branches, so the two have to change together. Drawing
 * is done in the view's own coordinates, with the origin at its top left corner.
 */
#include "gtk/ViewPainter.h"

#include <gdkmm/texture.h>
#include <pangomm/attrlist.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <numbers>
#include <utility>

#include "gtk/Images.h"
#include "platform/uikit/TextDetection.h"
#include "platform/uikit/TextUnits.h"
#include "platform/uikit/UIFocus.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/Toast.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UserInput.h"

namespace gtkpresenter {

using namespace uikit;

namespace {

// The platform's tint and greys, each dark enough to read at 4.5:1 on the white and light grey the
// screens and bars use (text) or 3:1 (controls: tracks, dots, outlines).
constexpr UIColor kTint{0.0, 0.4, 0.8};
constexpr UIColor kPlaceholder{0.44, 0.44, 0.46};
constexpr UIColor kSecondaryText{0.4, 0.4, 0.4};
// Indexed by tm_mon, which runs from 0 to 11, so a month has to be brought into that range before
// it is looked up.
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr UIColor kControlGrey{0.55, 0.55, 0.55};
// The space at each side of a field's text when its layer has a border; a field without a border
// starts its text at its very edge.
constexpr double kFieldInset = 8;

// Turns a UIFont into Pango's description. The size is absolute, so a 17-point font is 17 units in
// the drawing's space whatever resolution the desktop has set for text. The family is the same for
// each font, which leaves size and weight to tell them apart.
Pango::FontDescription fontFor(const UIFont& font) {
    Pango::FontDescription description;
    description.set_family("DejaVu Sans, Sans");
    description.set_absolute_size(font.pointSize() * PANGO_SCALE);
    double weight = font.weight();
    // Named fonts carry their weight in the name ("…-Bold", "…-Medium").
    const auto& name = font.name();
    // The search minds upper and lower case. That is how "Semibold" gets past the test for "Bold"
    // and reaches the medium branch, while a name spelled "SemiBold" comes out bold. A name with
    // none of these words keeps the weight the font reports.
    if (!font.isSystemFont()) {
        if (name.find("Black") != std::string::npos || name.find("Heavy") != std::string::npos ||
            name.find("Bold") != std::string::npos)
            weight = UIFont::Weight::bold;
        else if (name.find("Medium") != std::string::npos || name.find("Semibold") != std::string::npos)
            weight = UIFont::Weight::medium;
        else if (name.find("Light") != std::string::npos)
            weight = UIFont::Weight::light;
    }
    // Tested from the heaviest down, so a weight between two of the upper steps takes the lower
    // one. A weight between light and medium sets nothing and keeps Pango's normal weight.
    if (weight >= UIFont::Weight::bold) description.set_weight(Pango::Weight::BOLD);
    else if (weight >= UIFont::Weight::semibold) description.set_weight(Pango::Weight::SEMIBOLD);
    else if (weight >= UIFont::Weight::medium) description.set_weight(Pango::Weight::MEDIUM);
    else if (weight <= UIFont::Weight::light) description.set_weight(Pango::Weight::LIGHT);
    return description;
}

// Pango holds 16 bits for each colour channel: 0.5 becomes 32767 and 1 becomes 65535. The clamp
// comes first because converting a double that does not fit the integer type is undefined.
guint16 channel(double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535); }

// Gives one bullet for each character as TextUnits counts them, not for each byte or UTF-16 unit.
// Code that places a caret among the bullets has to count the same way, as shownOffset and
// fieldLine do.
std::string secured(const std::string& text) {
    std::string out;
    const std::size_t count = TextUnits::characterCount(text);  // splits the text: once, not at each bullet
    for (std::size_t i = 0; i < count; ++i) out += "\u2022";
    return out;
}

}  // namespace

std::string ViewPainter::shownText(const UITextField& field) {
    return field.isSecureTextEntry() ? secured(field.text()) : field.text();
}

// Turns an offset in the field's text, in UTF-16 units, into a count of characters in what is
// shown. An offset past the end is held to the end. A secure field counts one for each bullet, a
// plain one counts code points. After the letter a and an emoji of two units and four bytes, the
// offset 3 is byte 5 and gives 2 in a plain field.
int ViewPainter::shownOffset(const UITextField& field, std::size_t units) {
    const std::string& text = field.text();
    const std::size_t bytes = TextUnits::byteOffset(text, std::min(units, TextUnits::utf16Length(text)));
    if (field.isSecureTextEntry()) return static_cast<int>(TextUnits::characterCount(text.substr(0, bytes)));
    return static_cast<int>(g_utf8_strlen(text.data(), static_cast<gssize>(bytes)));
}

// The alpha given multiplies the colour's own alpha and does not replace it, so a half-clear
// colour at 0.5 is drawn at 0.25.
void ViewPainter::setColor(const Cairo::RefPtr<Cairo::Context>& cr, UIColor color, double alpha) {
    cr->set_source_rgba(color.red(), color.green(), color.blue(), color.alpha() * alpha);
}

// Adds the outline to the path and leaves filling or stroking to the caller. The radius is held to
// half the shorter side, so that two corners cannot overlap: 13 on a box 20 high becomes 10. Where
// no radius is left, a plain rectangle is added.
void ViewPainter::roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, CGRect r, double radius) {
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    if (radius <= 0) {
        cr->rectangle(r.minX(), r.minY(), r.width(), r.height());
        return;
    }
    const double pi = std::numbers::pi;
    // Without a new sub-path cairo would draw a line from the current point to the start of the
    // first arc. The arcs run clockwise from the top right corner, as y grows downwards, and cairo
    // joins each to the next with a straight edge.
    cr->begin_new_sub_path();
    cr->arc(r.maxX() - radius, r.minY() + radius, radius, -pi / 2, 0);
    cr->arc(r.maxX() - radius, r.maxY() - radius, radius, 0, pi / 2);
    cr->arc(r.minX() + radius, r.maxY() - radius, radius, pi / 2, pi);
    cr->arc(r.minX() + radius, r.minY() + radius, radius, pi, 3 * pi / 2);
    cr->close_path();
}

// Builds the Pango layout for a text. The font and colour given are the base for all of it, and
// the attributes of its runs go over them. A line count of 1 is one line with an ellipsis, a
// higher one is a limit with an ellipsis, and 0 wraps without limit. Ranges passed in `detected`
// must belong to this same text; with none passed, the text is searched here.
Glib::RefPtr<Pango::Layout> ViewPainter::layout(const Cairo::RefPtr<Cairo::Context>& cr,
                                                const NSAttributedString& text, const UIFont& font,
                                                UIColor color, double width, int lines,
                                                NSTextAlignment alignment, const TextDetection* detected) {
    auto layout = Pango::Layout::create(cr);
    const std::string& s = text.string();
    layout->set_text(s);
    layout->set_font_description(fontFor(font));
    Pango::AttrList attributes;
    auto foreground = Pango::Attribute::create_attr_foreground(channel(color.red()), channel(color.green()),
                                                               channel(color.blue()));
    // An attribute without indices covers the whole text. This one goes in first because, of two
    // that start at the same place, Pango lets the one inserted later win, and a run's own colour
    // must win over the base.
    attributes.insert(foreground);
    for (const auto& run : text.runs()) {
        // Runs count in UTF-16 units and Pango counts in bytes. After one é, which is one unit but
        // two bytes, a run at location 1 starts at index 2.
        const auto start = static_cast<guint>(TextUnits::byteOffset(s, run.range.location));
        const auto end = static_cast<guint>(TextUnits::byteOffset(s, run.range.location + run.range.length));
        auto place = [&](Pango::Attribute a) {
            a.set_start_index(start);
            a.set_end_index(end);
            attributes.insert(a);
        };
        // An attribute takes effect when both its name and the type of its value are the expected
        // ones, and is passed over otherwise. A link is the exception: its name is enough,
        // whatever the value holds.
        for (const auto& [name, value] : run.attributes) {
            if (const auto* c = std::get_if<UIColor>(&value); c && name == NSForegroundColorAttributeName) {
                place(Pango::Attribute::create_attr_foreground(channel(c->red()), channel(c->green()),
                                                               channel(c->blue())));
            } else if (const auto* f = std::get_if<UIFont>(&value); f && name == NSFontAttributeName) {
                place(Pango::Attribute::create_attr_font_desc(fontFor(*f)));
            } else if (const auto* k = std::get_if<double>(&value); k && name == NSKernAttributeName) {
                place(Pango::Attribute::create_attr_letter_spacing(static_cast<int>(*k * PANGO_SCALE)));
            } else if (const auto* p = std::get_if<NSParagraphStyle>(&value);
                       p && name == NSParagraphStyleAttributeName) {
                // Alignment and line spacing belong to a whole Pango layout, not to a range. A
                // paragraph style on one run therefore governs the entire text, and where several
                // runs carry one the last wins. A natural alignment leaves the caller's choice
                // standing.
                if (p->alignment != NSTextAlignment::natural) alignment = p->alignment;
                layout->set_spacing(static_cast<int>(p->lineSpacing * PANGO_SCALE));
            } else if (name == NSLinkAttributeName) {
                place(Pango::Attribute::create_attr_underline(Pango::Underline::SINGLE));
                // The tint has no red in it, so the first channel is written as a plain 0 and has
                // to follow if the tint changes.
                place(Pango::Attribute::create_attr_foreground(0, channel(kTint.green()), channel(kTint.blue())));
            }
        }
    }
    // Searching is skipped when the caller brings its own result. `found` has to stay in this
    // scope, because `detected` may point at it until the ranges below have been read.
    const TextDetection found = detected ? TextDetection() : TextDetection::find(s);
    if (!detected) detected = &found;
    // Unlike the runs above, these ranges go to Pango as they stand, because they are byte offsets
    // already.
    auto over = [&](Pango::Attribute a, const TextDetection::Range& range) {
        a.set_start_index(static_cast<guint>(range.first));
        a.set_end_index(static_cast<guint>(range.second));
        attributes.insert(a);
    };
    // A line never breaks inside a phone number; a link wraps where it must but never takes a
    // hyphen, which would read as part of the address.
    for (const auto& number : detected->phoneNumbers()) over(Pango::Attribute::create_attr_allow_breaks(false), number);
    for (const auto& link : detected->links()) over(Pango::Attribute::create_attr_insert_hyphens(false), link);
    layout->set_attributes(attributes);
    // Pango reads a negative width as no limit at all. A box narrower than its insets would thus
    // turn wrapping and the ellipsis off, so the width is held at 0 or more.
    layout->set_width(static_cast<int>(std::max(0.0, width) * PANGO_SCALE));
    if (lines == 1) {
        layout->set_ellipsize(Pango::EllipsizeMode::END);
    } else {
        layout->set_wrap(Pango::WrapMode::WORD_CHAR);
        if (lines > 1) {
            // A negative height is a number of lines for Pango, not a measure, and it holds for
            // each paragraph: with -8, a text of two long paragraphs may show more than eight
            // lines in all.
            layout->set_height(-lines);
            layout->set_ellipsize(Pango::EllipsizeMode::END);
        }
    }
    switch (alignment) {
        case NSTextAlignment::center: layout->set_alignment(Pango::Alignment::CENTER); break;
        case NSTextAlignment::right: layout->set_alignment(Pango::Alignment::RIGHT); break;
        // Justifying stretches the wrapped lines and leaves the alignment at Pango's own left,
        // which a paragraph's last line keeps. A natural alignment ends up at the left too,
        // through the default below.
        case NSTextAlignment::justified: layout->set_justify(true); break;
        default: layout->set_alignment(Pango::Alignment::LEFT); break;
    }
    return layout;
}

namespace {

// A text laid out; a field's line (`singleLine`) stays on one line however long, never cut short.
// Nothing in a field's line is kept whole: a line that never breaks has no use for it, and a field
// a person types into would be searched again at each key.
Glib::RefPtr<Pango::Layout> laidOut(const Cairo::RefPtr<Cairo::Context>& cr, const NSAttributedString& text,
                                    const UIFont& font, UIColor color, double width, int lines,
                                    NSTextAlignment alignment, bool singleLine,
                                    const TextDetection* detected = nullptr) {
    static const TextDetection kNothing;
    auto l = ViewPainter::layout(cr, text, font, color, width, lines, alignment, singleLine ? &kNothing : detected);
    if (singleLine) {
        // These undo the ellipsis and the width that a line count of 1 has just set, so they must
        // come after the call above. With no width Pango has nothing to align the line in, which
        // is why fieldLine works out its place. In single paragraph mode a line break in the text
        // shows as a sign and does not start a second line.
        l->set_ellipsize(Pango::EllipsizeMode::NONE);
        l->set_width(-1);
        l->set_single_paragraph_mode(true);
    }
    return l;
}

// A text of a drawing, laid out again only if the view keeps no layout for it.
Glib::RefPtr<Pango::Layout> laidOut(const ViewPainter::Presence& presence, const Cairo::RefPtr<Cairo::Context>& cr,
                                    const NSAttributedString& text, const UIFont& font, UIColor color, double width,
                                    int lines, NSTextAlignment alignment) {
    return presence.layouts ? presence.layouts->get(cr, text, font, color, width, lines, alignment)
                            : ViewPainter::layout(cr, text, font, color, width, lines, alignment);
}

}  // namespace

// Returns the layout kept for exactly these inputs, or makes one and keeps it. A hit marks the
// entry as used, which saves it from end(). The caller shares the returned layout with the cache,
// so changing its text or attributes would spoil later drawings that find the same entry.
Glib::RefPtr<Pango::Layout> TextLayouts::get(const Cairo::RefPtr<Cairo::Context>& cr, const NSAttributedString& text,
                                             const UIFont& font, UIColor color, double width, int lines,
                                             NSTextAlignment alignment, bool singleLine) {
    for (auto& e : entries_) {
        // The cheap comparisons come first, so that the texts are compared only when the rest
        // agrees.
        if (e.width == width && e.lines == lines && e.alignment == alignment && e.singleLine == singleLine &&
            e.color == color && e.font == font && e.text == text) {
            e.used = true;
            // Another drawing's context: the layout follows its font options and scale, if they differ.
            e.layout->update_from_cairo_context(cr);
            return e.layout;
        }
    }
    std::shared_ptr<const TextDetection> detected;
    // The search for links and phone numbers depends on the characters alone, so it is borrowed
    // from an entry with the same string even if its width or colour differs. When a view changes
    // width, its old entry is still here until end(), and the new layout needs no second search.
    // Single lines have no search to lend.
    if (!singleLine) {
        for (const auto& e : entries_) {
            if (e.detected && e.text.string() == text.string()) {
                detected = e.detected;
                break;
            }
        }
        if (!detected) detected = std::make_shared<const TextDetection>(TextDetection::find(text.string()));
    }
    auto l = laidOut(cr, text, font, color, width, lines, alignment, singleLine, detected.get());
    entries_.push_back({text, font, color, width, lines, alignment, singleLine, std::move(detected), l});
    return l;
}

// Opens a drawing by marking each entry as unused; get() marks those the drawing asks for. It has
// to be paired with end(), or entries of past drawings stay.
void TextLayouts::begin() {
    for (auto& e : entries_) e.used = false;
}

// Drops what the drawing just finished did not ask for, so texts and widths that are gone from the
// view do not pile up.
void TextLayouts::end() {
    std::erase_if(entries_, [](const Entry& e) { return !e.used; });
}

// Lays out a field's line and finds where the text, the caret and the selection's end lie,
// measured from the left edge of the text area. `scroll` is read as well as written: it carries
// the last drawing's position, so the text moves only when the caret would leave the area. It goes
// back to 0 when the line fits or the field is not being edited.
ViewPainter::FieldLine ViewPainter::fieldLine(const Cairo::RefPtr<Cairo::Context>& cr, const UITextField& field,
                                              double width, double& scroll, TextLayouts* layouts) {
    // A secure field is laid out from its bullets alone. The attributes of the real text are left
    // out, since their ranges count other characters than the ones shown.
    const NSAttributedString shown =
        field.isSecureTextEntry() ? NSAttributedString(shownText(field)) : field.attributedText();
    FieldLine line;
    line.layout = layouts ? layouts->get(cr, shown, field.font(), field.textColor(), width, 1, field.textAlignment(), true)
                          : laidOut(cr, shown, field.font(), field.textColor(), width, 1, field.textAlignment(), true);
    auto& l = line.layout;
    int w = 0, h = 0;
    l->get_pixel_size(w, h);
    // Gives the byte index in the shown line, as index_to_pos wants it, for an offset in the
    // field's own text. With two characters before the caret, a secure field gives 6, the place
    // right after the second bullet.
    auto index = [&](std::size_t units) {
        if (field.isSecureTextEntry()) {
            // Each bullet is one UTF-16 unit of three bytes; count characters before the caret.
            return static_cast<int>(TextUnits::characterCount(TextUnits::substring(field.text(), {0, units})) * 3);
        }
        return static_cast<int>(TextUnits::byteOffset(shown.string(), units));
    };
    const auto range = field.selectedRange();
    double caret = 0, end = 0;
    if (field.isEditing()) {
        caret = l->index_to_pos(index(range.location)).get_x() / double(PANGO_SCALE);
        end = l->index_to_pos(index(range.location + range.length)).get_x() / double(PANGO_SCALE);
    }
    // The caret's width counts as part of the line, so that a caret behind the last letter has
    // room. A field nobody is editing shows its text from the start, however long.
    if (w + kCaretWidth <= width || !field.isEditing()) {
        scroll = 0;
        // Alignment matters only while the text fits. A longer text keeps x at 0 and runs out at
        // the right, where the painter's clip cuts it.
        if (w <= width) {
            switch (field.textAlignment()) {
                case NSTextAlignment::center: line.x = (width - w) / 2; break;
                case NSTextAlignment::right: line.x = width - w; break;
                default: break;
            }
        }
    } else {
        // Only as far as the caret needs, and never past the text's end.
        scroll = std::clamp(scroll, caret + kCaretWidth - width, caret);
        // In this branch the line with its caret is wider than the area, so the upper bound is
        // above 0, as clamp requires. Take an area 100 wide, a caret 2 wide, a text of 150 and the
        // caret at its end: a scroll of 0 first becomes 52, which is also the most allowed here,
        // and the caret is drawn at 98.
        scroll = std::clamp(scroll, 0.0, w + kCaretWidth - width);
        line.x = -scroll;
    }
    // Both follow the text's own shift, so a painter adds its inset to them just as it does to x.
    line.caret = line.x + caret;
    line.selectionEnd = line.x + end;
    return line;
}

// Tells whether a label's text fits its bounds, by laying it out at the label's width and line
// count and measuring the result. No text counts as whole. The height may exceed the bounds by
// kTextSpill at the top and again at the bottom, because paint lets centred text rise that far
// above the box.
bool ViewPainter::showsWhole(const UILabel& label) {
    const auto text = label.attributedText();
    if (!text || text->string().empty()) return true;
    const CGRect b = label.bounds();
    // One pixel is enough, because the context serves to measure and nothing is drawn on it.
    auto cr = Cairo::Context::create(Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 1, 1));
    auto l = layout(cr, *text, label.font(), label.textColor(), b.width(), label.numberOfLines(), label.textAlignment());
    int w = 0, h = 0;
    l->get_pixel_size(w, h);
    return !l->is_ellipsized() && w <= b.width() && h <= b.height() + 2 * kTextSpill;
}

// Fits the image inside the box with its proportions kept, and centres it. An image of 100 by 50
// in a box of 24 by 24 is scaled by 0.24, the smaller of 0.24 and 0.48, and comes out 24 by 12
// with 6 free above it. An unknown image or an empty box draws nothing.
void ViewPainter::paintImage(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& name, CGRect box) {
    auto surface = imageSurface(name);
    if (!surface || box.width() <= 0 || box.height() <= 0) return;
    const double w = surface->get_width(), h = surface->get_height();
    const double scale = std::min(box.width() / w, box.height() / h);
    cr->save();
    cr->translate(box.midX() - w * scale / 2, box.midY() - h * scale / 2);
    cr->scale(scale, scale);
    cr->set_source(surface, 0, 0);
    cr->paint();
    cr->restore();
}

// Keeps a surface for each name asked for. A name without a usable texture is kept too, as a null
// surface, so it is looked up once and not at each drawing; callers have to test for null. An
// entry is not refreshed here, so a picture that changes under the same name keeps its first
// surface.
Cairo::RefPtr<Cairo::ImageSurface> ViewPainter::imageSurface(const std::string& name) {
    if (auto it = surfaces_.find(name); it != surfaces_.end()) return it->second;
    auto texture = images_.named(name);
    Cairo::RefPtr<Cairo::ImageSurface> surface;
    if (texture && texture->get_width() > 0 && texture->get_height() > 0) {
        // Cairo draws a texture through a surface of its size, scaled to the box it fills.
        surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, texture->get_width(),
                                              texture->get_height());
        texture->download(surface->get_data(), surface->get_stride());
        // The pixels were written straight into the surface's memory, which cairo cannot notice by
        // itself; without this call it may go on using what it had before.
        surface->mark_dirty();
    }
    surfaces_[name] = surface;
    return surface;
}

// Readies one font at each call and says whether more are left, so a caller can spread the work
// out in small steps. With three fonts the answers are true, true and false, and later calls
// return false at once. The counter is shared by the whole process, so no font is done twice.
bool ViewPainter::readyNextFont() {
    // What home, the screen most launches come to, draws in its first frame: a label's default text,
    // a button's title and the tab bar's titles. Matching a font and loading its face takes 3 to
    // 20 ms the first time, against 0.05 ms for each layout in it afterwards; the fonts of screens
    // a person may never open are left to their first drawing, rather than spending the launch's
    // time on them.
    static const UIFont fonts[] = {UIFont::systemFont(17), UIFont::systemFont(17, UIFont::Weight::medium),
                                   UIFont::systemFont(10, UIFont::Weight::medium)};
    static std::size_t next = 0;
    if (next >= std::size(fonts)) return false;
    // A context like a drawing's (a recording surface), so the font is matched for the same options.
    auto cr = Cairo::Context::create(Cairo::RecordingSurface::create(Cairo::Rectangle{0, 0, 1, 1}));
    std::string printable;
    for (char c = ' '; c <= '~'; ++c) printable += c;
    auto l = layout(cr, NSAttributedString(printable), fonts[next++], UIColor::black(), 1000, 1, NSTextAlignment::left);
    int w = 0, h = 0;
    // Asking for the size is what makes Pango shape the text, and with that match the font and
    // load its face; a layout that is merely created does neither.
    l->get_pixel_size(w, h);
    return next < std::size(fonts);
}

// Places an alert's buttons in the box's own coordinates and in the order of its actions, which
// paintAlert counts on when it looks up each button's style by index. Two actions of an alert
// share the bottom row. Otherwise each has a row of its own, stacked up from the foot: three in a
// box 200 high start at 68, 112 and 156.
std::vector<ViewPainter::Button> ViewPainter::alertButtons(const UIAlertController& alert, CGRect box) {
    std::vector<Button> out;
    const auto& actions = alert.actions();
    constexpr double kRow = 44;
    if (actions.size() == 2 && alert.preferredStyle() == UIAlertController::Style::alert) {
        const double half = box.width() / 2;
        out.push_back({actions[0]->title().value_or(""), {0, box.height() - kRow, half, kRow}});
        out.push_back({actions[1]->title().value_or(""), {half, box.height() - kRow, half, kRow}});
        return out;
    }
    double y = box.height() - kRow * static_cast<double>(actions.size());
    for (const auto& a : actions) {
        out.push_back({a->title().value_or(""), {0, y, box.width(), kRow}});
        y += kRow;
    }
    return out;
}

// Gives the frames in window coordinates: two buttons 57 high, 8 apart and 8 clear of the window's
// foot and sides. In a window 667 high they start at 537 and 602. The copy button has to stay
// first, because the sheet's text and panel are measured up from it.
std::vector<ViewPainter::Button> ViewPainter::shareButtons(CGRect window) {
    const double width = window.width() - 16;
    return {{kCopyTitle, {8, window.height() - 8 - 57 - 8 - 57, width, 57}},
            {kCancelTitle, {8, window.height() - 8 - 57, width, 57}}};
}

namespace {
// The share sheet's text: up to eight lines across the panel, in the system font.
constexpr double kShareTextSize = 15;
constexpr int kShareTextLines = 8;
constexpr double kShareTextInset = 24;
}  // namespace

// Joins the items with line breaks. A break is added only once there is some text, so empty items
// at the beginning leave no blank lines above the rest.
std::string ViewPainter::shareText(const UIActivityViewController& sheet) {
    std::string text;
    for (const auto& item : sheet.activityItems()) text += (text.empty() ? "" : "\n") + item;
    return text;
}

// Finds where paintShareSheet puts the text, by measuring it with the same font, width and line
// limit. The text ends 16 above the first button; the painter arrives at the same place from a
// panel that starts 32 above the text's height, with the text 16 inside it. A change to one has to
// be made in the other.
CGRect ViewPainter::shareTextFrame(const std::string& text, CGRect window) {
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 1, 1);
    auto measured = layout(Cairo::Context::create(surface), NSAttributedString(text), UIFont::systemFont(kShareTextSize),
                           UIColor::black(), window.width() - 2 * kShareTextInset, kShareTextLines, NSTextAlignment::left);
    int w = 0, h = 0;
    measured->get_pixel_size(w, h);
    return {kShareTextInset, shareButtons(window).front().frame.minY() - h - 16, window.width() - 2 * kShareTextInset,
            static_cast<double>(h)};
}

// Lists the buttons, tabs and wheels that a view draws itself and that are therefore no subviews.
// Their frames are in the view's coordinates and have to match what paint draws. A view of another
// kind gives an empty list.
std::vector<ViewPainter::Part> ViewPainter::parts(const UIView& view) {
    std::vector<Part> out;
    const CGRect b = view.bounds();
    const auto controller = view.viewController();
    // The box's buttons belong to the controller's own view and to no other. Asking with
    // viewIfLoaded keeps the question from loading a view that is not there yet.
    if (auto alert = std::dynamic_pointer_cast<UIAlertController>(controller); alert && alert->viewIfLoaded().get() == &view) {
        for (auto& button : alertButtons(*alert, b)) out.push_back({Part::Kind::button, button.title, button.frame});
    } else if (auto sheet = std::dynamic_pointer_cast<UIActivityViewController>(controller);
               sheet && sheet->viewIfLoaded().get() == &view) {
        // Drawn at the foot of the window, wherever the sheet's own view lies.
        const CGRect at = UIFocus::windowFrame(view);
        // The frames come in coordinates of a window of 375 by 667, and taking away the view's
        // place in the window turns them into its own. For a view that starts at y 20, the copy
        // button at 537 is reported at 517.
        for (auto& button : shareButtons({0, 0, 375, 667})) {
            const CGRect f = button.frame;
            out.push_back({Part::Kind::button, button.title,
                           {f.minX() - at.minX(), f.minY() - at.minY(), f.width(), f.height()}});
        }
    } else if (const auto* tabBar = dynamic_cast<const UITabBar*>(&view)) {
        const auto& items = tabBar->items();
        // Leaving here also keeps the width below from being divided by zero.
        if (!items || items->empty()) return out;
        const double w = b.width() / static_cast<double>(items->size());
        const auto selected = tabBar->selectedItem();
        for (std::size_t i = 0; i < items->size(); ++i) {
            const auto& item = (*items)[i];
            out.push_back({Part::Kind::tab, item->title().value_or(""), {w * static_cast<double>(i), 0, w, b.height()},
                           item == selected});
        }
    } else if (const auto* bar = dynamic_cast<const UINavigationBar*>(&view)) {
        if (UserInput::showsBackButton(*bar)) out.push_back({Part::Kind::button, kBackTitle, {0, 0, kBackButtonWidth, b.height()}});
    } else if (const auto* picker = dynamic_cast<const UIDatePicker*>(&view)) {
        // The date is split in the local time zone, as it is in paint, so the day listed is the
        // day drawn.
        const std::time_t t = std::chrono::system_clock::to_time_t(picker->date());
        std::tm local{};
        ::localtime_r(&t, &local);
        const std::string names[] = {"Month", "Day", "Year"};
        const std::string values[] = {kMonths[local.tm_mon], std::to_string(local.tm_mday),
                                      std::to_string(local.tm_year + 1900)};
        // tm_mon counts from 0 and tm_year from 1900: March 2024 is held as 2 and 124, and is
        // given out as 3 and 2024.
        const double numbers[] = {static_cast<double>(local.tm_mon + 1), static_cast<double>(local.tm_mday),
                                  static_cast<double>(local.tm_year + 1900)};
        for (int c = 0; c < 3; ++c) {
            // kWheelColumns holds the edges of the columns as fractions of the width. Wheel c lies
            // between edge c and edge c + 1, so three wheels need four edges.
            const double x = b.width() * kWheelColumns[c], w = b.width() * (kWheelColumns[c + 1] - kWheelColumns[c]);
            Part part{Part::Kind::wheel, names[c], {x, 0, w, b.height()}, false, values[c]};
            // The cast relies on UserInput::Wheel having month, day and year in the same order as
            // the arrays above.
            const auto rows = UserInput::wheelRows(*picker, static_cast<UserInput::Wheel>(c));
            part.number = numbers[c];
            part.minimum = rows.first;
            part.maximum = rows.last;
            out.push_back(std::move(part));
        }
    }
    return out;
}

// Draws the dimming first, then the box, its texts and its buttons over it. `backdrop` scales the
// dimming, so it can fade in or out, and without `boxShown` the dimming is all that is drawn.
// Either way out has to restore the context.
void ViewPainter::paintAlert(const UIAlertController& alert, const UIView& view,
                             const Cairo::RefPtr<Cairo::Context>& cr, Presence presence) {
    const CGRect box = view.bounds();
    const CGRect frame = view.frame();
    // What lies behind the dialog box is dimmed.
    cr->save();
    // The origin is the box's corner, but the dimming must cover the whole window of 375 by 667.
    // The rectangle therefore starts back at the window's corner: for a box at 52, 250 that is
    // -52, -250.
    cr->rectangle(-frame.minX(), -frame.minY(), 375, 667);
    cr->set_source_rgba(0, 0, 0, 0.4 * presence.backdrop);
    cr->fill();
    if (!presence.boxShown) {
        cr->restore();
        return;
    }
    roundedRect(cr, box, 13);
    cr->set_source_rgba(0.97, 0.97, 0.97, 1);
    cr->fill();
    // The top of the next text, moved down by each text's height and 4 more. The buttons are
    // placed from the box's foot and take no notice of it, so the box has to be tall enough for
    // the two not to meet.
    double y = 20;
    const auto buttons = alertButtons(alert, box);
    auto drawText = [&](const std::string& text, const UIFont& font) {
        auto l = laidOut(presence, cr, NSAttributedString(text), font, UIColor::black(), box.width() - 32, 0,
                        NSTextAlignment::center);
        cr->move_to(16, y);
        l->show_in_cairo_context(cr);
        int w = 0, h = 0;
        l->get_pixel_size(w, h);
        y += h + 4;
    };
    if (alert.title()) drawText(*alert.title(), UIFont::boldSystemFont(17));
    if (alert.message()) drawText(*alert.message(), UIFont::systemFont(13));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const auto& b = buttons[i];
        cr->set_source_rgba(0.8, 0.8, 0.8, 1);
        cr->rectangle(b.frame.minX(), b.frame.minY(), b.frame.width(), 0.5);
        // A button that does not start at the box's left edge is the second of two side by side,
        // and gets a line between it and its neighbour.
        if (b.frame.minX() > 0) cr->rectangle(b.frame.minX(), b.frame.minY(), 0.5, b.frame.height());
        cr->fill();
        const auto style = alert.actions()[i]->style();
        UIColor color = style == UIAlertAction::Style::destructive ? UIColor{0.8, 0.1, 0.1} : kTint;
        const UIFont font = style == UIAlertAction::Style::cancel ? UIFont::boldSystemFont(17) : UIFont::systemFont(17);
        auto l = laidOut(presence, cr, NSAttributedString(b.title), font, color, b.frame.width(), 1, NSTextAlignment::center);
        int w = 0, h = 0;
        l->get_pixel_size(w, h);
        cr->move_to(b.frame.minX(), b.frame.midY() - h / 2.0);
        l->show_in_cairo_context(cr);
    }
    cr->restore();
}

// Builds the sheet from the foot up: the buttons fix where the panel ends, and the measured height
// of the text decides how far up it reaches. The dimming and the early way out work as in
// paintAlert, but here the view's bounds are taken as the window.
void ViewPainter::paintShareSheet(const UIActivityViewController& sheet, const UIView& view,
                                  const Cairo::RefPtr<Cairo::Context>& cr, Presence presence) {
    const CGRect window = view.bounds();
    cr->save();
    cr->rectangle(0, 0, window.width(), window.height());
    cr->set_source_rgba(0, 0, 0, 0.4 * presence.backdrop);
    cr->fill();
    if (!presence.boxShown) {
        cr->restore();
        return;
    }
    const auto buttons = shareButtons(window);
    auto body = laidOut(presence, cr, NSAttributedString(shareText(sheet)), UIFont::systemFont(kShareTextSize),
                        UIColor::black(), window.width() - 2 * kShareTextInset, kShareTextLines, NSTextAlignment::left);
    int w = 0, h = 0;
    body->get_pixel_size(w, h);
    // The panel holds the text with 16 above and below it, and the copy button under that. With a
    // text 40 high and the button at 537, it starts at 465, is 129 high and ends at 594, level
    // with the button's foot.
    const CGRect panel{8, buttons[0].frame.minY() - h - 32, window.width() - 16, h + 32.0 + 57};
    roundedRect(cr, panel, 13);
    cr->set_source_rgba(0.97, 0.97, 0.97, 1);
    cr->fill();
    cr->move_to(kShareTextInset, panel.minY() + 16);
    body->show_in_cairo_context(cr);
    for (const auto& b : buttons) {
        // The cancel button is told apart by its title. It lies below the panel and so needs a
        // white box of its own, while the copy button sits on the panel and needs just a line
        // above it.
        if (b.title == kCancelTitle) {
            roundedRect(cr, b.frame, 13);
            cr->set_source_rgba(1, 1, 1, 1);
            cr->fill();
        } else {
            cr->set_source_rgba(0.8, 0.8, 0.8, 1);
            cr->rectangle(b.frame.minX(), b.frame.minY(), b.frame.width(), 0.5);
            cr->fill();
        }
        auto l = laidOut(presence, cr, NSAttributedString(b.title),
                        b.title == kCancelTitle ? UIFont::boldSystemFont(20) : UIFont::systemFont(20), kTint,
                        b.frame.width(), 1, NSTextAlignment::center);
        l->get_pixel_size(w, h);
        cr->move_to(b.frame.minX(), b.frame.midY() - h / 2.0);
        l->show_in_cairo_context(cr);
    }
    cr->restore();
}

// Answers for the kind of view and not for its present state: a label without text still gives
// true. The list has to name the classes that paint has branches for, or a view drawn there would
// be reported here as having nothing to draw.
bool ViewPainter::drawsContent(const UIView& view) {
    // The classes paint() below draws, and the presented controllers it draws the box of.
    if (dynamic_cast<const UITextField*>(&view) || dynamic_cast<const UITextView*>(&view) ||
        dynamic_cast<const UILabel*>(&view) || dynamic_cast<const UIButton*>(&view) ||
        dynamic_cast<const UIImageView*>(&view) || dynamic_cast<const UISlider*>(&view) ||
        dynamic_cast<const UIPageControl*>(&view) || dynamic_cast<const UIActivityIndicatorView*>(&view) ||
        dynamic_cast<const UIDatePicker*>(&view) || dynamic_cast<const UITabBar*>(&view) ||
        dynamic_cast<const UINavigationBar*>(&view)) {
        return true;
    }
    auto controller = view.viewController();
    return std::dynamic_pointer_cast<UIAlertController>(controller) ||
           std::dynamic_pointer_cast<UIActivityViewController>(controller);
}

// Draws one view's own content and leaves its subviews to the caller. The branches are tried in
// order and the first class that matches ends the call, so a class derived from another listed
// here would have to be tested before its base. `phase` turns the spinner and nothing else.
void ViewPainter::paint(const UIView& view, const Cairo::RefPtr<Cairo::Context>& cr, double phase,
                        Presence presence) {
    const CGRect b = view.bounds();
    // Pairs begin() with end() whichever branch returns. The destructor runs after the branch has
    // asked for its last text, when the entries left unused can be dropped.
    struct Drawing {
        TextLayouts* layouts;
        explicit Drawing(TextLayouts* l) : layouts(l) {
            if (layouts) layouts->begin();
        }
        ~Drawing() {
            if (layouts) layouts->end();
        }
    } drawing(presence.layouts);
    auto layout = [&](const NSAttributedString& text, const UIFont& font, UIColor color, double width, int lines,
                      NSTextAlignment alignment) {
        return laidOut(presence, cr, text, font, color, width, lines, alignment);
    };
    // A text 20 high in a box 44 high starts 12 down. One taller than its box would start above
    // it, and is held to kTextSpill there, so that its first line stays in sight and the surplus
    // goes off the bottom. Sideways the layout aligns itself within its own width, so x is the
    // left edge of that width.
    auto centredVertically = [&](const Glib::RefPtr<Pango::Layout>& l, double x, double height, double top = 0) {
        int w = 0, h = 0;
        l->get_pixel_size(w, h);
        cr->move_to(x, top + std::max(-kTextSpill, (height - h) / 2));
        l->show_in_cairo_context(cr);
    };

    if (const auto* field = dynamic_cast<const UITextField*>(&view)) {
        const double inset = field->layer()->borderWidth() > 0 ? kFieldInset : 0;
        const double width = b.width() - 2 * inset;
        cr->save();
        cr->rectangle(0, 0, b.width(), b.height());
        cr->clip();
        // The placeholder stays while a person edits, for as long as the text is empty. The branch
        // goes on after it, because the caret still has to be drawn.
        if (field->text().empty() && field->placeholder()) {
            auto l = layout(NSAttributedString(*field->placeholder()), field->font(), kPlaceholder, width, 1,
                            field->textAlignment());
            centredVertically(l, inset, b.height());
        }
        // Where no scroll is kept for the field, each drawing starts from 0. The caret is still in
        // view then, but the text does not hold its place from one drawing to the next.
        double kept = 0;
        const auto line = fieldLine(cr, *field, width, presence.scroll ? *presence.scroll : kept, presence.layouts);
        const auto& l = line.layout;
        int w = 0, h = 0;
        l->get_pixel_size(w, h);
        const double top = std::max(0.0, (b.height() - h) / 2);
        if (line.x < 0) {
            // Scrolled text goes no further than the text area.
            cr->rectangle(inset, 0, width, b.height());
            cr->clip();
        }
        // The selection and the caret are drawn before the text, so the letters stay on top of
        // them. A selection of some length takes the place of the caret.
        if (field->isEditing() && presence.caret) {
            if (field->selectedRange().length > 0) {
                cr->set_source_rgba(kTint.red(), kTint.green(), kTint.blue(), 0.25);
                cr->rectangle(inset + line.caret, top, line.selectionEnd - line.caret, h);
                cr->fill();
            } else {
                setColor(cr, kTint);
                // A right-aligned text ends at the very edge of its area, and a caret behind it
                // would fall outside; taking the smaller value pulls it in by its own width. The
                // bar is at least 17 high, so it stays easy to see beside small text.
                cr->rectangle(inset + std::min(line.caret, width - kCaretWidth), top, kCaretWidth, std::max(h, 17));
                cr->fill();
            }
        }
        cr->move_to(inset + line.x, top);
        l->show_in_cairo_context(cr);
        cr->restore();
        return;
    }
    if (const auto* textView = dynamic_cast<const UITextView*>(&view)) {
        // The text keeps 5 free at each side, hence the 10 taken from the width, and a line count
        // of 0 lets it wrap without limit.
        auto l = layout(textView->attributedText(), textView->font(), textView->textColor(), b.width() - 10, 0,
                        textView->textAlignment());
        cr->move_to(5, 8);
        l->show_in_cairo_context(cr);
        return;
    }
    if (const auto* label = dynamic_cast<const UILabel*>(&view)) {
        const auto text = label->attributedText();
        if (!text) return;
        // A toast is a box with its text inside it, clear of the box's rounded edges.
        const double inset = dynamic_cast<const Toast*>(label) ? Toast::kTextInset : 0;
        auto l = layout(*text, label->font(), label->textColor(), b.width() - 2 * inset, label->numberOfLines(),
                        label->textAlignment());
        cr->save();
        centredVertically(l, inset, b.height());
        cr->restore();
        return;
    }
    if (const auto* button = dynamic_cast<const UIButton*>(&view)) {
        const auto title = button->currentTitle();
        const auto image = button->currentImage();
        const bool system = button->buttonType() == UIButton::ButtonType::system;
        UIColor color = button->currentTitleColor().value_or(system ? kTint : UIColor::white());
        // A disabled button fades to 0.4 unless a title colour was set for that state, since that
        // colour already shows the difference. The fade goes to the title and not to the image.
        const double alpha = button->isEnabled() || button->titleColor(UIControl::disabled) ? 1.0 : 0.4;
        double textX = 0, textWidth = b.width();
        if (image) {
            // Beside a title the image is a square of at most 24, set 4 in from the left, and the
            // title starts 6 after it: at 34 in a button 44 high. Without a title the image is
            // centred and fills the shorter side.
            const double side = title ? std::min(b.height(), 24.0) : std::min(b.width(), b.height());
            const double x = title ? 4 : (b.width() - side) / 2;
            paintImage(cr, *image, {x, (b.height() - side) / 2, side, side});
            if (title) {
                textX = x + side + 6;
                textWidth = b.width() - textX;
            }
        }
        if (title) {
            auto l = layout(NSAttributedString(*title), UIFont::systemFont(17, UIFont::Weight::medium),
                            color.withAlphaComponent(color.alpha() * alpha), textWidth, 1,
                            image ? NSTextAlignment::left : NSTextAlignment::center);
            centredVertically(l, textX, b.height());
        }
        return;
    }
    if (const auto* imageView = dynamic_cast<const UIImageView*>(&view)) {
        if (imageView->image()) paintImage(cr, *imageView->image(), b);
        return;
    }
    if (const auto* slider = dynamic_cast<const UISlider*>(&view)) {
        const double span = slider->maximumValue() - slider->minimumValue();
        // A range of zero would divide by zero, so the thumb then rests at the start. The clamp
        // below keeps a value outside the range from taking the thumb off the track.
        const double f = span > 0 ? (slider->value() - slider->minimumValue()) / span : 0;
        // The track stops half a thumb short of each side, so that the thumb stays within the view
        // at both ends. With a view 200 wide and a thumb of 28 it runs from 14 to 186, and the
        // middle value lies at 100.
        const double thumb = kSliderThumb, x0 = thumb / 2, x1 = b.width() - thumb / 2, y = b.height() / 2;
        const double at = x0 + (x1 - x0) * std::clamp(f, 0.0, 1.0);
        setColor(cr, kControlGrey);
        roundedRect(cr, {x0, y - 1.5, x1 - x0, 3}, 1.5);
        cr->fill();
        setColor(cr, kTint);
        roundedRect(cr, {x0, y - 1.5, at - x0, 3}, 1.5);
        cr->fill();
        // A faint disc one unit lower, drawn before the thumb, is what shows as its shadow.
        cr->arc(at, y + 1, thumb / 2, 0, 2 * std::numbers::pi);
        cr->set_source_rgba(0, 0, 0, 0.15);
        cr->fill();
        // The white thumb carries a ring, so it shows on the white screens it sits on.
        cr->arc(at, y, thumb / 2 - 0.75, 0, 2 * std::numbers::pi);
        cr->set_source_rgba(1, 1, 1, 1);
        // The circle is kept in the path for the stroke that follows. Its radius is 0.75 short
        // because half of the 1.5-wide line falls outside it, which makes the ring end exactly at
        // the thumb's edge.
        cr->fill_preserve();
        setColor(cr, kControlGrey);
        cr->set_line_width(1.5);
        cr->stroke();
        return;
    }
    if (const auto* pages = dynamic_cast<const UIPageControl*>(&view)) {
        const int n = pages->numberOfPages();
        if (n <= 0 || (n == 1 && pages->hidesForSinglePage())) return;
        const double dot = 7, gap = 9;
        // Centres the row of dots: three take 3 * 7 + 2 * 9 = 39, so in a view 100 wide the first
        // starts at 30.5.
        double x = (b.width() - (n * dot + (n - 1) * gap)) / 2;
        for (int i = 0; i < n; ++i, x += dot + gap) {
            cr->arc(x + dot / 2, b.height() / 2, dot / 2, 0, 2 * std::numbers::pi);
            if (i == pages->currentPage()) cr->set_source_rgba(0.25, 0.25, 0.25, 1);
            else setColor(cr, kControlGrey);
            cr->fill();
        }
        return;
    }
    if (const auto* spinner = dynamic_cast<const UIActivityIndicatorView*>(&view)) {
        // A stopped spinner that is not to hide is still drawn, standing still with its first
        // spoke as the brightest.
        if (!spinner->isAnimating() && spinner->hidesWhenStopped()) return;
        const bool large = spinner->style() == UIActivityIndicatorView::Style::whiteLarge ||
                           spinner->style() == UIActivityIndicatorView::Style::large;
        const bool light = spinner->style() == UIActivityIndicatorView::Style::white ||
                           spinner->style() == UIActivityIndicatorView::Style::whiteLarge;
        const double radius = large ? 18 : 10;
        const int spokes = 12;
        // The spoke that is brightest now: a phase of 0.5 gives 6, and the remainder brings a
        // phase of 1 back to 0.
        const int lead = spinner->isAnimating() ? static_cast<int>(phase * spokes) % spokes : 0;
        cr->save();
        cr->translate(b.width() / 2, b.height() / 2);
        if (light) {
            // A white spinner stands on a dark backing of its own, whatever the screen behind it.
            roundedRect(cr, {-b.width() / 2, -b.height() / 2, b.width(), b.height()}, 8);
            cr->set_source_rgba(0, 0, 0, 0.6);
            cr->fill();
        }
        cr->set_line_cap(Cairo::Context::LineCap::ROUND);
        cr->set_line_width(large ? 3.5 : 2.5);
        for (int i = 0; i < spokes; ++i) {
            const double angle = 2 * std::numbers::pi * i / spokes;
            // Spokes fade the further they lie behind the lead: the lead has 1, the one behind it
            // 11/12, and the one just ahead, which is the last in the trail, 1/12. Adding `spokes`
            // keeps the remainder from going negative when i is past the lead.
            const double fade = 1.0 - static_cast<double>((lead - i + spokes) % spokes) / spokes;
            const double g = light ? 1.0 : 0.45;
            cr->set_source_rgba(g, g, g, 0.25 + 0.75 * fade);
            cr->move_to(std::cos(angle) * radius * 0.5, std::sin(angle) * radius * 0.5);
            cr->line_to(std::cos(angle) * radius, std::sin(angle) * radius);
            cr->stroke();
        }
        cr->restore();
        return;
    }
    if (const auto* picker = dynamic_cast<const UIDatePicker*>(&view)) {
        // Three wheels: month, day, year; the chosen row sits in the band across the middle.
        const std::time_t t = std::chrono::system_clock::to_time_t(picker->date());
        std::tm local{};
        ::localtime_r(&t, &local);
        cr->set_source_rgba(0.96, 0.96, 0.97, 1);
        cr->rectangle(0, 0, b.width(), b.height());
        cr->fill();
        const double row = kWheelRow, mid = b.height() / 2;
        cr->set_source_rgba(0.85, 0.85, 0.87, 1);
        cr->rectangle(8, mid - row / 2, b.width() - 16, row);
        cr->fill();
        const auto& columns = kWheelColumns;
        for (int offset = -2; offset <= 2; ++offset) {
            // Each wheel shows its own neighbours, as the taps that turn it will pick them.
            std::tm month = local, day = local;
            month.tm_mon += offset;
            day.tm_mday += offset;
            // With -1 mktime works out for itself whether daylight saving holds on the new date.
            // The flag copied from the chosen date could shift the time by an hour and, close to
            // midnight, show another day.
            month.tm_isdst = day.tm_isdst = -1;
            // mktime brings fields that ran over back into range, which the lookup in kMonths
            // depends on: one month before 15 January is month -1, which becomes 11, and the day
            // after 31 January becomes 1.
            std::mktime(&month);
            std::mktime(&day);
            const std::string texts[] = {kMonths[month.tm_mon], std::to_string(day.tm_mday),
                                         std::to_string(local.tm_year + 1900 + offset)};
            for (int c = 0; c < 3; ++c) {
                const double x = b.width() * columns[c], w = b.width() * (columns[c + 1] - columns[c]);
                auto l = layout(NSAttributedString(texts[c]), UIFont::systemFont(offset == 0 ? 21 : 18),
                                UIColor::fromWhite(0, offset == 0 ? 1.0 : 0.35), w, 1, NSTextAlignment::center);
                // Places the text in the middle of its row, counted from the band. With rows of 30
                // in a view 150 high the band starts at 60 and the five rows at 0, 30, 60, 90 and
                // 120.
                centredVertically(l, x, row, mid - row / 2 + offset * row);
            }
        }
        return;
    }
    if (const auto* tabBar = dynamic_cast<const UITabBar*>(&view)) {
        cr->set_source_rgba(0.97, 0.97, 0.97, 1);
        cr->rectangle(0, 0, b.width(), b.height());
        cr->fill();
        cr->set_source_rgba(0.7, 0.7, 0.7, 1);
        cr->rectangle(0, 0, b.width(), 0.5);
        cr->fill();
        const auto& items = tabBar->items();
        if (!items || items->empty()) return;
        const double w = b.width() / static_cast<double>(items->size());
        const auto selected = tabBar->selectedItem();
        for (std::size_t i = 0; i < items->size(); ++i) {
            const auto& item = (*items)[i];
            const bool on = item == selected;
            // A selected tab without a picture of its own for that state keeps its ordinary one.
            const auto image = on && item->selectedImage() ? item->selectedImage() : item->image();
            if (image) paintImage(cr, *image, {w * i + (w - 26) / 2, 5, 26, 26});
            if (item->title()) {
                const auto adjust = item->titlePositionAdjustment();
                auto l = layout(NSAttributedString(*item->title()), UIFont::systemFont(10, UIFont::Weight::medium),
                                on ? kTint : kSecondaryText, w, 1, NSTextAlignment::center);
                // Under an image, which ends at 31, the title starts at 33; alone it moves up to
                // 17. The adjustment shifts the title and leaves the image in place.
                cr->move_to(w * i + adjust.horizontal, (image ? 33 : 17) + adjust.vertical);
                l->show_in_cairo_context(cr);
            }
        }
        return;
    }
    if (const auto* bar = dynamic_cast<const UINavigationBar*>(&view)) {
        cr->set_source_rgba(0.97, 0.97, 0.97, 1);
        cr->rectangle(0, 0, b.width(), b.height());
        cr->fill();
        // A shadow image, whatever it shows, turns the line at the bar's foot off; the image
        // itself is not drawn.
        if (!bar->shadowImage()) {
            cr->set_source_rgba(0.7, 0.7, 0.7, 1);
            cr->rectangle(0, b.height() - 0.5, b.width(), 0.5);
            cr->fill();
        }
        if (UserInput::showsBackButton(*bar)) {
            // A chevron and the title, as the platform draws a pushed screen's way back.
            setColor(cr, kTint);
            cr->set_line_width(3);
            cr->set_line_cap(Cairo::Context::LineCap::ROUND);
            cr->set_line_join(Cairo::Context::LineJoin::ROUND);
            cr->move_to(20, b.height() / 2 - 10);
            cr->line_to(11, b.height() / 2);
            cr->line_to(20, b.height() / 2 + 10);
            cr->stroke();
            // The title starts at 26, clear of the chevron that ends at 20, and is cut short where
            // the button's frame ends, which is the frame parts gives for it.
            auto l = layout(NSAttributedString(kBackTitle), UIFont::systemFont(17), kTint,
                            kBackButtonWidth - 26, 1, NSTextAlignment::left);
            centredVertically(l, 26, b.height());
        }
        // The bar is not asked for a title. It comes from the screen on top of the navigation
        // controller whose view holds the bar, so a bar held by another view, or a screen without
        // a title, shows none.
        const auto holder = bar->superview();
        auto nav = holder ? std::dynamic_pointer_cast<UINavigationController>(holder->viewController()) : nullptr;
        if (auto top = nav ? nav->topViewController() : nullptr; top && top->title()) {
            // Keeping 60 free on both sides, whether or not there is a back button, holds the
            // title in the middle of the bar.
            auto l = layout(NSAttributedString(*top->title()), UIFont::systemFont(17, UIFont::Weight::semibold),
                            UIColor::black(), b.width() - 120, 1, NSTextAlignment::center);
            centredVertically(l, 60, b.height());
        }
        return;
    }
    // A view gets this far when it is of none of the classes above, and then something is drawn
    // only if its controller is an alert or a share sheet.
    if (auto controller = view.viewController()) {
        if (auto alert = std::dynamic_pointer_cast<UIAlertController>(controller)) {
            paintAlert(*alert, view, cr, presence);
        } else if (auto sheet = std::dynamic_pointer_cast<UIActivityViewController>(controller)) {
            paintShareSheet(*sheet, view, cr, presence);
        }
    }
}

}  // namespace gtkpresenter
