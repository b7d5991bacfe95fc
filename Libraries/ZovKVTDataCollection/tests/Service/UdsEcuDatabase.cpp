#include "Service/UdsEcuDatabase.h"

#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXReaderErrorInfo.h>

#include <Zov/Platform/Text.h>

namespace ServiceTest {

namespace fs = std::filesystem;

namespace {

const fs::path kFolder = fs::path(ZOV_ODX_TEST_DATA) / "uds-ecu";

std::u16string U16(const fs::path& path) { return Zov::Platform::Utf8ToUtf16(path.string()); }

std::string Describe(const char* step, uint32_t code) {
    return std::string(step) + " " + std::to_string(code) + ": " +
           Zov::Platform::Narrow(CZovODXReaderErrorInfo::GetErrorMessage(code, u""));
}

}  // namespace

UdsEcuDatabase::UdsEcuDatabase(Form form, const fs::path& scratch) : m_file(std::make_unique<CZovODXFile>()) {
    m_loadCode = m_file->Load(U16(kFolder / "DemoEcu.odx"), u"", false);
    if (m_loadCode != 0) {
        m_failure = Describe("XML load", m_loadCode);
        return;
    }
    if (form == Form::Xml) return;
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
