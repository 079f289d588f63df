// Times one backend request round trip on loopback through HDAPIHandler (request builder, the
// transfer carried by a GLib main loop as in the program, completion posted to the main queue)
// against a bare libcurl request to the same server, and prints how much the client's own machinery
// costs on top of the transfer: Google Benchmark's figures for each, then the two in turn, pair by
// pair (QM_BENCH_PAIRS pairs, default 400), with the median ratio of the pairs; then the same
// against the bare request made on a worker thread and waited for on the main loop, which is what
// a client that hands its transfers to another thread cannot go below.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Config.h"
#include "core/HDAPIHandler.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/dispatch/GLibQueue.h"
#include "platform/foundation/URLSession.h"
#include "support/TestHttpServer.h"

namespace {

testsupport::TestHttpServer* gServer = nullptr;
std::shared_ptr<dispatch::GLibQueue> gMain;

// Turns the main loop, as the program's does, until `done` holds (false after `seconds`).
bool runMainUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

const char* kBody = R"({"survey_type":"none","questions":[]})";

// One request through the client, waited for on the main queue; whether it answered 200.
bool clientRequest() {
    bool done = false;
    long status = 0;
    HDAPIHandler::sharedInstance()->fetchMobileState("benchmark-token", [&](auto, auto response, auto) {
        status = response ? response->statusCode : -1;
        done = true;
    });
    return runMainUntil([&] { return done; }, 10.0) && status == 200;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// The request the client builds for the mobile state, as HDAPIHandler::fetchMobileState does.
foundation::URLRequest buildClientRequest() {
    auto url = foundation::URL::parse(Config::AWSAPIURL() + "client/mobilestate");
    auto request = HDAPIHandler::sharedInstance()->createURLRequest(*url, "GET");
    request.setValue("benchmark-token", "Authorization");
    return request;
}

// The header lines the client sends with this request, made once: the floor puts the same bytes
// on the wire, so that only the client's machinery is left between the two.
curl_slist* clientHeaderLines() {
    static curl_slist* const lines = [] {
        const auto request = buildClientRequest();
        curl_slist* list = nullptr;
        for (const auto& [name, value] : request.allHTTPHeaderFields()) {
            list = curl_slist_append(list, (name + ": " + value).c_str());
        }
        if (!request.value("Accept")) list = curl_slist_append(list, "Accept:");  // the client sends none
        return list;
    }();
    return lines;
}

// The same request by bare libcurl on the calling thread; whether it answered 200.
bool bareRequest() {
    static const std::string url = gServer->baseURL() + "/v1/client/mobilestate";
    static const std::string agent = foundation::URLSession::userAgent();
    CURL* h = curl_easy_init();  // a fresh handle per request, like an ephemeral session
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, clientHeaderLines());
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    long status = 0;
    const CURLcode rc = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    return rc == CURLE_OK && status == 200;
}

void BM_HDAPIHandlerFetchMobileState(benchmark::State& state) {
    for (auto _ : state) {
        if (!clientRequest()) {
            state.SkipWithError("request failed");
            break;
        }
    }
}

void BM_BareLibcurlGet(benchmark::State& state) {
    for (auto _ : state) {
        if (!bareRequest()) {
            state.SkipWithError("request failed");
            break;
        }
    }
}

// The two requests in turn, pair by pair, so that the machine's drift (a shared, noisy machine)
// touches both alike; the medians of each and of the ratios of the pairs.
struct Paired {
    double client = 0;
    double bare = 0;
    double ratio = 0;
};
// The same bare request on a worker thread, waited for on the main queue: the floor for a client
// that hands its transfers to another thread (the two hops, and the wake-ups of the thread that
// waits out the transfer).
bool bareRequestOnWorker() {
    bool done = false, ok = false;
    dispatch::WorkerPool::shared()->post([&] {
        const bool answered = bareRequest();
        gMain->post([&, answered] {
            ok = answered;
            done = true;
        });
    });
    return runMainUntil([&] { return done; }, 10.0) && ok;
}

std::optional<Paired> pairedRun(int pairs, bool (*floor)()) {
    using Clock = std::chrono::steady_clock;
    auto timed = [](bool (*request)()) -> std::optional<double> {
        const auto start = Clock::now();
        if (!request()) return std::nullopt;
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    std::vector<double> client, bare, ratios;
    for (int i = 0; i < pairs; ++i) {
        // Which goes first alternates, so that neither always follows the other's wake-ups.
        const bool clientFirst = i % 2 == 0;
        auto first = timed(clientFirst ? clientRequest : floor);
        auto second = timed(clientFirst ? floor : clientRequest);
        if (!first || !second) return std::nullopt;
        const double c = clientFirst ? *first : *second;
        const double b = clientFirst ? *second : *first;
        client.push_back(c);
        bare.push_back(b);
        ratios.push_back(c / b);
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    return Paired{median(client), median(bare), median(ratios)};
}

// What the client builds before a request leaves: the URL, the request with its headers, a session.
void BM_BuildRequestOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto request = buildClientRequest();
        auto session = foundation::URLSession::ephemeral(dispatch::mainQueue());
        benchmark::DoNotOptimize(session->dataTask(std::move(request), nullptr));
    }
}

BENCHMARK(BM_BuildRequestOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HDAPIHandlerFetchMobileState)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareLibcurlGet)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testsupport::TestHttpServer server;
    server.respond("GET", "/v1/client/mobilestate", testsupport::ScriptedResponse::json(200, kBody));
    gServer = &server;
    gMain = std::make_shared<dispatch::GLibQueue>();  // the program's main queue
    dispatch::setMainQueue(gMain);
    // The dev build's backend address, redirected to this server.
    foundation::URLSession::setConnectToForTesting({"127.0.0.1:8480:127.0.0.1:" + std::to_string(server.port())});

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const char* pairsText = std::getenv("QM_BENCH_PAIRS");
    const int pairs = pairsText ? std::max(1, std::atoi(pairsText)) : 400;
    // The floor sends what the client sends, or the comparison says nothing.
    if (!clientRequest() || !bareRequest()) {
        std::printf("a request failed\n");
        return 1;
    }
    const auto sent = server.requests();
    // All but Host, which names the client's fixed address that the test redirect maps here.
    auto lines = [](testsupport::HttpHeaderList headers) {
        std::erase_if(headers, [](const auto& field) { return field.first == "Host"; });
        return headers;
    };
    if (sent.size() < 2 || lines(sent[sent.size() - 2].headers) != lines(sent.back().headers)) {
        std::printf("the bare request's header lines differ from the client's\n");
        for (const auto& request : {sent[sent.size() - 2], sent.back()}) {
            for (const auto& [name, value] : request.headers) std::printf("  %s: %s\n", name.c_str(), value.c_str());
            std::printf("\n");
        }
        return 1;
    }
    pairedRun(20, bareRequest);  // warm-up: the worker threads exist, the server's pool is awake
    const struct {
        const char* name;
        bool (*floor)();
    } floors[] = {{"bare libcurl", bareRequest}, {"bare libcurl on a worker", bareRequestOnWorker}};
    for (const auto& f : floors) {
        const auto paired = pairedRun(pairs, f.floor);
        if (!paired) {
            std::printf("HDAPIHandler / %s round trip: a request failed\n", f.name);
            return 1;
        }
        std::printf("HDAPIHandler / %s round trip: %.2fx (%.1f us vs %.1f us, medians of %d pairs)\n", f.name,
                    paired->ratio, paired->client, paired->bare, pairs);
    }
    return 0;
}
