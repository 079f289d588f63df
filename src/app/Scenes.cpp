#include "app/Scenes.h"

#include "home/HomeStoryboard.h"
#include "shell/ShellStoryboard.h"
#include "signin/RegistrationStoryboard.h"
#include "signin/SignInStoryboard.h"
#include "snapshot/SnapshotStoryboard.h"
#include "survey/SurveyStoryboard.h"

// Each subsystem with screens adds its storyboard here (and its library to the app's link list).
void registerAllScenes() {
    ShellStoryboard::registerScenes();
    SignInStoryboard::registerScenes();
    RegistrationStoryboard::registerScenes();
    SurveyStoryboard::registerScenes();
    HomeStoryboard::registerScenes();
    SnapshotStoryboard::registerScenes();
}
