/*
 * Registers the survey's screens with the storyboard registry: a factory for each scene, two
 * navigation stacks and the forward segues between the question screens. Scene and segue names
 * come from two helpers that the loops share, so a segue's target name matches the name its scene
 * was registered under.
 */
#include "survey/SurveyStoryboard.h"

#include <memory>

#include "platform/uikit/UIStoryboard.h"
#include "survey/Question0ViewController.h"
#include "survey/Question1ViewController.h"
#include "survey/Question2ViewController.h"
#include "survey/Question3ViewController.h"
#include "survey/Question4ViewController.h"
#include "survey/Question5ViewController.h"
#include "survey/Question6MonthlyViewController.h"
#include "survey/Question6ViewController.h"
#include "survey/SurveyServiceImpl.h"

using uikit::UIStoryboard;

std::string SurveyStoryboard::questionScene(int n) {
    return "Question" + std::to_string(n) + "ViewController";
}

std::string SurveyStoryboard::questionSegue(int n) {
    return "Question" + std::to_string(n) + "Segue";
}

void SurveyStoryboard::registerScenes() {
    const std::string board = kStoryboardName;
    // The position in the array is the question number: questions[3] goes in as
    // "Question3ViewController", so the order of the entries matters.
    const UIStoryboard::SceneFactory questions[] = {
        UIStoryboard::sceneOf<Question0ViewController>(), UIStoryboard::sceneOf<Question1ViewController>(),
        UIStoryboard::sceneOf<Question2ViewController>(), UIStoryboard::sceneOf<Question3ViewController>(),
        UIStoryboard::sceneOf<Question4ViewController>(), UIStoryboard::sceneOf<Question5ViewController>(),
        UIStoryboard::sceneOf<Question6ViewController>(),
    };
    for (int n = 0; n <= 6; ++n)
        UIStoryboard::registerScene(board, questionScene(n), questions[n], questionScene(n));
    UIStoryboard::registerScene(board, kCheckInScene, UIStoryboard::sceneOf<Question6MonthlyViewController>(),
                                kCheckInScene);

    UIStoryboard::registerScene(board, kSurveyNavController,
                                UIStoryboard::navigationSceneOf(questionScene(0), true),
                                kSurveyNavController);
    UIStoryboard::registerScene(board, kCheckInNavController,
                                UIStoryboard::navigationSceneOf(kCheckInScene, true), kCheckInNavController);

    // Each screen moves on to the first later question the mobile state lists.
    for (int from = 0; from < 6; ++from) {
        // Starting past `from` makes the segues lead forward only: question 4 gets
        // "Question5Segue" and "Question6Segue". The name carries just the target, so the source
        // scene tells equal names apart.
        for (int to = from + 1; to <= 6; ++to) {
            UIStoryboard::registerSegue(board, questionScene(from), questionSegue(to),
                                        uikit::UIStoryboardSegueKind::show, questionScene(to));
        }
    }

    // Called for its side effect. Just the first call creates the service and subscribes it, so
    // registering the scenes again adds no second observer.
    SurveyServiceImpl::sharedInstance();
}
