// Times one backend request round trip on loopback through HDAPIHandler (request builder, worker
// thread, completion posted to the main queue) against a bare libcurl request to the same server,
// and prints how much the client's own machinery costs on top of the transfer.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "core/HDAPIHandler.h"
#include "platform/dispatch/LoopQueue.h"
#include "support/TestHttpServer.h"

namespace {

testsupport::TestHttpServer* gServer = nullptr;
std::shared_ptr<dispatch::LoopQueue> gMain;

const char* kBody = R"({"survey_type":"none","questions":[]})";

void BM_HDAPIHandlerFetchMobileState(benchmark::State& state) {
    auto api = HDAPIHandler::sharedInstance();
    for (auto _ : state) {
        bool done = false;
        long status = 0;
        api->fetchMobileState("benchmark-token", [&](auto, auto response, auto) {
            status = response ? response->statusCode : -1;
            done = true;
        });
        if (!gMain->runUntil([&] { return done; }, 10.0) || status != 200) {
            state.SkipWithError("request failed");
            break;
        }
    }
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_BareLibcurlGet(benchmark::State& state) {
    const std::string url = gServer->baseURL() + "/v1/client/mobilestate";
    for (auto _ : state) {
        CURL* h = curl_easy_init();  // a fresh handle per request, like an ephemeral session
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        long status = 0;
        const CURLcode rc = curl_easy_perform(h);
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(h);
        if (rc != CURLE_OK || status != 200) {
            state.SkipWithError("request failed");
            break;
        }
    }
}

BENCHMARK(BM_HDAPIHandlerFetchMobileState)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareLibcurlGet)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's real time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testsupport::TestHttpServer server;
    server.respond("GET", "/v1/client/mobilestate", testsupport::ScriptedResponse::json(200, kBody));
    gServer = &server;
    gMain = std::make_shared<dispatch::LoopQueue>();
    dispatch::setMainQueue(gMain);
    // The dev build's backend address, redirected to this server.
    foundation::URLSession::setConnectToForTesting({"127.0.0.1:8480:127.0.0.1:" + std::to_string(server.port())});

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto client = reporter.times.find("BM_HDAPIHandlerFetchMobileState");
    const auto bare = reporter.times.find("BM_BareLibcurlGet");
    if (client != reporter.times.end() && bare != reporter.times.end() && bare->second > 0) {
        std::printf("HDAPIHandler / bare libcurl round trip: %.2fx (%.1f us vs %.1f us)\n",
                    client->second / bare->second, client->second, bare->second);
    }
    return 0;
}
