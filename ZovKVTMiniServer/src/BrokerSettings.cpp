#include "BrokerSettings.h"

#include <cstdlib>

namespace Zov::KVT::Broker {

BrokerSettings ReadBrokerSettings(std::string& warning) {
    BrokerSettings settings;
    warning.clear();
    if (const char* address = std::getenv("ZOV_LISTEN_ADDRESS"); address && *address) settings.address = address;
    if (const char* port = std::getenv("ZOV_BROKER_PORT"); port && *port) {
        char* end = nullptr;
        const long value = std::strtol(port, &end, 10);
        if (*end == '\0' && value >= 1 && value <= 65535)
            settings.port = unsigned(value);
        else
            warning = std::string("ZOV_BROKER_PORT is not a port number: ") + port;
    }
    return settings;
}

}  // namespace Zov::KVT::Broker
