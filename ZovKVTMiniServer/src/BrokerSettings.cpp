#include "BrokerSettings.h"

#include <Zov/KVT/BrokerPort.h>

#include <cstdlib>

namespace Zov::KVT::Broker {

BrokerSettings ReadBrokerSettings(std::string& warning) {
    BrokerSettings settings;
    if (const char* address = std::getenv("ZOV_LISTEN_ADDRESS"); address && *address) settings.address = address;
    settings.port = ReadBrokerPort(warning);
    return settings;
}

}  // namespace Zov::KVT::Broker
