#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace devstacktest {

// A stack part's routes served on a free loopback port, a client for them, and a temporary folder
// for the part's files, removed at the end.
class LoopbackServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "devstack-test-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(tmpl.data()));
        folder = tmpl;
    }

    void TearDown() override {
        stopServing();
        std::filesystem::remove_all(folder);
    }

    // Starts a server with the routes `install` puts on it.
    void serve(const std::function<void(httplib::Server&)>& install) {
        server = std::make_unique<httplib::Server>();
        install(*server);
        port = server->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server->listen_after_bind(); });
        // A stop before the server runs would be lost, and the join in stopServing() would wait
        // forever.
        while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_read_timeout(60);
    }

    void stopServing() {
        if (!server) return;
        server->stop();
        thread.join();
        server.reset();
    }

    std::filesystem::path folder;
    std::unique_ptr<httplib::Server> server;
    std::unique_ptr<httplib::Client> client;
    std::thread thread;
    int port = 0;
};

}  // namespace devstacktest
