#include "platform/foundation/Device.h"

#include <sys/utsname.h>

#include <cstring>

namespace foundation {
namespace {
// Read once: the record cannot change while the process runs, and every backend request sends it.
const utsname& readUname() {
    static const utsname record = [] {
        utsname info;
        std::memset(&info, 0, sizeof info);
        ::uname(&info);  // a failure leaves the zero-filled record
        return info;
    }();
    return record;
}
}  // namespace

std::string Device::systemName() { return readUname().sysname; }
std::string Device::systemVersion() { return readUname().release; }
std::string Device::rawMachineField() {
    const utsname& info = readUname();
    return std::string(info.machine, sizeof info.machine);
}

}  // namespace foundation
