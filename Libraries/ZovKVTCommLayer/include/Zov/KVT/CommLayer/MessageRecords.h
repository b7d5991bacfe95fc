#pragma once
// In-memory records of the client/server messages. The server's readers fill them and its writers
// take them; integers are signed 64-bit as on the wire, texts UTF-16, byte fields raw bytes.

#include <cstdint>
#include <string>
#include <vector>

// A data unit as the server reads it (form 1000).
struct DataMessage {
    int64_t value = 0;
    int64_t nextLength = 0;  // byte length of the following unit's bytes, as read after this unit's bytes
    std::vector<uint8_t> bytes;
};

// A data unit of a response; written in form 1001 when asked for and bytes2 is not empty.
struct DataMessageUnit {
    int64_t value = 0;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> bytes2;
};

// StdService (101) and StdServiceEx (109).
struct StdServiceExMessage {
    int64_t serviceId = 0;
    int64_t flags = 0;
    int64_t repeatCount = 0;
    int64_t interval = 0;  // ms
    int64_t dataCount = 0;  // request data count as the message announced it
    std::vector<DataMessage> data;
    bool isEx = false;  // read from 109
    int64_t priority = 2;
    int64_t cacheTime = 0;
    int64_t net = 0;
    std::vector<DataMessage> options;
};

struct ServiceCountMessage {
    int64_t count = 0;
    std::vector<StdServiceExMessage> items;
};

struct StdResponseMessage {
    bool hasChildren = false;
    bool isLast = true;  // not on the wire
    int64_t responseId = 0;
    int64_t timestamp = 0;
    int64_t unitCount = 0;
    std::vector<DataMessageUnit> units;
    std::vector<StdResponseMessage> children;
};

struct StartDiagMessage {
    int64_t value = 0;
    int64_t count = 0;
    std::vector<DataMessage> data;
};

struct StartProgramMessage {
    int64_t value = 0;
    int64_t count = 0;
    std::vector<DataMessage> data;
};

struct ErrorMessage {
    int64_t errorType = 0;
    int64_t errorCode = 0;
};

struct SessionStartMessage {
    int64_t session = 0;
};

struct DataSessionStartExMessage {
    int64_t session = 0;
};

struct ChangePageMessage {
    int64_t page = 0;
};

struct StartDiagSessionExMessage {
    int64_t value = 0;
};

struct RequestOdxStructureMessage {
    int64_t value = 0;
};

struct UseOdxStructureMessage {
    int64_t value = 0;
};

struct OdxStructureMessage {
    int64_t value1 = 0;
    int64_t value2 = 0;
    int64_t value3 = 0;
    std::u16string text1;
    std::u16string text2;
};

struct SuggestOdxStructureMessage {
    int64_t value1 = 0;
    int64_t value2 = 0;
    int64_t value3 = 0;
    std::u16string text1;
    std::u16string text2;
};

struct OdxStructureCountMessage {
    std::vector<OdxStructureMessage> items;
};

struct LoadFileMessage {
    std::u16string fileName;
};

struct TraceMessage {
    std::u16string text;
};

struct QueryEcuVariantMessage {
    int64_t value = 0;
    StdServiceExMessage service;
};

struct QueryEcuVariantMessageResponse {
    int64_t value = 0;
    std::u16string text;
};

struct GenerateTexttableMappingMessage {
    bool flag = false;
};

struct IdentityResponseMessage {
    int64_t customerId = 0;
    std::u16string version;
};

// Broker messages: a client asks for the runtime of a customer and version, the broker answers
// with the runtime's base port.
struct RequestKVT_DCMessage {
    int64_t customerNumber = 0;
    std::u16string version;
};

struct ResponseKVT_DCMessage {
    int64_t port = 0;
};

struct ServiceStopCyclicMessage {};
struct SocketCloseMessage {};
struct ChannelStayOpenMessage {};
struct PingMessage {};
struct IdentityRequestMessage {};
