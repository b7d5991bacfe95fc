#pragma once
// The broker's port, shared by the broker (where it listens) and the runtime's clients (whom
// they ask): ZOV_BROKER_PORT, 39999 by default.

#include <string>

namespace Zov::KVT {

inline constexpr unsigned kDefaultBrokerPort = 39999;

// ZOV_BROKER_PORT when it is a port number from 1 to 65535, else the default; a value that is
// set but no port number is described in `warning` (emptied otherwise).
unsigned ReadBrokerPort(std::string& warning);

}  // namespace Zov::KVT
