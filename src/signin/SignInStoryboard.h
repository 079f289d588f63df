#pragma once

// The scenes of the storyboard "Main" that the sign-in screens own: the sign-in stack and its
// sign-in screen, the sign-in code screen and the registration code screen, with the segues into
// the two code screens. The registration code screen is reached from the phone verification scene,
// which the registration screens register under kVerifyPhoneScene.
class SignInStoryboard {
  public:
    SignInStoryboard() = delete;

    static constexpr const char* kStoryboardName = "Main";
    static constexpr const char* kSignInNavController = "SignInNavController";
    static constexpr const char* kSignInScene = "SignInViewController";
    static constexpr const char* kConfirmSignInScene = "ConfirmSignInViewController";
    static constexpr const char* kConfirmRegisterScene = "ConfirmRegisterViewController";
    static constexpr const char* kVerifyPhoneScene = "VerifyPhoneViewController";
    static constexpr const char* kConfirmSignInSegue = "ConfirmSignInSegue";
    static constexpr const char* kConfirmRegisterSegue = "confirmRegisterSegue";

    // Registers (again, replacing earlier entries) every scene and segue above. Main queue.
    static void registerScenes();
};
