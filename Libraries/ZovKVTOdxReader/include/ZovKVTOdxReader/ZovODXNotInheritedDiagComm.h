#pragma once
// NOT-INHERITED-DIAG-COMM of a parent ref, while loading only: the parent ref copies its short
// name into its own set.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXDiagCommSnrefContainer.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>

class CZovODXNotInheritedDiagComm : public CZovODXBase, public IZovODXDiagCommSnrefContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXNotInheritedDiagComm;

    CZovODXNotInheritedDiagComm();
    ~CZovODXNotInheritedDiagComm() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    std::u16string GetDiagCommSnRef() const { return m_diagCommSnref; }

protected:
    void setDiagCommSnref(const CZovODXText& shortName) override;
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXText m_diagCommSnref;
};
