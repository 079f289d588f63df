#include "gtk/ViewWidget.h"

#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <giomm/simpleactiongroup.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <cmath>
#include <regex>
#include <utility>

#include "gtk/Announcer.h"
#include "gtk/FrameLayout.h"
#include "gtk/NodeWidgets.h"
#include "gtk/ReadingOrder.h"
#include "gtk/ViewPainter.h"
#include "platform/uikit/CAGradientLayer.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFocus.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPageViewController.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UserInput.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WKWebView.h"

namespace gtkpresenter {

using namespace uikit;

namespace {

GdkRGBA rgba(UIColor c, double alpha = 1.0) {
    return {static_cast<float>(c.red()), static_cast<float>(c.green()), static_cast<float>(c.blue()),
            static_cast<float>(c.alpha() * alpha)};
}

GskRoundedRect rounded(CGRect r, double radius) {
    GskRoundedRect out;
    graphene_rect_t rect = GRAPHENE_RECT_INIT(static_cast<float>(r.minX()), static_cast<float>(r.minY()),
                                              static_cast<float>(r.width()), static_cast<float>(r.height()));
    const float c = static_cast<float>(std::min({radius, r.width() / 2, r.height() / 2}));
    const graphene_size_t corner{c, c};
    gsk_rounded_rect_init(&out, &rect, &corner, &corner, &corner, &corner);
    return out;
}

void paintGradient(const CAGradientLayer& gradient, const Cairo::RefPtr<Cairo::Context>& cr) {
    const CGRect f = gradient.frame();
    const auto& colors = gradient.colors();
    if (colors.empty()) return;
    auto pattern = Cairo::LinearGradient::create(f.minX() + gradient.startPoint().x * f.width(),
                                                 f.minY() + gradient.startPoint().y * f.height(),
                                                 f.minX() + gradient.endPoint().x * f.width(),
                                                 f.minY() + gradient.endPoint().y * f.height());
    for (std::size_t i = 0; i < colors.size(); ++i) {
        double at = colors.size() == 1 ? 0 : static_cast<double>(i) / static_cast<double>(colors.size() - 1);
        if (const auto& locations = gradient.locations(); locations && i < locations->size()) at = (*locations)[i];
        const auto& c = colors[i];
        pattern->add_color_stop_rgba(at, c.red(), c.green(), c.blue(), c.alpha());
    }
    ViewPainter::roundedRect(cr, f, gradient.cornerRadius());
    cr->set_source(pattern);
    cr->fill();
}

// Views drawn on white when they have no colour of their own: the window; a screen's own view
// (the view of a storyboard scene is white, so a screen sliding or fading over another hides it);
// and a web view, which is opaque and white until its page draws (so the content the screen keeps
// beneath it never shows through while a page loads).
bool opaqueByDefault(const UIView& view) {
    if (!view.superview()) return true;
    if (dynamic_cast<const webkit::WKWebView*>(&view) || dynamic_cast<const webkit::UIWebView*>(&view)) return true;
    auto controller = view.viewController();
    return controller && !std::dynamic_pointer_cast<UIAlertController>(controller) &&
           !std::dynamic_pointer_cast<UIActivityViewController>(controller);
}

// The accessible role of a view's mirror, from the view's kind. Views that only hold others are
// generic (a screen reader passes through them); a picture without a label of its own is left out.
GtkAccessibleRole roleOf(const UIView& view) {
    const unsigned traits = view.accessibilityTraits();
    if (auto controller = view.viewController()) {
        if (std::dynamic_pointer_cast<UIAlertController>(controller)) return GTK_ACCESSIBLE_ROLE_ALERT_DIALOG;
        if (std::dynamic_pointer_cast<UIActivityViewController>(controller)) return GTK_ACCESSIBLE_ROLE_DIALOG;
    }
    if (dynamic_cast<const UIButton*>(&view)) {
        if (traits & UIView::accessibilityToggleButton) return GTK_ACCESSIBLE_ROLE_CHECKBOX;
        if (traits & UIView::accessibilityRadioButton) return GTK_ACCESSIBLE_ROLE_RADIO;
        return GTK_ACCESSIBLE_ROLE_BUTTON;
    }
    // A field's node is its text widget (TextPart), which the mirror only places.
    if (dynamic_cast<const UITextField*>(&view)) return GTK_ACCESSIBLE_ROLE_GENERIC;
    // A text view that only shows a text (a description) reads as a label; one to type into, a field.
    if (auto* text = dynamic_cast<const UITextView*>(&view))
        return text->isEditable() ? GTK_ACCESSIBLE_ROLE_TEXT_BOX : GTK_ACCESSIBLE_ROLE_LABEL;
    if (dynamic_cast<const UILabel*>(&view))
        return (traits & UIView::accessibilityHeader) ? GTK_ACCESSIBLE_ROLE_HEADING : GTK_ACCESSIBLE_ROLE_LABEL;
    if (dynamic_cast<const UITabBar*>(&view)) return GTK_ACCESSIBLE_ROLE_TAB_LIST;
    if (dynamic_cast<const UIImageView*>(&view) || (traits & UIView::accessibilityImage)) {
        if (view.accessibilityLabel()) return GTK_ACCESSIBLE_ROLE_IMG;
        if (view.subviews().empty()) return GTK_ACCESSIBLE_ROLE_PRESENTATION;
    }
    return GTK_ACCESSIBLE_ROLE_GENERIC;
}

// A text worth saying: present and not empty.
std::optional<std::string> said(const std::optional<std::string>& text) {
    return text && !text->empty() ? text : std::nullopt;
}

// `text` as it is read out: each web link in it without its query and fragment (an invitation's
// link carries hundreds of characters of parameters, which no one listens through; the text
// itself, read whole where it stands, and what is shared keep them).
std::string withoutLinkQueries(const std::string& text) {
    static const std::regex kQuery(R"(((?:https?|goquillmoret)://[^\s?#]*)[?#]\S*)", std::regex::icase);
    return std::regex_replace(text, kQuery, "$1");
}

void tell(GtkAccessible* accessible, GtkAccessibleProperty property, const std::optional<std::string>& text) {
    // A node's own description is kept aside: a text said while it has the focus borrows it.
    if (property == GTK_ACCESSIBLE_PROPERTY_DESCRIPTION) {
        Announcer::describe(accessible, text);
        return;
    }
    // Its own name too: a text said as the focus comes to it goes in its name for a while.
    if (property == GTK_ACCESSIBLE_PROPERTY_LABEL) {
        Announcer::name(accessible, text);
        return;
    }
    if (text) gtk_accessible_update_property(accessible, property, text->c_str(), -1);
    else gtk_accessible_reset_property(accessible, property);
}

// Mirrors draw no outline of the toolkit's own when focused: the presenter's ring shows the focus.
void installMirrorStyle() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(".quillmoret-mirror { outline-style: none; outline-width: 0; }"
                             " .quillmoret-field { min-height: 0; min-width: 0; padding: 0; border-width: 0; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GtkAccessibleRole roleOf(ViewPainter::Part::Kind kind) {
    switch (kind) {
        case ViewPainter::Part::Kind::tab: return GTK_ACCESSIBLE_ROLE_TAB;
        case ViewPainter::Part::Kind::wheel: return GTK_ACCESSIBLE_ROLE_SPIN_BUTTON;
        case ViewPainter::Part::Kind::slider: return GTK_ACCESSIBLE_ROLE_SLIDER;
        case ViewPainter::Part::Kind::link: return GTK_ACCESSIBLE_ROLE_LINK;
        case ViewPainter::Part::Kind::heading: return GTK_ACCESSIBLE_ROLE_HEADING;
        case ViewPainter::Part::Kind::field: return GTK_ACCESSIBLE_ROLE_TEXT_BOX;
        case ViewPainter::Part::Kind::text: return GTK_ACCESSIBLE_ROLE_LABEL;
        case ViewPainter::Part::Kind::button: break;
    }
    return GTK_ACCESSIBLE_ROLE_BUTTON;
}

// Whether a part is a control the keyboard's focus can rest on (texts and headings are read only).
bool reachable(ViewPainter::Part::Kind kind) {
    return kind != ViewPainter::Part::Kind::heading && kind != ViewPainter::Part::Kind::text;
}

// The number a value's text shows ("$26,000" → 26000, "1990" → 1990), if it shows one.
std::optional<double> shownNumber(const std::string& text) {
    std::string digits;
    bool started = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            started = true;
        } else if (started && (c == ',' || c == '.') && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            if (c == '.') digits += c;
        } else if (started) {
            break;
        }
    }
    if (digits.empty()) return std::nullopt;
    return std::stod(digits);
}

// The group of the actions a screen reader can call on a node (it lists them as "control.press").
constexpr const char* kActionGroup = "control";

void offerAction(Gtk::Widget& widget, const char* name, std::function<void()> press) {
    auto group = Gio::SimpleActionGroup::create();
    group->add_action(name, [press = std::move(press)] { press(); });
    widget.insert_action_group(kActionGroup, group);
}

// Where a view's content pages are turned (the welcome screen's carousel).
bool isPaged(const UIView& view) {
    auto controller = std::dynamic_pointer_cast<UIPageViewController>(view.viewController());
    return controller && controller->viewIfLoaded().get() == &view;
}

// The numbers a paged view's value shows ("Page 2 of 4"): the page, and the last page.
std::pair<double, double> pageNumbers(const std::string& text) {
    std::vector<double> numbers;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        numbers.push_back(std::stod(text.substr(i, end - i)));
        i = end;
    }
    if (numbers.empty()) return {1, 1};
    return {numbers.front(), std::max(numbers.front(), numbers.back())};
}

}  // namespace

void PartWidget::setUp(Gtk::Widget& widget) {
    g_object_set(widget.gobj(), "accessible-role", roleOf(kind_), nullptr);
    installMirrorStyle();
    widget.add_css_class("quillmoret-mirror");
    widget.set_can_target(false);
    // A control a person can reach says so (a screen reader lists what it can reach by this), but
    // the toolkit's own focus moves pass it: the presenter lets the focus in only as the model's
    // focus comes to it.
    widget.set_focusable(reachable(kind_));
    widget.set_can_focus(false);
}

void PartWidget::offerPress(const char* name, std::function<void()> press) {
    offerAction(widget(), name, std::move(press));
}

void PartWidget::sync(const ViewPainter::Part& part) {
    auto* accessible = GTK_ACCESSIBLE(widget().gobj());
    if (!told_ || part.name != spoken_.name) tell(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL, said(part.name));
    if (kind_ == ViewPainter::Part::Kind::tab && (!told_ || part.selected != spoken_.selected))
        gtk_accessible_update_state(accessible, GTK_ACCESSIBLE_STATE_SELECTED, gboolean(part.selected), -1);
    if (!told_ || part.value != spoken_.value || part.number != spoken_.number || part.minimum != spoken_.minimum ||
        part.maximum != spoken_.maximum)
        tellValue(part);
    const bool moved = !told_ || part.frame.minX() != spoken_.frame.minX() || part.frame.minY() != spoken_.frame.minY() ||
                       part.frame.width() != spoken_.frame.width() || part.frame.height() != spoken_.frame.height();
    spoken_ = part;
    told_ = true;
    if (moved) {
        if (auto* holder = widget().get_parent()) holder->queue_allocate();
    }
}

ButtonPart::ButtonPart(ViewPainter::Part::Kind kind) : Glib::ObjectBase("QuillmoretPartWidget"), PartWidget(kind) {
    setUp(*this);
}

ValuePart::ValuePart(ViewPainter::Part::Kind kind) : Glib::ObjectBase("QuillmoretValuePart"), PartWidget(kind) {
    setUp(*this);
    // A wheel turns up and down; a slider and paged content go left and right.
    set_orientation(kind == ViewPainter::Part::Kind::wheel ? Gtk::Orientation::VERTICAL : Gtk::Orientation::HORIZONTAL);
    // The range is only the value's node for a screen reader.
    silenceInput(GTK_WIDGET(gobj()));
}

void ValuePart::root_vfunc() {
    Gtk::Range::root_vfunc();
    // Its value's text is its description, which a screen reader would say twice as the node first
    // takes the focus.
    registerAsRooted(GTK_WIDGET(gobj()));
}

void ValuePart::tellValue(const ViewPainter::Part& part) {
    // The range's own numbers are what the toolkit reads out as the value and its bounds, and a
    // change of them is announced; how the value reads ("July", "$26,000") goes with it.
    const double low = std::min(part.minimum, part.maximum), high = std::max(part.minimum, part.maximum);
    gtk_range_set_range(gobj(), low, high);
    gtk_range_set_value(gobj(), part.number);
    auto* accessible = GTK_ACCESSIBLE(gobj());
    gtk_accessible_update_property(accessible, GTK_ACCESSIBLE_PROPERTY_VALUE_MIN, low, GTK_ACCESSIBLE_PROPERTY_VALUE_MAX,
                                   high, GTK_ACCESSIBLE_PROPERTY_VALUE_NOW, part.number, -1);
    // A screen reader reads no value text out of a range, only its number: the description
    // carries how it reads, where that is more than the number (a day or a year is said once).
    tell(accessible, GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, said(part.value));
    const bool onlyTheNumber = part.value == std::to_string(static_cast<long long>(part.number)) &&
                               part.number == std::floor(part.number);
    Announcer::describeValue(accessible, onlyTheNumber ? std::nullopt : said(part.value));
    // (A value that reads as more than its number is said as its description changes.)
    if (onlyTheNumber && number_ && part.number != *number_) Announcer::sayValue(accessible, part.value);
    number_ = part.number;
}

TextPart::TextPart() : Glib::ObjectBase("QuillmoretTextPart"), PartWidget(ViewPainter::Part::Kind::field) {
    setUp(*this);
    // As small as the smallest field (a code box): the mirror places it over the field.
    set_width_chars(0);
    set_max_width_chars(0);
    add_css_class("quillmoret-field");
    set_opacity(0);
    // The text inside takes the focus for it (the entry says so as its own state), but no key.
    silenceInput(GTK_WIDGET(gobj()));
    for (auto* inner = get_first_child(); inner; inner = inner->get_next_sibling()) silenceInput(GTK_WIDGET(inner->gobj()));
}

TextPart::~TextPart() { waiting_.disconnect(); }

void TextPart::show(const std::string& text, int start, int end) {
    wanted_ = {text, start, end};
    // What changes in a field without the focus is told to a screen reader too, and one that takes
    // the change up once the field has the focus (it came right after, or the reader runs behind)
    // takes it for the focus, without a word, and never says the field. The model fills a field and
    // puts its caret as the field is about to take the focus: such a change waits for the focus, or
    // for the program to have nothing else to do.
    if ((get_state_flags() & Gtk::StateFlags::FOCUS_WITHIN) != Gtk::StateFlags::NORMAL) return apply();
    if (!waiting_.connected())
        waiting_ = Glib::signal_idle().connect(
            [this] {
                apply();
                return false;
            },
            Glib::PRIORITY_LOW);
}

void TextPart::apply() {
    waiting_.disconnect();
    if (wanted_.text != text_) {
        replaceChanged(GTK_EDITABLE(gobj()), text_, wanted_.text);
        text_ = wanted_.text;
        start_ = end_ = -1;
    }
    if (wanted_.start != start_ || wanted_.end != end_) {
        start_ = wanted_.start;
        end_ = wanted_.end;
        // The selection's bound where it starts, the caret where it ends (where a screen reader reads it).
        select_region(start_, end_);
    }
}

void TextPart::tellState(const std::optional<std::string>& placeholder, const std::optional<std::string>& hint,
                         bool disabled) {
    auto* accessible = GTK_ACCESSIBLE(gobj());
    if (placeholder_ != placeholder) {
        placeholder_ = placeholder;
        if (placeholder) gtk_accessible_update_property(accessible, GTK_ACCESSIBLE_PROPERTY_PLACEHOLDER, placeholder->c_str(), -1);
        else gtk_accessible_reset_property(accessible, GTK_ACCESSIBLE_PROPERTY_PLACEHOLDER);
    }
    if (hint_ != hint) {
        hint_ = hint;
        tell(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, hint);
    }
    if (disabled_ != disabled) {
        disabled_ = disabled;
        for (auto* inner = get_first_child(); inner; inner = inner->get_next_sibling()) inner->set_focusable(!disabled);
        gtk_accessible_update_state(accessible, GTK_ACCESSIBLE_STATE_DISABLED, gboolean(disabled), -1);
    }
}

bool TextPart::grab_focus_vfunc() {
    // Not the entry's own grab, which selects the whole text as the focus comes (and comes again,
    // as the presenter hands the focus to the field at each key): a screen reader would hear the
    // caret jump to the start and the text selected, then the model's caret put back.
    const bool taken = gtk_entry_grab_focus_without_selecting(gobj());
    if (taken) apply();
    return taken;
}

void TextPart::root_vfunc() {
    Gtk::Entry::root_vfunc();
    registerAsRooted(GTK_WIDGET(gobj()));
}

std::function<void(const UIFocus::Item&)> ViewWidget::onPress;
std::function<bool(ViewWidget&)> ViewWidget::holdsName;

ViewWidget::ViewWidget(const std::shared_ptr<UIView>& view, ViewPainter& painter)
    : Glib::ObjectBase("QuillmoretViewWidget"), view_(view), painter_(painter) {
    // The role is fixed before the accessible is first asked for (it cannot change after).
    g_object_set(gobj(), "accessible-role", roleOf(*view), nullptr);
    set_layout_manager(FrameLayout::create());
    installMirrorStyle();
    add_css_class("quillmoret-mirror");
    // Input goes to the model through the window's controllers, which hit-test the model (only
    // engine widgets, such as a web page, take events themselves). The toolkit's focus follows the
    // model's, so that a screen reader hears where it went; until then no mirror takes it, nor
    // lets it through to what it holds.
    set_can_focus(false);
    // Placed among its siblings, it may cover those behind it; taken away, it covers them no more.
    parentWatch_ = property_parent().signal_changed().connect([this] {
        auto* left = std::exchange(parent_, get_parent());
        if (auto* holder = dynamic_cast<ViewWidget*>(left); holder && holder->leaving_) return;
        if (left && left != parent_) {
            for (auto* child = left->get_first_child(); child; child = child->get_next_sibling()) {
                if (auto* sibling = dynamic_cast<ViewWidget*>(child)) sibling->syncAccessible();
            }
        }
        if (auto model = view_.lock()) syncCovered(*model);
    });
    // A slider's or paged content's value is told by a range over the whole view, a field's text
    // by a text widget over the whole field; either takes the view's focus.
    if (std::dynamic_pointer_cast<UISlider>(view) || isPaged(*view)) {
        valuePart_ = std::make_unique<ValuePart>(ViewPainter::Part::Kind::slider);
    } else if (std::dynamic_pointer_cast<UITextField>(view)) {
        textPart_ = std::make_unique<TextPart>();
    }
    if (auto* part = focusPart()) {
        gtk_widget_insert_before(GTK_WIDGET(part->widget().gobj()), GTK_WIDGET(gobj()), nullptr);
        auto leave = Gtk::EventControllerFocus::create();
        // The toolkit may hold the part's widget past this mirror and its C++ part (the window
        // keeps the widget that had the focus until the focus moves on), and tells it then that
        // the focus left: the handler reaches the widget through its controller, never the part.
        leave->signal_leave().connect([controller = GTK_EVENT_CONTROLLER(leave->gobj())] {
            if (auto* widget = gtk_event_controller_get_widget(controller)) gtk_widget_set_can_focus(widget, FALSE);
        });
        part->widget().add_controller(leave);
    }
    if (auto button = std::dynamic_pointer_cast<UIButton>(view)) {
        // A check box or option is toggled, any other button pressed.
        const auto role = gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(gobj()));
        const bool toggles = role == GTK_ACCESSIBLE_ROLE_CHECKBOX || role == GTK_ACCESSIBLE_ROLE_RADIO;
        offerAction(*this, toggles ? "toggle" : "press", [weak = view_] {
            if (auto pressed = weak.lock(); pressed && onPress) onPress({pressed, -1});
        });
    }
    syncState();
    syncAccessible();
}

ViewWidget::~ViewWidget() {
    parentWatch_.disconnect();
    // Its children leave a holder that is going: none of them tells its siblings (which go too).
    leaving_ = true;
    while (auto* child = get_first_child()) child->unparent();
}

PartWidget* ViewWidget::focusPart() const {
    if (valuePart_) return valuePart_.get();
    return textPart_.get();
}

Gtk::Widget* ViewWidget::part(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < parts_.size() ? &parts_[static_cast<std::size_t>(index)]->widget()
                                                                         : nullptr;
}

Gtk::Widget& ViewWidget::focusTarget() {
    if (auto* part = focusPart()) return part->widget();
    return *this;
}

bool ViewWidget::grab_focus_vfunc() {
    auto* part = focusPart();
    if (!part) return Gtk::Widget::grab_focus_vfunc();
    // The mirror of a view with such a node is only its place: it gives up being a stop once the
    // node has the focus, and the node takes it only while it holds it.
    part->widget().set_can_focus(true);
    const bool taken = part->widget().grab_focus();
    set_focusable(false);
    return taken;
}

void ViewWidget::syncParts(const UIView& view) {
    auto parts = ViewPainter::parts(view);
    bool same = parts.size() == parts_.size();
    for (std::size_t i = 0; same && i < parts.size(); ++i) same = parts[i].kind == parts_[i]->kind();
    if (!same) {
        // A control's kind never changes: a differing set (a back button come or gone) is made anew.
        for (auto& part : parts_) part->widget().unparent();
        parts_.clear();
        for (const auto& part : parts) {
            if (part.kind == ViewPainter::Part::Kind::wheel) parts_.push_back(std::make_unique<ValuePart>(part.kind));
            else parts_.push_back(std::make_unique<ButtonPart>(part.kind));
            gtk_widget_insert_before(GTK_WIDGET(parts_.back()->widget().gobj()), GTK_WIDGET(gobj()), nullptr);
            // A button, tab, back button or the share sheet's button is pressed as Space presses it.
            if (part.kind == ViewPainter::Part::Kind::button || part.kind == ViewPainter::Part::Kind::tab) {
                const int index = static_cast<int>(parts_.size()) - 1;
                parts_.back()->offerPress("press", [weak = view_, index] {
                    if (auto pressed = weak.lock(); pressed && onPress) onPress({pressed, index});
                });
            }
        }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) parts_[i]->sync(parts[i]);
    if (!parts.empty() || !same) arrange();
    syncSharedText(view);
    if (textPart_) syncText(view);
    if (isPaged(view) && valuePart_) {
        ViewPainter::Part part{ViewPainter::Part::Kind::slider, view.accessibilityLabel().value_or(""), view.bounds()};
        part.value = view.accessibilityValue().value_or("");
        std::tie(part.number, part.maximum) = pageNumbers(part.value);
        part.minimum = 1;
        valuePart_->sync(part);
    }
    if (auto slider = dynamic_cast<const UISlider*>(&view); slider && valuePart_) {
        ViewPainter::Part part{ViewPainter::Part::Kind::slider, view.accessibilityLabel().value_or(""), view.bounds()};
        part.value = view.accessibilityValue().value_or("");
        // The value and its range are told in the unit the slider's text shows (a slider of
        // thousands that reads "$26,000" is at 26000 of 0..200000).
        const double scale = slider->accessibilityValueScale();
        const auto shown = shownNumber(part.value);
        part.number = shown ? *shown : slider->value() * scale;
        part.minimum = slider->minimumValue() * scale;
        part.maximum = slider->maximumValue() * scale;
        valuePart_->sync(part);
    }
}

void ViewWidget::syncText(const UIView& view) {
    const auto* field = dynamic_cast<const UITextField*>(&view);
    if (!field) return;
    const auto placeholder = said(field->placeholder());
    auto name = said(view.accessibilityLabel());
    if (!name) name = placeholder;
    textPart_->sync({ViewPainter::Part::Kind::field, name.value_or(""), view.bounds()});
    const auto range = field->selectedRange();
    textPart_->show(ViewPainter::shownText(*field), ViewPainter::shownOffset(*field, range.location),
                    ViewPainter::shownOffset(*field, range.location + range.length));
    const auto traits = view.accessibilityTraits();
    textPart_->tellState(placeholder, said(view.accessibilityHint()),
                         !field->isEnabled() || (traits & UIView::accessibilityNotEnabled));
}

void ViewWidget::syncSharedText(const UIView& view) {
    auto sheet = std::dynamic_pointer_cast<UIActivityViewController>(view.viewController());
    if (!sheet || sheet->viewIfLoaded().get() != &view) return;
    if (!sharedText_) {
        sharedText_ = std::make_unique<ButtonPart>(ViewPainter::Part::Kind::text);
        // Read before the buttons, as it shows above them.
        gtk_widget_insert_after(GTK_WIDGET(sharedText_->gobj()), GTK_WIDGET(gobj()), nullptr);
    }
    // Where the sheet writes it, above its buttons.
    const CGRect at = UIFocus::windowFrame(view);
    const auto text = ViewPainter::shareText(*sheet);
    const CGRect drawn = ViewPainter::shareTextFrame(text, UIScreen::kBounds);
    sharedText_->sync({ViewPainter::Part::Kind::text, text,
                       {drawn.minX() - at.minX(), drawn.minY() - at.minY(), drawn.width(), drawn.height()}});
}

bool ViewWidget::unseen(const UIView& view) {
    if (view.isHidden() || view.alpha() <= 0) return true;
    auto holder = view.superview();
    if (!holder) return false;
    const auto& siblings = holder->subviews();
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& v) { return v.get() == &view; });
    if (it == siblings.end()) return false;
    const CGRect mine = view.frame();
    for (++it; it != siblings.end(); ++it) {
        const auto& front = **it;
        if (front.isHidden() || front.alpha() < 1) continue;
        const auto background = front.backgroundColor();
        const bool opaque = (background && background->alpha() >= 1) ||
                            (!background && (dynamic_cast<const webkit::WKWebView*>(&front) ||
                                             dynamic_cast<const webkit::UIWebView*>(&front)));
        const CGRect f = front.frame();
        if (opaque && f.minX() <= mine.minX() && f.minY() <= mine.minY() && f.maxX() >= mine.maxX() &&
            f.maxY() >= mine.maxY())
            return true;
    }
    return false;
}

void ViewWidget::syncCovered(const UIView& view) {
    auto holder = view.superview();
    auto* parent = get_parent();
    if (!holder || !parent) return;
    for (auto* child = parent->get_first_child(); child && child != this; child = child->get_next_sibling()) {
        if (auto* behind = dynamic_cast<ViewWidget*>(child)) behind->syncAccessible();
    }
}

void ViewWidget::setSliding(bool sliding) {
    if (sliding_ == sliding) return;
    sliding_ = sliding;
    syncAccessible();
}

void ViewWidget::setStowed(bool stowed) {
    if (stowed_ == stowed) return;
    stowed_ = stowed;
    syncState();
    syncAccessible();
}

void ViewWidget::setCovered(bool covered) {
    if (covered_ == covered) return;
    covered_ = covered;
    syncAccessible();
}

void ViewWidget::syncState() {
    auto view = view_.lock();
    if (!view) return;
    set_visible(!stowed_ && !view->isHidden());
    set_opacity(std::clamp(view->alpha() * fade, 0.0, 1.0));
    set_overflow(view->layer()->masksToBounds() ? Gtk::Overflow::HIDDEN : Gtk::Overflow::VISIBLE);
}

void ViewWidget::syncAccessible() {
    auto view = view_.lock();
    if (!view) return;
    syncParts(*view);
    const unsigned traits = view->accessibilityTraits();
    const auto role = gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(gobj()));
    Spoken now;
    now.hidden = stowed_ || covered_ || sliding_ || unseen(*view);
    // A slider's name and value are its range's, a field's name and text its text widget's
    // (syncParts); its mirror is only their place.
    if (!focusPart()) now.name = said(view->accessibilityLabel());
    if (auto alert = std::dynamic_pointer_cast<UIAlertController>(view->viewController())) {
        // An alert is named by its title and carries its message as its text; a screen reader says
        // both of a dialog the focus comes into, so an alert without a title is not named by its
        // message too (it would be said twice). It is named nothing then, which the toolkit would
        // otherwise take for no name, and name the node by its type.
        now.description = said(alert->message());
        if (!now.name) now.name = said(alert->title()).value_or(std::string());
    } else if (auto sheet = std::dynamic_pointer_cast<UIActivityViewController>(view->viewController())) {
        if (!now.name) now.name = kShareName;
        // What it shares is read as it comes up, as an alert's message is: a screen reader reads a
        // dialog's description with its name, and passes over the texts inside it.
        now.description = said(withoutLinkQueries(ViewPainter::shareText(*sheet)));
    } else if (auto button = std::dynamic_pointer_cast<UIButton>(view)) {
        if (!now.name) now.name = said(button->currentTitle());
    } else if (auto label = std::dynamic_pointer_cast<UILabel>(view)) {
        if (!now.name) now.name = said(label->text());
        sayIfAppeared(*view, said(label->text()));
    } else if (auto text = std::dynamic_pointer_cast<UITextView>(view)) {
        if (role == GTK_ACCESSIBLE_ROLE_LABEL) {
            if (!now.name) now.name = said(text->text());
            // A text to read that comes or changes while the person is on the screen (the
            // Snapshot's invitation, or its outage line in its place) is said as a label's is.
            sayIfAppeared(*view, said(text->text()));
        } else {
            now.description = said(text->text());
        }
    }
    // What a view's value reads as (which of the welcome pages shows) where nothing else says it.
    if (!now.description && !focusPart()) now.description = said(view->accessibilityValue());
    if (auto control = std::dynamic_pointer_cast<UIControl>(view)) {
        now.disabled = !control->isEnabled() || (traits & UIView::accessibilityNotEnabled);
        if (role == GTK_ACCESSIBLE_ROLE_CHECKBOX || role == GTK_ACCESSIBLE_ROLE_RADIO)
            now.checked = control->isSelected() || (traits & UIView::accessibilitySelected);
        // An enabled control is one a person can reach, focused or not (a slider through its range).
        if (role == GTK_ACCESSIBLE_ROLE_BUTTON || role == GTK_ACCESSIBLE_ROLE_CHECKBOX || role == GTK_ACCESSIBLE_ROLE_RADIO ||
            role == GTK_ACCESSIBLE_ROLE_TEXT_BOX)
            set_focusable(!*now.disabled);
    }
    // Views behind this one are left out of the tree while it covers them: they are told again
    // when it shows or hides, moves or changes size.
    const CGRect frame = view->frame();
    const std::array<double, 5> cover{!view->isHidden() && view->alpha() > 0 ? 1.0 : 0.0, frame.minX(), frame.minY(),
                                      frame.width(), frame.height()};
    if (cover_ != cover) {
        cover_ = cover;
        syncCovered(*view);
    }
    nameWaits_ = now.name != spoken_.name && spoken_.name && holdsName && holdsName(*this);
    if (nameWaits_) now.name = spoken_.name;
    if (now == spoken_) return;

    auto* accessible = GTK_ACCESSIBLE(gobj());
    if (now.name != spoken_.name) tell(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL, now.name);
    if (now.description != spoken_.description) tell(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, now.description);
    if (now.placeholder != spoken_.placeholder) tell(accessible, GTK_ACCESSIBLE_PROPERTY_PLACEHOLDER, now.placeholder);
    if (now.checked != spoken_.checked) {
        gtk_accessible_update_state(accessible, GTK_ACCESSIBLE_STATE_CHECKED,
                                    now.checked.value_or(false) ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE,
                                    -1);
    }
    if (now.disabled != spoken_.disabled)
        gtk_accessible_update_state(accessible, GTK_ACCESSIBLE_STATE_DISABLED, gboolean(now.disabled.value_or(false)), -1);
    // A hidden or fully transparent view leaves the tree (a hidden widget is left out already;
    // the state also covers the transparent one and tells a screen reader it stopped showing).
    if (now.hidden != spoken_.hidden)
        gtk_accessible_update_state(accessible, GTK_ACCESSIBLE_STATE_HIDDEN, gboolean(now.hidden.value_or(false)), -1);
    spoken_ = std::move(now);
}

bool ViewWidget::resting() const {
    // (A text that appears under a box still showing, as an error does while the box that said
    // "Signing In..." goes, is said: the person is on that screen.)
    if (!get_mapped()) return false;
    for (const Gtk::Widget* w = this; w; w = w->get_parent()) {
        if (const auto* mirror = dynamic_cast<const ViewWidget*>(w); mirror && mirror->sliding_) return false;
    }
    return true;
}

void ViewWidget::sayIfAppeared(const UIView& view, const std::optional<std::string>& text) {
    // A text that was there when its screen came (a title, a value beside its slider) is read with
    // the screen; one that comes while the person is on the screen is told as it comes. What comes
    // while the screen is still arriving, or behind something, is read with the screen instead.
    bool away = !text || unseen(view);
    for (auto holder = view.superview(); holder && !away; holder = holder->superview()) away = holder->isHidden();
    if (away) {
        messageAway_ = true;
        messageSaid_.reset();
        return;
    }
    // A text said as it came is said again when it changes while it shows (a second error in the
    // place of the first); one read with its screen (a value beside its slider) is not.
    const bool came = messageAway_;
    messageAway_ = false;
    if (!came && (!messageSaid_ || *messageSaid_ == *text)) return;
    if (!resting()) return;
    messageSaid_ = text;
    // A title that shows its screen's name once the screen has filled in is not said: the window
    // took that name as the screen came, and the screen reader said it then.
    for (auto holder = view.superview(); holder; holder = holder->superview()) {
        if (holder->viewController() && holder->accessibilityLabel() == text) return;
    }
    Announcer::announce(*this, *text);
}

void ViewWidget::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    auto view = view_.lock();
    if (!view) return;
    GtkSnapshot* s = snapshot->gobj();
    const CGRect bounds = view->bounds();
    const auto& layer = *view->layer();
    const double radius = layer.cornerRadius();
    const auto box = rounded(bounds, radius);

    if (layer.shadowOpacity() > 0) {
        const GdkRGBA color = rgba(layer.shadowColor(), layer.shadowOpacity());
        gtk_snapshot_append_outset_shadow(s, &box, &color, static_cast<float>(layer.shadowOffset().width),
                                          static_cast<float>(layer.shadowOffset().height), 0,
                                          static_cast<float>(layer.shadowRadius() * 2));
    }
    const bool clip = layer.masksToBounds() || radius > 0;
    auto background = view->backgroundColor();
    if (!background && opaqueByDefault(*view)) background = UIColor::white();
    if (background && background->alpha() > 0) {
        const GdkRGBA color = rgba(*background);
        graphene_rect_t rect = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(bounds.width()),
                                                  static_cast<float>(bounds.height()));
        if (radius > 0) gtk_snapshot_push_rounded_clip(s, &box);
        gtk_snapshot_append_color(s, &color, &rect);
        if (radius > 0) gtk_snapshot_pop(s);
    }
    if (ViewPainter::drawsContent(*view) || !layer.sublayers().empty()) {
        // Content stays in the bounds, except for a presented alert or sheet, which dims the window.
        const int spill = layer.masksToBounds() ? 0 : static_cast<int>(ViewPainter::kTextSpill);
        Gdk::Rectangle area(0, -spill, static_cast<int>(bounds.width()), static_cast<int>(bounds.height()) + 2 * spill);
        if (auto controller = view->viewController(); controller && controller->presentingViewController()) {
            area = Gdk::Rectangle(static_cast<int>(-view->frame().minX()), static_cast<int>(-view->frame().minY()),
                                  static_cast<int>(UIScreen::kBounds.width()),
                                  static_cast<int>(UIScreen::kBounds.height()));
        }
        auto cr = snapshot->append_cairo(area);
        if (clip && !layer.sublayers().empty()) {
            ViewPainter::roundedRect(cr, bounds, radius);
            cr->clip();
        }
        for (const auto& sublayer : layer.sublayers()) {
            if (auto gradient = std::dynamic_pointer_cast<CAGradientLayer>(sublayer)) paintGradient(*gradient, cr);
        }
        cr->reset_clip();
        painter_.paint(*view, cr, phase, {backdrop, boxShown, caret, &textScroll, &layouts_});
    }
    if (layer.borderWidth() > 0) {
        const float w = static_cast<float>(layer.borderWidth());
        const float widths[4] = {w, w, w, w};
        const GdkRGBA c = rgba(layer.borderColor());
        const GdkRGBA colors[4] = {c, c, c, c};
        gtk_snapshot_append_border(s, &box, widths, colors);
    }
    if (layer.masksToBounds()) gtk_snapshot_push_rounded_clip(s, &box);
    // The children are in the order a person reads them; they are drawn as the model stacks them
    // (its subviews back to front), after the nodes and the page that are not mirrors.
    std::vector<std::pair<const UIView*, Gtk::Widget*>> mirrors;
    for (auto* child = get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* mirror = dynamic_cast<ViewWidget*>(child)) mirrors.emplace_back(mirror->view().get(), child);
        else snapshot_child(*child, snapshot);
    }
    for (const auto& subview : view->subviews()) {
        for (auto& [model, mirror] : mirrors) {
            if (model != subview.get() || !mirror) continue;
            snapshot_child(*mirror, snapshot);
            mirror = nullptr;
            break;
        }
    }
    for (const auto& [model, mirror] : mirrors) {
        if (mirror) snapshot_child(*mirror, snapshot);
    }
    if (layer.masksToBounds()) gtk_snapshot_pop(s);
}

void ViewWidget::arrange() {
    auto view = view_.lock();
    if (!view) return;
    std::vector<Gtk::Widget*> widgets;
    std::vector<Placed> placed;
    // What the view draws itself lies under its subviews.
    for (auto& part : parts_) {
        widgets.push_back(&part->widget());
        placed.push_back({part->frame(), false});
    }
    std::unordered_map<const UIView*, Gtk::Widget*> mirrors;
    for (auto* child = get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* mirror = dynamic_cast<ViewWidget*>(child)) mirrors[mirror->view().get()] = child;
    }
    for (const auto& subview : view->subviews()) {
        auto it = mirrors.find(subview.get());
        if (it == mirrors.end()) continue;
        widgets.push_back(it->second);
        placed.push_back({subview->frame(), subview->isHidden()});
    }
    const auto order = readingOrder(placed);
    // Nothing moves when the order holds: a screen reader hears a moved node leave and come back.
    std::unordered_map<const Gtk::Widget*, std::size_t> rank;
    for (std::size_t i = 0; i < order.size(); ++i) rank[widgets[order[i]]] = i;
    std::size_t next = 0;
    bool same = true;
    for (auto* child = get_first_child(); child && same; child = child->get_next_sibling()) {
        auto it = rank.find(child);
        if (it != rank.end()) same = it->second == next++;
    }
    if (same) return;
    for (auto i : order) gtk_widget_insert_before(widgets[i]->gobj(), gobj(), nullptr);
}

bool ViewWidget::contains_vfunc(double x, double y) const {
    if (!Gtk::Widget::contains_vfunc(x, y)) return false;
    // The pointer goes where the model's hit-testing sends a touch (the front-most view there),
    // whatever the order of the mirrors: a web page under a bar takes no press meant for the bar.
    const Gtk::Widget* top = this;
    for (auto* up = get_parent(); up && dynamic_cast<const ViewWidget*>(up); up = up->get_parent()) top = up;
    double wx = x, wy = y;
    if (top != this && !gtk_widget_translate_coordinates(const_cast<GtkWidget*>(gobj()), const_cast<GtkWidget*>(top->gobj()),
                                                         x, y, &wx, &wy))
        return false;
    // The outermost mirror is the window's, at the window's origin.
    if (auto window = static_cast<const ViewWidget*>(top)->view()) {
        wx += window->frame().minX();
        wy += window->frame().minY();
    }
    const auto self = view_.lock();
    for (auto hit = UserInput::hitTest({wx, wy}); hit && self; hit = hit->superview()) {
        if (hit == self) return true;
    }
    return false;
}

}  // namespace gtkpresenter
