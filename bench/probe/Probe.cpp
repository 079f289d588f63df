// A probe loaded into a program with LD_PRELOAD, so the benchmarks can time the real program from
// outside without a line of measuring code in it. It writes one JSON object a line to the file
// named by QM_PROBE_LOG, every time on CLOCK_MONOTONIC (the clock the driver reads when it starts
// the program):
//   {"event":"load-start"|"load-finished","t":NS,"uri":...}   a WebKit view's main load
//   {"event":"request","start":NS,"end":NS,"main":BOOL,"method":...,"url":...,"headers":[...],
//    "body":...}                                                 every libcurl transfer, replayable
//   {"event":"stall","start":NS,"ms":MS,"moving":BOOL,"samples":[[FRAME,...],...]}
//                                                                the main loop answered late: MS is
//                                                                the whole gap between two ticks it
//                                                                answered; "waiting_ms": of it, the
//                                                                time the main thread was ready to
//                                                                run but waited for a processor (a
//                                                                loaded machine, not the code);
//                                                                "moving" when a widget's tick callback
//                                                                (an animation: a spinner, a
//                                                                transition) was live as it began or
//                                                                ended: a visible hitch
//   {"event":"main-wait","start":NS,"ms":MS,"frames":[...]}    the main thread blocked on a
//                                                                condition variable (a bounded wait)
//   {"event":"frame","t":NS}                                     a window's frame clock finished a
//                                                                frame (drawn or only ticked); the
//                                                                first also says "renderer", the
//                                                                renderer that drew it ("cairo",
//                                                                "gl", "ngl", "vulkan"), and "asked",
//                                                                the GSK_RENDERER set, or "default"
//   {"event":"page-drawn","t":NS,"uri":...}                      the window's first frame after the
//                                                                engine handed the view a new picture
//                                                                of a page whose load had finished
// Frames are "module+0xOFFSET" or "module:symbol+0xOFFSET"; the driver turns the program's own into
// function names with addr2line.
//
// How a stall is seen: a high-priority GLib timer ticks every kTickMs on the main context; a
// watchdog thread that finds the next tick late (kSampleAfterMs after the last one, just past its
// period) interrupts the main thread with SIGPROF and takes its stack, again every kSampleEveryMs
// while the stall lasts (keeping at most kMaxSamples, spread over the stall). The next tick closes
// the stall: its length is the whole gap between the two ticks the loop answered, as a frame clock
// would see it (nothing of the tick's period is taken off: the loop may have been held from just
// after the last tick). The time
// from the probe's start (the program's start) to the loop's first turn is the first stall.
// QM_PROBE_STALLS=0 leaves the timer and the watchdog out (the idle measurement: the timer itself
// wakes the loop 250 times a second).
#include <curl/curl.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <glib-object.h>
#include <glib.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

constexpr int kTickMs = 4;
// From the first late tick on: a stall's start is not left unsampled.
constexpr int kSampleAfterMs = kTickMs + 2;
constexpr int kSampleEveryMs = 4;
constexpr std::size_t kMaxSamples = 16;
constexpr int kMaxFrames = 64;
// Gaps shorter than this are not written (the table shows those over a frame's 16 ms).
constexpr double kReportStallMs = 12.0;

std::int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

pid_t gMainTid = 0;
bool mainThread() { return pid_t(syscall(SYS_gettid)) == gMainTid; }

std::mutex gLogMutex;
FILE* gLog = nullptr;

void emit(const json& line) {
    if (!gLog) return;
    const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard lock(gLogMutex);
    std::fprintf(gLog, "%s\n", text.c_str());
    std::fflush(gLog);
}

std::string frameName(void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return "?";
    std::string module = info.dli_fname;
    char buffer[64];
    if (info.dli_sname && info.dli_saddr) {
        std::snprintf(buffer, sizeof buffer, "+0x%zx",
                      std::size_t(static_cast<char*>(address) - static_cast<char*>(info.dli_saddr)));
        return module + ":" + info.dli_sname + buffer;
    }
    std::snprintf(buffer, sizeof buffer, "+0x%zx",
                  std::size_t(static_cast<char*>(address) - static_cast<char*>(info.dli_fbase)));
    return module + buffer;
}

json frames(void* const* addresses, int count, int skip) {
    json out = json::array();
    // A return address points after the call; one byte back names the calling line.
    for (int i = skip; i < count; ++i) out.push_back(frameName(static_cast<char*>(addresses[i]) - (i > 0 ? 1 : 0)));
    return out;
}

// ---- Stalls

struct SampleSlot {
    std::atomic<int> state{0};  // 0 idle, 1 asked, 2 taken
    void* addresses[kMaxFrames];
    int count = 0;
};
SampleSlot gSlot;

void onProfileSignal(int) {
    if (gSlot.state.load() != 1) return;
    gSlot.count = backtrace(gSlot.addresses, kMaxFrames);
    gSlot.state.store(2);
}

std::atomic<std::int64_t> gLastTick{0};
// The main thread's schedstat (its time on a processor, its time waiting for one, in ns), read at
// each tick; -1 where the kernel does not keep it.
int gSchedstat = -1;
std::int64_t gLastWaitNs = 0;

std::int64_t mainWaitNs() {
    char text[128];
    if (gSchedstat < 0) return 0;
    const ssize_t n = pread(gSchedstat, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = 0;
    unsigned long long running = 0, waiting = 0;
    return std::sscanf(text, "%llu %llu", &running, &waiting) == 2 ? std::int64_t(waiting) : 0;
}
// Tick callbacks live now (added through gtk_widget_add_tick_callback, not yet removed), and whether
// one was live when the stall in progress was first seen late.
std::atomic<int> gLiveTicks{0};
std::atomic<bool> gStallMoving{false};
std::mutex gStallMutex;
std::vector<json> gSamples;  // of the stall in progress
std::size_t gSamplesSeen = 0;  // taken during it; past kMaxSamples each replaces one at random

gboolean onTick(gpointer) {
    const std::int64_t now = nowNs();
    const std::int64_t last = gLastTick.exchange(now);
    const bool movingAtStart = gStallMoving.exchange(false);
    const double gapMs = double(now - last) / 1e6;
    const std::int64_t waitNs = mainWaitNs();
    const double waitingMs = double(waitNs - std::exchange(gLastWaitNs, waitNs)) / 1e6;
    std::vector<json> samples;
    {
        std::lock_guard lock(gStallMutex);
        samples.swap(gSamples);
        gSamplesSeen = 0;
    }
    if (gapMs >= kReportStallMs) {
        const bool moving = movingAtStart || gLiveTicks.load() > 0;
        emit({{"event", "stall"}, {"start", last}, {"ms", gapMs}, {"waiting_ms", waitingMs}, {"moving", moving},
              {"samples", samples}});
    }
    return G_SOURCE_CONTINUE;
}

void watchdog() {
    std::int64_t lastSample = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::int64_t last = gLastTick.load();
        const std::int64_t now = nowNs();
        if (last == 0 || now - last < std::int64_t(kSampleAfterMs) * 1000000) continue;
        if (lastSample > last && now - lastSample < std::int64_t(kSampleEveryMs) * 1000000) continue;
        if (lastSample <= last && gLiveTicks.load() > 0) gStallMoving = true;  // the stall's first look
        gSlot.state.store(1);
        syscall(SYS_tgkill, getpid(), gMainTid, SIGPROF);
        const std::int64_t asked = nowNs();
        while (gSlot.state.load() != 2 && nowNs() - asked < 50000000) std::this_thread::yield();
        if (gSlot.state.load() == 2 && gLastTick.load() == last) {
            json sample = frames(gSlot.addresses, gSlot.count, 2);  // leave out the handler's frames
            std::lock_guard lock(gStallMutex);
            // A reservoir: however long the stall, the samples kept are spread over all of it.
            const std::size_t seen = ++gSamplesSeen;
            if (gSamples.size() < kMaxSamples) {
                gSamples.push_back(std::move(sample));
            } else if (const std::size_t slot = std::size_t(std::rand()) % seen; slot < kMaxSamples) {
                gSamples[slot] = std::move(sample);
            }
        }
        gSlot.state.store(0);
        lastSample = nowNs();
    }
}

// ---- Interposed functions

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

struct Transfer {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;
    const char* bodyData = nullptr;  // the caller's, valid until the transfer ends
    long bodySize = -1;
    bool head = false;
    bool get = false;
};
std::mutex gTransferMutex;
std::map<CURL*, Transfer> gTransfers;

// A view whose loads the program starts, and how far its last load has come towards being seen:
// finished, then a new picture from the engine, then the window's next frame (page-drawn). All on
// the main thread, where WebKit's signals and GTK's drawing run.
struct WatchedView {
    void* view;
    std::string uri;
    bool finished = false;
    bool pictureAfterFinish = false;
    bool drawn = false;
};
std::vector<WatchedView> gWatched;

WatchedView* watched(void* view) {
    for (auto& known : gWatched)
        if (known.view == view) return &known;
    return nullptr;
}

// WebKit's "load-changed" handler for the views whose loads the program starts.
void onLoadChanged(void* view, int loadEvent, void*) {
    using GetUri = const char* (*)(void*);
    static auto getUri = next<GetUri>("webkit_web_view_get_uri");
    constexpr int kLoadFinished = 3;  // WEBKIT_LOAD_FINISHED
    if (loadEvent != kLoadFinished) return;
    const char* uri = getUri ? getUri(view) : nullptr;
    emit({{"event", "load-finished"}, {"t", nowNs()}, {"uri", uri ? uri : ""}});
    if (auto* known = watched(view)) {
        known->finished = true;
        known->uri = uri ? uri : "";
    }
}

void watchLoad(void* view, const char* uri) {
    emit({{"event", "load-start"}, {"t", nowNs()}, {"uri", uri ? uri : ""}});
    if (auto* known = watched(view)) {
        *known = WatchedView{view, {}};
        return;
    }
    gWatched.push_back(WatchedView{view, {}});
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
}

}  // namespace

extern "C" {

void webkit_web_view_load_request(void* view, void* request) {
    using Real = void (*)(void*, void*);
    using GetUri = const char* (*)(void*);
    static auto real = next<Real>("webkit_web_view_load_request");
    static auto requestUri = next<GetUri>("webkit_uri_request_get_uri");
    watchLoad(view, requestUri ? requestUri(request) : nullptr);
    real(view, request);
}

void webkit_web_view_load_uri(void* view, const char* uri) {
    using Real = void (*)(void*, const char*);
    static auto real = next<Real>("webkit_web_view_load_uri");
    watchLoad(view, uri);
    real(view, uri);
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    using Real = CURLcode (*)(CURL*, CURLoption, ...);
    static auto real = next<Real>("curl_easy_setopt");
    va_list args;
    va_start(args, option);
    CURLcode result;
    // libcurl's option numbers say the argument's type.
    if (option >= CURLOPTTYPE_OFF_T) {
        const curl_off_t value = va_arg(args, curl_off_t);
        result = real(handle, option, value);
        if (option == CURLOPT_POSTFIELDSIZE_LARGE) {
            std::lock_guard lock(gTransferMutex);
            gTransfers[handle].bodySize = long(value);
        }
    } else if (option >= CURLOPTTYPE_FUNCTIONPOINT) {
        void* value = va_arg(args, void*);
        result = real(handle, option, value);
    } else if (option >= CURLOPTTYPE_OBJECTPOINT) {
        void* value = va_arg(args, void*);
        result = real(handle, option, value);
        std::lock_guard lock(gTransferMutex);
        auto& transfer = gTransfers[handle];
        if (option == CURLOPT_URL && value) transfer.url = static_cast<const char*>(value);
        if (option == CURLOPT_CUSTOMREQUEST && value) transfer.method = static_cast<const char*>(value);
        if (option == CURLOPT_POSTFIELDS && value) {
            transfer.method = transfer.method == "GET" ? "POST" : transfer.method;
            transfer.bodyData = static_cast<const char*>(value);  // read at perform, once sized
        }
        if (option == CURLOPT_HTTPHEADER) {
            transfer.headers.clear();
            for (auto* item = static_cast<curl_slist*>(value); item; item = item->next) transfer.headers.push_back(item->data);
        }
    } else {
        const long value = va_arg(args, long);
        result = real(handle, option, value);
        if (option == CURLOPT_POSTFIELDSIZE) {
            std::lock_guard lock(gTransferMutex);
            gTransfers[handle].bodySize = value;
        }
        if (option == CURLOPT_NOBODY && value) {
            std::lock_guard lock(gTransferMutex);
            gTransfers[handle].method = "HEAD";
        }
    }
    va_end(args);
    return result;
}

// Writes one transfer's line and forgets what was noted of it.
void emitTransfer(CURL* handle, std::int64_t start, std::int64_t end, CURLcode result) {
    Transfer transfer;
    {
        std::lock_guard lock(gTransferMutex);
        auto found = gTransfers.find(handle);
        if (found != gTransfers.end()) {
            transfer = found->second;
            gTransfers.erase(found);
        }
    }
    std::string body;
    if (transfer.bodyData) {
        body = transfer.bodySize >= 0 ? std::string(transfer.bodyData, std::size_t(transfer.bodySize))
                                      : std::string(transfer.bodyData);
    }
    emit({{"event", "request"}, {"start", start}, {"end", end}, {"main", mainThread()}, {"result", int(result)},
          {"method", transfer.method}, {"url", transfer.url}, {"headers", transfer.headers}, {"body", body}});
}

// Set while libcurl runs a transfer of curl_easy_perform, which may go through the multi functions
// below on its own: that transfer is noted once, here.
thread_local bool tInEasyPerform = false;

CURLcode curl_easy_perform(CURL* handle) {
    using Real = CURLcode (*)(CURL*);
    static auto real = next<Real>("curl_easy_perform");
    const std::int64_t start = nowNs();
    tInEasyPerform = true;
    const CURLcode result = real(handle);
    tInEasyPerform = false;
    emitTransfer(handle, start, nowNs(), result);
    return result;
}

// Transfers carried by a multi handle (the program's main loop runs its backend requests so): from
// the handle's adding to its removal, with the result libcurl reported when it was done.
struct MultiTransfer {
    std::int64_t start = 0;
    std::int64_t end = 0;
    CURLcode result = CURLE_OK;
};
std::map<CURL*, MultiTransfer> gMultiTransfers;

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    using Real = CURLMcode (*)(CURLM*, CURL*);
    static auto real = next<Real>("curl_multi_add_handle");
    if (!tInEasyPerform) {
        std::lock_guard lock(gTransferMutex);
        gMultiTransfers[handle] = MultiTransfer{nowNs()};
    }
    return real(multi, handle);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    using Real = CURLMsg* (*)(CURLM*, int*);
    static auto real = next<Real>("curl_multi_info_read");
    CURLMsg* message = real(multi, left);
    if (message && message->msg == CURLMSG_DONE) {
        std::lock_guard lock(gTransferMutex);
        auto found = gMultiTransfers.find(message->easy_handle);
        if (found != gMultiTransfers.end()) {
            found->second.end = nowNs();
            found->second.result = message->data.result;
        }
    }
    return message;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    using Real = CURLMcode (*)(CURLM*, CURL*);
    static auto real = next<Real>("curl_multi_remove_handle");
    const CURLMcode code = real(multi, handle);
    MultiTransfer transfer;
    {
        std::lock_guard lock(gTransferMutex);
        auto found = gMultiTransfers.find(handle);
        if (found == gMultiTransfers.end()) return code;
        transfer = found->second;
        gMultiTransfers.erase(found);
    }
    emitTransfer(handle, transfer.start, transfer.end ? transfer.end : nowNs(), transfer.result);
    return code;
}

// The engine asks for its view to be drawn again each time the web process hands over a new
// picture of the page.
void gtk_widget_queue_draw(GtkWidget* widget) {
    using Real = void (*)(GtkWidget*);
    static auto real = next<Real>("gtk_widget_queue_draw");
    if (gLog && mainThread()) {
        if (auto* known = watched(widget); known && known->finished) known->pictureAfterFinish = true;
    }
    real(widget);
}

// A widget's tick callback: counted while it lives (GTK calls its destroy notify when it goes, by a
// removal, by returning G_SOURCE_REMOVE, or with the widget).
struct TickCallback {
    GtkTickCallback callback;
    gpointer data;
    GDestroyNotify notify;
};

gboolean onTickCallback(GtkWidget* widget, GdkFrameClock* clock, gpointer data) {
    auto* tick = static_cast<TickCallback*>(data);
    return tick->callback(widget, clock, tick->data);
}

void onTickCallbackGone(gpointer data) {
    auto* tick = static_cast<TickCallback*>(data);
    --gLiveTicks;
    if (tick->notify) tick->notify(tick->data);
    delete tick;
}

guint gtk_widget_add_tick_callback(GtkWidget* widget, GtkTickCallback callback, gpointer data, GDestroyNotify notify) {
    using Real = guint (*)(GtkWidget*, GtkTickCallback, gpointer, GDestroyNotify);
    static auto real = next<Real>("gtk_widget_add_tick_callback");
    ++gLiveTicks;
    return real(widget, onTickCallback, new TickCallback{callback, data, notify}, onTickCallbackGone);
}

// The main thread's bounded waits (the identity-token read waits for the user pool like this).
int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock, const struct timespec* abstime) {
    using Real = int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
    static auto real = next<Real>("pthread_cond_clockwait");
    if (!gLog || !mainThread()) return real(cond, mutex, clock, abstime);
    const std::int64_t start = nowNs();
    const int result = real(cond, mutex, clock, abstime);
    void* addresses[kMaxFrames];
    const int count = backtrace(addresses, kMaxFrames);
    emit({{"event", "main-wait"}, {"start", start}, {"ms", double(nowNs() - start) / 1e6},
          {"frames", frames(addresses, count, 1)}});
    return result;
}

}  // extern "C"

namespace {

// The renderer that draws the window of `clock`, as GTK names its class less "Gsk" and "Renderer"
// ("cairo", "gl", "ngl", "vulkan"), or "?" when no window of it is found.
std::string rendererOf(GdkFrameClock* clock) {
    std::string name = "?";
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* native = GTK_NATIVE(item->data);
        GdkSurface* surface = gtk_native_get_surface(native);
        GskRenderer* renderer = gtk_native_get_renderer(native);
        if (!surface || !renderer || gdk_surface_get_frame_clock(surface) != clock) continue;
        name = G_OBJECT_TYPE_NAME(renderer);
        if (name.rfind("Gsk", 0) == 0) name.erase(0, 3);
        if (name.size() > 8 && name.compare(name.size() - 8, 8, "Renderer") == 0) name.resize(name.size() - 8);
        for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        break;
    }
    g_list_free(windows);
    return name;
}

gboolean onFrame(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    static bool first = true;
    const std::int64_t t = nowNs();
    if (std::exchange(first, false)) {
        const char* asked = std::getenv("GSK_RENDERER");
        auto* clock = GDK_FRAME_CLOCK(g_value_get_object(&values[0]));
        emit({{"event", "frame"}, {"t", t}, {"renderer", rendererOf(clock)},
              {"asked", asked && *asked ? asked : "default"}});
    } else {
        emit({{"event", "frame"}, {"t", t}});
    }
    for (auto& known : gWatched) {
        if (!known.pictureAfterFinish || known.drawn) continue;
        known.drawn = true;
        emit({{"event", "page-drawn"}, {"t", t}, {"uri", known.uri}});
    }
    return TRUE;  // stay
}



__attribute__((constructor)) void startProbe() {
    const char* path = std::getenv("QM_PROBE_LOG");
    if (!path || !*path) return;
    // Child processes (WebKit's, a second invocation) are not probed.
    unsetenv("LD_PRELOAD");
    gLog = std::fopen(path, "a");
    if (!gLog) return;
    gMainTid = pid_t(syscall(SYS_gettid));
    const std::int64_t start = nowNs();
    emit({{"event", "probe-start"}, {"t", start}, {"pid", int(getpid())}});
    // Every frame of every window, through the frame clock's own signal (GTK's, so no window of
    // the program needs to be known).
    auto* clockClass = g_type_class_ref(gdk_frame_clock_get_type());
    g_signal_add_emission_hook(g_signal_lookup("after-paint", gdk_frame_clock_get_type()), 0, onFrame, nullptr,
                               nullptr);
    g_type_class_unref(clockClass);
    const char* stalls = std::getenv("QM_PROBE_STALLS");
    if (stalls && std::string(stalls) == "0") return;
    // Until the main loop first turns, the program is starting up: that shows as the first stall.
    gLastTick = start;
    gSchedstat = open(("/proc/self/task/" + std::to_string(gMainTid) + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC);
    gLastWaitNs = mainWaitNs();
    void* warm[4];
    backtrace(warm, 4);  // loads the unwinder now, not inside the signal handler
    struct sigaction action{};
    action.sa_handler = onProfileSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPROF, &action, nullptr);
    g_timeout_add_full(G_PRIORITY_HIGH, kTickMs, onTick, nullptr, nullptr);
    std::thread(watchdog).detach();
}

}  // namespace
