#pragma once
// The messages the COM server exchanges with the runtime, as the client holds them: one class
// per message id it sends or receives. The channel (CommunicationChannel.h) writes and reads
// them; their wire form is the message protocol's.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Zov::DC {

class CMessage {
public:
    virtual ~CMessage();
};

// A message without members, with its id.
template <int64_t Id>
class CMessageIdOnly : public CMessage {
public:
    static int64_t GetId() { return Id; }
};

class CMessageSessionStart : public CMessage {
public:
    static int64_t GetId() { return 600; }
    int64_t session = 0;
};

class CMessageStartDiagSessionEx : public CMessage {
public:
    static int64_t GetId() { return 205; }
    int64_t customerCode = 0;
};

class CMessageStartDataSessionEx : public CMessage {
public:
    static int64_t GetId() { return 606; }
    int64_t session = 0;
};

using CMessagePageLoad = CMessageIdOnly<204>;
using CMessageStartDataSession = CMessageIdOnly<602>;
using CMessageSocketClose = CMessageIdOnly<605>;
using CMessageStopDiagSession = CMessageIdOnly<107>;
using CMessageStopSession = CMessageIdOnly<604>;
using CMessageServiceStopCyclic = CMessageIdOnly<110>;
using CMessagePing = CMessageIdOnly<900>;
using CMessagePong = CMessageIdOnly<901>;

// One entry of the project structure the runtime built or the client suggests.
class CMessageOdxStructure : public CMessage {
public:
    static int64_t GetId() { return 700; }
    int64_t entryType = 0;
    int64_t parentId = 0;
    int64_t id = 0;
    std::u16string name;
    std::u16string secondText;
};

class CMessageSuggestOdxStructure : public CMessageOdxStructure {
public:
    static int64_t GetId() { return 703; }
};

class CMessageOdxStructureCount : public CMessage {
public:
    static int64_t GetId() { return 702; }
    std::vector<CMessageOdxStructure> structures;
};

class CMessageRequestOdxStructure : public CMessage {
public:
    static int64_t GetId() { return 701; }
    int64_t id = 0;
};

class CMessageUseOdxStructure : public CMessage {
public:
    static int64_t GetId() { return 704; }
    int64_t id = 0;
};

class CMessageData : public CMessage {
public:
    static int64_t GetId() { return 1000; }
    CMessageData() = default;
    CMessageData(int64_t id_, std::u16string value_) : id(id_), value(std::move(value_)) {}
    int64_t id = 0;
    std::u16string value;
};

class CMessageDataUnit : public CMessageData {
public:
    static int64_t GetId() { return 1001; }
    std::u16string unitText;
};

// One configured service of a request.
class CMessageStandardServiceEx : public CMessage {
public:
    static int64_t GetId() { return 109; }
    int64_t serviceId = 0;
    int64_t flags = 0;          // 0x04 send and receive, 0x08 send only, 0x10 receive only; 0x20, 0x80 options
    int64_t count = 0;          // repetitions, buffer size or number of responses
    int64_t cycleInterval = 0;  // ms
    int64_t net = 0;
    std::vector<CMessageData> data;
    int64_t priority = 0;
    int64_t cacheTime = 0;
    std::vector<CMessageData> secondData;
};

class CMessageServiceCount : public CMessage {
public:
    static int64_t GetId() { return 100; }
    std::vector<CMessageStandardServiceEx> services;
};

// One decoded response: its units and nested responses, each with an index by id (when two
// share an id, the index names the later one).
class CMessageStdResponse : public CMessage {
public:
    static int64_t GetId() { return 200; }
    void AddUnit(const CMessageDataUnit& unit);
    void AddNested(const CMessageStdResponse& response);

    int64_t responseId = 0;
    int64_t timeStamp = 0;
    std::vector<CMessageDataUnit> units;
    std::unordered_map<int64_t, size_t> unitIndex;
    std::vector<CMessageStdResponse> nested;
    std::unordered_map<int64_t, size_t> nestedIndex;
};

class CMessageEndResponse : public CMessage {
public:
    static int64_t GetId() { return 201; }
    std::vector<CMessageStdResponse> responses;
    bool finished = false;
};

class CMessageError : public CMessage {
public:
    static int64_t GetId() { return 400; }
    int64_t errorType = 0;
    int64_t errorCode = 0;
};

class CMessageLoadFile : public CMessage {
public:
    static int64_t GetId() { return 750; }
    std::u16string text;  // the file name asked for, or the runtime's answer
};

class CMessageRequestKVT_DC {
public:
    static int64_t GetId() { return 800; }
    virtual ~CMessageRequestKVT_DC();
    int64_t customerCode = 0;
    std::u16string version;
};

class CMessageResponseKVT_DC {
public:
    static int64_t GetId() { return 801; }
    virtual ~CMessageResponseKVT_DC();
    int64_t port = 0;
};

class CMessageQueryECUVariant : public CMessage {
public:
    static int64_t GetId() { return 150; }
    int32_t forceDetection = 0;
    CMessageStandardServiceEx service;
};

class CMessageQueryECUVariantResponse : public CMessage {
public:
    static int64_t GetId() { return 151; }
    int64_t layerKind = 0;  // 4 base variant, 5 ECU variant
    std::u16string layerName;
};

class CMessageGenerateTexttableMapping : public CMessage {
public:
    static int64_t GetId() { return 152; }
    bool flag = false;
};

}  // namespace Zov::DC
