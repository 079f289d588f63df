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

#include "StackServer.h"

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

    // Starts the stack's server with the routes `install` puts on it.
    void serve(const std::function<void(httplib::Server&)>& install, devstack::StackServer::Limits limits = {}) {
        server = std::make_unique<devstack::StackServer>(limits);
        install(*server);
        port = server->bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server->serve(); });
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
    std::unique_ptr<devstack::StackServer> server;
    std::unique_ptr<httplib::Client> client;
    std::thread thread;
    int port = 0;
};

}  // namespace devstacktest
