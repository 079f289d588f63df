/*
 * Gives view controller tests a screen that records its callbacks and a fixture that puts such
 * screens on a window. All probes of a test write to one log, so the order of calls across several
 * screens can be compared as a single list. A test makes its probes, shows a root, acts, moves the
 * queue on and takes the log.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIStoryboardSegue.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "support/TestEnvironment.h"

namespace uikittest {

using Log = std::vector<std::string>;

// A screen that writes its life-cycle callbacks to a shared log as "<name>.<callback>".
class Probe : public uikit::UIViewController {
  public:
    Probe(std::string name, std::shared_ptr<Log> log) : name_(std::move(name)), log_(std::move(log)) {}
    static std::shared_ptr<Probe> make(std::string name, std::shared_ptr<Log> log) {
        return std::make_shared<Probe>(std::move(name), std::move(log));
    }

    const std::string& name() const { return name_; }
    // The hooks run after their own log entry, so whatever they set off is logged behind it.
    std::function<void()> onDidLoad;
    std::function<void(bool)> onWillAppear;
    // Set by the two "will" callbacks; the "did" callbacks leave it alone.
    bool lastAnimated = false;
    std::vector<std::string> preparedSegues;
    std::vector<std::shared_ptr<uikit::UIViewController>> preparedDestinations;
    // Not owned: it tells which object was passed, and may dangle once that object is gone.
    uikit::ModelObject* lastSender = nullptr;

    void loadView() override {
        // Noted before the base class does the loading, so the entry comes ahead of anything that
        // loading logs.
        note("loadView");
        UIViewController::loadView();
    }
    void viewDidLoad() override {
        note("didLoad");
        if (onDidLoad) onDidLoad();
    }
    void viewWillAppear(bool animated) override {
        lastAnimated = animated;
        note("willAppear");
        if (onWillAppear) onWillAppear(animated);
    }
    void viewDidAppear(bool animated) override { note("didAppear"); }
    void viewWillDisappear(bool animated) override {
        lastAnimated = animated;
        note("willDisappear");
    }
    void viewDidDisappear(bool animated) override { note("didDisappear"); }
    void prepare(uikit::UIStoryboardSegue& segue, uikit::ModelObject* sender) override {
        note("prepare:" + segue.identifier());
        preparedSegues.push_back(segue.identifier());
        preparedDestinations.push_back(segue.destination());
        lastSender = sender;
    }

  protected:
    void note(const std::string& what) { log_->push_back(name_ + "." + what); }

  private:
    std::string name_;
    std::shared_ptr<Log> log_;
};

// A manual main queue with a virtual clock, a shared log, and a shown window when asked.
class UIKitTest : public testsupport::MainQueueTest {
  protected:
    void TearDown() override {
        // The registry is static and outlives the test, so entries left in it would reach the next
        // one.
        uikit::UIStoryboard::resetRegistry();
        testsupport::MainQueueTest::TearDown();
    }

    std::shared_ptr<Probe> probe(const std::string& name) { return Probe::make(name, log); }

    // Puts `root` in a shown window, lets every appearance finish and clears the log.
    void show(std::shared_ptr<uikit::UIViewController> root) {
        window = uikit::UIWindow::make();
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        // Without this the root's didAppear would still be pending and turn up in the log the test
        // reads next.
        queue().runUntilIdle();
        log->clear();
    }

    // The log so far, emptied.
    Log take() {
        Log out = *log;
        // The list is emptied in place because the probes share this very object; a new one would
        // no longer receive their entries.
        log->clear();
        return out;
    }

    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<uikit::UIWindow> window;
};

}  // namespace uikittest
