// Texts as the window draws them: every label of the form screens shows its longest message whole
// in the frame the screen gives it, a phone number is never broken across lines, and a view drawn
// again after a change of its text shows the change, though its drawings keep their layouts.
#include <gtest/gtest.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <pangomm/init.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtk/FocusRing.h"
#include "gtk/Images.h"
#include "gtk/ViewPainter.h"
#include "platform/uikit/Toast.h"
#include "platform/uikit/TextUnits.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "shell/Unreachable.h"
#include "signin/ConfirmRegisterViewController.h"
#include "signin/ConfirmSignInViewController.h"
#include "signin/CreateAccountViewController.h"
#include "signin/SignInViewController.h"
#include "signin/VerifyDOBViewController.h"
#include "support/TestEnvironment.h"

// Font and layout libraries keep their caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libpango\nleak:libharfbuzz\nleak:libcairo\nleak:libglib-2.0\nleak:libgobject-2.0\n";
}

namespace {

using gtkpresenter::ViewPainter;
using uikit::UILabel;
using uikit::UIView;

void collectLabels(const std::shared_ptr<UIView>& view, std::vector<std::shared_ptr<UILabel>>& out) {
    if (auto label = std::dynamic_pointer_cast<UILabel>(view)) out.push_back(label);
    for (const auto& subview : view->subviews()) collectLabels(subview, out);
}

constexpr const char* kPhone = "+1 (555) 123-4568";

class TextLayout : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { Pango::init(); }
};

template <class Screen>
std::shared_ptr<Screen> loaded() {
    auto screen = std::make_shared<Screen>();
    screen->loadViewIfNeeded();
    return screen;
}

TEST_F(TextLayout, EveryLabelOfTheFormScreensShowsItsLongestTextWhole) {
    struct Case {
        const char* screen;
        std::function<std::shared_ptr<UIView>()> open;  // loads the screen with its texts set
    };
    // Screens are kept alive by the views' controllers only weakly: hold them here.
    std::vector<std::shared_ptr<uikit::UIViewController>> screens;
    const std::vector<Case> cases = {
        {"registration form",
         [&] {
             auto s = loaded<CreateAccountViewController>();
             screens.push_back(s);
             s->firstnameError()->setText(CreateAccountViewController::kFirstNameMessage);
             s->lastnameError()->setText(CreateAccountViewController::kLastNameMessage);
             s->ssnError()->setText(CreateAccountViewController::kSSNMessage);
             s->emailError()->setText(CreateAccountViewController::kEmailMessage);
             return s->view();
         }},
        {"date of birth",
         [&] {
             auto s = loaded<VerifyDOBViewController>();
             screens.push_back(s);
             s->errorLabel()->setText(VerifyDOBViewController::kNotAvailableMessage);
             return s->view();
         }},
        {"sign-in",
         [&] {
             auto s = loaded<SignInViewController>();
             screens.push_back(s);
             s->errorLabel()->setText(SignInViewController::kNotRegisteredMessage);
             return s->view();
         }},
        {"sign-in code",
         [&] {
             auto s = loaded<ConfirmSignInViewController>();
             screens.push_back(s);
             s->headerLabel()->setText(std::string(CodeConfirmationViewController::kHeaderPrefix) + kPhone);
             s->errorLabel()->setText(kServiceUnreachableMessage);
             return s->view();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        std::vector<std::shared_ptr<UILabel>> labels;
        collectLabels(c.open(), labels);
        ASSERT_FALSE(labels.empty());
        for (const auto& label : labels)
            EXPECT_TRUE(ViewPainter::showsWhole(*label))
                << '"' << label->text().value_or("") << "\" in a frame " << label->frame().width() << " by "
                << label->frame().height();
    }
}

// The focus ring is drawn a few points outside the control it rings: a message above Confirm ends
// before the ring begins, or the ring cuts through its last line.
TEST_F(TextLayout, TheCodeScreensMessageEndsAboveConfirmsFocusRing) {
    auto cr = Cairo::Context::create(Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 1, 1));
    // The ring's outer line lies around its inner one, both a line wide, one point off the control.
    const double ringReach = 1 + 2 * gtkpresenter::FocusRing::kLine;
    const std::vector<std::shared_ptr<CodeConfirmationViewController>> screens = {
        loaded<ConfirmSignInViewController>(), loaded<ConfirmRegisterViewController>()};
    for (const auto& screen : screens) {
        for (const char* message : {kServiceUnreachableMessage, CodeConfirmationViewController::kInvalidCodeMessage}) {
            SCOPED_TRACE(message);
            auto label = screen->errorLabel();
            label->setText(message);
            auto layout = ViewPainter::layout(cr, uikit::NSAttributedString(message), label->font(), label->textColor(),
                                              label->frame().width(), label->numberOfLines(), label->textAlignment());
            int w = 0, h = 0;
            layout->get_pixel_size(w, h);
            const double textBottom = label->frame().midY() + h / 2.0;
            EXPECT_LE(textBottom, screen->confirmButton()->frame().minY() - ringReach);
        }
    }
}

TEST_F(TextLayout, APhoneNumberStaysOnOneLine) {
    auto cr = Cairo::Context::create(Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 1, 1));
    // Widths at which a plain word wrap would break the number at one of its spaces or its dash.
    for (const double width : {200.0, 240.0, 260.0, 300.0, 327.0}) {
        SCOPED_TRACE(width);
        const std::string text = std::string("Enter the code sent to ") + kPhone;
        auto layout = ViewPainter::layout(cr, uikit::NSAttributedString(text), uikit::UIFont::systemFont(17),
                                          uikit::UIColor::black(), width, 0, uikit::NSTextAlignment::left);
        int first = 0, last = 0, x = 0;
        layout->index_to_line_x(static_cast<int>(text.find('+')), false, first, x);
        layout->index_to_line_x(static_cast<int>(text.size() - 1), false, last, x);
        EXPECT_EQ(first, last);
    }
}

// The lines a text may break at keep a phone number and a link whole where the text can wrap (a
// label, a text view); a field's line never wraps, so a field a person types into is not searched
// for them at each key.
TEST_F(TextLayout, OnlyTextsThatWrapKeepTheirNumbersAndLinksWhole) {
    auto cr = Cairo::Context::create(Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 1, 1));
    const std::string text = std::string("Call ") + kPhone + " or see https://quillmoret.example/help";
    auto kept = [](const Glib::RefPtr<Pango::Layout>& layout) {
        std::vector<PangoAttrType> types;
        GSList* all = pango_attr_list_get_attributes(pango_layout_get_attributes(layout->gobj()));
        for (GSList* a = all; a; a = a->next) {
            const auto* attribute = static_cast<PangoAttribute*>(a->data);
            if (attribute->klass->type == PANGO_ATTR_ALLOW_BREAKS || attribute->klass->type == PANGO_ATTR_INSERT_HYPHENS)
                types.push_back(attribute->klass->type);
        }
        g_slist_free_full(all, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
        return types;
    };
    const std::vector<PangoAttrType> whole = {PANGO_ATTR_ALLOW_BREAKS, PANGO_ATTR_INSERT_HYPHENS};
    gtkpresenter::TextLayouts layouts;
    EXPECT_EQ(kept(ViewPainter::layout(cr, uikit::NSAttributedString(text), uikit::UIFont::systemFont(17),
                                       uikit::UIColor::black(), 200, 0, uikit::NSTextAlignment::left)),
              whole)
        << "a label";
    EXPECT_EQ(kept(layouts.get(cr, uikit::NSAttributedString(text), uikit::UIFont::systemFont(15),
                               uikit::UIColor::black(), 300, 0, uikit::NSTextAlignment::left)),
              whole)
        << "a text view's kept layout";
    auto field = uikit::UITextField::make({0, 0, 200, 40});
    field->setText(text);
    double scroll = 0;
    EXPECT_TRUE(kept(ViewPainter::fieldLine(cr, *field, 200, scroll, &layouts).layout).empty()) << "a field";
}

// A single-line field keeps its text on one line however long (a long name, a long e-mail address,
// a 10,000-character paste), and an edited field's caret is always in sight: the text scrolls, and
// only as far as the caret needs.
TEST_F(TextLayout, ASingleLineFieldScrollsToKeepTheCaretInSightInsteadOfWrapping) {
    auto cr = Cairo::Context::create(Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 1, 1));
    constexpr double kWidth = 200;
    constexpr std::size_t kEnd = std::string::npos;
    const std::string name = "Maximiliane Alexandrina Featherstonehaugh-Worthington";
    const std::string email = "alexandrina.featherstonehaugh-worthington@a-very-long-domain.example.com";
    std::string paste;
    while (paste.size() < 10000) paste += "0123456789";
    struct Case {
        const char* name;
        std::string text;
        std::size_t caret;  // in UTF-16 units; kEnd: at the end
    };
    const std::vector<Case> cases = {
        {"a short name", "Ada", kEnd},
        {"a long name, the caret at its end", name, kEnd},
        {"a long name, the caret at its start", name, 0},
        {"a long e-mail address, the caret in its middle", email, 40},
        {"a 10,000-character paste", paste, kEnd},
        {"a text with a line break pasted in", "first line\nsecond line", kEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = uikit::UITextField::make({0, 0, kWidth, 40});
        field->setTextAlignment(uikit::NSTextAlignment::center);
        field->setText(c.text);
        ASSERT_TRUE(field->becomeFirstResponder());
        const auto length = uikit::TextUnits::utf16Length(c.text);
        field->setSelectedRange({c.caret == kEnd ? length : c.caret, 0});
        double scroll = 0;
        const auto line = ViewPainter::fieldLine(cr, *field, kWidth, scroll);
        EXPECT_EQ(line.layout->get_line_count(), 1) << "no wrapping";
        EXPECT_GE(line.caret, 0);
        EXPECT_LE(line.caret + ViewPainter::kCaretWidth, kWidth) << "the caret shows";
        int w = 0, h = 0;
        line.layout->get_pixel_size(w, h);
        if (w <= kWidth) {
            EXPECT_NEAR(line.x, (kWidth - w) / 2, 1) << "a text that fits stands centred";
        } else {
            EXPECT_LE(line.x, 0) << "a text that does not fit starts at or before the field's edge";
        }
        field->resignFirstResponder();
    }

    // The caret moving back through the paste: the text stays until the caret reaches the field's
    // edge, then follows it; not edited, the text shows from its start.
    auto field = uikit::UITextField::make({0, 0, kWidth, 40});
    field->setText(paste);
    ASSERT_TRUE(field->becomeFirstResponder());
    double scroll = 0;
    const double atEnd = ViewPainter::fieldLine(cr, *field, kWidth, scroll).x;
    field->setSelectedRange({paste.size() - 3, 0});
    EXPECT_EQ(ViewPainter::fieldLine(cr, *field, kWidth, scroll).x, atEnd) << "the caret is still in sight";
    field->setSelectedRange({paste.size() - 100, 0});
    const auto back = ViewPainter::fieldLine(cr, *field, kWidth, scroll);
    EXPECT_GT(back.x, atEnd);
    EXPECT_NEAR(back.caret, 0, 1) << "the caret at the field's edge";
    field->resignFirstResponder();
    EXPECT_EQ(ViewPainter::fieldLine(cr, *field, kWidth, scroll).x, 0);
    EXPECT_EQ(scroll, 0);
}

// A view's drawings keep the layouts of its texts for the next drawing. Whatever a text is laid out
// from that changes between two drawings is drawn as a fresh layout would draw it, and the layout
// the change left unused goes.
TEST_F(TextLayout, AViewDrawnAgainAfterAChangeShowsItAsAFreshLayoutWould) {
    gtkpresenter::Images images(std::filesystem::path("/nonexistent"));
    ViewPainter painter(images);
    auto draw = [&](const UIView& view, gtkpresenter::TextLayouts* kept) {
        auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 240, 80);
        painter.paint(view, Cairo::Context::create(surface), 0, {1.0, true, true, nullptr, kept});
        surface->flush();
        const auto* data = surface->get_data();
        return std::vector<unsigned char>(data, data + surface->get_stride() * surface->get_height());
    };
    const std::string text = "Your budget is ready for a second look";
    auto label = [&] {
        auto l = UILabel::make({0, 0, 220, 70});
        l->setNumberOfLines(0);
        l->setText(text);
        return std::shared_ptr<UIView>(l);
    };
    auto field = [&] {
        auto f = uikit::UITextField::make({0, 0, 220, 40});
        f->setText("1250");
        return std::shared_ptr<UIView>(f);
    };
    auto asLabel = [](UIView& v) -> UILabel& { return dynamic_cast<UILabel&>(v); };
    auto asField = [](UIView& v) -> uikit::UITextField& { return dynamic_cast<uikit::UITextField&>(v); };
    struct Case {
        const char* change;
        std::function<std::shared_ptr<UIView>()> make;
        std::function<void(UIView&)> apply;
    };
    const std::vector<Case> cases = {
        {"a label's text", label, [&](UIView& v) { asLabel(v).setText("Your budget is saved"); }},
        {"a label's width", label, [](UIView& v) { v.setFrame({0, 0, 150, 70}); }},
        {"a label's font", label, [&](UIView& v) { asLabel(v).setFont(uikit::UIFont::boldSystemFont(17)); }},
        {"a label's colour", label, [&](UIView& v) { asLabel(v).setTextColor(uikit::UIColor{0.8, 0.1, 0.1}); }},
        {"a label's line count", label, [&](UIView& v) { asLabel(v).setNumberOfLines(1); }},
        {"a label's alignment", label,
         [&](UIView& v) { asLabel(v).setTextAlignment(uikit::NSTextAlignment::right); }},
        {"a field's text", field, [&](UIView& v) { asField(v).setText("12500"); }},
        {"a field hiding its text", field, [&](UIView& v) { asField(v).setSecureTextEntry(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        auto view = c.make();
        gtkpresenter::TextLayouts kept;
        const auto before = draw(*view, &kept);
        EXPECT_EQ(draw(*view, &kept), before) << "drawn again unchanged";
        c.apply(*view);
        const auto after = draw(*view, &kept);
        EXPECT_NE(after, before) << "the change shows";
        EXPECT_EQ(after, draw(*view, nullptr)) << "as a fresh layout draws it";
        EXPECT_EQ(kept.size(), 1u) << "only the layout in use is kept";
    }
}

}  // namespace

namespace {

// Where a toast's text lands in the window: the rows and columns of light pixels drawn over its
// dark box, in the toast's own points (negative or past the box when the text spills out).
struct InkExtent {
    int top = 1 << 20, bottom = -1, left = 1 << 20, right = -1;
};

InkExtent paintedToast(const uikit::Toast& toast, const std::filesystem::path& folder) {
    constexpr int kMargin = 40;  // room around the box, to see text that leaves it
    const auto box = toast.bounds();
    const int width = static_cast<int>(box.width()) + 2 * kMargin, height = static_cast<int>(box.height()) + 2 * kMargin;
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::RGB24, width, height);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(0, 0, 0);
    cr->paint();
    cr->translate(kMargin, kMargin);
    gtkpresenter::Images images(folder);
    ViewPainter(images).paint(toast, cr, 0, {});
    surface->flush();
    InkExtent ink;
    const auto* data = surface->get_data();
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * surface->get_stride());
        for (int x = 0; x < width; ++x) {
            if ((row[x] & 0xff) < 0x80) continue;  // the blue channel: white text is bright in all three
            ink.top = std::min(ink.top, y - kMargin);
            ink.bottom = std::max(ink.bottom, y - kMargin);
            ink.left = std::min(ink.left, x - kMargin);
            ink.right = std::max(ink.right, x - kMargin);
        }
    }
    return ink;
}

// Toasts time themselves out on the main queue.
class ToastLayout : public testsupport::MainQueueTest {
  protected:
    static void SetUpTestSuite() { Pango::init(); }
};

// A toast's text sits inside its box with room on every side, whether it takes one line or two; a
// text longer than the box holds is cut with an ellipsis, never drawn past the box's edges.
TEST_F(ToastLayout, ItsTextKeepsClearOfItsBoxsEdges) {
    struct Case {
        const char* text;
        int lines;  // as the window draws it in a phone-wide toast
    };
    const std::vector<Case> cases = {
        {"Saved.", 1},
        {"This file was not downloaded: the app keeps no files.", 2},
        {"Oops! Seems like there was a problem, try again in a few minutes.", 2},
        {"A message far longer than any toast should carry, which goes on and on about what happened and what "
         "the person might do next, well past what two lines hold.",
         2},
    };
    auto screen = UIView::make({0, 0, 375, 667});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto toast = uikit::Toast::show(screen, c.text);
        const auto box = toast->bounds();
        const auto ink = paintedToast(*toast, dataHome());
        ASSERT_GE(ink.bottom, 0) << "no text drawn";
        EXPECT_GE(ink.left, 14);
        EXPECT_LE(ink.right, box.width() - 14);
        EXPECT_GE(ink.top, 6) << "the text touches the box's top";
        EXPECT_LE(ink.bottom, box.height() - 6) << "the text touches the box's bottom";
        // A line is about the font's size tall: the text takes the lines it should.
        EXPECT_NEAR((ink.bottom - ink.top + 1) / toast->font().pointSize(), c.lines, 0.6);
        EXPECT_LE(toast->frame().maxY(), screen->bounds().height() - 60) << "clear of the tab bar";
        toast->removeFromSuperview();
    }
}

}  // namespace
