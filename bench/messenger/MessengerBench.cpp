// A long conversation in the messenger: the main thread's CPU time and the longest main-loop stall
// while the messenger opens on a seeded history of 5,000 messages of mixed length (20 to 4,000
// bytes) and while it pages back, and the resident memory after opening and after paging back to
// the first message. It measures either the program's messenger panel against a chat service on
// loopback that serves the history as the local stack does (pages newest first, at most 200
// messages and 256 KiB), or the floor: a bare gtkmm window showing the same pages in GTK's list
// view, each a label wrapped where the program's bubble wraps, in a view as tall as the program's
// conversation, with no service in between.
//
//   messenger_bench program|floor [load|wheel|pageup] [PAGES [SECONDS]]
//
// load (the default): PAGES (default 3) pages back are measured one by one, each asked for
// directly once the view is at its top; then it pages on to the first message for at most SECONDS
// (default 300) and reads the memory. A phase ends once its messages are held and the main thread
// has been all but idle (under 5% of a processor) for half a second; its CPU time and longest
// stall are counted up to then (the quiet half second costs the same few timer ticks on both
// sides).
//
// wheel, pageup: reading back as a person does, from the newest message. Once the opening is
// measured (as above), xdotool turns the mouse wheel over the conversation (a notch every 16 ms)
// or presses Page Up in it (every 40 ms, a held key's repeat), through the X server as a person's
// device does, and goes on whatever the window does meanwhile. A page's phase runs from the
// arrival of the page it reads (the opening's newest page for the first) to the arrival of the
// page before, which the view asked for on reaching the top: each phase on either side holds
// exactly one page scrolled through and one page come, so that the two sides' phases do the same
// work (ended at the request instead, the floor's phase held the next page's arrival or not
// depending on which of the timer and the arrival ran first). The line says how many pages the
// phase asked for (one, unless the side asked again before the first came), the wheel's notches
// the window received, and the CPU time a notch. At most SECONDS (default 120) a page; then it
// stops. Needs an X display (Xvfb) with xdotool.
//
// One line per phase on standard output.
#include <glib.h>
#include <gtk/gtk.h>
#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/label.h>
#include <gtkmm/listview.h>
#include <gtkmm/noselection.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/stringobject.h>
#include <gtkmm/window.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtk/MessengerPanel.h"
#include "gtk/Renderer.h"
#include "platform/chat/Messenger.h"
#include "platform/dispatch/GLibQueue.h"

// Last: Xlib's macros (None, Bool, Status...) would clash with the headers above.
#include <gdk/x11/gdkx.h>

namespace {

constexpr int kMessages = 5000;
constexpr std::size_t kPageMessages = 200;
constexpr std::size_t kPageBytes = 256 * 1024;
constexpr const char* kOwner = "bench-person";
// The height of the messenger's conversation in the 375x667 window, as the reading lines print it
// (view_px) for either side.
constexpr int kConversationHeight = 532;

struct Seeded {
    std::int64_t id;
    bool person;
    std::string text;
    nlohmann::json json() const {
        return {{"id", id}, {"from", person ? "person" : "assistant"}, {"text", text},
                {"time", 1.7e9 + static_cast<double>(id) * 60}};
    }
};

// The same history on every run: words of a budgeting talk, 20 to 4,000 bytes a message.
std::vector<Seeded> seededHistory() {
    static const char* words[] = {"budget", "loan", "credit", "card", "rate", "payment", "savings", "debt",
                                  "the", "a", "to", "and", "of", "your", "month", "interest", "balance",
                                  "plan", "rent", "income", "emergency", "fund", "score", "minimum"};
    std::mt19937 random(52);
    std::uniform_int_distribution<std::size_t> length(20, 4000);
    std::uniform_int_distribution<std::size_t> word(0, std::size(words) - 1);
    std::vector<Seeded> history;
    for (int id = 1; id <= kMessages; ++id) {
        Seeded message{id, id % 2 == 1, ""};
        const auto size = length(random);
        while (message.text.size() < size) message.text += std::string(words[word(random)]) + " ";
        message.text.resize(size);
        message.text.back() = '.';
        history.push_back(std::move(message));
    }
    return history;
}

// The page of messages before `before` (0: the newest), oldest first, as the stack cuts it.
std::pair<std::size_t, std::size_t> pageBefore(const std::vector<Seeded>& history, std::int64_t before) {
    std::size_t end = before <= 0 ? history.size() : static_cast<std::size_t>(before - 1);
    std::size_t begin = end;
    std::size_t bytes = 0;
    while (begin > 0 && end - begin < kPageMessages) {
        const auto size = history[begin - 1].json().dump().size();
        if (bytes + size > kPageBytes && begin != end) break;
        bytes += size;
        --begin;
    }
    return {begin, end};
}

std::string pageJson(const std::vector<Seeded>& history, std::pair<std::size_t, std::size_t> range) {
    nlohmann::json messages = nlohmann::json::array();
    for (auto i = range.first; i < range.second; ++i) messages.push_back(history[i].json());
    return nlohmann::json{{"user", kOwner}, {"messages", messages}, {"more", range.first > 0}}.dump();
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}
double monotonicMs() { return static_cast<double>(g_get_monotonic_time()) / 1e3; }
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The chat service on loopback: the history in pages, and a poll held until it ends.
class Service {
  public:
    explicit Service(const std::vector<Seeded>& history) : history_(history) {
        server_.Get("/conversation", [this](const httplib::Request& request, httplib::Response& response) {
            if (request.has_param("after")) {
                std::unique_lock lock(mutex_);
                stopped_.wait_for(lock, std::chrono::seconds(20), [this] { return stopping_; });
                response.set_content(nlohmann::json{{"user", kOwner}, {"messages", nlohmann::json::array()},
                                                     {"more", false}}.dump(),
                                     "application/json");
                return;
            }
            const auto before = request.has_param("before") ? std::stoll(request.get_param_value("before")) : 0;
            if (before > 0) ++asked_;
            response.set_content(pageJson(history_, pageBefore(history_, before)), "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Service() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // How many pages before the newest were asked for.
    int asked() const { return asked_; }

  private:
    const std::vector<Seeded>& history_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::atomic<int> asked_{0};
};

// What the window under measure does: show the newest page, fetch the page before, and say how
// many messages it holds and whether older ones remain.
struct Side {
    virtual ~Side() = default;
    virtual Gtk::Widget& widget() = 0;
    virtual void open() = 0;
    virtual void older() = 0;
    virtual std::size_t held() = 0;
    virtual bool olderRemain() = 0;
    // How many older pages were asked for, by the side itself as its view reached its top.
    virtual int olderAsked() = 0;
    // Read back by a person: the side asks for the page before itself.
    virtual void readBack() {}
    // The height of the view the conversation scrolls in.
    virtual double viewHeight() = 0;
};

class ProgramSide : public Side {
  public:
    explicit ProgramSide(const Service& service) : service_(service) {
        const auto url = service.url();
        auto messenger = chat::Messenger::shared();
        messenger->setApiKey("bench", "bench");
        messenger->setServiceURL(url);
        messenger->setTokenProvider([](chat::TokenCallback done) { done(std::string("bench-token")); });
        panel_ = std::make_unique<gtkpresenter::MessengerPanel>();
    }
    Gtk::Widget& widget() override { return *panel_; }
    void open() override { chat::Messenger::shared()->presentMessenger(); }
    // As a person does: the conversation scrolled to its top, and the page before asked for.
    void older() override {
        if (auto* scroller = find(GTK_WIDGET(panel_->gobj()), GTK_TYPE_SCROLLED_WINDOW))
            gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller)), 0);
        chat::Messenger::shared()->loadOlderMessages();
    }
    // A copy of the client's state, the whole conversation: the run takes its time off the phase.
    std::size_t held() override { return chat::Messenger::shared()->state().conversation.size(); }
    bool olderRemain() override { return chat::Messenger::shared()->state().olderAvailable; }
    int olderAsked() override { return service_.asked(); }
    double viewHeight() override {
        auto* scroller = find(GTK_WIDGET(panel_->gobj()), GTK_TYPE_SCROLLED_WINDOW);
        return scroller ? gtk_adjustment_get_page_size(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller))) : 0;
    }

  private:
    static GtkWidget* find(GtkWidget* widget, GType type) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
        for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
            if (auto* found = find(child, type)) return found;
        return nullptr;
    }
    const Service& service_;
    std::unique_ptr<gtkpresenter::MessengerPanel> panel_;
};

class FloorSide : public Side {
  public:
    explicit FloorSide(const std::vector<Seeded>& history) : history_(history) {
        auto factory = Gtk::SignalListItemFactory::create();
        factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
            auto* label = Gtk::make_managed<Gtk::Label>();
            label->set_wrap(true);
            label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
            // As wide as a bubble's line at least and at most (the list as wide as that, below):
            // the text wraps where the program's bubble wraps it, so that a page is as tall on both
            // sides and takes as many notches to scroll through (at the window's width it was half
            // as tall), and the toolkit lays it out at that one width, as the bubble does.
            label->set_width_chars(28);
            label->set_max_width_chars(28);
            label->set_xalign(0);
            item->set_child(*label);
        });
        factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
            auto text = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
            static_cast<Gtk::Label*>(item->get_child())->set_text(text ? text->get_string() : "");
        });
        view_.set_model(Gtk::NoSelection::create(list_));
        view_.set_factory(factory);
        scroller_.set_child(view_);
        scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        // At its natural width, the labels': a row as wide as the window would wrap them there.
        scroller_.set_halign(Gtk::Align::START);
        // As tall as the program's conversation (the window less its header and composer): a
        // notch of the wheel scrolls by the view's height to the power 2/3, so a taller view
        // would take fewer notches, and frames, for the same page, each drawing more.
        scroller_.set_valign(Gtk::Align::START);
        scroller_.set_size_request(-1, kConversationHeight);
        // Read back by a person, the page before comes once the view is at the top of the list
        // (at once: there is no service in between).
        scroller_.get_vadjustment()->signal_value_changed().connect([this] {
            if (!readingBack_ || pending_ || oldest_ == 0 || scroller_.get_vadjustment()->get_value() > 1) return;
            // Added from the main loop, as an answer would come, not inside the scrolling.
            ++asked_;
            pending_ = true;
            Glib::signal_idle().connect_once([this] {
                pending_ = false;
                addPage();
            });
        });
    }
    Gtk::Widget& widget() override { return scroller_; }
    void open() override {
        addPage();
        gtk_widget_activate_action(GTK_WIDGET(view_.gobj()), "list.scroll-to-item", "u", list_->get_n_items() - 1);
    }
    void older() override { addPage(); }
    std::size_t held() override { return list_->get_n_items(); }
    bool olderRemain() override { return oldest_ > 0; }
    int olderAsked() override { return asked_; }
    double viewHeight() override { return scroller_.get_vadjustment()->get_page_size(); }
    // Page Up scrolls the view by nine tenths of it, as the program's conversation does (the
    // list's own Page Up moves its focus a page of rows on, and in GTK 4.8 stops at a row taller
    // than the view).
    void readBack() override {
        readingBack_ = true;
        view_.set_can_focus(false);
        scroller_.set_focusable(true);
        // The newest message, where a person starts (scrolled to before the list had its size,
        // the view stayed at the top).
        auto adjustment = scroller_.get_vadjustment();
        adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
        gtk_widget_activate_action(GTK_WIDGET(view_.gobj()), "list.scroll-to-item", "u", list_->get_n_items() - 1);
    }

  private:
    void addPage() {
        const auto range = pageBefore(history_, oldest_ == 0 && list_->get_n_items() == 0 ? 0 : static_cast<std::int64_t>(oldest_) + 1);
        std::vector<Glib::ustring> texts;
        for (auto i = range.first; i < range.second; ++i) texts.emplace_back(history_[i].text);
        list_->splice(0, 0, texts);
        oldest_ = range.first;
    }
    const std::vector<Seeded>& history_;
    Glib::RefPtr<Gtk::StringList> list_ = Gtk::StringList::create({});
    Gtk::ListView view_;
    Gtk::ScrolledWindow scroller_;
    std::size_t oldest_ = 0;
    bool readingBack_ = false, pending_ = false;
    int asked_ = 0;
};

// How the pages before are reached.
enum class How { Load, Wheel, PageUp };

// Where the pointer rests: the middle of the conversation on either side.
constexpr int kPointerX = 187, kPointerY = 333;

// A person's device, played by xdotool through the X server until stopped.
class Driver {
  public:
    Driver(How how, Gtk::Window& window, int presses) {
        auto* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
        if (!GDK_IS_X11_SURFACE(surface)) {
            std::fprintf(stderr, "reading back needs an X display (GDK_BACKEND=x11, Xvfb)\n");
            return;
        }
        const auto id = std::to_string(gdk_x11_surface_get_xid(surface));
        std::vector<std::string> args{"xdotool", "mousemove", "--window", id, std::to_string(kPointerX),
                                      std::to_string(kPointerY)};
        if (how == How::Wheel) {
            for (const char* arg : {"click", "--repeat", "1000000", "--delay", "16", "4"}) args.emplace_back(arg);
        } else {
            for (const char* arg : {"windowfocus", id.c_str(), "key", "--delay", "40"}) args.emplace_back(arg);
            args.insert(args.end(), static_cast<std::size_t>(presses), "Page_Up");
        }
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "xdotool did not start\n");
            pid_ = 0;
        }
    }
    ~Driver() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool running() const { return pid_ > 0; }

  private:
    pid_t pid_ = 0;
};

// Runs the phases: open, PAGES pages back, then on to the first message (or, read back, PAGES
// pages scrolled through).
class Run {
  public:
    Run(Side& side, Gtk::Window& window, How how, int pages, double seconds)
        : side_(side), window_(window), how_(how), pages_(pages), seconds_(seconds),
          deadline_(monotonicMs() + seconds * 1000) {}

    void start() {
        g_timeout_add_full(G_PRIORITY_HIGH, 4, &Run::tick, this, nullptr);
        // The wheel's notches as the window receives them, before either side sees them.
        auto notches = Gtk::EventControllerScroll::create();
        notches->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
        notches->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        notches->signal_scroll().connect(
            [this](double, double) {
                ++notches_;
                return false;
            },
            false);
        window_.add_controller(notches);
        window_.signal_map().connect([this] {
            begin("open");
            side_.open();
        });
    }

  private:
    static gboolean tick(gpointer data) {
        auto* self = static_cast<Run*>(data);
        const double now = monotonicMs();
        if (now - self->lastTick_ > self->longestStall_) {
            self->longestStall_ = now - self->lastTick_;
            self->stallEnded_ = now - self->phaseStart_;
        }
        self->lastTick_ = now;
        if (self->driver_) {
            self->reading(now);
            // The probe's own time is no part of the next gap.
            self->lastTick_ = monotonicMs();
            return G_SOURCE_CONTINUE;
        }
        if (now - self->lastCheck_ >= 500) {
            const double cpu = threadCpuMs();
            const bool quiet = cpu - self->checkCpu_ < 25;
            self->lastCheck_ = now;
            self->checkCpu_ = cpu;
            if (quiet) self->check();
        }
        return G_SOURCE_CONTINUE;
    }

    void begin(const std::string& phase) {
        phase_ = phase;
        phaseStart_ = monotonicMs();
        startCpu_ = threadCpuMs();
        lastTick_ = lastCheck_ = monotonicMs();
        checkCpu_ = startCpu_;
        longestStall_ = 0;
        stallEnded_ = 0;
        probeCpu_ = 0;
        requests_ = 0;
        phaseNotches_ = notches_;
    }

    void check() {
        const auto held = side_.held();
        if (held <= held_) {
            // Nothing arrived yet: the fetch is on its way (or, paging on, the end was reached).
            if (phase_ == "to-first" && !side_.olderRemain()) finish();
            return;
        }
        held_ = held;
        if (phase_ != "to-first") {
            std::printf("%s cpu_ms=%.0f stall_ms=%.0f stall_ended_ms=%.0f held=%zu rows=%d rss_mib=%.1f\n",
                        phase_.c_str(), threadCpuMs() - startCpu_, longestStall_, stallEnded_, held, rows(GTK_WIDGET(window_.gobj())), residentMiB());
            std::fflush(stdout);
        }
        if (phase_ == "open") openResident_ = residentMiB();
        if (how_ != How::Load) return side_.olderRemain() ? startReading() : finish();
        if (!side_.olderRemain() || monotonicMs() > deadline_) return finish();
        if (phase_ == "open" || phase_.rfind("page", 0) == 0) {
            if (++page_ <= pages_)
                begin("page" + std::to_string(page_));
            else
                begin("to-first");
        }
        side_.older();
    }

    // From the newest message, with the wheel or Page Up.
    void startReading() {
        side_.readBack();
        // A moment for the view to lay out its newest rows, then the hand on the device.
        g_timeout_add_once(300, [](gpointer data) { static_cast<Run*>(data)->startDriver(); }, this);
    }

    void startDriver() {
        // The keys go to the conversation under the pointer (a person tabs to it): the floor's view,
        // or the program's newest message, which the keys move on from.
        auto* conversation = gtk_widget_pick(GTK_WIDGET(window_.gobj()), kPointerX, kPointerY, GTK_PICK_DEFAULT);
        while (conversation && !GTK_IS_SCROLLED_WINDOW(conversation)) conversation = gtk_widget_get_parent(conversation);
        if (conversation && !gtk_widget_grab_focus(conversation)) gtk_widget_child_focus(conversation, GTK_DIR_TAB_FORWARD);
        asked_ = side_.olderAsked();
        page_ = 1;
        readFrom_ = held_;
        begin(std::string(how_ == How::Wheel ? "wheel" : "pageup") + "1");
        driver_ = std::make_unique<Driver>(how_, window_, static_cast<int>(pages_ * seconds_ * 25) + 100);
        if (!driver_->running()) finish();
    }

    // A page is read once the page before it has come: the side asked for it (the request counted),
    // and then holds more than it did when the phase began.
    void reading(double now) {
        const int asked = side_.olderAsked();
        if (asked > asked_) {
            requests_ += asked - asked_;
            asked_ = asked;
        }
        const auto held = requests_ > 0 ? probeHeld() : readFrom_;
        if (held > readFrom_) {
            const double cpu = threadCpuMs() - startCpu_ - probeCpu_;
            const int notches = notches_ - phaseNotches_;
            std::printf("%s cpu_ms=%.0f stall_ms=%.0f stall_ended_ms=%.0f seconds=%.1f held=%zu pages_asked=%d notches=%d "
                        "cpu_ms_per_notch=%.2f view_px=%.0f rows=%d rss_mib=%.1f\n",
                        phase_.c_str(), cpu, longestStall_, stallEnded_, (now - phaseStart_) / 1000, held, requests_, notches,
                        notches > 0 ? cpu / notches : 0.0, side_.viewHeight(), rows(GTK_WIDGET(window_.gobj())), residentMiB());
            std::fflush(stdout);
            readFrom_ = held;
            if (++page_ > pages_) return finish();
            begin(std::string(how_ == How::Wheel ? "wheel" : "pageup") + std::to_string(page_));
        } else if (now - phaseStart_ > seconds_ * 1000) {
            std::printf("%s not_read_in_s=%.0f cpu_ms=%.0f stall_ms=%.0f held=%zu pages_asked=%d notches=%d\n", phase_.c_str(),
                        seconds_, threadCpuMs() - startCpu_ - probeCpu_, longestStall_, held, requests_, notches_ - phaseNotches_);
            std::fflush(stdout);
            finish();
        }
    }

    // How many messages the side holds, its CPU time taken off the phase (the program's side copies
    // the conversation to say).
    std::size_t probeHeld() {
        const double before = threadCpuMs();
        const auto held = side_.held();
        probeCpu_ += threadCpuMs() - before;
        return held;
    }

    // The list's rows that exist (built and laid out), wherever they are.
    static int rows(GtkWidget* widget) {
        int count = std::string(G_OBJECT_TYPE_NAME(widget)) == "GtkListItemWidget";
        for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
            count += rows(child);
        return count;
    }

    void finish() {
        if (finished_) return;
        finished_ = true;
        driver_.reset();
        std::printf("memory after_open_mib=%.1f at_end_mib=%.1f held=%zu reached_first=%s\n", openResident_,
                    residentMiB(), side_.held(), side_.olderRemain() ? "no" : "yes");
        std::fflush(stdout);
        window_.close();
    }

    Side& side_;
    Gtk::Window& window_;
    const How how_;
    const int pages_;
    const double seconds_;
    const double deadline_;
    std::unique_ptr<Driver> driver_;
    int asked_ = 0;
    // Pages asked for in this phase, and the messages held when it began.
    int requests_ = 0;
    std::size_t readFrom_ = 0;
    // The wheel's notches the window received, all told and when the phase began.
    int notches_ = 0, phaseNotches_ = 0;
    // The CPU time the run's own reading of the side took in this phase.
    double probeCpu_ = 0;
    double phaseStart_ = 0;
    std::string phase_;
    int page_ = 0;
    std::size_t held_ = 0;
    double startCpu_ = 0, lastTick_ = 0, lastCheck_ = 0, checkCpu_ = 0;
    double longestStall_ = 0, openResident_ = 0;
    // When the longest stall ended, in ms from the phase's start.
    double stallEnded_ = 0;
    bool finished_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    gtkpresenter::chooseRenderer();
    const bool floor = argc > 1 && std::string(argv[1]) == "floor";
    int next = 2;
    How how = How::Load;
    if (argc > next && std::string(argv[next]) == "wheel") how = How::Wheel, ++next;
    else if (argc > next && std::string(argv[next]) == "pageup") how = How::PageUp, ++next;
    else if (argc > next && std::string(argv[next]) == "load") ++next;
    const int pages = argc > next ? std::stoi(argv[next]) : 3;
    const double seconds = argc > next + 1 ? std::stod(argv[next + 1]) : (how == How::Load ? 300 : 120);
    const auto history = seededHistory();
    auto application = Gtk::Application::create("", Gio::Application::Flags::NON_UNIQUE);
    std::unique_ptr<Service> service;
    std::unique_ptr<Side> side;
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<Run> run;
    application->signal_activate().connect([&] {
        if (floor) {
            side = std::make_unique<FloorSide>(history);
        } else {
            dispatch::setMainQueue(std::make_shared<dispatch::GLibQueue>());
            service = std::make_unique<Service>(history);
            side = std::make_unique<ProgramSide>(*service);
        }
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(375, 667);
        window->set_child(side->widget());
        run = std::make_unique<Run>(*side, *window, how, pages, seconds);
        run->start();
        application->add_window(*window);
        window->present();
    });
    const int status = application->run(1, argv);
    chat::Messenger::shared()->hideMessenger();
    run.reset();
    window.reset();
    side.reset();
    service.reset();
    return status;
}
