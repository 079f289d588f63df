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
