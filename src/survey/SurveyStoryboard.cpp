#include "survey/SurveyStoryboard.h"

#include <memory>

#include "platform/uikit/UINavigationController.h"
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

namespace {

using uikit::UIStoryboard;
using uikit::UIViewController;

template <class T>
UIStoryboard::SceneFactory scene() {
    return [](UIStoryboard&) -> std::shared_ptr<UIViewController> { return std::make_shared<T>(); };
}

UIStoryboard::SceneFactory navigationScene(std::string root) {
    return [root = std::move(root)](UIStoryboard& board) -> std::shared_ptr<UIViewController> {
        auto stack = uikit::UINavigationController::make(board.instantiateViewController(root));
        stack->setNavigationBarHidden(true, false);
        return stack;
    };
}

}  // namespace

std::string SurveyStoryboard::questionScene(int n) {
    return "Question" + std::to_string(n) + "ViewController";
}

std::string SurveyStoryboard::questionSegue(int n) {
    return "Question" + std::to_string(n) + "Segue";
}

void SurveyStoryboard::registerScenes() {
    const std::string board = kStoryboardName;
    const UIStoryboard::SceneFactory questions[] = {
        scene<Question0ViewController>(), scene<Question1ViewController>(), scene<Question2ViewController>(),
        scene<Question3ViewController>(), scene<Question4ViewController>(), scene<Question5ViewController>(),
        scene<Question6ViewController>(),
    };
    for (int n = 0; n <= 6; ++n) UIStoryboard::registerScene(board, questionScene(n), questions[n], questionScene(n));
    UIStoryboard::registerScene(board, kCheckInScene, scene<Question6MonthlyViewController>(), kCheckInScene);

    UIStoryboard::registerScene(board, kSurveyNavController, navigationScene(questionScene(0)), kSurveyNavController);
    UIStoryboard::registerScene(board, kCheckInNavController, navigationScene(kCheckInScene), kCheckInNavController);

    // Each screen moves on to the first later question the mobile state lists.
    for (int from = 0; from < 6; ++from) {
        for (int to = from + 1; to <= 6; ++to) {
            UIStoryboard::registerSegue(board, questionScene(from), questionSegue(to),
                                        uikit::UIStoryboardSegueKind::show, questionScene(to));
        }
    }

    SurveyServiceImpl::sharedInstance();
}
