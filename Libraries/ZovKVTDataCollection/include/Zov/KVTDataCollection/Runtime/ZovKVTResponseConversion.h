#pragma once
// Turns the decoded responses of one execution into StdResponse (200) records whose units carry
// the ids of the session project's nodes and the decoded values as text.
//
// Two ways exist. The legacy way (requests that came as 101 units) follows the project's
// configured tree and reports only what is configured. The full way (109 units) follows the
// decoded tree and the ODX description, and adds to the project every response entry and
// parameter node that is not there yet; each new node is announced in an OdxStructureCount (702)
// record that the logical channel sends before its next delivery.
//
// Runs on the logical channel's service thread. The project is read and changed only while the
// caller's project lock is held (see IZovKVTProjectLock); the ODX model only while the caller
// holds the container's reader/writer lock at least shared.

#include <Zov/KVT/CommLayer/MessageRecords.h>
#include <Zov/KVTDataCollection/Service/ZovKVTService.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CZovKVTConfigFileEx;
class CZovKVTConfigParamBase;
class CZovKVTConfigResponseEx;
class CZovKVTConfigServiceEx;
class CZovKVTControlChannel;
class CZovKVTDataBase;
class CZovKVTDataResponse;
class CZovODXDiagLayer;
class CZovODXParamContainer;
class CZovODXResponse;
class CZovODXService;
namespace Zov::Lock {
class CSrwLock;
}

// The lock that guards the session's project (the control channel's project lock). Not
// recursive: the conversion takes it once per decoded response and never calls out while it
// holds it.
class IZovKVTProjectLock {
public:
    virtual ~IZovKVTProjectLock() = default;
    virtual void LockProject() = 0;
    virtual void UnlockProject() = 0;
};

// The project lock of a control channel.
class CZovKVTControlChannelProjectLock : public IZovKVTProjectLock {
public:
    explicit CZovKVTControlChannelProjectLock(CZovKVTControlChannel& control) : m_control(control) {}
    void LockProject() override;
    void UnlockProject() override;

private:
    CZovKVTControlChannel& m_control;
};

// The options units of a request, keyed by their 64-bit value (a later unit replaces an earlier
// one): ids of the parameter nodes the client wants values of; empty means all.
using KVTResponseOptions = std::map<int64_t, DataMessage>;
KVTResponseOptions fn_CreateResponseOptions(const std::vector<DataMessage>& options);

// Kinds of the project entries, as OdxStructure (700) records carry them.
namespace ZovKVTEntryKind {
inline constexpr int64_t OdxFile = 1;
inline constexpr int64_t Service = 2;
inline constexpr int64_t Request = 3;
inline constexpr int64_t Parameter = 5;
inline constexpr int64_t Structure = 6;
inline constexpr int64_t Field = 7;
inline constexpr int64_t FieldItem = 8;
inline constexpr int64_t EnvDataDesc = 9;
inline constexpr int64_t EnvData = 10;
inline constexpr int64_t Dtc = 11;
inline constexpr int64_t MuxCase = 12;
inline constexpr int64_t PositiveResponse = 13;
inline constexpr int64_t NegativeResponse = 14;
inline constexpr int64_t DtcDesc = 15;
inline constexpr int64_t MuxDesc = 16;
inline constexpr int64_t Table = 17;
inline constexpr int64_t TableRow = 18;
}  // namespace ZovKVTEntryKind

// UTF-16LE bytes of a text, low byte first, no terminator; an empty text gives the two bytes 0, 0.
std::vector<uint8_t> fn_ResponseTextBytes(const std::u16string& text);

class CZovKVTResponseConversion {
public:
    // --- Matching (what the logical channel does for each decoded response) ------------------
    // Legacy: the first response entry of the service entry, in index order, whose ODX id equals
    // the decoded response id; null when none (the decoded response is dropped).
    static CZovKVTConfigResponseEx* fn_FindLegacyResponseEntry(const CZovKVTConfigServiceEx& serviceEntry,
                                                                const CZovKVTDataResponse& decoded);
    // Full: the ODX service's positive, then negative responses, searched for the decoded
    // response id; null when none matches (the decoded response is dropped).
    static CZovODXResponse* fn_FindOdxResponse(CZovODXService& odxService, const CZovKVTDataResponse& decoded);
    // Full, under the project lock: the service entry's response entry of that id, made, entered
    // in the project's id map and announced (kind 13, or 14 marked negative for a negative
    // decoded response) when missing.
    static CZovKVTConfigResponseEx* fn_FindOrMakeResponseEntry(CZovKVTConfigFileEx& project,
                                                               CZovKVTConfigServiceEx& serviceEntry,
                                                               const CZovKVTDataResponse& decoded,
                                                               OdxStructureCountMessage& announcements);

    // --- Conversion of one decoded response ---------------------------------------------------
    // Legacy: follows the entry's configured tree. The caller holds the project lock. 0.
    static int fn_ConvertResponse(const CZovKVTDataResponse& decoded, const CZovKVTConfigResponseEx& entry,
                                  int64_t entryId, StdResponseMessage& message);
    // Full: follows the decoded tree and the ODX response, making (and announcing) the project
    // nodes that are missing. The caller holds the project lock. 0.
    static int fn_ConvertResponse(const CZovODXDiagLayer* layer, const CZovKVTDataResponse& decoded,
                                  CZovKVTConfigResponseEx& entry, int64_t entryId, StdResponseMessage& message,
                                  CZovODXResponse* odxResponse, OdxStructureCountMessage& announcements,
                                  const KVTResponseOptions& options, CZovKVTConfigFileEx& project);

    // --- All decoded responses of one execution -----------------------------------------------
    // The legacy way for a 101 request: one message (hasChildren 0, isLast 1) per decoded
    // response that a response entry matches, in list order.
    static std::vector<StdResponseMessage> fn_ConvertResponsesLegacy(const CZovKVTConfigServiceEx& serviceEntry,
                                                                    const KVTDataResponseList& decoded,
                                                                    IZovKVTProjectLock& lock);
    // The full way for a 109 request: one message (hasChildren 1, isLast 1) per decoded response
    // that an ODX response matches; one announcement record per converted response that made
    // project nodes is appended to `announcements`. With `odxLock` (the ODX container's
    // reader/writer lock, which the caller must not hold) the ODX model is read under it, taken
    // shared after the project lock, as ZovKVTLockOrder.h orders them.
    static std::vector<StdResponseMessage> fn_ConvertResponsesFull(
        CZovODXService& odxService, CZovKVTConfigServiceEx& serviceEntry, const KVTDataResponseList& decoded,
        const KVTResponseOptions& options, CZovKVTConfigFileEx& project, IZovKVTProjectLock& lock,
        std::vector<OdxStructureCountMessage>& announcements, Zov::Lock::CSrwLock* odxLock = nullptr);
};
