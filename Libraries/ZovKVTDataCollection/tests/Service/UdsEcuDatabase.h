#pragma once
// The database of a small UDS ECU shared with the reader's tests (uds-ecu: a protocol with its
// ISO 15765 comparam spec, one base variant with session, identification, status, DTC and
// routine services, two ECU variants told apart by their hardware version), loaded as a
// project is: the folder load of the base variant's document, or that load written as a binary
// container and read back with the ECU variants left for on-demand loading. Tests that run bus
// transactions with a simulated ECU may load it with P2 raised to 1 s.

#include <ZovKVTOdxReader/ZovHandlerIdRef.h>
#include <ZovKVTOdxReader/ZovODXFile.h>

#include "Zov/TestSupport/TempFolder.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class CZovODXBaseVariant;
class CZovODXDiagLayerContainer;

namespace ServiceTest {

// ODX ID of the database's comparam spec: the UDS protocol stack on ISO 15765.
inline constexpr const char16_t* kComparamSpecId = u"ISO_15765_3_on_ISO_15765_2";
// The spec's P2max (50000 microseconds) as the adapter's time-out.
inline constexpr uint32_t kResponseTimeoutMs = 50;
// LoadCode when the P2-raised copy of the database could not be made (Failure says why).
inline constexpr uint32_t kCopyFailed = 0xFFFFFFFFu;

class UdsEcuDatabase {
public:
    enum class Form { Xml, BinaryOnDemand };
    // P2 as the database gives it (50 ms), or raised to 1 s, for tests whose requests reach a
    // simulated ECU through the bus stack: on a loaded machine, threads of the ECU, the bus and
    // the protocol library may all be held up for longer than 50 ms, and a late answer must not
    // turn into a time-out.
    enum class P2 { AsGiven, Raised };

    // `scratch` holds the binary container of the binary form; it must outlive the database.
    explicit UdsEcuDatabase(Form form = Form::Xml, const std::filesystem::path& scratch = {}, P2 p2 = P2::AsGiven);

    // 0 when the load succeeded; else the reader's code, with its error text in Failure().
    uint32_t LoadCode() const { return m_loadCode; }
    const std::string& Failure() const { return m_failure; }

    CZovODXFile& File() { return *m_file; }
    CZovODXDiagLayerContainer* Container() const;
    CZovODXBaseVariant* Base() const;
    // A registry for model objects a test adds; the engine goes by ODX IDs, never by the
    // numbers it hands out.
    CZovHandlerIdRef& Ids() { return m_ids; }

private:
    // The copy of the database with P2 raised, while the database uses it.
    std::optional<Zov::TestSupport::TempFolder> m_raisedCopy;
    CZovHandlerIdRef m_ids;
    std::unique_ptr<CZovODXFile> m_file;
    uint32_t m_loadCode = 0;
    std::string m_failure;
};

}  // namespace ServiceTest
