// What a screen reader is given to say of a label as its text comes, changes and goes while the
// person stays where they are typing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MirrorWindow.h"
#include "gtk/Announcer.h"
#include "gtk/ViewWidget.h"
#include "platform/uikit/UILabel.h"

namespace {

using mirrortest::settle;

TEST(ViewWidgetSpeechTest, ALabelIsSaidAsItComesAndAsItChangesButNotWhenItWasThereWithItsScreen) {
    ASSERT_TRUE(mirrortest::displayOpened()) << "no display";
    mirrortest::MirrorWindow shown;
    auto& window = shown.window;
    auto& field = shown.other;  // where the person is typing
    gtkpresenter::Announcer announcer;
    std::string said;
    announcer.serve(window, [&] {
        said += announcer.waitingText().value_or("") + "\n";
        announcer.flush(gtk_window_get_focus(window.gobj()));
    });

    // The label is there, with a text, when its screen comes.
    auto label = uikit::UILabel::make({0, 0, 200, 30});
    label->setText("Balance $10");
    auto mirror = std::make_unique<gtkpresenter::ViewWidget>(label, shown.painter);
    mirror->set_size_request(200, 30);
    mirror->insert_at_end(shown.box);
    window.present();
    settle();
    ASSERT_TRUE(field.grab_focus());
    mirror->syncAccessible();
    settle();

    struct Step {
        const char* what;
        bool hidden;
        const char* text;
        const char* heard;  // what is said of this step
    };
    const Step steps[] = {
        {"a text read with its screen changes: it is no message", false, "Balance $20", ""},
        {"it goes", true, "Balance $20", ""},
        {"an error comes", false, "That code is wrong", "That code is wrong\n"},
        {"read again unchanged", false, "That code is wrong", ""},
        {"another error takes its place", false, "Quillmoret could not be reached", "Quillmoret could not be reached\n"},
        {"the first comes back in its place", false, "That code is wrong", "That code is wrong\n"},
        {"emptied", false, "", ""},
        {"the same error comes again after it was gone", false, "That code is wrong", "That code is wrong\n"},
        {"hidden", true, "That code is wrong", ""},
        {"shown again with the same text", false, "That code is wrong", "That code is wrong\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        said.clear();
        label->setHidden(step.hidden);
        label->setText(std::string(step.text));
        mirror->syncState();
        mirror->syncAccessible();
        settle();
        EXPECT_EQ(said, step.heard);
        EXPECT_EQ(gtk_window_get_focus(window.gobj()), GTK_WIDGET(field.gobj())) << "the focus moved";
    }
    mirror->unparent();
}

}  // namespace

namespace {

// The accessible name a screen reader reads of `widget`.
std::string nameOf(GtkWidget* widget) {
    // (The check answers the value when it differs from the one asked about.)
    char* name = gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, "\x01");
    std::string text = name ? name : "";
    g_free(name);
    return text;
}

// A text that waited for the focus to come to a control goes after the control's own name while the
// focus stays, and the name is given back as the focus leaves; a text that comes while the focus
// has settled leaves the name alone, as does one on a list item (whose new names Orca passes over).
TEST(ViewWidgetSpeechTest, ATextThatComesWithTheFocusIsInTheControlsNameUntilTheFocusLeaves) {
    ASSERT_TRUE(mirrortest::displayOpened()) << "no display";
    mirrortest::MirrorWindow shown;
    auto& window = shown.window;
    Gtk::Button box{"1"};
    Gtk::Button row{"A message"};
    Gtk::Button next{"2"};
    g_object_set(row.gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_LIST_ITEM, nullptr);
    shown.box.append(box);
    shown.box.append(row);
    shown.box.append(next);
    gtkpresenter::Announcer::name(GTK_ACCESSIBLE(box.gobj()), "Digit 1 of 6");
    gtkpresenter::Announcer::name(GTK_ACCESSIBLE(next.gobj()), "Digit 2 of 6");
    gtkpresenter::Announcer::name(GTK_ACCESSIBLE(row.gobj()), "You, 7:32 AM: Hello");
    gtkpresenter::Announcer announcer;
    bool flushes = false;
    bool atRest = true;
    announcer.serve(
        window, [&] {
            if (flushes) announcer.flush(gtk_window_get_focus(window.gobj()));
        },
        [&] { return atRest; });
    // The focus moved to `widget`, and the window's owner flushing as the focus settles there.
    const auto focusTo = [&](Gtk::Widget& widget) {
        const bool took = widget.grab_focus();
        announcer.flush(gtk_window_get_focus(window.gobj()));
        return took;
    };
    window.present();
    ASSERT_TRUE(shown.other.grab_focus());
    flushes = true;
    announcer.flush(gtk_window_get_focus(window.gobj()));
    settle();

    // A text that waits as the focus first comes to a box, the screens at rest, is in the name the
    // focus comes with; the focus leaving gives the own name back.
    flushes = false;
    announcer.say("Code sent");
    ASSERT_TRUE(focusTo(box));
    EXPECT_EQ(nameOf(GTK_WIDGET(box.gobj())), "Digit 1 of 6, Code sent");
    EXPECT_FALSE(announcer.waiting());
    ASSERT_TRUE(focusTo(shown.other));
    EXPECT_EQ(nameOf(GTK_WIDGET(box.gobj())), "Digit 1 of 6");
    // While screens move, the focus coming is no place yet: the text waits, the name is the own.
    atRest = false;
    announcer.say("Code sent");
    ASSERT_TRUE(next.grab_focus());
    EXPECT_EQ(nameOf(GTK_WIDGET(next.gobj())), "Digit 2 of 6");
    EXPECT_TRUE(announcer.waiting());
    // The screens at rest with the focus there, it goes in the name as the focus settles.
    atRest = true;
    announcer.flush(gtk_window_get_focus(window.gobj()));
    EXPECT_EQ(nameOf(GTK_WIDGET(next.gobj())), "Digit 2 of 6, Code sent");
    EXPECT_FALSE(announcer.waiting());
    ASSERT_TRUE(focusTo(shown.other));
    EXPECT_EQ(nameOf(GTK_WIDGET(next.gobj())), "Digit 2 of 6");
    // One that comes after the focus settled, before the person has done anything there (an
    // outage line as the messenger opens), comes with the control too.
    flushes = true;
    ASSERT_TRUE(focusTo(next));
    announcer.say("Can't reach your Financial Assistant right now");
    EXPECT_EQ(nameOf(GTK_WIDGET(next.gobj())), "Digit 2 of 6, Can't reach your Financial Assistant right now");
    flushes = false;
    ASSERT_TRUE(focusTo(shown.other));
    // A focus that goes on past a box the text was put in (a screen's first control, then the one
    // the person was on): the box has its own name back, and the text is said where the focus is.
    announcer.say("Code sent");
    ASSERT_TRUE(box.grab_focus());
    EXPECT_EQ(nameOf(GTK_WIDGET(box.gobj())), "Digit 1 of 6, Code sent");
    ASSERT_TRUE(focusTo(next));
    EXPECT_EQ(nameOf(GTK_WIDGET(box.gobj())), "Digit 1 of 6");
    EXPECT_EQ(nameOf(GTK_WIDGET(next.gobj())), "Digit 2 of 6, Code sent");
    ASSERT_TRUE(focusTo(shown.other));

    // The message waits while the focus goes back to the first box, then is said there.
    announcer.say("Confirm sign in failed");
    ASSERT_TRUE(focusTo(box));
    flushes = true;
    EXPECT_EQ(nameOf(GTK_WIDGET(box.gobj())), "Digit 1 of 6, Confirm sign in failed");
    // Its own name changing meanwhile takes the text's place.
    gtkpresenter::Announcer::name(GTK_ACCESSIBLE(box.gobj()), "Digit 1 of 6");
    EXPECT_EQ(nameOf(GTK_WIDGET(box.gobj())), "Digit 1 of 6");
    // A text that answers what the person did, the focus staying, is said as a change.
    announcer.acted();
    announcer.say("Confirm sign in failed");
    settle();
    EXPECT_EQ(nameOf(GTK_WIDGET(box.gobj())), "Digit 1 of 6") << "a text that comes while the focus stays";
    // Held in the name, another text takes its place there; the same one again is said as a change.
    flushes = false;
    ASSERT_TRUE(focusTo(shown.other));
    announcer.say("Confirm sign in failed");
    ASSERT_TRUE(focusTo(box));
    flushes = true;
    announcer.say("Quillmoret could not be reached.");
    EXPECT_EQ(nameOf(GTK_WIDGET(box.gobj())), "Digit 1 of 6, Quillmoret could not be reached.");
    announcer.say("Quillmoret could not be reached.");
    EXPECT_EQ(nameOf(GTK_WIDGET(box.gobj())), "Digit 1 of 6, Quillmoret could not be reached.");
    // Said as it came again, then the focus leaves: the own name is back.
    flushes = false;
    ASSERT_TRUE(focusTo(shown.other));
    announcer.say("Code sent again");
    ASSERT_TRUE(focusTo(box));
    EXPECT_EQ(nameOf(GTK_WIDGET(box.gobj())), "Digit 1 of 6, Code sent again");
    ASSERT_TRUE(shown.other.grab_focus());
    EXPECT_EQ(nameOf(GTK_WIDGET(box.gobj())), "Digit 1 of 6");

    // A list item keeps its name.
    ASSERT_TRUE(row.grab_focus());
    ASSERT_TRUE(focusTo(shown.other));
    announcer.say("Financial Assistant: Hi");
    ASSERT_TRUE(focusTo(row));
    EXPECT_EQ(nameOf(GTK_WIDGET(row.gobj())), "You, 7:32 AM: Hello");
    shown.box.remove(box);
    shown.box.remove(row);
    shown.box.remove(next);
}

}  // namespace
