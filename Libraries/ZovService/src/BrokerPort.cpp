/*
 * Reads the broker's port from the environment: an unset or empty variable gives the default
 * silently, trailing text or a number outside 1 to 65535 adds a warning.
 */
#include <Zov/KVT/BrokerPort.h>

#include <cstdlib>

namespace Zov::KVT {

unsigned ReadBrokerPort(std::string& warning) {
    warning.clear();
    const char* port = std::getenv("ZOV_BROKER_PORT");
    if (!port || !*port) return kDefaultBrokerPort;
    char* end = nullptr;
    const long value = std::strtol(port, &end, 10);
    if (*end == '\0' && value >= 1 && value <= 65535) return unsigned(value);
    warning = std::string("ZOV_BROKER_PORT is not a port number: ") + port;
    return kDefaultBrokerPort;
}

}  // namespace Zov::KVT
