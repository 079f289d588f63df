#pragma once

#include <string>

// The scenes of the storyboard "Main" that the survey owns: the onboarding stack
// "SurveyNavController" (intro first), the check-in stack "CheckInNavController" (the check-in
// screen alone), the question screens, and from the intro and each question the segues
// "Question<n>Segue" to the later questions n (pushed on the survey's stack).
class SurveyStoryboard {
  public:
    SurveyStoryboard() = delete;

    static constexpr const char* kStoryboardName = "Main";
    static constexpr const char* kSurveyNavController = "SurveyNavController";
    static constexpr const char* kCheckInNavController = "CheckInNavController";
    static constexpr const char* kCheckInScene = "Question6MonthlyViewController";

    // The scene of question n, 0 (the intro) to 6: "Question<n>ViewController".
    static std::string questionScene(int n);
    // "Question<n>Segue", n from 1 to 6.
    static std::string questionSegue(int n);

    // Registers (again, replacing earlier entries) every scene and segue above. Main queue. Also
    // brings the survey service up, so that it hears every sign-out from the launch on.
    static void registerScenes();
};
