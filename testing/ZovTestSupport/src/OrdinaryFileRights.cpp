/*
 * Takes the capabilities that let root pass file permission checks out of the calling thread's
 * effective set for the object's life, then puts the saved set back, so construction and
 * destruction belong on the same thread.
 */
#include "Zov/TestSupport/OrdinaryFileRights.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Zov::TestSupport {
namespace {

// All three numbers are below 32, so their bits lie in data[0].
constexpr unsigned kPastPermissions =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

// The calling thread's capability sets (raw calls: they act on this thread alone).
bool Get(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool Set(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

OrdinaryFileRights::OrdinaryFileRights() {
    __user_cap_data_struct data[2]{};
    if (!Get(data) || (data[0].effective & kPastPermissions) == 0) return;
    m_effective = data[0].effective;
    // The permitted set keeps the bits; without them there the kernel would refuse the
    // destructor's restore.
    data[0].effective &= ~kPastPermissions;
    m_changed = Set(data);
}

OrdinaryFileRights::~OrdinaryFileRights() {
    __user_cap_data_struct data[2]{};
    if (!m_changed || !Get(data)) return;
    data[0].effective = m_effective;
    Set(data);
}

}  // namespace Zov::TestSupport
