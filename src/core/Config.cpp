/*
 * Holds one accessor per setting, each giving the value of the environment the build was made for.
 * env() takes the dev, stage and prod values in that order and returns the one its preprocessor
 * branch selects; keep() moves a text to storage that is never freed. The function-local static
 * runs both once, on the first call, even when several threads arrive together, and later calls
 * return the same reference. Swapping two arguments of env() still compiles, because they share a
 * type, so their order needs care.
 */
#include "core/Config.h"

#include <utility>

#if (defined(QUILLMORET_ENV_DEV) + defined(QUILLMORET_ENV_STAGE) + defined(QUILLMORET_ENV_PROD)) != 1
#error "Define exactly one of QUILLMORET_ENV_DEV, QUILLMORET_ENV_STAGE, QUILLMORET_ENV_PROD"
#endif

namespace {

// Every setting names all three values side by side, so a reviewer sees them together; the build
// keeps only its own branch, so nothing at run time can pick another environment.
template <typename T>
T env(T dev, T stg, T prod) {
#if QUILLMORET_ENV_DEV
    // The macro needs a non-zero value as well: the check at the top counts names only, and one
    // defined as 0 ends at the #error below.
    return dev;
#elif QUILLMORET_ENV_STAGE
    return stg;
#elif QUILLMORET_ENV_PROD
    return prod;
#else
#error "No build environment selected"
#endif
}

// Settings may still be read by worker threads while the process exits, so their storage is never
// destroyed.
const std::string& keep(std::string value) {
    // Called from the initialiser of a static, so one string per setting stays allocated however
    // often it is read.
    return *new std::string(std::move(value));
}

}  // namespace

// The underscore belongs to the value, because Constants::logEvent adds no separator: in a dev
// build "login" is reported as "DEV_login".
const std::string& Config::EnvironmentPrefix() {
    static const std::string& value = keep(env<std::string>("DEV_", "STAGE_", ""));
    return value;
}

// The leading dot is part of the value, so the empty prod text leaves no stray dot in a host name.
const std::string& Config::EnvironmentSubdomain() {
    static const std::string& value = keep(env<std::string>(".dev", ".stage", ""));
    return value;
}

// A pool id begins with the code of its region, so a change of region here must be matched in
// CognitoIdentityUserPoolRegion.
const std::string& Config::CognitoIdentityUserPoolId() {
    static const std::string& value =
        keep(env<std::string>("us-west-2_qmDevPool", "us-west-2_qmStgPool", "us-west-2_qmPrdPool"));
    return value;
}

AWSRegionType Config::CognitoIdentityUserPoolRegion() {
    // An enum has no destructor to run at exit, so it needs no keep().
    static const AWSRegionType value =
        env<AWSRegionType>(AWSRegionType::USWest2, AWSRegionType::USWest2, AWSRegionType::USWest2);
    return value;
}

// An app client belongs to one user pool, so this value changes together with the pool id of the
// same environment.
const std::string& Config::CognitoIdentityUserPoolAppClientId() {
    static const std::string& value = keep(env<std::string>(
        "vqjxxvbothd0wtflhbmuaptt0z", "n3x0pdqxryon8j1dybv7zxg02v", "dhldsun7av8bppxx71c9jeqqa3"));
    return value;
}

const std::string& Config::AWSCognitoUserPoolsSignInProviderKey() {
    static const std::string& value =
        keep(env<std::string>("quillmoret-dev", "quillmoret-stage", "quillmoret"));
    return value;
}

// The final slash is needed because page names are appended as they are: in dev "feed" ends up
// under "/mobile/feed".
const std::string& Config::webviewURL() {
    static const std::string& value =
        keep(env<std::string>("http://127.0.0.1:8480/mobile/", "https://app.stage.quillmoret.example/",
                              "https://app.quillmoret.example/"));
    return value;
}

// Dev and stage share one value here and in IntercomAPPID, and prod has its own in both, so the
// two settings change as a pair.
const std::string& Config::IntercomAPIKey() {
    static const std::string& value =
        keep(env<std::string>("ios_sdk-8427abeec12975fd55911ea2cbd390b656a4d2ba",
                              "ios_sdk-8427abeec12975fd55911ea2cbd390b656a4d2ba",
                              "ios_sdk-97d529975dcb6de0703b4ab7ed013e50181d960e"));
    return value;
}

const std::string& Config::IntercomAPPID() {
    static const std::string& value = keep(env<std::string>("1rfc048t", "1rfc048t", "sllqyckg"));
    return value;
}

// In dev this, webviewURL and AWSAPIURL use the same local host and port and differ in the path
// alone.
const std::string& Config::ChatServiceURL() {
    static const std::string& value =
        keep(env<std::string>("http://127.0.0.1:8480/chat/", "https://chat.stage.quillmoret.example/chat/",
                              "https://chat.quillmoret.example/chat/"));
    return value;
}

// HDAPIHandler appends paths without a leading slash, so "login" becomes "/v1/login"; without the
// final slash here it would be "/v1login".
const std::string& Config::AWSAPIURL() {
    static const std::string& value =
        keep(env<std::string>("http://127.0.0.1:8480/v1/", "https://api.stage.quillmoret.example/v1/",
                              "https://api.quillmoret.example/v1/"));
    return value;
}

// The name is the same in all three environments, so the build does not change which resource is
// asked for.
const std::string& Config::GOOGLESERVICE() {
    static const std::string& value =
        keep(env<std::string>("AppPlatform-Info", "AppPlatform-Info", "AppPlatform-Info"));
    return value;
}

// The identifiers of SURVEY_Q1 to SURVEY_Q6 differ in every environment, so one saved by a dev
// build matches no question in a stage or prod build.
const std::string& Config::SURVEY_Q1() {
    static const std::string& value =
        keep(env<std::string>("a494e3c4b09b74a62e1d02ff25b47290", "3bccda99a8265314a680feafbb6fb51e",
                              "2312d28a7705f1921c0b5f0a71bc642c"));
    return value;
}

const std::string& Config::SURVEY_Q2() {
    static const std::string& value =
        keep(env<std::string>("d0f04f60b439d3d9a513d1fe43eb402b", "31cf9648aee7b6ec742f07ebf7ba115f",
                              "540e244d5702fa58f1ed686fa8c76b45"));
    return value;
}

const std::string& Config::SURVEY_Q3() {
    static const std::string& value =
        keep(env<std::string>("59a136a412ab33f0fcdd32ef97c08a3f", "536c53c99c3483973327d12df1b5e91c",
                              "fff2b92ed5e766c9bbc2f7669c0a8ce7"));
    return value;
}

const std::string& Config::SURVEY_Q4() {
    static const std::string& value =
        keep(env<std::string>("48fdbd09d886636727036abaedb47055", "8d0457f775599a5512dbd43b2462d2e7",
                              "da70e57ad73a36a0a75bbb75649bfc76"));
    return value;
}

const std::string& Config::SURVEY_Q5() {
    static const std::string& value =
        keep(env<std::string>("e82879ae2ef36c0872e7bb252a5e8a43", "7d2d390d6c596c4dbe89c692b258a677",
                              "542badc5521a1b7316a9dbfe7fe931bf"));
    return value;
}

const std::string& Config::SURVEY_Q6() {
    static const std::string& value =
        keep(env<std::string>("24409c2c7e6eba11fa52d3ed64d0a7f8", "7387f131091826d5f5ec48cf4e7d24fb",
                              "a90579d0d7d261d4dcec2a0a99179f11"));
    return value;
}

// A bare host without scheme or slash, unlike the URL settings above.
const std::string& Config::DOMAIN() {
    static const std::string& value = keep(env<std::string>(
        "dev.links.quillmoret.example", "stage.links.quillmoret.example", "links.quillmoret.example"));
    return value;
}

const std::string& Config::ANDROIDID() {
    static const std::string& value = keep(env<std::string>("com.androidapp.goquillmoret.mobile.debug",
                                                            "com.androidapp.goquillmoret.mobile.debug.stage",
                                                            "com.androidapp.goquillmoret.mobile"));
    return value;
}
