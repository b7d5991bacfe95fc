#pragma once
// The hand-written database of a small UDS ECU shared with the reader's tests (uds-ecu: a
// protocol, one base variant with session, identification, status, DTC and routine services,
// two ECU variants told apart by their hardware version), loaded the way a project load reads
// a folder: the documents chained from the base variant's, then numbered, resolved, given their
// inheritance and finalized.
//
// The comparam spec document is not read by these passes; the load stands in for its pass with
// a spec under the protocol's reference whose ODX ID names the engine's ISO 15765 protocol and
// whose comparams carry what that protocol's adapter reads (kComparams).

#include <ZovKVTOdxReader/ZovHandlerIdRef.h>
#include <ZovKVTOdxReader/ZovODXDiagLayer.h>

#include <Zov/Pointer/PtrOwn.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CZovODXBaseVariant;
class CZovODXDiagLayerContainer;

namespace ServiceTest {

// ODX ID of the stand-in comparam spec: the maker's ISO 15765 spec.
inline constexpr const char16_t* kComparamSpecId = u"ISO.COMPARAM.ID";
// Its comparams (ID, default value) with the time-out in milliseconds and the CAN identifiers.
extern const std::vector<std::pair<std::u16string, std::u16string>> kComparams;
inline constexpr uint32_t kResponseTimeoutMs = 1000;

class UdsEcuDatabase {
public:
    UdsEcuDatabase();
    ~UdsEcuDatabase();

    // 0 and "" when the load succeeded; else the reader's code or the failure's text.
    uint32_t LoadCode() const { return m_loadCode; }
    const std::string& Failure() const { return m_failure; }

    CZovODXDiagLayerContainer* Container() const;
    CZovODXBaseVariant* Base() const;
    // The load's ID registry, for model objects a test adds.
    CZovHandlerIdRef& Ids() { return m_ids; }

private:
    uint32_t Load();
    std::string Finish();

    CZovHandlerIdRef m_ids;
    CZovODXDiagLayer::CreatedObjects m_created;
    Zov::Pointer::CPtrOwn<CZovODXBase> m_root;
    uint32_t m_loadCode = 0;
    std::string m_failure;
};

}  // namespace ServiceTest
