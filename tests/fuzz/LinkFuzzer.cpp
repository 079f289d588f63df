// Links that open the application: custom-scheme deep links and dynamic links (custom scheme and
// universal links on a link domain).
#include "FuzzEnvironment.h"
#include "platform/appplatform/DynamicLinks.h"
#include "platform/foundation/URL.h"
#include "shell/PushNotificationServiceImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& environment = fuzz::FuzzEnvironment::shared();
    // The initialiser of a static runs once, so the link domain and scheme are set on the first
    // input and stay for the whole process.
    static const bool configured = [] {
        appplatform::DynamicLinks::shared()->configure({"dev.links.quillmoret.example"}, "goquillmoret");
        return true;
    }();
    (void)configured;
    const auto url = foundation::URL::parse(std::string(fuzz::text(data, size)));
    if (!url) return 0;
    url->queryItems();
    PushNotificationServiceImpl::sharedInstance()->didReceiveLink(*url);
    appplatform::DynamicLinks::shared()->handleUniversalLink(
        *url, [](std::optional<appplatform::DynamicLink> link, std::optional<foundation::Error>) {
            // Captures nothing and looks the service up when called, so it stays valid even if it
            // runs after this function's locals are gone.
            PushNotificationServiceImpl::sharedInstance()->receiveDynamicLink(link);
        });
    // Runs what the handlers left on the main queue now, so that it is not carried over into the
    // next input.
    environment.mainQueue().runUntilIdle();
    return 0;
}
