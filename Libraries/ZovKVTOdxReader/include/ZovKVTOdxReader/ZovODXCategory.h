#pragma once
// The root object of one ODX document (a DIAG-LAYER-CONTAINER or a COMPARAM-SPEC). A loaded
// document is held as a CPtrOwn of this class.

#include "ZovKVTOdxReader/ZovODXElementId.h"

class CZovODXFile;

class CZovODXCategory : public CZovODXElementId {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXCategory;

    CZovODXCategory();
    CZovODXCategory& operator=(const CZovODXCategory& other);
    ~CZovODXCategory() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override = 0;

    // Rebuilds indexes derived from the document's content that are not stored; nothing here.
    virtual void CollectVolatile();

    // The file object that loaded the document (not owned, not stored).
    CZovODXFile* GetContainer() const { return m_container; }
    void SetContainer(CZovODXFile* container) { m_container = container; }

private:
    CZovODXFile* m_container = nullptr;
};
