#pragma once
// Services of the UDS ECU database executed end to end against the scripted pass-through
// stand-in: a service executor whose clock the test moves, an ISO 15765 adapter that counts
// the service brackets and can fail on purpose, and helpers that script answers and read back
// what went out.

#include "Protocol/PassThruStubFixture.h"
#include "Service/UdsEcuDatabase.h"

#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Protocol/Iso15765Prot.h>
#include <Zov/KVTDataCollection/Service/ZovKVTService.h>
#include <ZovKVTOdxReader/Testing/ZovODXModelSetters.h>
#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXEcuVariant.h>
#include <ZovKVTOdxReader/ZovODXService.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ServiceTest {

inline std::string HexOf(const uint8_t* data, size_t size) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// What the counting adapter saw.
struct AdapterLog {
    int preService = 0;
    int postService = 0;
};

// The ISO 15765 adapter, counting fn_PreService/fn_PostService; `onAnswer` runs for every
// answer the engine reads (a test makes it throw); `onPostService` runs in fn_PostService.
class CountingIsoProt : public CZovKVTIsoProt {
public:
    CountingIsoProt(AdapterLog& log, std::function<void()> onAnswer, std::function<void()> onPostService = {})
        : m_log(log), m_onAnswer(std::move(onAnswer)), m_onPostService(std::move(onPostService)) {}
    uint32_t fn_PreService(CZov00132Api* binding) override {
        ++m_log.preService;
        return CZovKVTIsoProt::fn_PreService(binding);
    }
    uint32_t fn_PostService(CZov00132Api* binding) override {
        ++m_log.postService;
        if (m_onPostService) m_onPostService();
        return CZovKVTIsoProt::fn_PostService(binding);
    }
    void fn_FilterResponseOut(KVTByteArray& response) override {
        if (m_onAnswer) m_onAnswer();
        CZovKVTIsoProt::fn_FilterResponseOut(response);
    }

private:
    AdapterLog& m_log;
    std::function<void()> m_onAnswer;
    std::function<void()> m_onPostService;
};

// The ISO 15765 adapter asking for expected-response filters; records what it is given.
class FilteringIsoProt : public CZovKVTIsoProt {
public:
    bool fn_UseResponseFilters() override { return true; }
    bool fn_ClearFiltersFirst() override { return true; }
    bool fn_ClearRxAfterFilters() override { return true; }
    uint32_t fn_ClearResponseFilters(CZov00132Api*) override {
        events.push_back("clear");
        return 0;
    }
    uint32_t fn_AddResponseFilter(const KVTByteArray* pattern, const KVTByteArray* mask, CZov00132Api*) override {
        events.push_back("add " + HexOf(pattern->data(), pattern->size()) + "/" + HexOf(mask->data(), mask->size()));
        return 0;
    }
    std::vector<std::string> events;
};

// The executor with a clock that advances by `step` ms at every reading.
class TestService : public CZovKVTService {
public:
    using CZovKVTService::CZovKVTService;

    mutable uint32_t now = 5000;
    uint32_t step = 0;

    // Puts the adapter in place of the one the open channel has (same protocol, so the next
    // service configures it and keeps the channel).
    void ReplaceAdapter(std::unique_ptr<CZovKVTProtocol> adapter) { m_pProtocol = std::move(adapter); }
    uint32_t CurrentNet() const { return m_ulCurrentNet; }

protected:
    uint32_t fn_GetTickCount() const override {
        const uint32_t t = now;
        now += step;
        return t;
    }
};

inline PASSTHRU_MSG Message(const std::vector<uint8_t>& data, uint32_t timestamp = 0, uint32_t extraDataIndex = 0) {
    PASSTHRU_MSG msg{};
    msg.ProtocolID = 6;
    msg.Timestamp = timestamp;
    msg.DataSize = uint32_t(data.size());
    msg.ExtraDataIndex = extraDataIndex;
    if (!data.empty()) std::memcpy(msg.Data, data.data(), data.size());
    return msg;
}

// The engine error a call throws, or nullopt.
struct Thrown {
    std::string kind;
    uint32_t code = 0;
    std::u16string text;
};
inline std::optional<Thrown> ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CZovKVTErrorProtocol& e) {
        return Thrown{"protocol", e.fn_GetErrorCode(), e.fn_GetErrorString()};
    } catch (const CZovKVTErrorODX& e) {
        return Thrown{"odx", e.fn_GetErrorCode(), e.fn_GetErrorString()};
    } catch (const CZovKVTErrorSystem& e) {
        return Thrown{"system", e.fn_GetErrorCode(), e.fn_GetErrorString()};
    }
    return std::nullopt;
}

// The value text at a path of short names in the first data structure of a response, or
// "<none>".
inline std::u16string ValueAt(const CZovKVTDataResponse& response, const std::vector<std::u16string>& path) {
    CZovKVTDataBase* node = response.fn_GetDataCount() ? response.fn_GetDataByIndex(0) : nullptr;
    for (const std::u16string& name : path) {
        auto* structure = dynamic_cast<CZovKVTDataStructure*>(node);
        node = structure ? structure->fn_GetParameterBySName(name) : nullptr;
    }
    return node ? node->fn_GetValueAsString() : u"<none>";
}

class ServiceStubTest : public KVTTest::PassThruStubTest {
protected:
    static void SetUpTestSuite() { s_database = new UdsEcuDatabase(); }
    static void TearDownTestSuite() {
        delete s_database;
        s_database = nullptr;
    }
    void SetUp() override {
        KVTTest::PassThruStubTest::SetUp();
        ASSERT_EQ(s_database->LoadCode(), 0u) << s_database->Failure();
        service = std::make_unique<TestService>(KVTTest::StubFolder());
    }
    void TearDown() override {
        service.reset();
        KVTTest::PassThruStubTest::TearDown();
    }

    static CZovODXBaseVariant* Base() { return s_database->Base(); }
    static CZovODXEcuVariant* Variant(const std::u16string& id) {
        return s_database->Container()->GetEcuVariantByID(id).Get();
    }
    static CZovODXService* BaseService(const std::u16string& shortName) {
        return Base()->GetServiceBySN(shortName).Get();
    }

    void Queue(const std::vector<uint8_t>& answer, uint32_t timestamp = 0) {
        stub->QueueReadMessage(Message(answer, timestamp));
    }
    // The answers of the identification that finds the ECU variant with this hardware
    // version: the variants are tried in order, each asking the ECU anew.
    void QueueIdentification(const std::string& hardware) {
        const std::vector<uint8_t> answer{0x62, 0xF1, 0x93, uint8_t(hardware[0]), uint8_t(hardware[1]),
                                          uint8_t(hardware[2])};
        Queue(answer);
        if (hardware != "H01") Queue(answer);
    }

    // Runs the service with an empty request tree.
    KVTDataResponseList Run(CZovODXService* s, uint32_t net = 1, bool addTimeStamp = false,
                            Zov::Lock::CGuardShared* guard = nullptr) {
        KVTDataResponseList responses;
        CZovKVTDataStructure request;
        service->fn_ExecuteService(net, s, &request, responses, addTimeStamp, false, false, guard);
        return responses;
    }

    // The number of calls recorded so far: a mark for the calls of what follows (the
    // stand-in keeps its channels only until it is reset).
    size_t Mark() const { return stub->Calls().size(); }
    // The recorded calls of one entry point from a mark on.
    std::vector<ZovStubCall> CallsSince(size_t mark, const std::string& function) const {
        const std::vector<ZovStubCall> calls = stub->Calls();
        std::vector<ZovStubCall> found;
        for (size_t i = mark; i < calls.size(); ++i)
            if (calls[i].function == function) found.push_back(calls[i]);
        return found;
    }
    // The PDUs written, as hex, in order (each one message).
    std::vector<std::string> Written(size_t mark = 0) const {
        std::vector<std::string> pdus;
        for (const ZovStubCall& call : CallsSince(mark, "PassThruWriteMsgs"))
            for (const PASSTHRU_MSG& msg : call.messages) pdus.push_back(HexOf(msg.Data, msg.DataSize));
        return pdus;
    }
    // The time-outs of the reads, in order.
    std::vector<uint32_t> ReadTimeouts() const {
        std::vector<uint32_t> timeouts;
        for (const ZovStubCall& call : CallsOf("PassThruReadMsgs")) timeouts.push_back(call.arg2);
        return timeouts;
    }

    // A copy of `source` held by `layer` (as an inherited service is), with its comparams.
    static std::unique_ptr<ZovODXTesting::Service> CopyService(CZovODXService& source, CZovODXDiagLayer& layer,
                                                               const std::u16string& id) {
        auto copy = std::make_unique<ZovODXTesting::Service>(id, source, s_database->Ids(), layer);
        copy->BuildComparamCollection(Zov::Pointer::CPtrUse<CZovODXDiagLayer>(&layer), s_database->Ids(),
                                      s_database->Container()->GetComparamManager().Get());
        return copy;
    }

    static inline UdsEcuDatabase* s_database = nullptr;
    std::unique_ptr<TestService> service;
};

// Request of a service of the database as the ISO 15765 adapter sends it: the CAN identifier
// 0x7E0, then the PDU.
inline std::string Framed(const std::string& pdu) { return "000007E0" + pdu; }

}  // namespace ServiceTest
