#include "platform/dispatch/GLibQueue.h"

#include <glib.h>

#include <algorithm>

namespace dispatch {
namespace {

bool later(const auto& a, const auto& b) { return a.due != b.due ? a.due > b.due : a.seq > b.seq; }
constexpr auto kLater = [](const auto& a, const auto& b) { return later(a, b); };

}  // namespace

// A GSource whose readiness is the queue's earliest due time.
struct GLibQueue::Source {
    GSource base;
    GLibQueue* queue;

    static gboolean prepare(GSource* source, gint* timeout) {
        *timeout = reinterpret_cast<Source*>(source)->queue->timeoutMillis();
        return *timeout == 0;
    }
    static gboolean check(GSource* source) { return reinterpret_cast<Source*>(source)->queue->anyDue(); }
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
        reinterpret_cast<Source*>(source)->queue->dispatchDue();
        return G_SOURCE_CONTINUE;
    }
    static GSourceFuncs* funcs() {
        static GSourceFuncs f = {prepare, check, dispatch, nullptr, nullptr, nullptr};
        return &f;
    }
};

GLibQueue::GLibQueue(GMainContext* context, TimeSource clock)
    : clock_(clock ? std::move(clock) : TimeSource([] { return Clock::now(); })),
      start_(clock_()), owner_(std::this_thread::get_id()),
      context_(context ? g_main_context_ref(context) : g_main_context_ref(g_main_context_default())) {
    source_ = g_source_new(Source::funcs(), sizeof(Source));
    reinterpret_cast<Source*>(source_)->queue = this;
    g_source_set_name(source_, "dispatch main queue");
    g_source_attach(source_, context_);
}

GLibQueue::~GLibQueue() {
    g_source_destroy(source_);
    g_source_unref(source_);
    g_main_context_unref(context_);
}

void GLibQueue::post(Task task) { postAfter(0.0, std::move(task)); }

void GLibQueue::postAfter(double seconds, Task task) {
    const auto due = clock_() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(std::max(0.0, seconds)));
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(Entry{due, nextSeq_++, std::move(task)});
        std::push_heap(entries_.begin(), entries_.end(), kLater);
    }
    // The loop may be asleep on an older, later due time (or none): let it look again. On the
    // loop's own thread it is not asleep, and it asks the queue for its next due time before it
    // sleeps again, so the wake-up (a write, and a turn of the loop to read it) can be spared.
    if (!isMainThread()) g_main_context_wakeup(context_);
}

bool GLibQueue::isMainThread() const { return std::this_thread::get_id() == owner_; }

double GLibQueue::now() const { return std::chrono::duration<double>(clock_() - start_).count(); }

int GLibQueue::timeoutMillis() const {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) return -1;
    const auto wait = entries_.front().due - clock_();
    if (wait <= Clock::duration::zero()) return 0;
    // Round up so the loop never wakes just before the task is due and spins.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

bool GLibQueue::anyDue() const {
    std::lock_guard lock(mutex_);
    return !entries_.empty() && entries_.front().due <= clock_();
}

void GLibQueue::dispatchDue() {
    std::vector<Task> due;
    {
        std::lock_guard lock(mutex_);
        const auto started = clock_();
        const auto lastSeq = nextSeq_;
        while (!entries_.empty() && entries_.front().due <= started && entries_.front().seq < lastSeq) {
            std::pop_heap(entries_.begin(), entries_.end(), kLater);
            due.push_back(std::move(entries_.back().task));
            entries_.pop_back();
        }
    }
    for (auto& task : due) task();
}

}  // namespace dispatch
