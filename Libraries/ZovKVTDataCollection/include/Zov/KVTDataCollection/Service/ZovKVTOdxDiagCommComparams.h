#pragma once
// The protocol adapters' view of a diag comm of the ODX model: its comparam spec's ID and its
// effective comparams (the comparam map that the load built from the spec and the comparam
// refs of its layer and of itself). Each comparam is seen with its own value text and its DOP:
// the DOP's physical type gives the data type of a value text, and its computation method
// and internal constraint turn a physical value into the coded value the adapters send.
//
// A view lives on the stack of one configuration; the model objects are only read and must
// outlive it.

#include <Zov/KVTDataCollection/Protocol/ZovKVTComparams.h>

#include <map>
#include <memory>
#include <string>

class CZovODXComparam;
class CZovODXDiagComm;

// One comparam of the model.
class CZovKVTOdxComparam : public IZovKVTComparam {
public:
    explicit CZovKVTOdxComparam(CZovODXComparam& comparam) : m_comparam(comparam) {}

    const std::u16string& GetID() const override;
    // The comparam's value text; empty when it has none.
    std::u16string GetValue() const override;
    bool fn_GetPhysicalDataType(int& dataType) const override;
    // Through the DOP's computation method and internal constraint; a comparam without DOP
    // is a missing ODX value (0x90030005).
    void fn_PhysicalToCoded(const CZovKVTDataValue& physical, CZovKVTDataValue& coded) const override;

private:
    CZovODXComparam& m_comparam;
};

class CZovKVTOdxDiagCommComparams : public IZovKVTDiagCommComparams {
public:
    explicit CZovKVTOdxDiagCommComparams(CZovODXDiagComm& diagComm) : m_diagComm(diagComm) {}
    CZovKVTOdxDiagCommComparams(const CZovKVTOdxDiagCommComparams&) = delete;
    CZovKVTOdxDiagCommComparams& operator=(const CZovKVTOdxDiagCommComparams&) = delete;
    ~CZovKVTOdxDiagCommComparams() override;

    // The diag comm's effective comparam of that ID (case-sensitive), or null. The returned
    // object lives as long as this view.
    const IZovKVTComparam* GetComParamByID(const std::u16string& id) const override;
    std::u16string GetComparamSpecID() const override;
    // False when the diag comm's protocol refers to no comparam spec.
    bool fn_HasComparamSpec() const;

private:
    CZovODXDiagComm& m_diagComm;
    // Views of the comparams handed out so far, by the model object they show.
    mutable std::map<const CZovODXComparam*, std::unique_ptr<CZovKVTOdxComparam>> m_views;
};
