#include "platform/foundation/Device.h"

#include <sys/utsname.h>

#include <cstring>

namespace foundation {
namespace {
utsname readUname() {
    utsname info;
    std::memset(&info, 0, sizeof info);
    ::uname(&info);  // a failure leaves the zero-filled record
    return info;
}
}  // namespace

std::string Device::systemName() { return readUname().sysname; }
std::string Device::systemVersion() { return readUname().release; }
std::string Device::rawMachineField() {
    const utsname info = readUname();
    return std::string(info.machine, sizeof info.machine);
}

}  // namespace foundation
