#pragma once
// The runtime's six ports, counted from its base port: the runtime listens on them, its clients
// and the broker's probe connect to them. One list, so that every side counts them alike.

#include <array>

namespace Zov::KVT::CommLayer {

// Each port's offset from the base port.
enum class RuntimePort : unsigned {
    Control = 0,  // sessions, projects, ODX files, pages
    Error = 1,    // the session's error reports
    Trace = 2,    // clients' trace texts for the error log
    Data = 3,     // service requests, one logical channel per connection
    Status = 4,   // the runtime's identity
    Ping = 5,     // heartbeat
};

// Every port, in the order of its offset.
inline constexpr std::array kRuntimePorts{RuntimePort::Control, RuntimePort::Error,  RuntimePort::Trace,
                                          RuntimePort::Data,    RuntimePort::Status, RuntimePort::Ping};
inline constexpr unsigned kRuntimePortCount = unsigned(kRuntimePorts.size());
// The highest base port whose whole block lies within the port numbers.
inline constexpr unsigned kHighestBasePort = 0xFFFFu - (kRuntimePortCount - 1);

constexpr unsigned PortOf(unsigned basePort, RuntimePort port) { return basePort + unsigned(port); }
// The last port of the block from basePort.
constexpr unsigned LastPortOf(unsigned basePort) { return basePort + kRuntimePortCount - 1; }

}  // namespace Zov::KVT::CommLayer
