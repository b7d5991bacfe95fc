/*
 * Runs a diagnostic service from request to decoded answers. A service of a base variant first
 * leads to finding out which ECU variant is connected, by running that variant's own services
 * through the same entry point, and the variant's service of the same short name then runs
 * instead. After that the communication parameters are set, the request is encoded, filters are
 * installed, the request is sent and answers are read and matched until the service is satisfied.
 * The two PDU buffers, the remembered variant and the last configured service id are members
 * shared by outer and nested runs, so the order of these steps matters.
 */
#include <Zov/KVTDataCollection/Service/ZovKVTService.h>

#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/J2534/DiagAnswer.h>
#include <Zov/Lock/Guard.h>
#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXEcuVariant.h>
#include <ZovKVTOdxReader/ZovODXEcuVariantPattern.h>
#include <ZovKVTOdxReader/ZovODXFile.h>
#include <ZovKVTOdxReader/ZovODXMatchingParameter.h>
#include <ZovKVTOdxReader/ZovODXNegResponse.h>
#include <ZovKVTOdxReader/ZovODXPosResponse.h>
#include <ZovKVTOdxReader/ZovODXRequest.h>
#include <ZovKVTOdxReader/ZovODXService.h>

#include <chrono>
#include <utility>

namespace {

// The caller's shared hold, given up while an ECU variant is loaded, is taken again on every
// way out (a guard that held nothing is left so).
class RetakeShared {
public:
    // m_guard stays null when there is no guard or Unlock reports that nothing was held, and then
    // neither the destructor nor Retake takes a lock.
    explicit RetakeShared(Zov::Lock::CGuardShared* guard) : m_guard(guard && guard->Unlock() ? guard : nullptr) {}
    RetakeShared(const RetakeShared&) = delete;
    RetakeShared& operator=(const RetakeShared&) = delete;
    // Covers the exits by exception. A destructor that let an error of Lock escape would end the
    // program, so it is swallowed here; Retake is the way that reports it.
    ~RetakeShared() {
        if (!m_guard) return;
        try {
            m_guard->Lock();
        } catch (...) {
        }
    }
    void Retake() {
        // Emptied before locking, so the destructor does not lock a second time, even when Lock
        // throws.
        Zov::Lock::CGuardShared* guard = std::exchange(m_guard, nullptr);
        if (guard) guard->Lock();
    }

private:
    Zov::Lock::CGuardShared* m_guard;
};

// The nested executions of an identification run services of an ECU variant, which never
// identify; this holds even for a database whose variant lends a base variant's service.
class IdentifyingScope {
public:
    // Sets the flag and keeps its former value in one step. Restoring that value rather than false
    // keeps the flag set when scopes nest: an inner scope puts back true, the outermost one false.
    explicit IdentifyingScope(bool& flag) : m_flag(flag), m_previous(std::exchange(flag, true)) {}
    IdentifyingScope(const IdentifyingScope&) = delete;
    IdentifyingScope& operator=(const IdentifyingScope&) = delete;
    ~IdentifyingScope() { m_flag = m_previous; }

private:
    bool& m_flag;
    bool m_previous;
};

// 0x7F <the request's service id> 0x78: the ECU has the request and asks the tester to wait
// for the real answer. One for another service is an answer like any other.
bool IsResponsePending(const KVTByteArray& answer, const KVTByteArray& request) {
    // The check for an empty request guards the access to request[0]. For the request 22 F1 90 the
    // answer 7F 22 78 is pending, while 7F 10 78 is not, as it names service 10.
    return !request.empty() && Zov::J2534::ClassifyAnswer(answer.data(), answer.size()).PendingFor(request[0]);
}

}  // namespace

CZovKVTService::CZovKVTService() = default;

CZovKVTService::CZovKVTService(std::filesystem::path passThruFolder) : CZovKVTDiagComm(std::move(passThruFolder)) {}

CZovKVTService::~CZovKVTService() = default;

// Milliseconds cut to 32 bits, which wrap after about 49.7 days. Only differences are meaningful:
// with a start of 0xFFFFFFF0 and a present value of 0x10, the unsigned subtraction still gives
// 0x20, that is 32 ms.
uint32_t CZovKVTService::fn_GetTickCount() const {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Returns 0 on success and reports failures by throwing. Matched answers are appended to
// responses, whose earlier entries stay. A null service still gets fn_PostService, which therefore
// also runs where fn_PreService was never reached.
uint32_t CZovKVTService::fn_ExecuteService(uint32_t net, CZovODXService* service, CZovKVTDataStructure* request,
                                           KVTDataResponseList& responses, bool addTimeStamp, bool validityTexts,
                                           bool textTableMappings, Zov::Lock::CGuardShared* guard) {
    m_requestPdu.fn_Clear();
    m_responsePdu.fn_Clear();
    if (!service) {
        fn_PostService();
        return 0;
    }
    // The list may already hold answers from before, so success is judged by growth and not by the
    // list being non-empty.
    const size_t countBefore = responses.size();
    bool hasResponses = false;
    // The adapter finishes the service also when it fails with an ODX, protocol or system error;
    // the error then leaves as the kind it was caught as. Anything else passes through as it is.
    try {
        hasResponses = fn_RunService(net, service, request, responses, addTimeStamp, validityTexts, textTableMappings,
                                     guard);
    } catch (const CZovKVTErrorODX& error) {
        fn_PostService();
        throw CZovKVTErrorODX(error);
    } catch (const CZovKVTErrorProtocol& error) {
        fn_PostService();
        throw CZovKVTErrorProtocol(error);
    } catch (const CZovKVTErrorSystem& error) {
        fn_PostService();
        throw CZovKVTErrorSystem(error);
    }
    fn_PostService();
    // A service that declares no responses has nothing to match and succeeds with an unchanged
    // list.
    if (responses.size() > countBefore || !hasResponses) return 0;
    throw CZovKVTErrorODX(DATA_DATA_NO_MATCHING_RESPONSE, u"No matching response found");
}

bool CZovKVTService::fn_RunService(uint32_t net, CZovODXService* service, CZovKVTDataStructure* request,
                                   KVTDataResponseList& responses, bool addTimeStamp, bool validityTexts,
                                   bool textTableMappings, Zov::Lock::CGuardShared* guard) {
    // Must come before the service is chosen, because an identification started there runs
    // services of its own and needs to be followed by a second setting of these overrides.
    bool overrides = fn_SetOverwrittenComparams(request) != 0;
    bool identified = false;
    CZovODXService* toRun = fn_ChooseService(net, service, guard, identified);
    // The identification's own executions replaced the overrides; this service runs with
    // those of its request.
    if (identified) overrides = fn_SetOverwrittenComparams(request) != 0 || overrides;

    // Parameters are set again only for another service id, for overrides or for another net.
    // Running the same service twice on one net without overrides skips this step the second time.
    if (toRun->GetID() != m_strLastConfiguredServiceId || overrides || net != m_ulCurrentNet)
        fn_SetCommunicationParameter(net, toRun);
    // Recorded only after the setting went through; if that throws, the former id stays.
    m_strLastConfiguredServiceId = toRun->GetID();

    const CZovODXDiagLayer* layer = toRun->GetDiagLayer().Get();
    CZovODXRequest* odxRequest = toRun->GetRequest().Get();
    // Encoding has to wait until the service is chosen, since nested executions of an
    // identification clear and fill the same m_requestPdu.
    if (odxRequest) m_request.fn_EncodeRequest(layer, odxRequest, request, &m_requestPdu);
    KVTByteArray& requestBytes = m_requestPdu.fn_GetBytes();
    // Decides about receiving and also about the result: with no response declared, nothing is
    // read after sending.
    const bool hasResponses = toRun->GetPosResponseCount() > 0 || toRun->GetNegResponseCount() > 0;

    if (m_pProtocol && odxRequest &&
        m_pProtocol->fn_GetRequestFilterState() >= CZovKVTProtocol::REQUEST_FILTERS_ALLOWED) {
        if (!hasResponses)
            m_pProtocol->fn_FilterRequest(requestBytes, &m_api);
        else
            m_pProtocol->fn_SetRequestFilterState(CZovKVTProtocol::REQUEST_FILTERS_ALLOWED);
    }
    // Needs the encoded request, because the patterns are computed from its bytes, and must be
    // done before sending so that the filters are in place when the answer arrives.
    if (m_pProtocol && m_pProtocol->fn_UseResponseFilters()) fn_InstallResponseFilters(toRun);

    fn_PreService();
    uint32_t sendResult = 0;
    // A service without a request sends nothing and keeps sendResult at 0, yet it still listens
    // for answers if it declares responses.
    if (odxRequest) {
        // requestBytes refers to the buffer in m_requestPdu, so whatever these calls leave in it
        // is what the pending check and the matching later take as the request.
        fn_FilterRequestIn(requestBytes);
        sendResult = fn_SendPDU(requestBytes);
        fn_FilterRequestOut(requestBytes);
    }
    if (hasResponses) fn_ReceiveAnswers(toRun, sendResult, responses, addTimeStamp, validityTexts, textTableMappings);
    return hasResponses;
}

// Gives back the service to run: the given one, or its namesake in the identified ECU variant.
// identified tells the caller that nested executions took place and have overwritten shared state.
CZovODXService* CZovKVTService::fn_ChooseService(uint32_t net, CZovODXService* service,
                                                 Zov::Lock::CGuardShared* guard, bool& identified) {
    identified = false;
    auto* base = dynamic_cast<CZovODXBaseVariant*>(service->GetDiagLayer().Get());
    // While an identification is running its services are taken as they are; without the
    // m_bIdentifying test a base variant's service used there would start another identification
    // without end.
    if (!base || base->GetECUVariantCount() == 0 || m_bIdentifying) return service;
    // The outcome is remembered per base variant and net, also when no variant was found, so a
    // failed identification is not repeated for each service.
    if (base->GetID() != m_strIdentifiedBaseVariantId || net != m_ulCurrentNet) {
        fn_IdentifyAndRemember(net, base, guard);
        identified = true;
    }
    // No variant matched, so the base variant's own service runs.
    if (!m_pIdentifiedEcuVariant) return service;
    CZovODXService* variantService = m_pIdentifiedEcuVariant->GetServiceBySN(service->GetShortName()).Get();
    if (!variantService) throw CZovKVTErrorProtocol(DATA_SYSTEM_ERROR, u"SERVICE NOT AVAILABLE IN ECU VARIANT");
    return variantService;
}

// Call it after encoding only. Old filters are cleared before new ones are added; the other way
// round the new ones would go too.
void CZovKVTService::fn_InstallResponseFilters(CZovODXService* service) {
    std::vector<KVTByteArray> patterns;
    std::vector<KVTByteArray> masks;
    fn_DoAnalyze(service, m_requestPdu.fn_GetBytes(), patterns, masks);
    if (m_pProtocol->fn_ClearFiltersFirst()) m_pProtocol->fn_ClearResponseFilters(&m_api);
    // A filter the adapter could not start only lets fewer answers through; the service still runs.
    for (size_t i = 0; i < patterns.size() && i < masks.size(); ++i)
        m_pProtocol->fn_AddResponseFilter(&patterns[i], &masks[i], &m_api);
    if (m_pProtocol->fn_ClearRxAfterFilters()) m_api.Ioctl(ZOV_PASSTHRU_IOCTL_CLEAR_RX_BUFFER, nullptr, nullptr);
}

void CZovKVTService::fn_ReceiveAnswers(CZovODXService* service, uint32_t sendResult, KVTDataResponseList& responses,
                                       bool addTimeStamp, bool validityTexts, bool textTableMappings) {
    // A service with several answers reads on until fn_GetPDU reports the end; any other one stops
    // after its first real answer, whether or not that answer matched.
    const bool severalAnswers = service->GetIsMultiple();
    if (m_pProtocol && m_pProtocol->fn_GetRequestFilterState() == CZovKVTProtocol::REQUEST_FILTER_ACTIVE)
        m_pProtocol->fn_SetRequestFilterState(CZovKVTProtocol::REQUEST_FILTERS_ALLOWED);

    bool firstAnswer = true;
    bool budgetStarted = false;
    uint32_t start = 0;
    uint32_t pendingAnswers = 0;
    for (;;) {
        const uint32_t now = fn_GetTickCount();
        uint32_t elapsed = 0;
        // The budget runs from the first wait over all answers and is not renewed by a real
        // answer. If the wait began at 1000 and the next round starts at 1300, fn_GetPDU is told
        // that 300 ms have gone.
        if (!budgetStarted) {
            start = now;
            budgetStarted = true;
        } else {
            elapsed = now - start;
        }
        m_responsePdu.fn_Clear();
        KVTByteArray& answer = m_responsePdu.fn_GetBytes();
        uint32_t timestamp = 0;
        if (fn_GetPDU(answer, timestamp, elapsed, firstAnswer) != 0) return;  // the budget ended after an answer
        fn_FilterResponseOut(answer);
        // The count is limited so that an ECU asking for more time again and again cannot hold the
        // loop forever. Once MAX_RESPONSE_PENDING is reached, the next such message is matched
        // like an ordinary answer.
        if (IsResponsePending(answer, m_requestPdu.fn_GetBytes()) && pendingAnswers < MAX_RESPONSE_PENDING) {
            // Not the answer yet: wait again for the whole budget; a time-out still counts as
            // one before the first answer when no real answer came.
            ++pendingAnswers;
            budgetStarted = false;
            continue;
        }
        fn_MatchAnswer(service, sendResult, timestamp, responses, addTimeStamp, validityTexts, textTableMappings);
        if (!severalAnswers) return;
        firstAnswer = false;
    }
}

// Tries the declared responses in index order, positive ones first, and the first that decodes
// without a mismatch wins; at most one result is added per answer. sendResult narrows the choice:
// 0 allows both kinds, 1 only negative ones, and anything higher none, so the answer is dropped.
bool CZovKVTService::fn_MatchAnswer(CZovODXService* service, uint32_t sendResult, uint32_t timestamp,
                                    KVTDataResponseList& responses, bool addTimeStamp, bool validityTexts,
                                    bool textTableMappings) {
    const CZovODXDiagLayer* layer = service->GetDiagLayer().Get();
    const KVTByteArray& answer = m_responsePdu.fn_GetBytes();
    const KVTByteArray& request = m_requestPdu.fn_GetBytes();
    CZovKVTDataResponse decoded;
    decoded.fn_SetTimestamp(timestamp);
    auto tryResponse = [&](CZovODXResponse* response, int32_t negative) {
        if (!response) return false;
        try {
            m_response.fn_DecodeResponse(layer, response, answer, request, &decoded, addTimeStamp, validityTexts,
                                         textTableMappings);
        } catch (KVTMismatchSignal) {
            // The answer does not fit this response.
            decoded.fn_ClearResponseData();
            return false;
        }
        decoded.fn_SetResponseId(response->GetID());
        decoded.fn_SetIsNegResponse(negative);
        responses.push_back(decoded);
        return true;
    };
    // A negative answer reported by the protocol at sending is never a positive response.
    if (sendResult == 0) {
        for (uint32_t i = 0; i < service->GetPosResponseCount(); ++i)
            if (tryResponse(service->GetPosResponseByIndex(i).Get(), 0)) return true;
    }
    if (sendResult <= 1) {
        for (uint32_t i = 0; i < service->GetNegResponseCount(); ++i)
            if (tryResponse(service->GetNegResponseByIndex(i).Get(), 1)) return true;
    }
    return false;
}

// Appends one pattern and one mask per response, so equal indexes in the two lists belong
// together. A diagComm that is not a service adds nothing.
int CZovKVTService::fn_DoAnalyze(CZovODXDiagComm* diagComm, const KVTByteArray& request,
                                 std::vector<KVTByteArray>& patterns, std::vector<KVTByteArray>& masks) {
    auto* service = dynamic_cast<CZovODXService*>(diagComm);
    if (!service) return 0;
    const CZovODXDiagLayer* layer = service->GetDiagLayer().Get();
    auto analyze = [&](CZovODXResponse* response) {
        KVTByteArray pattern;
        KVTByteArray mask;
        CZovKVTDataResponse scratch;
        m_response.fn_AnalyzeResponse(layer, response, request, pattern, mask, &scratch);
        patterns.push_back(std::move(pattern));
        masks.push_back(std::move(mask));
    };
    for (uint32_t i = 0; i < service->GetPosResponseCount(); ++i) analyze(service->GetPosResponseByIndex(i).Get());
    for (uint32_t i = 0; i < service->GetNegResponseCount(); ++i) analyze(service->GetNegResponseByIndex(i).Get());
    return 0;
}

// Returns the id of the identified ECU variant, or the remembered base variant's id if none is
// known; state, if given, tells which. force identifies anew even if the remembered result still
// applies. For a null service the result is empty and state is not written.
std::u16string CZovKVTService::fn_GetVariant(uint32_t net, CZovODXService* service, CZovKVTDataStructure* request,
                                             uint32_t* state, bool force, Zov::Lock::CGuardShared* guard) {
    m_requestPdu.fn_Clear();
    m_responsePdu.fn_Clear();
    if (!service) return {};
    fn_SetOverwrittenComparams(request);
    // A service from another kind of layer starts no identification and is answered from what is
    // remembered.
    if (auto* base = dynamic_cast<CZovODXBaseVariant*>(service->GetDiagLayer().Get())) {
        if (base->GetECUVariantCount() > 0) {
            if (force || base->GetID() != m_strIdentifiedBaseVariantId || net != m_ulCurrentNet)
                fn_IdentifyAndRemember(net, base, guard);
        } else {
            // An ECU variant identified for another base variant is none of this one's.
            m_pIdentifiedEcuVariant = nullptr;
            m_strIdentifiedBaseVariantId = base->GetID();
        }
    }
    if (m_pIdentifiedEcuVariant) {
        if (state) *state = VARIANT_STATE_ECU;
        return m_pIdentifiedEcuVariant->GetID();
    }
    if (state) *state = VARIANT_STATE_BASE;
    return m_strIdentifiedBaseVariantId;
}

// Stores the outcome for baseVariant, a failed search included. If the search throws, the
// remembered variant and id stay as they were.
void CZovKVTService::fn_IdentifyAndRemember(uint32_t net, CZovODXBaseVariant* baseVariant,
                                            Zov::Lock::CGuardShared* guard) {
    CZovODXEcuVariant* found = nullptr;
    int result = 1;
    {
        // The inner block ends the scope right after the search, so the flag is back before
        // anything else happens.
        IdentifyingScope identifying(m_bIdentifying);
        result = fn_IdentifyEcuVariant(net, baseVariant, &found, guard);
    }
    // The nested runs left their last request and answer here; the caller encodes its own request
    // into the same buffer next.
    m_requestPdu.fn_Clear();
    m_responsePdu.fn_Clear();
    m_pIdentifiedEcuVariant = result == 0 ? found : nullptr;
    m_strIdentifiedBaseVariantId = baseVariant->GetID();
}

// Returns 0 with the first variant, in index order, that has a fully matching pattern, and 1 if
// there is none. One matching pattern is enough for a variant, but within a pattern every
// parameter has to match. Each parameter checked executes a service, so this talks to the ECU.
int CZovKVTService::fn_IdentifyEcuVariant(uint32_t net, CZovODXBaseVariant* baseVariant,
                                          CZovODXEcuVariant** ecuVariant, Zov::Lock::CGuardShared* guard) {
    if (!baseVariant) return 1;
    for (uint32_t v = 0; v < baseVariant->GetECUVariantCount(); ++v) {
        CZovODXEcuVariant* variant = baseVariant->GetECUVariantByIndex(v).Get();
        if (!variant) continue;
        for (uint32_t p = 0; p < variant->GetEcuVariantPatternCount(); ++p) {
            CZovODXEcuVariantPattern* pattern = variant->GetEcuVariantPatternByIndex(p).Get();
            if (!pattern) continue;
            const uint32_t parameterCount = pattern->GetMatchingParameterCount();
            uint32_t matches = 0;
            for (uint32_t m = 0; m < parameterCount; ++m) {
                CZovODXMatchingParameter* parameter = pattern->GetMatchingParameterByIndex(m).Get();
                if (!parameter) continue;
                CZovODXService* service = variant->GetServiceBySN(parameter->GetDiagCommSnRef()).Get();
                if (service && fn_MatchingParameterMatches(net, service, parameter->GetOutParamIfSnRef(),
                                                           parameter->GetExpectedValue()))
                    ++matches;
            }
            // A missing parameter or service adds no match but still counts in parameterCount, so
            // it rules the pattern out: two matches out of three move on to the next pattern.
            if (matches != parameterCount) continue;
            if (ecuVariant) *ecuVariant = variant;
            fn_LoadEcuVariant(variant, guard);
            return 0;
        }
    }
    return 1;
}

// Runs the service with an empty request and looks for the parameter in every structure of every
// answer; one hit is enough. Values are compared as text, so an expected "10" is not met by
// "0x10". Errors of the execution are not turned into a mismatch but leave through the
// identification.
bool CZovKVTService::fn_MatchingParameterMatches(uint32_t net, CZovODXService* service,
                                                 const std::u16string& outParam, const std::u16string& expectedValue) {
    KVTDataResponseList answers;
    CZovKVTDataStructure request;
    // The guard can be null because m_bIdentifying is set during an identification, so this
    // execution never loads a variant and has no shared hold to give up.
    fn_ExecuteService(net, service, &request, answers, true, false, false, nullptr);
    for (const CZovKVTDataResponse& answer : answers) {
        for (uint32_t i = 0; i < answer.fn_GetDataCount(); ++i) {
            const CZovKVTDataStructure* structure = answer.fn_GetDataByIndex(i);
            const CZovKVTDataBase* value = structure ? structure->fn_GetParameterBySName(outParam) : nullptr;
            if (value && value->fn_GetValueAsString() == expectedValue) return true;
        }
    }
    return false;
}

// Does nothing for a variant without a container. Model data may be changed by other threads
// between giving up the shared hold and the exclusive one, and again before the shared hold is
// back.
void CZovKVTService::fn_LoadEcuVariant(CZovODXEcuVariant* ecuVariant, Zov::Lock::CGuardShared* guard) {
    CZovODXDiagLayerContainer* container = ecuVariant->GetContainer();
    if (!container) return;
    // A thread holding the lock shared must not wait for it exclusively: the shared hold is
    // given up first and taken again once the variant is loaded.
    RetakeShared shared(guard);
    if (CZovODXFile* file = container->GetContainer()) {
        // Lives only inside this block, so the exclusive hold is released before the shared one is
        // taken again, also when loading throws; the reverse order would make the thread wait for
        // itself.
        Zov::Lock::CGuardExclusive exclusive(container->GetLock());
        file->LoadEcuVariant(ecuVariant->GetID());
    }
    // Done by an explicit call so that a failure to lock reaches the caller, who would otherwise
    // go on without the hold.
    shared.Retake();
}
