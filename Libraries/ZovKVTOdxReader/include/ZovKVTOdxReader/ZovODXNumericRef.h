#pragma once
// One reference field of a model object: the target's numeric id as the loader or the stream gave
// it, and the target itself once PostProcess has resolved it (or the engine set it directly).

#include "ZovKVTOdxReader/ZovODXElementTable.h"
#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

template <class T>
class CZovODXNumericRef {
public:
    const Zov::Pointer::CPtrUse<T>& Get() const { return m_target; }
    // The number the stream stores: the target's own number once resolved, else the one given.
    uint32_t GetId() const { return m_target ? m_target->getNumericId() : m_id; }

    // A number from the loader or the stream; the target is forgotten until the next PostProcess.
    void SetId(uint32_t numericId) {
        m_id = numericId;
        m_target = {};
    }
    // A target already at hand; its number stays the stored one.
    void SetTarget(const Zov::Pointer::CPtrUse<T>& target, uint32_t numericId) {
        m_target = target;
        m_id = target ? target->getNumericId() : numericId;
    }
    template <class Referrer>
    void Resolve(const CZovODXElementTable& elements, const Referrer* referrer) {
        m_target = ResolveNumericRef<T>(elements, m_id, referrer);
    }

    void Write(CZovODXStorage2& odx) const { odx.Write(GetId()); }
    void Read(CZovODXStorage2& odx) {
        if (!odx.GetFile()) return;
        uint32_t numericId = 0;
        odx.Read(numericId);
        SetId(numericId);
    }

private:
    Zov::Pointer::CPtrUse<T> m_target;
    uint32_t m_id = 0;
};
