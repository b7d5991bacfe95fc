#pragma once
// A client application's session as the tests of a runtime under strain keep one going: its
// control connection, its ping connection and a data connection, each answering a small request.

#include "Runtime/RuntimeClient.h"

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>

#include <chrono>
#include <cstdint>

namespace KVTTest {

class WorkingSession {
public:
    WorkingSession(uint16_t controlPort, uint16_t pingPort, uint16_t dataPort)
        : m_control(controlPort), m_ping(pingPort), m_data(dataPort) {
        const auto session = m_control.ReadSessionGreeting();
        if (!session || !m_ping.ReadSessionGreeting()) return;
        if (!m_ping.SendIdValue(MessageId::DataSessionStartEx, *session) ||
            m_ping.ReadId() != MessageId::DataSessionStart)
            return;
        if (!m_data.Send(EncodeDataSessionStart(kClientToServer, *session, 1)) ||
            m_data.ReadId() != MessageId::DataSessionStart)
            return;
        m_ready = true;
    }
    bool Ready() const { return m_ready; }
    // A ping answered on the ping port and an ODX structure request on the data port.
    bool Work() {
        using namespace std::chrono_literals;
        if (!m_ready || !m_ping.SendIdOnly(MessageId::Ping) || m_ping.ReadId(10s) != MessageId::Pong) return false;
        return m_data.Send(Encode(kClientToServer, RequestOdxStructureMessage{7})) &&
               m_data.ReadId(10s) == MessageId::OdxStructureCount && m_data.ReadLong(10s) == 0;
    }

private:
    RuntimeClient m_control;
    RuntimeClient m_ping;
    RuntimeClient m_data;
    bool m_ready = false;
};

}  // namespace KVTTest
