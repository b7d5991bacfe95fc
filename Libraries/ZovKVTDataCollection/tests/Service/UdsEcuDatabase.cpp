/*
 * Builds the test database in the constructor as a chain of steps: an optional copy with a raised
 * P2, the XML load and, for the binary form, a store and a second load. The first step that
 * reports a failure ends the chain and leaves its code and text in the members, so callers check
 * LoadCode() before they use the model. The accessors look the model up through the current file
 * object on each call.
 */
#include "Service/UdsEcuDatabase.h"

#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXReaderErrorInfo.h>

#include <Zov/Platform/Text.h>

#include <fstream>

namespace ServiceTest {

namespace fs = std::filesystem;

namespace {

const fs::path kFolder = fs::path(ZOV_ODX_TEST_DATA) / "uds-ecu";

std::u16string U16(const fs::path& path) { return Zov::Platform::Utf8ToUtf16(path.string()); }

// Copies the database's documents into `folder`, P2max of its protocol stack raised from 50 ms
// to 1 s; false with the reason in `failure` when that value is not found.
bool CopyWithRaisedP2(const fs::path& folder, std::string& failure) {
    bool raised = false;
    for (const auto& entry : fs::directory_iterator(kFolder)) {
        std::string text = Zov::TestSupport::ReadFile(entry.path());
        if (entry.path().filename() == "UDS_PROT.odx") {
            const std::string from = "CP_P2Max\"><VALUE>50000<", to = "CP_P2Max\"><VALUE>1000000<";
            // The pattern includes the old value, so a document with another P2 leaves `raised`
            // false and the load fails, rather than tests running with the short time-out.
            if (const size_t at = text.find(from); at != std::string::npos) {
                text.replace(at, from.size(), to);
                raised = true;
            }
        }
        // The temporary stream closes at the end of this statement, so each copy is complete
        // before the reader opens it.
        std::ofstream(folder / entry.path().filename(), std::ios::binary) << text;
    }
    if (!raised) failure = "P2 not found in UDS_PROT.odx";
    return raised;
}

// For example, step "store" with code 7 gives "store 7: " followed by the reader's message.
std::string Describe(const char* step, uint32_t code) {
    return std::string(step) + " " + std::to_string(code) + ": " +
           Zov::Platform::Narrow(CZovODXReaderErrorInfo::GetErrorMessage(code, u""));
}

}  // namespace

UdsEcuDatabase::UdsEcuDatabase(Form form, const fs::path& scratch, P2 p2) : m_file(std::make_unique<CZovODXFile>()) {
    fs::path folder = kFolder;
    if (p2 == P2::Raised) {
        m_raisedCopy.emplace("zovudsecu");
        if (!CopyWithRaisedP2(m_raisedCopy->Path(), m_failure)) {
            m_loadCode = kCopyFailed;
            return;
        }
        folder = m_raisedCopy->Path();
    }
    m_loadCode = m_file->Load(U16(folder / "DemoEcu.odx"), u"", false);
    if (m_loadCode != 0) {
        m_failure = Describe("XML load", m_loadCode);
        return;
    }
    if (form == Form::Xml) return;
    // With the default empty `scratch` this is a relative path, so the container would land in the
    // working directory.
    const std::u16string container = U16(scratch / "DemoEcu.bodx");
    if ((m_loadCode = m_file->StoreBinary(container, {})) != 0) {
        m_failure = Describe("store", m_loadCode);
        return;
    }
    // A fresh file: the container's ECU variants hold only what identification needs until
    // one is loaded.
    m_file = std::make_unique<CZovODXFile>();
    if ((m_loadCode = m_file->Load(container, u"", false)) != 0) m_failure = Describe("binary load", m_loadCode);
}

CZovODXDiagLayerContainer* UdsEcuDatabase::Container() const {
    return m_file->GetDiagLayerContainer().Get();
}

CZovODXBaseVariant* UdsEcuDatabase::Base() const {
    CZovODXDiagLayerContainer* container = Container();
    return container ? container->GetBaseVariantByID(u"BV_DemoEcu").Get() : nullptr;
}

}  // namespace ServiceTest
