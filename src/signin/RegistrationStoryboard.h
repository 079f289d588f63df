#pragma once

// The scenes of the storyboard "Main" that registration owns: the personal-details screen (where
// the welcome screen's register button leads), the date-of-birth screen, the phone verification
// screen and the terms screen, with the segues between them. The segue from the phone verification
// screen to the registration code screen belongs to the sign-in screens' storyboard part.
class RegistrationStoryboard {
  public:
    RegistrationStoryboard() = delete;

    static constexpr const char* kStoryboardName = "Main";
    static constexpr const char* kCreateAccountScene = "CreateAccountViewController";
    static constexpr const char* kVerifyDOBScene = "VerifyDOBViewController";
    static constexpr const char* kVerifyPhoneScene = "VerifyPhoneViewController";
    static constexpr const char* kTermsScene = "TermsViewController";
    static constexpr const char* kVerifyDOBSegue = "VerifyDOBSegue";
    static constexpr const char* kVerifyPhoneSegue = "VerifyPhoneSegue";
    static constexpr const char* kTermsSegue = "TermsSegue";

    // Registers (again, replacing earlier entries) every scene and segue above. Main queue.
    static void registerScenes();
};
