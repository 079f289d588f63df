#pragma once

// The scenes of the storyboard "Main" that the shell owns: the root container (the initial scene),
// the splash and welcome stacks, the carousel and its four pages, with their segues. Later
// subsystems register their own scenes under the same storyboard; the register button's segue
// leads to the create-account scene, which registration registers.
class ShellStoryboard {
  public:
    ShellStoryboard() = delete;

    static constexpr const char* kStoryboardName = "Main";
    static constexpr const char* kRootScene = "RootViewController";
    static constexpr const char* kSplashNavController = "SplashNavController";
    static constexpr const char* kSplashScene = "SplashViewController";
    static constexpr const char* kWelcomeNavController = "WelcomeNavController";
    static constexpr const char* kWelcomeScene = "WelcomeViewController";
    static constexpr const char* kCarouselScene = "CarouselViewController";
    static constexpr const char* kCarouselEmbedSegue = "CarouselEmbedSegue";
    static constexpr const char* kCreateAccountScene = "CreateAccountViewController";

    // Registers (again, replacing earlier entries) every scene and segue above. Main queue.
    static void registerScenes();
};
