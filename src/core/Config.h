#pragma once

#include <string>

#include "core/AWSRegionType.h"

// Settings that differ between the dev, stage and prod environments. The environment is chosen when
// the application is built (QUILLMORET_ENV); each setting is worked out on its first read, from any
// thread, and never changes afterwards.
class Config {
  public:
    Config() = delete;

    // Put in front of every analytics event name; empty in prod.
    static const std::string& EnvironmentPrefix();
    // The environment's label inside the service's web host names; empty in prod.
    static const std::string& EnvironmentSubdomain();
    static const std::string& CognitoIdentityUserPoolId();
    static AWSRegionType CognitoIdentityUserPoolRegion();
    static const std::string& CognitoIdentityUserPoolAppClientId();
    // The key the user pool is registered and looked up under.
    static const std::string& AWSCognitoUserPoolsSignInProviderKey();
    // The mobile web application; a page name ("feed", "profile") is appended to it.
    static const std::string& webviewURL();
    static const std::string& IntercomAPIKey();
    static const std::string& IntercomAPPID();
    // Base of the chat service's requests; ends in "/chat/".
    static const std::string& ChatServiceURL();
    // Base of every backend request; ends in "/v1/".
    static const std::string& AWSAPIURL();
    // Base name of the "plist" resource holding the app-platform clients' options.
    static const std::string& GOOGLESERVICE();
    // The backend's identifiers of the onboarding survey questions.
    static const std::string& SURVEY_Q1();
    static const std::string& SURVEY_Q2();
    static const std::string& SURVEY_Q3();
    static const std::string& SURVEY_Q4();
    static const std::string& SURVEY_Q5();
    static const std::string& SURVEY_Q6();
    // Host of the dynamic-link domain the referral links are built on.
    static const std::string& DOMAIN();
    // Package name of the companion Android application, written into referral links.
    static const std::string& ANDROIDID();
};
