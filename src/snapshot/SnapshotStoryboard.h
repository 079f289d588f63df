#pragma once

// The scenes of the storyboard "Main" that the Financial Snapshot owns: the intro screen, which the
// home screen's "BudgetSegue" pushes, and the checkup editor with the intro's "BudgetCheckupSegue".
class SnapshotStoryboard {
  public:
    SnapshotStoryboard() = delete;

    static constexpr const char* kStoryboardName = "Main";
    static constexpr const char* kBudgetIntroScene = "BudgetIntroViewController";
    static constexpr const char* kBudgetCheckupScene = "BudgetCheckupViewController";
    static constexpr const char* kBudgetCheckupSegue = "BudgetCheckupSegue";

    // Registers (again, replacing earlier entries) every scene and segue above. Main queue.
    static void registerScenes();
};
