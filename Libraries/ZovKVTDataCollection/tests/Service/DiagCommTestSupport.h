#pragma once
// Shared pieces of the diagnostic communication tests: a diag comm object with its protected
// operations and state opened to the test, a fixture on the scripted pass-through stand-in,
// comparam sets of the raw CAN and ISO 15765 protocols, pass-through messages as a library
// would return them, and the net -> baud rate entries a test makes (removed afterwards).

#include "Protocol/FakeComparams.h"
#include "Protocol/PassThruStubFixture.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTNetBaudrateMap.h>
#include <Zov/KVTDataCollection/Service/ZovKVTDiagComm.h>
#include <Zov/Platform/ByteCodec.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KVTTest {

class TestDiagComm : public CZovKVTDiagComm {
public:
    using CZovKVTDiagComm::CZovKVTDiagComm;
    using CZovKVTDiagComm::fn_AddOverwrittenComparam;
    using CZovKVTDiagComm::fn_ChangeBaudrate;
    using CZovKVTDiagComm::fn_ClearOverwrittenComparams;
    using CZovKVTDiagComm::fn_CloseProtocol;
    using CZovKVTDiagComm::fn_CreateProtocol;
    using CZovKVTDiagComm::fn_DestroyProtocol;
    using CZovKVTDiagComm::fn_DoAnalyze;
    using CZovKVTDiagComm::fn_FilterRequestIn;
    using CZovKVTDiagComm::fn_FilterRequestOut;
    using CZovKVTDiagComm::fn_FilterResponseIn;
    using CZovKVTDiagComm::fn_FilterResponseOut;
    using CZovKVTDiagComm::fn_GetDLLNameOfProtocol;
    using CZovKVTDiagComm::fn_GetFillByte;
    using CZovKVTDiagComm::fn_OpenCAN;
    using CZovKVTDiagComm::fn_OpenProtocol;
    using CZovKVTDiagComm::fn_ReadOverwrittenComparam;
    using CZovKVTDiagComm::fn_SetCommunicationParameter;
    using CZovKVTDiagComm::fn_SetOverwrittenComparams;

    uint32_t ProtocolId() const { return m_ulProtocolId; }
    uint8_t ProtocolChanged() const { return m_ucProtocolChanged; }
    uint32_t CurrentNet() const { return m_ulCurrentNet; }
    uint32_t CurrentBaudrate() const { return m_ulCurrentBaudrate; }
    uint32_t ResponseTimeout() const { return m_ulResponseTimeout; }
    uint32_t ConnectFlags() const { return m_ulConnectFlags; }
    CZovKVTProtocol* Adapter() const { return m_pProtocol.get(); }
    const KVTComparamOverrides& Overrides() const { return m_mapOverwrittenComparams; }
    const std::map<std::u16string, uint32_t>& ProtocolTable() const { return m_mapProtocols; }
    std::u16string& LastConfiguredServiceId() { return m_strLastConfiguredServiceId; }
    CZov00132Api& Binding() { return m_api; }
};

// The engine error an operation throws, with the class it was thrown as.
struct Caught {
    std::string kind;  // "protocol", "system", "odx", "other"
    uint32_t code = 0;
    std::u16string text;
};
inline std::optional<Caught> CatchError(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const CZovKVTErrorProtocol& e) {
        return Caught{"protocol", e.fn_GetErrorCode(), e.fn_GetErrorString()};
    } catch (const CZovKVTErrorSystem& e) {
        return Caught{"system", e.fn_GetErrorCode(), e.fn_GetErrorString()};
    } catch (const CZovKVTErrorODX& e) {
        return Caught{"odx", e.fn_GetErrorCode(), e.fn_GetErrorString()};
    } catch (const CZovKVTError& e) {
        return Caught{"other", e.fn_GetErrorCode(), e.fn_GetErrorString()};
    }
    return std::nullopt;
}

inline const std::u16string kRawCanSpec = u"RAWCAN.COMPARAM.ID";
inline const std::u16string kIsoSpec = u"ISO.COMPARAM.ID";
inline const std::u16string kInternalSpec = u"ZOV_INTERNALCMD.COMPARAM.ID";

// A raw CAN service: the six filter comparams, baud rate and time-out; init-hardware only
// when given.
inline FakeDiagComm RawCanComparams(std::optional<std::u16string> initHw = std::nullopt,
                                    const std::u16string& baudrate = u"500000", const std::u16string& timeout = u"1000") {
    FakeDiagComm d(kRawCanSpec);
    d.Set(u"RAWCAN.COMPARAM.FILTERIDMASK.ID", u"2047").Set(u"RAWCAN.COMPARAM.FILTERIDPATTERN.ID", u"2024");
    d.Set(u"RAWCAN.COMPARAM.FILTERTYPECANID.ID", u"0").Set(u"RAWCAN.COMPARAM.FILTERTYPECANFRAME.ID", u"2");
    d.Set(u"RAWCAN.COMPARAM.FILTERDATAMASK.ID", u"0000000000000000", DATATYPE_A_BYTEFIELD);
    d.Set(u"RAWCAN.COMPARAM.FILTERDATAPATTERN.ID", u"0000000000000000", DATATYPE_A_BYTEFIELD);
    d.Set(u"RAWCAN.COMPARAM.BAUDRATE.ID", baudrate).Set(u"RAWCAN.COMPARAM.TIMEOUT.ID", timeout);
    if (initHw) d.Set(u"RAWCAN.COMPARAM.INITHW.ID", *initHw);
    return d;
}

// An ISO 15765 service of the maker's comparam spec.
inline FakeDiagComm IsoComparams(const std::u16string& baudrate = u"500000", const std::u16string& stMin = u"20",
                                 const std::u16string& timeout = u"2000") {
    FakeDiagComm d(kIsoSpec);
    d.Set(u"ISO.COMPARAM.BSMax.ID", u"8").Set(u"ISO.COMPARAM.STMin.ID", stMin);
    d.Set(u"ISO.COMPARAM.ZOVSA.ID", u"241").Set(u"ISO.COMPARAM.ZOVSREQID.ID", u"2016");
    d.Set(u"ISO.COMPARAM.ZOVSRESID.ID", u"2024").Set(u"ISO.COMPARAM.AddressMode.ID", u"0");
    d.Set(u"ISO.COMPARAM.ZOVS11B29BID.ID", u"0").Set(u"ISO.COMPARAM.ZOVSFDLC.ID", u"1");
    d.Set(u"ISO.COMPARAM.BAUDRATE.ID", baudrate).Set(u"ISO.COMPARAM.TIMEOUT.ID", timeout);
    return d;
}

// A message as the library returns it: `payload`, then (when given) the count of answer
// bytes still to come from the extra data index on.
inline PASSTHRU_MSG AnswerMessage(const std::vector<uint8_t>& payload, std::optional<uint32_t> stillToCome,
                                  uint32_t timestamp = 0) {
    PASSTHRU_MSG msg;
    std::memset(&msg, 0, sizeof msg);
    msg.ProtocolID = 6;
    msg.Timestamp = timestamp;
    std::memcpy(msg.Data, payload.data(), payload.size());
    msg.DataSize = uint32_t(payload.size());
    if (stillToCome) {
        msg.ExtraDataIndex = uint32_t(payload.size());
        Zov::Platform::StoreLE32(msg.Data + payload.size(), *stillToCome);
        msg.DataSize += 4;
    }
    return msg;
}

// Bytes 0, 1, 2, ... (mod 251, so that chunk borders do not line up with the pattern).
inline std::vector<uint8_t> Counting(size_t n, size_t from = 0) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t((from + i) % 251);
    return bytes;
}

// {net, baud rate} as the baud-rate IOCTL carries it.
inline std::vector<uint8_t> NetRecord(uint32_t net, uint32_t baudrate) {
    std::vector<uint8_t> record(8);
    Zov::Platform::StoreLE32(record.data(), net);
    Zov::Platform::StoreLE32(record.data() + 4, baudrate);
    return record;
}

class DiagCommTest : public PassThruStubTest {
protected:
    void SetUp() override {
        PassThruStubTest::SetUp();
        comm = std::make_unique<TestDiagComm>(StubFolder());
    }
    void TearDown() override {
        comm.reset();
        {
            CZovKVTComparamMutexGuard guard;
            for (uint32_t net : m_mappedNets) ZovKVTNetBaudrateMap::fn_SetLocked(net, 0);
        }
        PassThruStubTest::TearDown();
    }

    // Enters a baud rate for the net in the process-wide map, for this test only.
    void MapBaudrate(uint32_t net, uint32_t baudrate) {
        CZovKVTComparamMutexGuard guard;
        ZovKVTNetBaudrateMap::fn_SetLocked(net, baudrate);
        m_mappedNets.push_back(net);
    }

    // The Ioctls with that id, in order.
    std::vector<ZovStubCall> Ioctls(uint32_t ioctlId) const {
        std::vector<ZovStubCall> calls;
        for (const ZovStubCall& call : CallsOf("PassThruIoctl"))
            if (call.arg1 == ioctlId) calls.push_back(call);
        return calls;
    }
    size_t CountOf(const std::string& function) const { return CallsOf(function).size(); }
    // The calls of `function` from the `mark`-th recorded call on.
    std::vector<ZovStubCall> CallsAfter(size_t mark, const std::string& function) const {
        const auto all = stub->Calls();
        std::vector<ZovStubCall> calls;
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].function == function) calls.push_back(all[i]);
        return calls;
    }

    std::unique_ptr<TestDiagComm> comm;

private:
    std::vector<uint32_t> m_mappedNets;
};

}  // namespace KVTTest
