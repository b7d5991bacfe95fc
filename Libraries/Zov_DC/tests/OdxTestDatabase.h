#pragma once
// An ODX database loaded through the reader for the parameter tests, and a structure over the
// parameters of a request or response (the form in which a service hands them to its tree).

#include <Zov_DC/ObjectPattern.h>

#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXFile.h>
#include <ZovKVTOdxReader/ZovODXStructure.h>

#include <filesystem>
#include <memory>
#include <string>

namespace DcTest {

class OdxTestDatabase {
  public:
    explicit OdxTestDatabase(const std::filesystem::path& document) : m_file(std::make_unique<CZovODXFile>()) {
        const std::string path = document.string();
        m_code = m_file->Load(std::u16string(path.begin(), path.end()), u"", false);
    }
    uint32_t LoadCode() const { return m_code; }
    CZovODXDiagLayerContainer* Container() const { return m_file->GetDiagLayerContainer().Get(); }

  private:
    std::unique_ptr<CZovODXFile> m_file;
    uint32_t m_code = 0;
};

// The parameters of a request or response as a structure with its element's identity.
class ParamsAsStructure : public CZovODXStructure {
  public:
    ParamsAsStructure(const CZovODXElementId& element, const CZovODXParamContainer& params) : m_params(params) {
        setID(element.GetID());
        setShortName(element.GetShortName());
        setLongName(element.GetLongName());
    }
    uint32_t GetParamCount() const override { return m_params.GetParamCount(); }
    Zov::Pointer::CPtrUse<CZovODXParam> GetParamByIndex(uint32_t index) const override {
        return m_params.GetParamByIndex(index);
    }

  private:
    const CZovODXParamContainer& m_params;
};

}  // namespace DcTest
