// The session file as found at start: read, looked up, changed and written back.
#include "FuzzEnvironment.h"
#include "platform/userpool/SessionStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& environment = fuzz::FuzzEnvironment::shared();
    const auto path = environment.file("sessions.json", data, size);
    userpool::SessionStore store(path);
    store.lastKnownUsername("client-1");
    store.session("client-1", "5551230001");
    store.setLastKnownUsername("client-1", "5551230001");
    store.removeSession("client-1", "5551230002");
    return 0;
}
