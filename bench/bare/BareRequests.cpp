// The network floor: the requests a run of the program made (as the probe recorded them, one JSON
// object a line), made again one after another by bare libcurl, each on a fresh handle as the
// program's ephemeral sessions do, against the same local stack. Prints the time of each round in
// milliseconds, one a line.
//
//   bare_requests REQUESTS_FILE [ROUNDS]
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

struct Request {
    std::string method;
    std::string url;
    std::vector<std::string> headers;
    std::string body;
};

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

bool perform(const Request& request) {
    CURL* h = curl_easy_init();
    if (!h) return false;
    curl_slist* headers = nullptr;
    for (const auto& line : request.headers) headers = curl_slist_append(headers, line.c_str());
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" || !request.body.empty()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, long(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
        if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    const CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    return rc == CURLE_OK;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s REQUESTS_FILE [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    std::vector<Request> requests;
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);) {
        auto event = nlohmann::json::parse(line, nullptr, false);
        if (!event.is_object() || event.value("event", "") != "request") continue;
        requests.push_back({event.value("method", "GET"), event.value("url", ""),
                            event.value("headers", std::vector<std::string>{}), event.value("body", "")});
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& request : requests) {
            if (!perform(request)) {
                std::fprintf(stderr, "bare_requests: %s %s failed\n", request.method.c_str(), request.url.c_str());
                return 1;
            }
        }
        std::printf("%.3f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return 0;
}
