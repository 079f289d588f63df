#pragma once

// The scenes of the storyboard "Main" that the home screen owns: the home stack and its root, the
// in-app browser, and the home screen's segue to the Financial Snapshot (whose intro scene that
// subsystem registers).
class HomeStoryboard {
  public:
    HomeStoryboard() = delete;

    static constexpr const char* kStoryboardName = "Main";
    static constexpr const char* kUserHomeNavController = "UserHomeNavController";
    static constexpr const char* kUserHomeScene = "UserHomeViewController";
    static constexpr const char* kExternalLinkScene = "ExternalLinkViewController";
    static constexpr const char* kBudgetSegue = "BudgetSegue";
    static constexpr const char* kBudgetIntroScene = "BudgetIntroViewController";

    // Registers (again, replacing earlier entries) every scene and segue above. Main queue.
    static void registerScenes();
};
