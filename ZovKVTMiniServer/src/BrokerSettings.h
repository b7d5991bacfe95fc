#pragma once
// Where the broker listens: ZOV_LISTEN_ADDRESS (an IPv4 address, default loopback) and
// ZOV_BROKER_PORT (default 39999, the port the runtime's clients ask); and the report of the
// settings it read, printed when it starts.

#include <Zov/KVT/BrokerPort.h>

#include <string>
#include <vector>

namespace Zov::KVT::Broker {

using Zov::KVT::kDefaultBrokerPort;

struct BrokerSettings {
    std::string address = "127.0.0.1";
    unsigned port = kDefaultBrokerPort;
};

// The settings from the environment; a port that is not a number from 1 to 65535 keeps the
// default and is reported in `warning`.
BrokerSettings ReadBrokerSettings(std::string& warning);

// Lines that say what the broker read: its registry folder and listening address, each
// installed runtime version with its values (or that none is installed), and the ODX and
// project folders of the runtimes it starts. Lines that start with "warning: " name a
// setting that makes requests fail.
std::vector<std::string> SettingsReport(const BrokerSettings& settings, unsigned listeningPort);

}  // namespace Zov::KVT::Broker
