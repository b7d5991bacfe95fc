#pragma once
// A data-port client of the runtime for tests: joins a session, sends service requests and reads
// the server's messages (200, 201, 400, 151; announcements of project nodes filed aside).

#include "Runtime/RuntimeClient.h"

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KVTTest {

// One message the server sent on a data connection.
struct ServerMessage {
    int64_t id = 0;
    StdResponseMessage response;   // 200
    bool last = false;             // 201
    ErrorMessage error;            // 400
    int64_t structureCount = 0;    // 702 (its 700s follow as messages of their own)
    OdxStructureMessage structure; // 700
    QueryEcuVariantMessageResponse variant;  // 151
};

// A data-port client: joins a session, sends service requests, reads the server's messages.
class DataClient {
public:
    explicit DataClient(uint16_t port) : m_client(port) {}

    bool Join(int64_t session, int64_t configurationId = 1) {
        if (!m_client.Send(EncodeDataSessionStart(kClientToServer, session, configurationId))) return false;
        return m_client.ReadId() == MessageId::DataSessionStart;
    }
    bool Send(const std::vector<StdServiceExMessage>& units) {
        ServiceCountMessage message;
        message.count = int64_t(units.size());
        message.items = units;
        return m_client.Send(Encode(kClientToServer, message));
    }
    bool SendIdOnly(int64_t id) { return m_client.SendIdOnly(id); }
    RuntimeClient& Raw() { return m_client; }

    // The next message, or nullopt when none arrives in time (or it cannot be read).
    std::optional<ServerMessage> Next(std::chrono::milliseconds timeout = kAnswerWait) {
        for (;;) {
            if (m_buffer.size() >= 8) {
                ServerMessage message;
                message.id = LoadInt64(m_buffer.data(), kServerToClient);
                MessageDecoder decoder(m_buffer, kServerToClient);
                ReadResult result;
                switch (message.id) {
                    case MessageId::StdResponse: result = decoder.Decode(0, message.response); break;
                    case MessageId::EndResponse: result = decoder.DecodeEndResponse(0, message.last); break;
                    case MessageId::Error: result = decoder.Decode(0, message.error); break;
                    case MessageId::OdxStructureCount:
                        result = decoder.DecodeOdxStructureCountHead(0, message.structureCount);
                        break;
                    case MessageId::OdxStructure: result = decoder.Decode(0, message.structure); break;
                    case MessageId::QueryEcuVariantResponse: result = decoder.Decode(0, message.variant); break;
                    default: result = decoder.DecodeIdOnly(0); break;  // 110, 605
                }
                if (result.status == ReadStatus::Malformed) return std::nullopt;
                if (result.status == ReadStatus::Complete) {
                    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + ptrdiff_t(result.end));
                    // Announcements of project nodes (702 and its 700s) precede a delivery; a
                    // client files them, the tests read them through Structures().
                    if (message.id == MessageId::OdxStructure && m_skipStructures) {
                        m_structures.push_back(message.structure);
                        continue;
                    }
                    if (message.id == MessageId::OdxStructureCount && m_skipStructures) continue;
                    return message;
                }
                if (!ReadMore(std::max<size_t>(result.end, m_buffer.size() + 1) - m_buffer.size(), timeout))
                    return std::nullopt;
                continue;
            }
            if (!ReadMore(8 - m_buffer.size(), timeout)) return std::nullopt;
        }
    }
    // Messages up to and including the next 201 (or until nothing more arrives).
    std::vector<ServerMessage> UntilEnd(std::chrono::milliseconds timeout = kAnswerWait) {
        std::vector<ServerMessage> messages;
        while (auto message = Next(timeout)) {
            messages.push_back(*message);
            if (message->id == MessageId::EndResponse) break;
        }
        return messages;
    }
    // The messages of one answer to a delivery: the responses up to and including their 201, or
    // a lone 400 (a failed execution's report, which answers it in the responses' place).
    std::vector<ServerMessage> Answer(std::chrono::milliseconds timeout = kAnswerWait) {
        std::vector<ServerMessage> messages;
        while (auto message = Next(timeout)) {
            messages.push_back(*message);
            if (message->id == MessageId::EndResponse || message->id == MessageId::Error) break;
        }
        return messages;
    }
    bool Silent(std::chrono::milliseconds timeout) { return m_buffer.empty() && m_client.Silent(timeout); }
    // The project nodes the server announced so far; with `skip` false, Next hands out the
    // 702 and 700 messages themselves.
    const std::vector<OdxStructureMessage>& Structures() const { return m_structures; }
    void SkipStructures(bool skip) { m_skipStructures = skip; }

private:
    bool ReadMore(size_t n, std::chrono::milliseconds timeout) {
        const auto bytes = m_client.Read(n, timeout);
        if (!bytes) return false;
        m_buffer.insert(m_buffer.end(), bytes->begin(), bytes->end());
        return true;
    }

    RuntimeClient m_client;
    std::vector<uint8_t> m_buffer;
    std::vector<OdxStructureMessage> m_structures;
    bool m_skipStructures = true;
};

// A 109 unit.
inline StdServiceExMessage ServiceUnit(int64_t serviceId, int64_t flags, int64_t repeatCount = 1, int64_t interval = 0,
                                       int64_t priority = 2, int64_t net = 1) {
    StdServiceExMessage unit;
    unit.serviceId = serviceId;
    unit.flags = flags;
    unit.repeatCount = repeatCount;
    unit.interval = interval;
    unit.isEx = true;
    unit.priority = priority;
    unit.net = net;
    return unit;
}

// A request data unit: the project node's id and the value as UTF-16LE.
inline DataMessage ValueUnit(int64_t nodeId, const std::u16string& text) {
    DataMessage unit;
    unit.value = nodeId;
    for (char16_t c : text) {
        unit.bytes.push_back(uint8_t(c & 0xFF));
        unit.bytes.push_back(uint8_t(c >> 8));
    }
    return unit;
}

inline void AddData(StdServiceExMessage& unit, DataMessage data) {
    unit.data.push_back(std::move(data));
    unit.dataCount = int64_t(unit.data.size());
}

// The UTF-16LE text of a unit's bytes.
inline std::u16string TextOf(const std::vector<uint8_t>& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(char16_t(bytes[i] | (bytes[i + 1] << 8)));
    return text;
}

}  // namespace KVTTest
