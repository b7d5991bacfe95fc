#pragma once
// Service 22: the version of the CAN driver library.

#include "Channel.h"

namespace Zov::File1 {

// {22, major, minor, build, revision, 0}; {2, 0} and FILE_NEG_RESPONSE when the driver cannot
// be loaded or tells no version.
void CanDriverVersion(ServiceCall& call);

}  // namespace Zov::File1
