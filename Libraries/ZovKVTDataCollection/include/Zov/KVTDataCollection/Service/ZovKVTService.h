#pragma once
// Executes one ODX diagnostic service for a logical channel of the runtime: picks the service
// of the identified ECU variant, configures the channel for it, encodes the request, sends it,
// reads the answers within the service's time budget, matches each against the positive and
// then the negative responses and decodes the matching ones. It also identifies which ECU
// variant of a base variant the connected ECU is, from the services the variant patterns name,
// and has that variant loaded on demand.
//
// One object is used by one thread at a time. The caller holds the ODX container's
// reader/writer lock shared through the guard it passes; the guard is released only while an
// identified ECU variant is loaded under the exclusive lock, and taken again afterwards.

#include <Zov/KVTDataCollection/Coding/ZovKVTPdu.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataResponse.h>
#include <Zov/KVTDataCollection/Service/ZovKVTDiagComm.h>
#include <Zov/KVTDataCollection/Service/ZovKVTRequest.h>
#include <Zov/KVTDataCollection/Service/ZovKVTResponse.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

namespace Zov::Lock {
class CGuardShared;
}
class CZovKVTDataStructure;
class CZovODXBaseVariant;
class CZovODXEcuVariant;
class CZovODXService;

// Decoded answers of a service, in arrival order.
using KVTDataResponseList = std::list<CZovKVTDataResponse>;

class CZovKVTService : public CZovKVTDiagComm {
public:
    // States fn_GetVariant reports.
    static constexpr uint32_t VARIANT_STATE_BASE = 4;  // no ECU variant identified: the base variant's ID
    static constexpr uint32_t VARIANT_STATE_ECU = 5;   // the identified ECU variant's ID

    // An ECU that answers "response pending" (0x7F, the request's service id, 0x78) has not
    // answered yet: each such answer restarts the time budget, at most this many times per
    // service. A further one is matched like any other answer, so an ECU that never finishes
    // cannot hold the channel for ever.
    static constexpr uint32_t MAX_RESPONSE_PENDING = 100;

    CZovKVTService();
    // As above, with the pass-through library looked for in `passThruFolder` first.
    explicit CZovKVTService(std::filesystem::path passThruFolder);
    ~CZovKVTService() override;

    // Runs the service with the caller's request tree on the CAN net and appends each matching
    // answer, decoded, to `responses` (the caller passes an empty list; what was appended
    // before a failure stays). Top-level request parameters named "#" + comparam ID override
    // that comparam. addTimeStamp adds a "$Time Stamp" parameter to every answer;
    // validityTexts and textTableMappings go to the parameter decoders. Always 0; failures
    // are thrown as engine errors, 0x90030007 when no answer matched a service with responses.
    uint32_t fn_ExecuteService(uint32_t net, CZovODXService* service, CZovKVTDataStructure* request,
                               KVTDataResponseList& responses, bool addTimeStamp, bool validityTexts,
                               bool textTableMappings, Zov::Lock::CGuardShared* guard);

    // The ODX ID of the ECU variant identified for the service's base variant (state 5), or of
    // the base variant when none is identified (state 4). Identifies when the base variant or
    // the net changed since the last identification, or when `force` is set. Without a
    // service: empty, state not written.
    std::u16string fn_GetVariant(uint32_t net, CZovODXService* service, CZovKVTDataStructure* request,
                                 uint32_t* state, bool force, Zov::Lock::CGuardShared* guard);

protected:
    // Milliseconds of a monotonic clock; the time budget of the answers is measured with it.
    virtual uint32_t fn_GetTickCount() const;

private:
    int fn_DoAnalyze(CZovODXDiagComm* diagComm, const KVTByteArray& request, std::vector<KVTByteArray>& patterns,
                     std::vector<KVTByteArray>& masks) override;

    // 0 when an ECU variant of the base variant matched (stored through ecuVariant), 1 when
    // none did or there is no base variant.
    int fn_IdentifyEcuVariant(uint32_t net, CZovODXBaseVariant* baseVariant, CZovODXEcuVariant** ecuVariant,
                              Zov::Lock::CGuardShared* guard);
    // Runs the identification for the base variant and remembers its outcome.
    void fn_IdentifyAndRemember(uint32_t net, CZovODXBaseVariant* baseVariant, Zov::Lock::CGuardShared* guard);
    // True when the identification service's answers carry the expected value.
    bool fn_MatchingParameterMatches(uint32_t net, CZovODXService* service, const std::u16string& outParam,
                                     const std::u16string& expectedValue);
    // Loads the chapter of an identified ECU variant under the container's exclusive lock.
    static void fn_LoadEcuVariant(CZovODXEcuVariant* ecuVariant, Zov::Lock::CGuardShared* guard);

    // Steps of one execution.
    // From the comparam overrides to the last answer read; true when the service has responses.
    bool fn_RunService(uint32_t net, CZovODXService* service, CZovKVTDataStructure* request,
                       KVTDataResponseList& responses, bool addTimeStamp, bool validityTexts, bool textTableMappings,
                       Zov::Lock::CGuardShared* guard);
    // The service to run: the identified ECU variant's of the same short name for a service of
    // a base variant with ECU variants (identifying first when due), else the given one.
    CZovODXService* fn_ChooseService(uint32_t net, CZovODXService* service, Zov::Lock::CGuardShared* guard,
                                     bool& identified);
    void fn_InstallResponseFilters(CZovODXService* service);
    void fn_ReceiveAnswers(CZovODXService* service, uint32_t sendResult, KVTDataResponseList& responses,
                           bool addTimeStamp, bool validityTexts, bool textTableMappings);
    // Decodes the answer in the response PDU against the responses; true when one matched.
    bool fn_MatchAnswer(CZovODXService* service, uint32_t sendResult, uint32_t timestamp,
                        KVTDataResponseList& responses, bool addTimeStamp, bool validityTexts,
                        bool textTableMappings);

    CZovKVTRequest m_request;
    CZovKVTResponse m_response;
    CZovKVTPdu m_requestPdu;
    CZovKVTPdu m_responsePdu;
    // Found by the last identification, for the base variant of m_strIdentifiedBaseVariantId;
    // owned by the ODX model.
    CZovODXEcuVariant* m_pIdentifiedEcuVariant = nullptr;
    std::u16string m_strIdentifiedBaseVariantId;
    // Set while an identification runs its services.
    bool m_bIdentifying = false;
};
