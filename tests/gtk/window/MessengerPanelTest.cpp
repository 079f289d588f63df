// The messenger panel in a window: on a history of long messages, however many messages it holds,
// it builds rows only for those near the view; a history of short ones fills the view all the same;
// the keys move the focus from message to message; a reply that comes while the person reads back
// leaves their place and their focus, and says that it came.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <glibmm/datetime.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "gtk/Announcer.h"
#include "gtk/MessengerPanel.h"
#include "platform/chat/Messenger.h"
#include "platform/dispatch/GLibQueue.h"
#include "support/TestHttpServer.h"

namespace {

using json = nlohmann::json;

constexpr int kMessages = 600;
constexpr int kPageMessages = 100;

// Message `id` of the history: a few lines' worth to some thirty.
std::string textOf(int id) {
    std::string text = "Message " + std::to_string(id) + ":";
    const std::size_t size = 200 + static_cast<std::size_t>(id * 37 % 9) * 400;
    while (text.size() < size) text += " the budget, the loan and the rate";
    return text;
}

// The rows the list has built, wherever they are.
int rows(GtkWidget* widget) {
    int count = std::string(G_OBJECT_TYPE_NAME(widget)) == "GtkListItemWidget";
    for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        count += rows(child);
    return count;
}

GtkWidget* find(GtkWidget* widget, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
    for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (auto* found = find(child, type)) return found;
    return nullptr;
}

class MessengerPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check()) << "no display";
        Gtk::init_gtkmm_internals();
        dispatch::setMainQueue(std::make_shared<dispatch::GLibQueue>());
        // Pages of the history newest first, as the service cuts them.
        server.handle("GET", "/chat/conversation", [this](const testsupport::RecordedRequest& r) {
            const auto message = [&](int id) {
                // The replies are the assistant's.
                return json{{"id", id}, {"from", id % 2 && id <= messageCount ? "person" : "assistant"}, {"text", text(id)},
                            {"time", 1.7e9 + id * 60.0}};
            };
            if (const auto at = r.query.find("after="); at != std::string::npos) {
                // The assistant's replies after the history, as the test lets them come, a page
                // at a time.
                json messages = json::array();
                const int first = std::stoi(r.query.substr(at + 6)) + 1, last = messageCount + replies;
                for (int id = first; id <= std::min(last, first + kPageMessages - 1); ++id)
                    messages.push_back(message(id));
                return testsupport::ScriptedResponse(
                    200, {{"Content-Type", "application/json"}},
                    json{{"user", "p"}, {"messages", messages}, {"more", last >= first + kPageMessages}}.dump());
            }
            int end = messageCount;
            if (const auto at = r.query.find("before="); at != std::string::npos)
                end = std::stoi(r.query.substr(at + 7)) - 1;
            const int begin = std::max(0, end - kPageMessages);
            json messages = json::array();
            for (int id = begin + 1; id <= end; ++id) messages.push_back(message(id));
            return testsupport::ScriptedResponse(200, {{"Content-Type", "application/json"}},
                                                 json{{"user", "p"}, {"messages", messages}, {"more", begin > 0}}.dump());
        });
        auto messenger = chat::Messenger::shared();
        messenger->setServiceURL(server.baseURL() + "/chat/");
        messenger->setTokenProvider([](chat::TokenCallback done) { done(std::string("token")); });
        panel = std::make_unique<gtkpresenter::MessengerPanel>();
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(375, 667);
        window->set_child(*panel);
        window->present();
    }
    void TearDown() override {
        chat::Messenger::shared()->hideMessenger();
        chat::Messenger::shared()->logout();
        if (window) window->unset_child();
        panel.reset();
        window.reset();
        server.stop();
    }

    // Runs the main loop until `done`, at most `seconds`.
    template <typename Done>
    bool runUntil(Done done, double seconds = 60) {
        const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
        while (!done()) {
            if (g_get_monotonic_time() > end) return false;
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
        }
        return true;
    }
    // Runs the main loop for `frames` of the window's frames.
    void runFrames(int frames) {
        auto* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window->gobj()));
        ASSERT_NE(clock, nullptr);
        const gint64 end = gdk_frame_clock_get_frame_counter(clock) + frames;
        ASSERT_TRUE(runUntil([&] {
            gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
            return gdk_frame_clock_get_frame_counter(clock) >= end;
        }));
    }
    std::size_t held() { return chat::Messenger::shared()->state().conversation.size(); }

    // The history the service holds (the first request reads it), and the replies after it so far.
    int messageCount = kMessages;
    std::function<std::string(int)> text = textOf;
    std::atomic<int> replies{0};
    testsupport::TestHttpServer server;
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<gtkpresenter::MessengerPanel> panel;
};

TEST_F(MessengerPanelTest, RowsStayFewWhileTheHistoryGrowsPageByPage) {
    // The window's messages at most, a step's worth over while it moves, whatever is held.
    constexpr int kMostRows = 28;
    chat::Messenger::shared()->presentMessenger();
    ASSERT_TRUE(runUntil([&] { return held() == kPageMessages; })) << "the newest page never came";
    runFrames(30);
    EXPECT_GT(rows(GTK_WIDGET(window->gobj())), 0) << "the newest messages show";
    EXPECT_LE(rows(GTK_WIDGET(window->gobj())), kMostRows) << "on opening";
    auto* scroller = find(GTK_WIDGET(window->gobj()), GTK_TYPE_SCROLLED_WINDOW);
    ASSERT_NE(scroller, nullptr);
    auto* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    // Back to the start and the page before asked for, again and again, as a person scrolls.
    for (std::size_t page = 2; page * kPageMessages <= kMessages; ++page) {
        gtk_adjustment_set_value(adjustment, 0);
        chat::Messenger::shared()->loadOlderMessages();
        ASSERT_TRUE(runUntil([&] { return held() >= page * kPageMessages; })) << "page " << page << " never came";
        runFrames(30);
        EXPECT_LE(rows(GTK_WIDGET(window->gobj())), kMostRows) << "with " << held() << " messages held";
    }
    EXPECT_EQ(held(), static_cast<std::size_t>(kMessages));
}

// What the key controller on `widget` does with `keyval` (the keys' own handler, as the toolkit
// calls it for a key pressed while the widget has the focus).
bool pressKey(GtkWidget* widget, guint keyval) {
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    bool handled = false;
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_EVENT_CONTROLLER_KEY(controller)) {
            gboolean result = FALSE;
            g_signal_emit_by_name(controller, "key-pressed", keyval, 0u, GdkModifierType(0), &result);
            handled = handled || result;
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return handled;
}

// The message whose row has the keyboard focus: its number, and what a screen reader reads of the
// focused node (role and name); 0 when the focus is on no message.
struct FocusedMessage {
    int message = 0;
    GtkAccessibleRole role = GTK_ACCESSIBLE_ROLE_NONE;
    std::string name;
    GtkWidget* widget = nullptr;
};

FocusedMessage focusedMessage(GtkWidget* window) {
    FocusedMessage focused;
    auto* focus = gtk_root_get_focus(GTK_ROOT(window));
    if (!focus || !gtk_widget_get_ancestor(focus, GTK_TYPE_LIST_VIEW)) return focused;
    focused.widget = focus;
    focused.role = gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(focus));
    // The name differs from the empty one asked for: the check answers what it is.
    if (char* name = gtk_test_accessible_check_property(GTK_ACCESSIBLE(focus), GTK_ACCESSIBLE_PROPERTY_LABEL, "")) {
        focused.name = name;
        g_free(name);
    }
    static const std::regex number(": Message ([0-9]+):");
    std::smatch match;
    if (std::regex_search(focused.name, match, number)) focused.message = std::stoi(match[1].str());
    return focused;
}

// Whether some of the widget shows in the scroller's view.
bool inView(GtkWidget* widget, GtkWidget* scroller) {
    graphene_rect_t bounds;
    if (!gtk_widget_get_mapped(widget) || !gtk_widget_compute_bounds(widget, scroller, &bounds)) return false;
    return bounds.origin.y + bounds.size.height > 0 && bounds.origin.y < gtk_widget_get_height(scroller);
}

TEST_F(MessengerPanelTest, TheKeysMoveMessageByMessageBackToTheFirstAndEndReturnsToTheNewest) {
    // The window's messages at most, a step's worth over while it moves.
    constexpr int kMostRows = 28;
    chat::Messenger::shared()->presentMessenger();
    ASSERT_TRUE(runUntil([&] { return held() == kPageMessages; })) << "the newest page never came";
    runFrames(30);
    auto* root = GTK_WIDGET(window->gobj());
    auto* scroller = find(root, GTK_TYPE_SCROLLED_WINDOW);
    auto* list = find(root, GTK_TYPE_LIST_VIEW);
    ASSERT_NE(scroller, nullptr);
    ASSERT_NE(list, nullptr);
    auto* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    const auto atBottom = [&] {
        return gtk_adjustment_get_value(adjustment) >=
               gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment) - 1;
    };
    ASSERT_TRUE(atBottom()) << "it opens on the newest";

    // Coming in with Tab (as the window moves the focus round the panel), the focus lands on the
    // newest message, a list item named by who wrote it, when, and what it says.
    ASSERT_TRUE(gtk_widget_child_focus(list, GTK_DIR_TAB_FORWARD)) << "the conversation takes no focus";
    auto focused = focusedMessage(root);
    EXPECT_EQ(focused.message, kMessages);
    EXPECT_EQ(focused.role, GTK_ACCESSIBLE_ROLE_LIST_ITEM);
    // The row takes the focus as a selectable one, in a list that selects nothing: it tells no
    // selection, which a screen reader would read out with every message ("not selected").
    EXPECT_FALSE(gtk_test_accessible_has_state(GTK_ACCESSIBLE(focused.widget), GTK_ACCESSIBLE_STATE_SELECTED));
    EXPECT_EQ(focused.name.rfind(std::string("Financial Assistant, "), 0), 0u) << focused.name;
    EXPECT_NE(focused.name.find(": " + textOf(kMessages)), std::string::npos) << focused.name;

    // Page Up again and again from the newest, faster than the view follows: the rows stay few.
    // (A press goes through a message taller than the view a view at a time.)
    for (int press = 0; press < 40; ++press) {
        ASSERT_TRUE(pressKey(scroller, GDK_KEY_Page_Up));
        runFrames(1);
    }
    runFrames(30);
    EXPECT_LT(focusedMessage(root).message, kMessages - 10);
    EXPECT_LE(rows(root), kMostRows);
    ASSERT_TRUE(pressKey(scroller, GDK_KEY_End));
    runFrames(30);
    ASSERT_EQ(focusedMessage(root).message, kMessages);

    // Up, one message at a time, past the rows laid out when it opened: each in view in turn,
    // and the rows stay few.
    for (int expected = kMessages - 1; expected >= kMessages - 40; --expected) {
        ASSERT_TRUE(pressKey(scroller, GDK_KEY_Up));
        runFrames(3);
        focused = focusedMessage(root);
        ASSERT_EQ(focused.message, expected) << "the focus is on " << focused.name;
        EXPECT_TRUE(inView(focused.widget, scroller)) << "message " << expected << " is out of view";
    }
    runFrames(30);
    EXPECT_LE(rows(root), kMostRows);
    // Down goes back the same way.
    for (int expected = kMessages - 39; expected <= kMessages - 35; ++expected) {
        ASSERT_TRUE(pressKey(scroller, GDK_KEY_Down));
        runFrames(3);
        focused = focusedMessage(root);
        ASSERT_EQ(focused.message, expected) << "the focus is on " << focused.name;
        EXPECT_TRUE(inView(focused.widget, scroller)) << "message " << expected << " is out of view";
    }
    // Page Up goes back a view's worth (these rows are about a view each), into view.
    ASSERT_TRUE(pressKey(scroller, GDK_KEY_Page_Up));
    runFrames(3);
    focused = focusedMessage(root);
    EXPECT_LT(focused.message, kMessages - 35);
    EXPECT_GT(focused.message, 0);
    EXPECT_TRUE(inView(focused.widget, scroller));
    // Home, again and again, reaches the first message: each goes to the first held, and there
    // the page before is asked for.
    for (int press = 0; press < 50 && !(held() == static_cast<std::size_t>(kMessages) && focusedMessage(root).message == 1);
         ++press) {
        ASSERT_TRUE(pressKey(scroller, GDK_KEY_Home));
        runFrames(5);
    }
    EXPECT_EQ(held(), static_cast<std::size_t>(kMessages)) << "Home stopped short of the start";
    focused = focusedMessage(root);
    EXPECT_EQ(focused.message, 1);
    EXPECT_EQ(focused.name.rfind(std::string("You, "), 0), 0u) << focused.name;
    EXPECT_LE(rows(root), kMostRows);

    // End comes back to the newest message, and the view stays with it.
    ASSERT_TRUE(pressKey(scroller, GDK_KEY_End));
    runFrames(30);
    EXPECT_EQ(focusedMessage(root).message, kMessages);
    EXPECT_TRUE(atBottom()) << "End leaves the view at " << gtk_adjustment_get_value(adjustment);
    // Keys it does not use go on (letters are nobody's here).
    EXPECT_FALSE(pressKey(scroller, GDK_KEY_a));

    // The conversation is one stop for Tab: out of it to the field, and back on the message last
    // visited.
    ASSERT_TRUE(pressKey(scroller, GDK_KEY_Up));
    runFrames(3);
    ASSERT_EQ(focusedMessage(root).message, kMessages - 1);
    ASSERT_TRUE(gtk_widget_child_focus(GTK_WIDGET(panel->gobj()), GTK_DIR_TAB_FORWARD));
    auto* focus = gtk_root_get_focus(GTK_ROOT(root));
    ASSERT_NE(focus, nullptr);
    EXPECT_NE(gtk_widget_get_ancestor(focus, GTK_TYPE_ENTRY), nullptr) << G_OBJECT_TYPE_NAME(focus);
    ASSERT_TRUE(gtk_widget_child_focus(GTK_WIDGET(panel->gobj()), GTK_DIR_TAB_BACKWARD));
    runFrames(3);
    EXPECT_EQ(focusedMessage(root).message, kMessages - 1);
}

// A message taller than the view is read a view at a time: Page Up scrolls up through it, the
// focus staying on it, until its top shows, and only then goes on to the message before; Page
// Down comes back down through it. Left and Right stay on the message.
TEST_F(MessengerPanelTest, AMessageTallerThanTheViewIsReadAViewAtATime) {
    chat::Messenger::shared()->presentMessenger();
    ASSERT_TRUE(runUntil([&] { return held() == kPageMessages; })) << "the newest page never came";
    runFrames(30);
    auto* root = GTK_WIDGET(window->gobj());
    auto* scroller = find(root, GTK_TYPE_SCROLLED_WINDOW);
    ASSERT_TRUE(gtk_widget_child_focus(find(root, GTK_TYPE_LIST_VIEW), GTK_DIR_TAB_FORWARD));
    runFrames(5);
    const auto bounds = [&] {
        graphene_rect_t rect{};
        const auto focused = focusedMessage(root);
        EXPECT_TRUE(focused.widget && gtk_widget_compute_bounds(focused.widget, scroller, &rect));
        return rect;
    };
    const double view = gtk_widget_get_height(scroller);
    ASSERT_EQ(focusedMessage(root).message, kMessages);
    ASSERT_LT(bounds().origin.y, -view) << "the newest message is to be more than a view taller than the view";
    for (guint key : {GDK_KEY_Left, GDK_KEY_Right}) {
        EXPECT_TRUE(pressKey(scroller, key));
        EXPECT_EQ(focusedMessage(root).message, kMessages);
    }
    // Up through it, each press a view's worth or less, so that no line is passed unseen.
    int presses = 0;
    for (double top = bounds().origin.y; top < -1; ++presses) {
        ASSERT_LT(presses, 10) << "Page Up never reached the message's top";
        ASSERT_TRUE(pressKey(scroller, GDK_KEY_Page_Up));
        runFrames(3);
        ASSERT_EQ(focusedMessage(root).message, kMessages) << "Page Up left the message before its top showed";
        const double now = bounds().origin.y;
        EXPECT_GT(now, top);
        EXPECT_LE(now - top, view) << "a press passed over more than a view";
        top = now;
    }
    EXPECT_GE(presses, 2);
    // At its top, Page Up goes on to the messages before.
    ASSERT_TRUE(pressKey(scroller, GDK_KEY_Page_Up));
    runFrames(3);
    EXPECT_LT(focusedMessage(root).message, kMessages);
    // Page Down comes back to it, and down through it to its end, where the view stays with the
    // newest.
    for (int press = 0; press < 20 && !(focusedMessage(root).message == kMessages &&
                                         bounds().origin.y + bounds().size.height <= view + 1); ++press) {
        ASSERT_TRUE(pressKey(scroller, GDK_KEY_Page_Down));
        runFrames(3);
    }
    EXPECT_EQ(focusedMessage(root).message, kMessages);
    EXPECT_LE(bounds().origin.y + bounds().size.height, view + 1) << "Page Down never reached the newest's end";
}

}  // namespace

namespace {

// A row of the conversation as it shows: its bounds in the scroller and the number of its message.
struct ShownRow {
    double top = 0, bottom = 0;
    int message = 0;
};

void collectRows(GtkWidget* widget, GtkWidget* scroller, std::vector<ShownRow>& out) {
    if (std::string(G_OBJECT_TYPE_NAME(widget)) == "GtkListItemWidget") {
        graphene_rect_t bounds;
        auto* label = find(widget, GTK_TYPE_LABEL);
        if (gtk_widget_get_mapped(widget) && label && gtk_widget_compute_bounds(widget, scroller, &bounds)) {
            static const std::regex number("^Message ([0-9]+):");
            std::smatch match;
            const std::string text = gtk_label_get_text(GTK_LABEL(label));
            if (std::regex_search(text, match, number))
                out.push_back({bounds.origin.y, bounds.origin.y + bounds.size.height, std::stoi(match[1].str())});
        }
        return;
    }
    for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        collectRows(child, scroller, out);
}

// The rows that show in the scroller's view, top to bottom.
std::vector<ShownRow> rowsInView(GtkWidget* scroller) {
    std::vector<ShownRow> all, inView;
    collectRows(scroller, scroller, all);
    const double height = gtk_widget_get_height(scroller);
    for (const auto& row : all)
        if (row.bottom > 0 && row.top < height) inView.push_back(row);
    std::sort(inView.begin(), inView.end(), [](const ShownRow& a, const ShownRow& b) { return a.top < b.top; });
    return inView;
}

// The button whose label starts with `prefix`, wherever it is.
GtkWidget* buttonLabelled(GtkWidget* widget, const std::string& prefix) {
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) &&
        std::string(gtk_button_get_label(GTK_BUTTON(widget))).rfind(prefix, 0) == 0)
        return widget;
    for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (auto* found = buttonLabelled(child, prefix)) return found;
    return nullptr;
}

// A history of one-line messages: each row is far shorter than the view.
class ShortMessagesTest : public MessengerPanelTest {
  protected:
    ShortMessagesTest() {
        messageCount = 30;
        // 30 to 70 bytes each.
        text = [](int id) {
            std::string line = "Message " + std::to_string(id) + ": ok";
            while (line.size() < static_cast<std::size_t>(30 + id * 13 % 41)) line += " fine";
            return line;
        };
    }
};

TEST_F(ShortMessagesTest, TheNewestReachDownToTheComposerAndTheRowsFillTheView) {
    chat::Messenger::shared()->presentMessenger();
    ASSERT_TRUE(runUntil([&] { return held() == 30u; })) << "the history never came";
    // Idle frames: whatever the window does, it does in them.
    runFrames(60);
    auto* scroller = find(GTK_WIDGET(window->gobj()), GTK_TYPE_SCROLLED_WINDOW);
    ASSERT_NE(scroller, nullptr);
    auto* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    const double view = gtk_widget_get_height(scroller);
    const auto shown = rowsInView(scroller);
    ASSERT_FALSE(shown.empty());
    // The newest at the bottom, above the list's margin (8); rows one after another from the top
    // of the view down to it: as many as fit.
    EXPECT_EQ(shown.back().message, 30);
    EXPECT_GE(shown.back().bottom, view - 8 - 8) << "the newest stop short of the composer";
    EXPECT_LE(shown.front().top, 0) << "the view is blank above its first row";
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].message, shown[i - 1].message + 1);
        EXPECT_LE(shown[i].top, shown[i - 1].bottom + 1) << "a gap above message " << shown[i].message;
    }
    // And a view's worth beyond, above, laid out to scroll into.
    EXPECT_GE(gtk_adjustment_get_value(adjustment), gtk_adjustment_get_page_size(adjustment) - 1);
}

TEST_F(ShortMessagesTest, PageUpAndPageDownMoveTheFocusAViewsWorthOfMessages) {
    chat::Messenger::shared()->presentMessenger();
    ASSERT_TRUE(runUntil([&] { return held() == 30u; })) << "the history never came";
    runFrames(60);
    auto* root = GTK_WIDGET(window->gobj());
    auto* scroller = find(root, GTK_TYPE_SCROLLED_WINDOW);
    ASSERT_TRUE(gtk_widget_child_focus(find(root, GTK_TYPE_LIST_VIEW), GTK_DIR_TAB_FORWARD));
    ASSERT_EQ(focusedMessage(root).message, 30);
    // The rows that show now: Page Up goes to about the first of them (a view's worth up), and
    // Page Down comes back about as far.
    const auto shown = rowsInView(scroller);
    ASSERT_GT(shown.size(), 4u);
    ASSERT_TRUE(pressKey(scroller, GDK_KEY_Page_Up));
    runFrames(5);
    const auto up = focusedMessage(root);
    EXPECT_LE(up.message, shown.front().message + 2);
    EXPECT_GE(up.message, shown.front().message - 2);
    EXPECT_TRUE(inView(up.widget, scroller));
    ASSERT_TRUE(pressKey(scroller, GDK_KEY_Page_Down));
    runFrames(5);
    const auto down = focusedMessage(root);
    EXPECT_GE(down.message, 27);
    EXPECT_TRUE(inView(down.widget, scroller));
}

TEST_F(ShortMessagesTest, ARefusedMessagesEditAndDeleteComeAfterItWithTab) {
    chat::Messenger::shared()->presentMessenger();
    ASSERT_TRUE(runUntil([&] { return held() == 30u; })) << "the history never came";
    // Too long for the service: the client keeps it, refused, with Edit and Delete.
    chat::Messenger::shared()->sendMessage("Message 31: " + std::string(chat::Messenger::kMaxMessageBytes, 'x'));
    ASSERT_TRUE(runUntil([&] { return held() == 31u; }));
    runFrames(30);
    auto* root = GTK_WIDGET(window->gobj());
    auto* panelWidget = GTK_WIDGET(panel->gobj());
    ASSERT_TRUE(gtk_widget_child_focus(find(root, GTK_TYPE_LIST_VIEW), GTK_DIR_TAB_FORWARD));
    ASSERT_EQ(focusedMessage(root).message, 31);
    // Its status in words, as a screen reader says it (the line under it sets it off with a dot).
    EXPECT_TRUE(std::regex_search(focusedMessage(root).name, std::regex("^You, [^\u00b7]+, not sent: Message 31: ")))
        << focusedMessage(root).name.substr(0, 80);
    const auto focusedLabel = [&] {
        auto* focus = gtk_root_get_focus(GTK_ROOT(root));
        auto* button = focus ? gtk_widget_get_ancestor(focus, GTK_TYPE_BUTTON) : nullptr;
        return std::string(button && gtk_button_get_label(GTK_BUTTON(button)) ? gtk_button_get_label(GTK_BUTTON(button)) : "");
    };
    ASSERT_TRUE(gtk_widget_child_focus(panelWidget, GTK_DIR_TAB_FORWARD));
    EXPECT_EQ(focusedLabel(), "Edit");
    ASSERT_TRUE(gtk_widget_child_focus(panelWidget, GTK_DIR_TAB_FORWARD));
    EXPECT_EQ(focusedLabel(), "Delete");
    // Shift+Tab goes back through them to the message.
    ASSERT_TRUE(gtk_widget_child_focus(panelWidget, GTK_DIR_TAB_BACKWARD));
    EXPECT_EQ(focusedLabel(), "Edit");
    ASSERT_TRUE(gtk_widget_child_focus(panelWidget, GTK_DIR_TAB_BACKWARD));
    EXPECT_EQ(focusedMessage(root).message, 31);
    // From Delete, Tab leaves the conversation for the field.
    ASSERT_TRUE(gtk_widget_child_focus(panelWidget, GTK_DIR_TAB_FORWARD));
    ASSERT_TRUE(gtk_widget_child_focus(panelWidget, GTK_DIR_TAB_FORWARD));
    ASSERT_EQ(focusedLabel(), "Delete");
    ASSERT_TRUE(gtk_widget_child_focus(panelWidget, GTK_DIR_TAB_FORWARD));
    auto* focus = gtk_root_get_focus(GTK_ROOT(root));
    ASSERT_NE(focus, nullptr);
    EXPECT_NE(gtk_widget_get_ancestor(focus, GTK_TYPE_ENTRY), nullptr) << G_OBJECT_TYPE_NAME(focus);
}

// After a send, Shift+Tab from the field comes back into the conversation on the message just
// sent, not on the one the person had read back to before writing; it is named with its status in
// words.
TEST_F(ShortMessagesTest, AfterASendTheKeysComeBackOnTheMessageSentNamedWithItsStatus) {
    // The service takes the message and holds its answer: it stays on its way.
    server.respond("POST", "/chat/messages", testsupport::ScriptedResponse::json(200, "{}").heldAt("sent"));
    chat::Messenger::shared()->presentMessenger();
    ASSERT_TRUE(runUntil([&] { return held() == 30u; })) << "the history never came";
    runFrames(60);
    auto* root = GTK_WIDGET(window->gobj());
    auto* panelWidget = GTK_WIDGET(panel->gobj());
    auto* scroller = find(root, GTK_TYPE_SCROLLED_WINDOW);
    ASSERT_TRUE(gtk_widget_child_focus(find(root, GTK_TYPE_LIST_VIEW), GTK_DIR_TAB_FORWARD));
    ASSERT_EQ(focusedMessage(root).message, 30);
    for (int press = 0; press < 5; ++press) {
        ASSERT_TRUE(pressKey(scroller, GDK_KEY_Up));
        runFrames(3);
    }
    ASSERT_EQ(focusedMessage(root).message, 25);
    ASSERT_TRUE(gtk_widget_child_focus(panelWidget, GTK_DIR_TAB_FORWARD));
    auto* focus = gtk_root_get_focus(GTK_ROOT(root));
    auto* entry = focus ? gtk_widget_get_ancestor(focus, GTK_TYPE_ENTRY) : nullptr;
    ASSERT_NE(entry, nullptr) << (focus ? G_OBJECT_TYPE_NAME(focus) : "no focus");
    gtk_editable_set_text(GTK_EDITABLE(entry), "Message 31: thanks, that helps");
    g_signal_emit_by_name(entry, "activate");
    ASSERT_TRUE(runUntil([&] { return held() == 31u; }));
    ASSERT_TRUE(runUntil([&] {
        const auto all = server.requests();
        return std::any_of(all.begin(), all.end(), [](const auto& r) { return r.method == "POST"; });
    })) << "the message was not sent";
    runFrames(30);
    ASSERT_TRUE(gtk_widget_child_focus(panelWidget, GTK_DIR_TAB_BACKWARD));
    runFrames(5);
    const auto focused = focusedMessage(root);
    EXPECT_EQ(focused.message, 31) << focused.name;
    EXPECT_TRUE(focused.widget && inView(focused.widget, scroller));
    EXPECT_TRUE(std::regex_match(focused.name, std::regex("^You, [^\u00b7]+, sending: Message 31: thanks, that helps$")))
        << focused.name;
}

TEST_F(MessengerPanelTest, AReplyLeavesAReaderInPlaceAndTheLineItShowsLeadsToIt) {
    chat::Messenger::shared()->presentMessenger();
    ASSERT_TRUE(runUntil([&] { return held() == kPageMessages; })) << "the newest page never came";
    runFrames(30);
    auto* scroller = find(GTK_WIDGET(window->gobj()), GTK_TYPE_SCROLLED_WINDOW);
    ASSERT_NE(scroller, nullptr);
    auto* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    const auto atBottom = [&] {
        return gtk_adjustment_get_value(adjustment) >=
               gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment) - 1;
    };
    // The person reads a few views back, message by message.
    ASSERT_TRUE(gtk_widget_child_focus(find(GTK_WIDGET(window->gobj()), GTK_TYPE_LIST_VIEW), GTK_DIR_TAB_FORWARD));
    for (int press = 0; press < 6; ++press) {
        ASSERT_TRUE(pressKey(scroller, GDK_KEY_Page_Up));
        runFrames(3);
    }
    runFrames(30);
    ASSERT_FALSE(atBottom());
    const auto reading = rowsInView(scroller);
    ASSERT_FALSE(reading.empty());
    const int readingMessage = focusedMessage(GTK_WIDGET(window->gobj())).message;
    ASSERT_GT(readingMessage, 0);
    EXPECT_EQ(buttonLabelled(GTK_WIDGET(window->gobj()), "1 new message"), nullptr);
    // What the window's announcer is given to say; nothing of the history the conversation came with.
    gtkpresenter::Announcer announcer;
    std::string said;
    announcer.serve(*window, [&] {
        said += announcer.waitingText().value_or("") + "\n";
        announcer.flush(gtk_window_get_focus(window->gobj()));
    });
    EXPECT_EQ(said, "");

    struct Reply {
        int count;
        const char* line;
    };
    for (const auto& reply : {Reply{1, "1 new message"}, Reply{2, "2 new messages"}}) {
        SCOPED_TRACE(reply.line);
        replies = reply.count;
        ASSERT_TRUE(runUntil([&] { return held() == static_cast<std::size_t>(kPageMessages + reply.count); })) << "the reply never came";
        runFrames(30);
        const auto now = rowsInView(scroller);
        ASSERT_FALSE(now.empty());
        EXPECT_EQ(now.front().message, reading.front().message) << "the view moved";
        EXPECT_NEAR(now.front().top, reading.front().top, 1) << "the view moved";
        EXPECT_EQ(focusedMessage(GTK_WIDGET(window->gobj())).message, readingMessage) << "the reply took the focus";
        auto* line = buttonLabelled(GTK_WIDGET(window->gobj()), reply.line);
        ASSERT_NE(line, nullptr) << "no line says what came";
        EXPECT_TRUE(gtk_widget_is_drawable(line));
        // A screen reader hears it as it appears: an alert holding a button named so.
        auto* holder = gtk_widget_get_parent(line);
        EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(holder)), GTK_ACCESSIBLE_ROLE_ALERT);
        // And it is said, with who answered and what.
        EXPECT_NE(said.find(reply.line), std::string::npos) << said;
        EXPECT_NE(said.find("Financial Assistant: " + text(kMessages + reply.count)), std::string::npos) << said;
    }

    // Pressed (Space and Enter activate it as a click does), it takes the person to the newest.
    auto* line = buttonLabelled(GTK_WIDGET(window->gobj()), "2 new messages");
    ASSERT_NE(line, nullptr);
    gtk_widget_activate(line);
    runFrames(30);
    EXPECT_TRUE(atBottom());
    EXPECT_EQ(rowsInView(scroller).back().message, kMessages + 2);
    EXPECT_EQ(focusedMessage(GTK_WIDGET(window->gobj())).message, kMessages + 2) << "the keys go on from the newest";
    EXPECT_FALSE(gtk_widget_is_drawable(line)) << "the line stays after the newest showed";

    // At the newest, the view follows the next reply, and no line shows; the reply is said.
    said.clear();
    replies = 3;
    ASSERT_TRUE(runUntil([&] { return held() == static_cast<std::size_t>(kPageMessages + 3); })) << "the reply never came";
    runFrames(30);
    EXPECT_TRUE(atBottom());
    EXPECT_EQ(rowsInView(scroller).back().message, kMessages + 3);
    EXPECT_FALSE(gtk_widget_is_drawable(line));
    EXPECT_NE(said.find("Financial Assistant: " + text(kMessages + 3)), std::string::npos) << said;
    EXPECT_EQ(said.find("new message"), std::string::npos) << said;

    // Closed, while more than a page of replies comes: opened again, the view is where it was, the
    // line counts them, and they are said as it shows them, once they are all there, with where
    // reading starts: the first of them, where the conversation takes the focus from the field.
    const auto closed = rowsInView(scroller);
    ASSERT_FALSE(closed.empty());
    chat::Messenger::shared()->hideMessenger();
    runFrames(5);
    replies = 3 + 150;
    said.clear();
    chat::Messenger::shared()->presentMessenger();
    ASSERT_TRUE(runUntil([&] { return held() == static_cast<std::size_t>(kPageMessages + 153); })) << "the replies never came";
    runFrames(30);
    const auto opened = rowsInView(scroller);
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back().message, closed.back().message) << "the view moved";
    EXPECT_NEAR(opened.back().bottom, closed.back().bottom, 1) << "the view moved";
    line = buttonLabelled(GTK_WIDGET(window->gobj()), "150 new messages");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(gtk_widget_is_drawable(line));
    EXPECT_EQ(said, "150 new messages, the first from Financial Assistant at " +
                        std::string(Glib::DateTime::create_now_local(static_cast<gint64>(1.7e9 + (kMessages + 4) * 60.0))
                                        .format("%b %-e, %-l:%M %p")
                                        .raw()) +
                        "\n");
    ASSERT_TRUE(gtk_widget_child_focus(find(GTK_WIDGET(window->gobj()), GTK_TYPE_LIST_VIEW), GTK_DIR_TAB_FORWARD));
    runFrames(5);
    EXPECT_EQ(focusedMessage(GTK_WIDGET(window->gobj())).message, kMessages + 4);
    // The next reply, while it shows, is said as before.
    said.clear();
    replies = 3 + 151;
    ASSERT_TRUE(runUntil([&] { return held() == static_cast<std::size_t>(kPageMessages + 154); })) << "the reply never came";
    runFrames(30);
    EXPECT_NE(said.find("Financial Assistant: " + text(kMessages + 154)), std::string::npos) << said;
}

// The wheel turned over the conversation by `notches` (negative: up), as the scrolled window moves
// its view for it.
void wheel(GtkWidget* scroller, double notches) {
    GListModel* controllers = gtk_widget_observe_controllers(scroller);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        gboolean handled = FALSE;
        if (GTK_IS_EVENT_CONTROLLER_SCROLL(controller)) g_signal_emit_by_name(controller, "scroll", 0.0, notches, &handled);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    auto* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    gtk_adjustment_set_value(adjustment, gtk_adjustment_get_value(adjustment) + notches * 50);
}

// The wheel takes the view far from the focused message: no key moved the focus, so it goes to no
// other message (a screen reader would read it out). It waits on the conversation while the
// message's row is gone, the keys go on from that message, and its row takes the focus back when
// the view comes back to it.
TEST_F(MessengerPanelTest, TheWheelScrollingFarFromTheFocusedMessageMovesTheFocusToNoOtherMessage) {
    chat::Messenger::shared()->presentMessenger();
    ASSERT_TRUE(runUntil([&] { return held() == kPageMessages; })) << "the newest page never came";
    runFrames(30);
    auto* root = GTK_WIDGET(window->gobj());
    auto* scroller = find(root, GTK_TYPE_SCROLLED_WINDOW);
    auto* list = find(root, GTK_TYPE_LIST_VIEW);
    ASSERT_NE(scroller, nullptr);
    ASSERT_TRUE(gtk_widget_child_focus(list, GTK_DIR_TAB_FORWARD));
    ASSERT_EQ(focusedMessage(root).message, kMessages);
    // Turns of the wheel (down when `notches` is positive) until the focus is on the list itself
    // (`away`) or back on `message`'s row; at no turn on another message or on nothing.
    const auto turnUntil = [&](double notches, bool away, int message) {
        for (int turn = 0; turn < 80; ++turn) {
            wheel(scroller, notches);
            runFrames(2);
            const auto now = focusedMessage(root);
            EXPECT_NE(gtk_root_get_focus(GTK_ROOT(root)), nullptr) << "the focus left for nothing at turn " << turn;
            if (now.widget == list) {
                if (away) return true;
                continue;
            }
            EXPECT_EQ(now.message, message) << "the focus went to " << now.name << " at turn " << turn;
            if (now.message != message) return false;
            // The focused row shows the message it is named by.
            auto* label = find(now.widget, GTK_TYPE_LABEL);
            EXPECT_TRUE(label && std::string(gtk_label_get_text(GTK_LABEL(label))).rfind("Message " + std::to_string(message) + ":", 0) == 0);
            if (!away) return true;
        }
        return false;
    };
    ASSERT_TRUE(turnUntil(-10, true, kMessages)) << "the newest's row never went";
    // Up goes on from that message, and brings the one before into view.
    ASSERT_TRUE(pressKey(scroller, GDK_KEY_Up));
    runFrames(5);
    auto focused = focusedMessage(root);
    EXPECT_EQ(focused.message, kMessages - 1);
    EXPECT_TRUE(focused.widget && inView(focused.widget, scroller));
    // Away again, and back down with the wheel: the message's row takes the focus again.
    ASSERT_TRUE(turnUntil(-10, true, kMessages - 1)) << "the row never went";
    ASSERT_TRUE(turnUntil(10, false, kMessages - 1)) << "the focus never came back to its row";
    // From the list, Tab leaves the conversation as from a message.
    ASSERT_TRUE(turnUntil(-10, true, kMessages - 1)) << "the row never went";
    ASSERT_TRUE(gtk_widget_child_focus(GTK_WIDGET(panel->gobj()), GTK_DIR_TAB_FORWARD));
    auto* focus = gtk_root_get_focus(GTK_ROOT(root));
    ASSERT_NE(focus, nullptr);
    EXPECT_NE(gtk_widget_get_ancestor(focus, GTK_TYPE_ENTRY), nullptr) << G_OBJECT_TYPE_NAME(focus);
}

}  // namespace

namespace {

// Short messages in pages: more than two pages of them.
class ShortHistoryTest : public ShortMessagesTest {
  protected:
    ShortHistoryTest() { messageCount = 250; }
};

// Home while the new messages' line shows: the page before comes, and the next reply leaves the
// view, the focus and the line where they were, as it does after any other way back.
TEST_F(ShortHistoryTest, HomeWithTheNewMessagesLineShowingKeepsTheReaderInPlaceThroughTheNextReply) {
    chat::Messenger::shared()->presentMessenger();
    ASSERT_TRUE(runUntil([&] { return held() == kPageMessages; })) << "the newest page never came";
    runFrames(60);
    auto* root = GTK_WIDGET(window->gobj());
    auto* scroller = find(root, GTK_TYPE_SCROLLED_WINDOW);
    ASSERT_TRUE(gtk_widget_child_focus(find(root, GTK_TYPE_LIST_VIEW), GTK_DIR_TAB_FORWARD));
    ASSERT_EQ(focusedMessage(root).message, 250);
    // Home: the first held, and the page before comes; a reply shows the line.
    ASSERT_TRUE(pressKey(scroller, GDK_KEY_Home));
    ASSERT_TRUE(runUntil([&] { return held() == 2u * kPageMessages; })) << "the page before never came";
    runFrames(30);
    replies = 1;
    ASSERT_TRUE(runUntil([&] { return held() == 2u * kPageMessages + 1; })) << "the reply never came";
    runFrames(30);
    ASSERT_NE(buttonLabelled(root, "1 new message"), nullptr);
    // Home again, with the line showing, and the page before that.
    ASSERT_TRUE(pressKey(scroller, GDK_KEY_Home));
    ASSERT_TRUE(runUntil([&] { return held() == 250u + 1; })) << "the page before never came";
    runFrames(30);
    const int reading = focusedMessage(root).message;
    ASSERT_EQ(reading, 51);
    const auto before = rowsInView(scroller);
    ASSERT_FALSE(before.empty());
    replies = 2;
    ASSERT_TRUE(runUntil([&] { return held() == 250u + 2; })) << "the reply never came";
    runFrames(30);
    const auto after = rowsInView(scroller);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().message, before.front().message) << "the view moved";
    EXPECT_NEAR(after.front().top, before.front().top, 1) << "the view moved";
    EXPECT_EQ(focusedMessage(root).message, reading) << "the reply took the focus";
    EXPECT_NE(buttonLabelled(root, "2 new messages"), nullptr) << "the line went";
}

TEST_F(MessengerPanelTest, TheWheelAtTheTopAsksOnceForThePageBeforeWhileItComes) {
    chat::Messenger::shared()->presentMessenger();
    ASSERT_TRUE(runUntil([&] { return held() == kPageMessages; })) << "the newest page never came";
    runFrames(30);
    auto* scroller = find(GTK_WIDGET(window->gobj()), GTK_TYPE_SCROLLED_WINDOW);
    ASSERT_NE(scroller, nullptr);
    const auto pagesAsked = [&] {
        const auto requests = server.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const auto& request) { return request.query.find("before=") != std::string::npos; });
    };
    // Back to the top of the newest page, where the page before is asked for.
    for (int turn = 0; turn < 400 && pagesAsked() == 0; ++turn) {
        wheel(scroller, -10);
        runFrames(2);
    }
    ASSERT_EQ(pagesAsked(), 1) << "the page before was never asked for";
    // The page has come to the client and is not shown yet when the wheel turns again at the top:
    // that notch is no reason to ask for the page before the one that came.
    ASSERT_TRUE(runUntil([&] { return held() == 2 * kPageMessages; })) << "the page before never came";
    wheel(scroller, -1);
    runFrames(30);
    EXPECT_EQ(pagesAsked(), 1);
    EXPECT_EQ(held(), static_cast<std::size_t>(2 * kPageMessages));
}

}  // namespace
