#pragma once

// What the sign-in, registration, home and Financial Snapshot screens tell the person when a request
// got no answer at all (no network, the service down). The service's refusal texts ("not
// registered", "not available in your department") would send the person the wrong way: to register
// again, or to HR.
inline constexpr const char* kServiceUnreachableMessage =
    "Quillmoret could not be reached. Check your connection and try again.";
