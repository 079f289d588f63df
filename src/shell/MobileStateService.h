#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/HDAPIDelegate.h"
#include "shell/MobileStateDelegate.h"

// Decides where a signed-in user lands — the onboarding survey, the monthly check-in or the home
// screen — from the backend's mobile state, cached in the user defaults under "mobilestate".
// Used from the main thread.
class MobileStateService {
  public:
    virtual ~MobileStateService() = default;

    // Held strongly; each registration replaces the previous delegate.
    virtual void registerDelegate(std::shared_ptr<MobileStateDelegate> delegate) = 0;
    // Kept only; requests go through HDAPIHandler::sharedInstance().
    virtual void registerAPIDelegate(std::shared_ptr<HDAPIDelegate> apiDelegate) = 0;

    // Routes from the cached state, answering before it returns, unless nothing usable is cached or
    // `fetchState` is "1" (the backend asks for a fresh state): then it fetches, and the answer
    // comes later on the main queue.
    virtual void fetchSurveyStatus(const std::string& token, const std::string& fetchState) = 0;
    // Asks the backend, caches a usable answer and chooses the destination; returns at once.
    // Without a token nothing is sent and the delegate hears a failure.
    virtual void fetchMobileState(const std::optional<std::string>& token) = 0;

    // The storyboard identifier of the chosen navigation controller; empty while none is chosen.
    virtual std::string getNavigationController() = 0;
    // "onboarding", "checkin" or "none" choose a destination; any other type changes nothing.
    virtual void setNavigationController(const std::string& type) = 0;

    // The segue to the first question after question `nextQuestionIndex` (0 for the survey's
    // intro) that the cached survey lists: "Question<k>Segue"; empty when none is listed.
    virtual std::string getNextQuestion(int nextQuestionIndex) = 0;
};
