#pragma once
// Where the broker listens: ZOV_LISTEN_ADDRESS (an IPv4 address, default loopback) and
// ZOV_BROKER_PORT (default 39999, the port the runtime's clients ask).

#include <Zov/KVT/BrokerPort.h>

#include <string>

namespace Zov::KVT::Broker {

using Zov::KVT::kDefaultBrokerPort;

struct BrokerSettings {
    std::string address = "127.0.0.1";
    unsigned port = kDefaultBrokerPort;
};

// The settings from the environment; a port that is not a number from 1 to 65535 keeps the
// default and is reported in `warning`.
BrokerSettings ReadBrokerSettings(std::string& warning);

}  // namespace Zov::KVT::Broker
