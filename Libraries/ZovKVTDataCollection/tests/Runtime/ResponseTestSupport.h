#pragma once
// Shared by the response-conversion and data-port tests: the sample UDS ECU database, decoded
// responses made by the engine's decoder from answer PDUs, a build-on-demand project with one
// service entry, and the server's wire bytes of 200, 702 and 704 messages written out by hand.

#include "Service/UdsEcuDatabase.h"

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageRecords.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataResponse.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTResponseConversion.h>
#include <Zov/KVTDataCollection/Service/ZovKVTResponse.h>
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>
#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXPosResponse.h>
#include <ZovKVTOdxReader/ZovODXResponse.h>
#include <ZovKVTOdxReader/ZovODXService.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ResponseTest {

namespace CL = Zov::KVT::CommLayer;

// Little-endian wire bytes written field by field, as the server writes them to a client.
class Wire {
public:
    Wire& Long(int64_t v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(uint64_t(v) >> (8 * i)));
        return *this;
    }
    Wire& Raw(const std::vector<uint8_t>& raw) {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }
    Wire& Text(const std::u16string& text) { return Long(int64_t(text.size() * 2)).Raw(Utf16(text)); }
    static std::vector<uint8_t> Utf16(const std::u16string& text) {
        std::vector<uint8_t> out;
        for (char16_t c : text) {
            out.push_back(uint8_t(c & 0xFF));
            out.push_back(uint8_t(c >> 8));
        }
        return out;
    }
    std::vector<uint8_t> bytes;
};

// One unit as a test expects it: value, text, optional second text (nullopt: none).
struct Unit {
    int64_t value;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> bytes2;
};
inline Unit Container(int64_t id) { return {id, {}, {}}; }
// A value unit: text bytes as the runtime encodes texts (empty text -> 0, 0).
inline Unit Value(int64_t id, const std::u16string& text, const std::u16string& unit = u"", bool legacy = false) {
    std::vector<uint8_t> bytes = text.empty() ? std::vector<uint8_t>{0, 0} : Wire::Utf16(text);
    std::vector<uint8_t> bytes2 = unit.empty() ? (legacy ? std::vector<uint8_t>{0, 0} : std::vector<uint8_t>{})
                                               : Wire::Utf16(unit);
    return {id, bytes, bytes2};
}

// One 200 message on the wire: head, then its units chained by their byte lengths.
inline std::vector<uint8_t> Message200(int64_t responseId, int64_t timestamp, int64_t unitCount,
                                       const std::vector<Unit>& units, int64_t children, bool secondBytes) {
    Wire w;
    w.Long(200).Long(responseId).Long(timestamp).Long(unitCount);
    w.Long(units.empty() ? 0 : int64_t(units.front().bytes.size())).Long(children);
    for (size_t i = 0; i < units.size(); ++i) {
        const bool second = secondBytes && !units[i].bytes2.empty();
        w.Long(second ? 1001 : 1000).Long(units[i].value).Raw(units[i].bytes);
        if (second) w.Long(int64_t(units[i].bytes2.size())).Raw(units[i].bytes2);
        w.Long(i + 1 < units.size() ? int64_t(units[i + 1].bytes.size()) : 0);
    }
    return w.bytes;
}

// What the channel writes for a converted response: the message, then its children, depth first.
inline void AppendSent(const StdResponseMessage& message, bool secondBytes, std::vector<uint8_t>& out) {
    const std::vector<uint8_t> head = CL::Encode(CL::kServerToClient, message, secondBytes);
    out.insert(out.end(), head.begin(), head.end());
    for (const StdResponseMessage& child : message.children) AppendSent(child, secondBytes, out);
}
inline std::vector<uint8_t> Sent(const StdResponseMessage& message, bool secondBytes) {
    std::vector<uint8_t> out;
    AppendSent(message, secondBytes, out);
    return out;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A project lock that counts how it is used (and checks that it is never taken twice).
class CountingLock : public IZovKVTProjectLock {
public:
    void LockProject() override {
        mutex.lock();
        ++locks;
        EXPECT_FALSE(held) << "project lock taken while held";
        held = true;
    }
    void UnlockProject() override {
        held = false;
        mutex.unlock();
    }
    std::mutex mutex;
    int locks = 0;
    bool held = false;
};

// The sample database, loaded once per test program.
inline ServiceTest::UdsEcuDatabase& Database() {
    static ServiceTest::UdsEcuDatabase* database = new ServiceTest::UdsEcuDatabase();
    return *database;
}
inline CZovODXService* OdxService(const std::u16string& shortName) {
    CZovODXBaseVariant* base = Database().Base();
    return base ? base->GetServiceBySN(shortName).Get() : nullptr;
}

// A decoded answer: the engine's decoder applied to the PDU with the ODX response of that ID.
inline CZovKVTDataResponse Decode(CZovODXService& service, const std::u16string& responseId,
                                  const std::vector<uint8_t>& answer, const std::vector<uint8_t>& request,
                                  uint32_t timestamp = 0x01020304) {
    CZovKVTDataResponse decoded;
    decoded.fn_SetResponseId(responseId);
    decoded.fn_SetTimestamp(timestamp);
    CZovODXResponse* response = nullptr;
    for (uint32_t i = 0; i < service.GetPosResponseCount() && !response; ++i)
        if (service.GetPosResponseByIndex(i)->GetID() == responseId) response = service.GetPosResponseByIndex(i).Get();
    for (uint32_t i = 0; i < service.GetNegResponseCount() && !response; ++i)
        if (service.GetNegResponseByIndex(i)->GetID() == responseId) response = service.GetNegResponseByIndex(i).Get();
    if (!response) {
        ADD_FAILURE() << "no response of that ID";
        return decoded;
    }
    decoded.fn_SetIsNegResponse(service.GetNegResponseCount() && response == service.GetNegResponseByIndex(0).Get());
    CZovKVTResponse coder;
    coder.fn_DecodeResponse(service.GetDiagLayer().Get(), response, answer, request, &decoded, false, false, false);
    return decoded;
}

// A build-on-demand project with the ODX file entry (id 1) and one service entry (id 2) of the
// sample database; the server's ids start after 1000.
struct Project {
    explicit Project(const std::u16string& serviceOdxId) {
        project.SetBuildOnDemand(true);
        project.SetLastIdServer(1000);
        EXPECT_TRUE(project.AddEntry(1, 0, 1, u"DemoEcu.odx", u""));
        EXPECT_TRUE(project.AddEntry(2, 1, 2, serviceOdxId, u""));
        service = project.GetServiceById(2);
    }
    CZovKVTConfigFileEx project;
    CZovKVTConfigServiceEx* service = nullptr;
};

inline std::vector<std::string> Describe(const OdxStructureCountMessage& announcements) {
    std::vector<std::string> out;
    for (const OdxStructureMessage& m : announcements.items) {
        std::string name(m.text1.begin(), m.text1.end());
        out.push_back(std::to_string(m.value1) + " " + std::to_string(m.value2) + " " + std::to_string(m.value3) + " " +
                      name + (m.text2.empty() ? "" : " [" + std::string(m.text2.begin(), m.text2.end()) + "]"));
    }
    return out;
}

}  // namespace ResponseTest
