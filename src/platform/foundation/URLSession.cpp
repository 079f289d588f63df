#include "platform/foundation/URLSession.h"

#include <curl/curl.h>
#include <glib.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/dispatch/GLibQueue.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/BundleInfo.h"

namespace foundation {
namespace {

// Not among the codes Error.h names, but the code the phone reports for a redirect loop.
constexpr long kURLErrorHTTPTooManyRedirects = -1007;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// RFC 9110 token: what a method or a header field name may consist of.
bool isToken(std::string_view text) {
    static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || kSymbols.find(c) != std::string_view::npos;
    });
}

// A field value may not break the header block it is written into.
bool isFieldValue(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::string> findField(const HeaderFields& fields, const std::string& name) {
    for (const auto& [field, value] : fields) {
        if (equalsIgnoringCase(field, name)) return value;
    }
    return std::nullopt;
}

void removeField(HeaderFields& fields, std::string_view name) {
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [&](const auto& field) { return equalsIgnoringCase(field.first, name); }),
                 fields.end());
}

// OpenSSL frees its global state in an exit handler by default; a request still running on a
// worker thread when the process exits would then use freed memory. The process's end reclaims it
// anyway. Before main, so that it precedes every other use of OpenSSL.
[[maybe_unused]] const bool kOpenSSLKeptUntilExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::atomic<bool> gTrustStoreRead{false};     // set once sharedTrustStore() has read the bundle
std::atomic<bool> gTrustStoreStarted{false};  // set as it starts reading it

X509_STORE* sharedTrustStore();

// A library loaded before this code may have set OpenSSL up already, with its clean-up at exit
// (Debian's shared cpp-httplib does, in the local stack and in the tests), so that the initializer
// above comes too late. A read of the bundle still running on a worker when the process exits would
// then go on in freed memory: the exit waits for it. Exit handlers run in the reverse order of their
// registration, so this one, registered later, runs before OpenSSL's.
void awaitTrustStoreAtExit() {
    if (gTrustStoreStarted && !gTrustStoreRead) sharedTrustStore();  // waits for the reading thread
}

// The trusted certificates, read once per process from libcurl's own CA bundle and shared by every
// TLS connection: reading and parsing the bundle costs more than a whole request to a nearby server.
// Verification is unchanged: each connection still checks the peer's chain and host name against
// them. Null when the bundle cannot be read; libcurl then reads it per connection as before.
X509_STORE* sharedTrustStore() {
    static X509_STORE* const store = []() -> X509_STORE* {
        gTrustStoreStarted = true;
        std::atexit(awaitTrustStoreAtExit);
        ensureCurlInitialised();
        std::string bundle;
        if (CURL* probe = curl_easy_init()) {
            char* path = nullptr;
            if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path) bundle = path;
            curl_easy_cleanup(probe);
        }
        X509_STORE* built = X509_STORE_new();
        if (built && (bundle.empty() || X509_STORE_load_file(built, bundle.c_str()) != 1)) {
            X509_STORE_free(built);
            built = nullptr;
        }
        gTrustStoreRead = true;
        return built;
    }();
    return store;
}

// Whether sharedTrustStore() answers at once: reading the bundle takes tens of milliseconds, too
// long for a thread that draws.
bool trustStoreRead() { return gTrustStoreRead; }

CURLcode useSharedTrustStore(CURL*, void* sslContext, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

Error failure(long code, std::string description, const URL& url) {
    Error error = makeError(kURLErrorDomain, code, std::move(description));
    error.userInfo["NSErrorFailingURLStringKey"] = url.absoluteString();
    return error;
}

// Only https goes anywhere; http is for a server on this machine (tests, the local stack).
std::optional<Error> transportRuleViolation(const URL& url) {
    if (url.scheme() != "http" && url.scheme() != "https") {
        return failure(URLErrorUnsupportedURL, "The URL's scheme is not supported.", url);
    }
    if (url.host().empty()) return failure(URLErrorBadURL, "The URL has no host.", url);
    if (url.scheme() == "http" && !url.isLoopback()) {
        return failure(URLErrorAppTransportSecurityRequiresSecureConnection,
                       "Plain http is refused for this host; a secure connection is required.", url);
    }
    return std::nullopt;
}

struct Outcome {
    std::optional<Data> data;
    std::optional<HTTPURLResponse> response;
    std::optional<Error> error;
};

// One HTTP exchange without following redirects.
struct Exchange {
    long status = 0;
    HeaderFields headers;
    Data body;
    std::optional<std::string> redirectTo;
};

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
// A libcurl string list that frees itself.
class CurlList {
public:
    CurlList() = default;
    CurlList(const CurlList&) = delete;
    CurlList& operator=(const CurlList&) = delete;
    ~CurlList() { curl_slist_free_all(list_); }
    bool append(const std::string& line) {
        curl_slist* grown = curl_slist_append(list_, line.c_str());
        if (!grown) return false;
        list_ = grown;
        return true;
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

std::mutex gConnectToMutex;
std::vector<std::string>& connectToSlot() {
    static auto* slot = new std::vector<std::string>();
    return *slot;
}
std::vector<std::string> connectToForTesting() {
    std::lock_guard lock(gConnectToMutex);
    return connectToSlot();
}
double& timeoutCapSlot() {
    static double cap = 0;
    return cap;
}
double timeoutCapForTesting() {
    std::lock_guard lock(gConnectToMutex);
    return timeoutCapSlot();
}


size_t collectBody(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<Data*>(target);
    body->insert(body->end(), data, data + size * count);
    return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* target) {
    auto* headers = static_cast<HeaderFields*>(target);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        headers->clear();  // a new status line: whatever came before was an interim (1xx) answer
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (!headers->empty()) {
            auto start = line.find_first_not_of(" \t");
            if (start != std::string_view::npos)
                headers->back().second += " " + std::string(line.substr(start));
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        auto start = value.find_first_not_of(" \t");
        auto end = value.find_last_not_of(" \t");
        headers->emplace_back(
            std::string(line.substr(0, colon)),
            start == std::string_view::npos ? "" : std::string(value.substr(start, end - start + 1)));
    }
    return size * count;
}

// What libcurl refers to while one exchange runs: it keeps pointers to the lists and buffers.
struct Transfer {
    std::unique_ptr<CURL, CurlEasyDeleter> easy;
    CurlList headers;
    CurlList connectTo;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    Exchange exchange;
};

// Carries transfers in a GLib loop: libcurl's sockets and timer are watched by one source made
// once per context and kept for the process's life, so a transfer moves on whenever the loop turns
// and no thread waits for it. Socket event changes only edit a poll record that the loop reads
// before it next sleeps; sources made and dropped per socket or per transfer would make GLib wake
// its own loop on each change (a write, and a turn of the loop to read it), which costs more than
// the rest of a request to a nearby server. Used only on the thread that runs the context.
//
// The transfers share a multi handle but nothing a session would keep: each opens its own
// connection and closes it when done, and looks names up and makes TLS sessions afresh (see
// `isolate`), as a transfer made on its own would.
class LoopTransfers {
public:
    using Ended = std::function<void(CURLcode)>;

    static LoopTransfers& forContext(GMainContext* context) {
        static std::mutex mutex;
        static auto* carriers = new std::map<GMainContext*, LoopTransfers*>();
        std::lock_guard lock(mutex);
        LoopTransfers*& carrier = (*carriers)[context];
        if (!carrier) carrier = new LoopTransfers(context);
        return *carrier;
    }

    // Starts `easy` (set up, and kept alive by the caller until `ended`); `ended` is called once,
    // from the loop, after libcurl let go of the handle. False when libcurl would not take it.
    bool start(CURL* easy, Ended ended) {
        if (!multi_) return false;
        isolate(easy);
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) return false;
        running_.emplace(easy, std::move(ended));
        return true;
    }

private:
    struct Source {
        GSource base;
        LoopTransfers* carrier;
    };

    static void isolate(CURL* easy) {
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    }

    explicit LoopTransfers(GMainContext* context) : multi_(curl_multi_init()) {
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, onSocketChange);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, onTimerChange);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
        static GSourceFuncs funcs = {prepare, check, dispatch, nullptr, nullptr, nullptr};
        source_ = g_source_new(&funcs, sizeof(Source));
        reinterpret_cast<Source*>(source_)->carrier = this;
        g_source_set_name(source_, "network transfers");
        // Otherwise GLib takes the records out of its poll set around each dispatch and puts them
        // back, waking the loop twice. Nothing in a dispatch turns the loop again.
        g_source_set_can_recurse(source_, TRUE);
        g_source_attach(source_, context);
    }

    // libcurl asks to watch a socket for other events, or no longer.
    static int onSocketChange(CURL*, curl_socket_t fd, int what, void* data, void*) {
        auto& self = *static_cast<LoopTransfers*>(data);
        auto found = std::find_if(self.records_.begin(), self.records_.end(),
                                  [fd](const auto& record) { return record->fd == fd; });
        if (what == CURL_POLL_REMOVE) {
            if (found != self.records_.end()) {
                g_source_remove_poll(self.source_, found->get());
                self.records_.erase(found);
            }
            return 0;
        }
        gushort events = 0;
        if (what & CURL_POLL_IN) events |= G_IO_IN;
        if (what & CURL_POLL_OUT) events |= G_IO_OUT;
        if (found != self.records_.end()) {
            (*found)->events = events;  // read before the loop next sleeps: no wake-up needed
            return 0;
        }
        // GLib keeps its poll records sorted by descriptor, so a record's descriptor is fixed: a
        // new socket gets a new record (which wakes the loop once), dropped with the socket.
        auto& record = self.records_.emplace_back(std::make_unique<GPollFD>(GPollFD{fd, events, 0}));
        g_source_add_poll(self.source_, record.get());
        return 0;
    }

    // libcurl asks to be called back after `milliseconds` (-1: not at all).
    static int onTimerChange(CURLM*, long milliseconds, void* data) {
        auto& self = *static_cast<LoopTransfers*>(data);
        self.timerDue_ = milliseconds < 0 ? -1 : g_get_monotonic_time() + gint64(milliseconds) * 1000;
        return 0;
    }

    static LoopTransfers& of(GSource* source) { return *reinterpret_cast<Source*>(source)->carrier; }

    static gboolean prepare(GSource* source, gint* timeout) {
        const LoopTransfers& self = of(source);
        *timeout = -1;
        if (self.timerDue_ < 0) return FALSE;
        const gint64 wait = self.timerDue_ - g_source_get_time(source);
        // Rounded up, so that the loop does not wake a little early and spin until the time.
        *timeout = wait <= 0 ? 0 : static_cast<gint>(std::min<gint64>((wait + 999) / 1000, G_MAXINT));
        return *timeout == 0;
    }

    static gboolean check(GSource* source) {
        const LoopTransfers& self = of(source);
        if (self.timerDue_ >= 0 && self.timerDue_ <= g_source_get_time(source)) return TRUE;
        return std::any_of(self.records_.begin(), self.records_.end(), [](const auto& record) { return record->revents != 0; });
    }

    static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
        of(source).runReady(g_source_get_time(source));
        return G_SOURCE_CONTINUE;
    }

    // Lets libcurl go on for each ready socket and a due timer, then ends the transfers it
    // finished. Their ends may start other transfers, so they run last, after libcurl let go.
    void runReady(gint64 now) {
        std::vector<std::pair<curl_socket_t, int>> ready;
        for (auto& record : records_) {
            const gushort events = record->revents;
            if (events == 0) continue;
            record->revents = 0;
            int mask = 0;
            if (events & (G_IO_IN | G_IO_HUP)) mask |= CURL_CSELECT_IN;
            if (events & G_IO_OUT) mask |= CURL_CSELECT_OUT;
            if (events & (G_IO_ERR | G_IO_NVAL)) mask |= CURL_CSELECT_ERR;
            ready.emplace_back(record->fd, mask);
        }
        if (timerDue_ >= 0 && timerDue_ <= now) {
            timerDue_ = -1;  // one-shot: libcurl sets the next one if it needs one
            ready.emplace_back(CURL_SOCKET_TIMEOUT, 0);
        }
        int running = 0;
        for (const auto& [fd, mask] : ready) curl_multi_socket_action(multi_, fd, mask, &running);

        std::vector<std::pair<Ended, CURLcode>> ended;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(multi_, easy);
            auto found = running_.find(easy);
            if (found == running_.end()) continue;
            ended.emplace_back(std::move(found->second), result);
            running_.erase(found);
        }
        for (auto& [end, result] : ended) end(result);
    }

    CURLM* multi_;
    GSource* source_ = nullptr;
    std::vector<std::unique_ptr<GPollFD>> records_;  // GLib holds pointers to them: they never move
    gint64 timerDue_ = -1;                      // on the monotonic clock, in microseconds; -1: none
    std::map<CURL*, Ended> running_;
};

class DataTask : public URLSessionDataTask, public std::enable_shared_from_this<DataTask> {
public:
    DataTask(std::shared_ptr<const URLSession> session, std::shared_ptr<dispatch::Queue> delegateQueue,
             URLRequest request, DataTaskCompletion completion)
        : session_(std::move(session)),
          delegateQueue_(std::move(delegateQueue)),
          request_(std::move(request)),
          current_(request_.url),
          completion_(std::move(completion)) {}

    void resume() override {
        if (started_.exchange(true)) return;
        // A completion bound for a GLib loop that the caller itself runs: the loop can carry the
        // transfer too, which spares the two thread hops (and the wake-ups of a thread waiting out
        // the transfer) that otherwise cost more than the transfer itself on a nearby server.
        auto queue = delegateQueue_ ? delegateQueue_ : dispatch::mainQueue();
        if (auto loop = std::dynamic_pointer_cast<dispatch::GLibQueue>(queue); loop && loop->isMainThread()) {
            loop_ = std::move(loop);
            begin();
            nextInLoop();
            return;
        }
        // The worker's reference keeps the task, and through it the session, alive until the
        // completion has been handed to the delegate queue, whatever the caller keeps.
        dispatch::WorkerPool::shared()->post([self = shared_from_this()] { self->runOnWorker(); });
    }

private:
    using Clock = std::chrono::steady_clock;

    static Outcome failed(Error error) { return Outcome{std::nullopt, std::nullopt, std::move(error)}; }
    static Outcome unexpected(const std::exception& e, const URL& url) {
        return failed(failure(URLErrorUnknown, e.what(), url));
    }

    void runOnWorker() {
        Outcome outcome;
        try {
            begin();
            outcome = perform();
        } catch (const std::exception& e) {
            outcome = unexpected(e, request_.url);
        }
        deliver(std::move(outcome));
    }

    void deliver(Outcome outcome) {
        transfer_.reset();
        auto queue = delegateQueue_ ? delegateQueue_ : dispatch::mainQueue();
        queue->post([completion = std::move(completion_), outcome = std::move(outcome)]() mutable {
            if (completion)
                completion(std::move(outcome.data), std::move(outcome.response), std::move(outcome.error));
        });
        session_.reset();
    }

    // The request's deadline covers all its redirects.
    void begin() {
        // Non-positive (or NaN) means the default; a huge value is capped so the clock cannot overflow.
        const double timeout =
            std::min(request_.timeoutInterval > 0 ? std::min(request_.timeoutInterval, 1.0e6) : 60.0,
                     timeoutCapForTesting() > 0 ? timeoutCapForTesting() : 1.0e6);
        deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
        current_ = request_;
        redirects_ = 0;
    }

    Outcome perform() {
        for (;;) {
            if (auto outcome = startExchange()) return std::move(*outcome);
            // The worker gives the transfer up when its pool shuts down, so that the program's end
            // does not wait out a request the server holds (libcurl asks at least once a second).
            CURL* easy = transfer_->easy.get();
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, abandonedAtShutdown);
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            if (auto outcome = endExchange(curl_easy_perform(easy))) return std::move(*outcome);
        }
    }

    // Starts exchanges in the loop until one is under way or the request has its outcome.
    void nextInLoop() {
        if (current_.url.scheme() == "https" && !trustStoreRead()) {
            // The process's first secure request reads the trusted certificates on a worker, so
            // that the loop goes on drawing meanwhile; the exchange starts once they are read.
            dispatch::WorkerPool::shared()->post([self = shared_from_this(), loop = loop_] {
                sharedTrustStore();
                loop->post([self] { self->nextInLoop(); });
            });
            return;
        }
        try {
            if (auto outcome = startExchange()) return deliver(std::move(*outcome));
            // The transfer's end holds the task (and the handle it owns) until then.
            auto& carrier = LoopTransfers::forContext(loop_->context());
            if (!carrier.start(transfer_->easy.get(),
                               [self = shared_from_this()](CURLcode result) { self->endedInLoop(result); })) {
                deliver(failed(failure(URLErrorUnknown, "The transfer could not be set up.", current_.url)));
            }
        } catch (const std::exception& e) {
            deliver(unexpected(e, request_.url));
        }
    }

    void endedInLoop(CURLcode result) {
        try {
            if (auto outcome = endExchange(result)) return deliver(std::move(*outcome));
        } catch (const std::exception& e) {
            return deliver(unexpected(e, request_.url));
        }
        nextInLoop();
    }

    // Sets up the exchange for the current request; its outcome instead when it cannot be sent.
    std::optional<Outcome> startExchange() {
        if (auto error = transportRuleViolation(current_.url)) return failed(std::move(*error));
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        if (remaining.count() <= 0) {
            return failed(failure(URLErrorTimedOut, "The request timed out.", current_.url));
        }
        transfer_ = std::make_unique<Transfer>();
        if (auto error = prepare(current_, remaining.count(), *transfer_)) {
            return failed(std::move(*error));
        }
        return std::nullopt;
    }

    // After the current request's exchange ended with `result`: the outcome, or none when a
    // redirect it is to follow became the current request.
    std::optional<Outcome> endExchange(CURLcode result) {
        if (auto error = collect(result, current_.url, *transfer_)) return failed(std::move(*error));
        Exchange& exchange = transfer_->exchange;
        std::optional<URL> next;
        if (exchange.redirectTo && isFollowedRedirect(exchange.status)) next = URL::parse(*exchange.redirectTo);
        if (!next) {
            // An answer the phone would not follow (or a Location that is no URL) is the answer.
            HTTPURLResponse response{current_.url, exchange.status, std::move(exchange.headers)};
            return Outcome{std::move(exchange.body), std::move(response), std::nullopt};
        }
        if (redirects_ == URLSession::kMaximumRedirects) {
            return failed(failure(kURLErrorHTTPTooManyRedirects, "Too many redirects.", request_.url));
        }
        ++redirects_;
        current_ = redirected(current_, exchange.status, *next);
        return std::nullopt;
    }

    static int abandonedAtShutdown(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return dispatch::WorkerPool::shared()->stopping() ? 1 : 0;
    }

    static bool isFollowedRedirect(long status) {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    static URLRequest redirected(const URLRequest& from, long status, const URL& to) {
        URLRequest next(to);
        next.httpMethod = from.httpMethod;
        next.cachePolicy = from.cachePolicy;
        next.timeoutInterval = from.timeoutInterval;
        next.httpBody = from.httpBody;
        HeaderFields fields = from.allHTTPHeaderFields();
        const bool becomesGet = (status == 303 && from.httpMethod != "HEAD") ||
                                ((status == 301 || status == 302) && from.httpMethod == "POST");
        if (becomesGet) {
            next.httpMethod = "GET";
            next.httpBody.reset();
            removeField(fields, "Content-Type");
        }
        // Credentials are for the origin they were given to, never for whoever a redirect names.
        auto origin = [](const URL& url) {
            int port = url.port().value_or(url.scheme() == "https" ? 443 : 80);
            return url.scheme() + "://" + lowercase(url.host()) + ":" + std::to_string(port);
        };
        if (origin(from.url) != origin(to)) {
            removeField(fields, "Authorization");
            removeField(fields, "Cookie");
        }
        for (const auto& [name, value] : fields) next.setValue(value, name);
        return next;
    }

    // Sets up `transfer` for one exchange of `request`; the error when it cannot be sent.
    static std::optional<Error> prepare(const URLRequest& request, long timeoutMs, Transfer& transfer) {
        ensureCurlInitialised();
        const URL& url = request.url;
        transfer.easy.reset(curl_easy_init());
        if (!transfer.easy) return failure(URLErrorUnknown, "The transfer could not be set up.", url);
        CURL* h = transfer.easy.get();

        const std::string method = request.httpMethod.empty() ? "GET" : request.httpMethod;
        if (!isToken(method)) return failure(URLErrorBadURL, "The request's HTTP method is not valid.", url);

        // Fields go out in the order they were set. libcurl would add "Accept: */*", "Expect:
        // 100-continue" and a form Content-Type on its own; an empty value ("Name:") tells it to
        // leave its own field out, and "Name;" sends a field with an empty value.
        CurlList& list = transfer.headers;
        auto append = [&list](const std::string& line) { return list.append(line); };
        bool ok = true;
        for (const auto& [name, value] : request.allHTTPHeaderFields()) {
            if (!isToken(name) || !isFieldValue(value)) {
                return failure(URLErrorBadURL, "The request has a header field that cannot be sent.", url);
            }
            if (equalsIgnoringCase(name, "Content-Length")) continue;  // always the body's real length
            ok = ok && append(value.empty() ? name + ";" : name + ": " + value);
        }
        const auto& fields = request.allHTTPHeaderFields();
        if (!findField(fields, "Accept")) ok = ok && append("Accept:");
        if (!findField(fields, "Expect")) ok = ok && append("Expect:");
        if (request.httpBody && !findField(fields, "Content-Type")) ok = ok && append("Content-Type:");
        if (!ok) return failure(URLErrorUnknown, "The transfer could not be set up.", url);

        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
        curl_easy_setopt(h, CURLOPT_URL, url.absoluteString().c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, so each hop meets the rules
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (X509_STORE* trusted = sharedTrustStore()) {
            // libcurl then loads no bundle of its own; the shared one takes its place.
            curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
            curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
            curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, useSharedTrustStore);
            curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, trusted);
        }
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        const std::string agent = URLSession::userAgent();
        curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
        if (url.isLoopback()) curl_easy_setopt(h, CURLOPT_PROXY, "");  // never send local traffic away
        CurlList& connectTo = transfer.connectTo;
        for (const auto& entry : connectToForTesting()) {
            if (!connectTo.append(entry)) return failure(URLErrorUnknown, "The transfer could not be set up.", url);
        }
        if (connectTo.get()) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo.get());

        if (request.httpBody && method != "HEAD") {
            const Data& body = *request.httpBody;
            static const char kEmpty[] = "";
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS,
                             body.empty() ? kEmpty : reinterpret_cast<const char*>(body.data()));
            if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (method == "GET") {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer.exchange.body);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer.exchange.headers);

        return std::nullopt;
    }

    // Reads what a finished exchange of `url` brought; the error when it failed.
    static std::optional<Error> collect(CURLcode result, const URL& url, Transfer& transfer) {
        CURL* h = transfer.easy.get();
        if (result != CURLE_OK) {
            std::string detail = transfer.errorBuffer[0] ? transfer.errorBuffer : curl_easy_strerror(result);
            return transferError(result, detail, url.absoluteString());
        }
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.exchange.status);
        char* location = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
            transfer.exchange.redirectTo = std::string(location);
        }
        return std::nullopt;
    }

    std::shared_ptr<const URLSession> session_;
    std::shared_ptr<dispatch::Queue> delegateQueue_;
    URLRequest request_;
    URLRequest current_;  // the request or the redirect now being followed
    Clock::time_point deadline_;
    int redirects_ = 0;
    DataTaskCompletion completion_;
    std::atomic<bool> started_{false};
    std::unique_ptr<Transfer> transfer_;
    std::shared_ptr<dispatch::GLibQueue> loop_;  // the queue whose loop carries the transfer, if one does
};

}  // namespace

void URLSession::setConnectToForTesting(std::vector<std::string> entries) {
    std::lock_guard lock(gConnectToMutex);
    connectToSlot() = std::move(entries);
}

void URLSession::setTimeoutCapForTesting(double seconds) {
    std::lock_guard lock(gConnectToMutex);
    timeoutCapSlot() = seconds;
}

void URLRequest::setValue(const std::string& value, const std::string& field) {
    for (auto& [name, existing] : headers_) {
        if (equalsIgnoringCase(name, field)) {
            existing = value;
            return;
        }
    }
    headers_.emplace_back(field, value);
}

std::optional<std::string> URLRequest::value(const std::string& field) const {
    return findField(headers_, field);
}

std::optional<std::string> HTTPURLResponse::value(const std::string& field) const {
    return findField(headers, field);
}

std::string URLSession::userAgent() {
    return std::string("Quillmoret/") + bundle_info::kShortVersion;
}

std::shared_ptr<URLSession> URLSession::ephemeral(std::shared_ptr<dispatch::Queue> delegateQueue) {
    return std::make_shared<URLSession>(std::move(delegateQueue));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, DataTaskCompletion completion) {
    return std::make_shared<DataTask>(weak_from_this().lock(), delegateQueue_, std::move(request),
                                      std::move(completion));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(const URL& url, DataTaskCompletion completion) {
    return dataTask(URLRequest(url), std::move(completion));
}

Error transferError(int curlCode, const std::string& detail, const std::string& urlText) {
    long code = URLErrorUnknown;
    const char* description = "The request failed.";
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OPERATION_TIMEDOUT:
            code = URLErrorTimedOut;
            description = "The request timed out.";
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            code = URLErrorCancelled;
            description = "The request was cancelled.";
            break;
        case CURLE_COULDNT_CONNECT:
            code = URLErrorCannotConnectToHost;
            description = "The server could not be reached.";
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            code = URLErrorCannotFindHost;
            description = "No server with that host name was found.";
            break;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            code = URLErrorNetworkConnectionLost;
            description = "The connection was lost before the answer was complete.";
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
            code = URLErrorServerCertificateUntrusted;
            description = "The server's certificate is not trusted.";
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            code = URLErrorSecureConnectionFailed;
            description = "A secure connection to the server could not be made.";
            break;
        case CURLE_UNSUPPORTED_PROTOCOL:
            // Schemes are checked before anything is sent, so from a transfer this means the
            // server answered with something older than HTTP/1.0, or not HTTP at all.
        case CURLE_WEIRD_SERVER_REPLY:
            code = URLErrorBadServerResponse;
            description = "The server sent an answer that is not HTTP.";
            break;
        case CURLE_URL_MALFORMAT:
            code = URLErrorBadURL;
            description = "The URL is not valid.";
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            code = kURLErrorHTTPTooManyRedirects;
            description = "Too many redirects.";
            break;
        default:
            break;
    }
    Error error = makeError(kURLErrorDomain, code, description);
    error.userInfo["NSDebugDescription"] = detail;
    error.userInfo["NSErrorFailingURLStringKey"] = urlText;
    return error;
}

}  // namespace foundation
