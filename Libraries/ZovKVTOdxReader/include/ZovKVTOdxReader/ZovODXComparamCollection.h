#pragma once
// The effective comparams of one diag comm as a parameter list: one comparam parameter (owned by
// the comparam manager) for every comparam of the protocol's spec but the baud rate and timeout
// ones, in the spec's order. Owned by the diag comm.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXComparamRef.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXParam.h"
#include "ZovKVTOdxReader/ZovODXParamCollection.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/MapChild.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>
#include <string_view>

class CZovHandlerIdRef;
class CZovODXComparamManager;

class CZovODXComparamCollection : public CZovODXParamCollection, public CZovODXBase, public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXComparamCollection;

    // Comparams whose ID contains one of these (case-sensitive, anywhere) are left out of the list;
    // they still enter the diag comm's comparam map.
    static constexpr std::u16string_view BAUDRATE_MARK = u".BAUDRATE.";
    static constexpr std::u16string_view TIMEOUT_MARK = u".TIMEOUT.";
    static bool IsListed(const std::u16string& comparamId);

    // Empty, for reading.
    CZovODXComparamCollection();
    // For each comparam of `spec` in order: the value of the ref in `refs` under its ID (empty
    // included), else the spec's default, else the empty text; the manager's comparam for that pair
    // enters `comparamMap` under its ID (insert or replace), and its parameter joins the list unless
    // the comparam is a baud rate or timeout one.
    CZovODXComparamCollection(Zov::Collection::CMapIdChild<CZovODXComparamRef>& refs,
                              Zov::Collection::CMapIdChild<CZovODXComparam>& comparamMap,
                              Zov::Pointer::CPtrUse<CZovODXComparamSpec> spec, CZovHandlerIdRef& handler,
                              CZovODXComparamManager* manager);
    CZovODXComparamCollection(const CZovODXComparamCollection&) = delete;
    CZovODXComparamCollection& operator=(const CZovODXComparamCollection&) = delete;
    ~CZovODXComparamCollection() override;

    // Same parameters (and stored numbers) in the same order.
    bool HoldsSameParams(const CZovODXComparamCollection& other) const;
    // `seed` with the parameters held mixed in, in order: equal for collections that hold the
    // same parameters.
    size_t MixParamsInto(size_t seed) const;

    uint32_t GetParamCount() const override;
    Zov::Pointer::CPtrUse<CZovODXParam> GetParamByIndex(uint32_t index) const override;

    // Version 1, the parameters' numeric ids, then the base level.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // Each entry in place; an id that names no parameter raises CZovODXObjectNotFoundException.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

private:
    // The stored numbers and, after building or PostProcess, the parameters (same count).
    Zov::Collection::CArray<uint32_t, uint32_t> m_ids;
    Zov::Collection::CArray<Zov::Pointer::CPtrUse<CZovODXParam>> m_params;
};
