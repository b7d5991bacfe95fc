#pragma once
// DIAG-SERVICE: a diag comm with its request, its positive and negative responses and its
// IS-MULTIPLE flag. The negative responses it reports are its own followed by the visible global
// negative responses of the layer that holds it.

#include "ZovKVTOdxReader/ZovODXDiagComm.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrUse.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>
#include <vector>

class CZovODXNegResponse;
class CZovODXPosResponse;
class CZovODXRequest;
class CZovODXResponse;

class CZovODXService : public CZovODXDiagComm {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXService;
    // Reference lists while loading: the numeric ids of the targets.
    using IdList = Zov::Collection::CListSimple<uint32_t>;

    CZovODXService();
    // A copy of `source` for the layer `target` under a new ID (see CZovODXDiagComm); it keeps the
    // source's service id, flag, request and responses.
    CZovODXService(const std::u16string& newId, CZovODXService& source, CZovHandlerIdRef& handler,
                   CZovODXDiagLayer& target);
    ~CZovODXService() override;

    // Own level: version 1, service id, request id, positive and negative response ids, the flag;
    // then the diag comm level.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual Zov::Pointer::CPtrUse<CZovODXRequest> GetRequest();
    virtual uint32_t GetPosResponseCount();
    // Empty at or past the count.
    virtual Zov::Pointer::CPtrUse<CZovODXPosResponse> GetPosResponseByIndex(uint32_t index);
    // The own negative responses, plus the layer's visible global ones when the layer is set.
    virtual uint32_t GetNegResponseCount();
    // Own entries first, then the layer's global negative responses; empty past both.
    virtual Zov::Pointer::CPtrUse<CZovODXResponse> GetNegResponseByIndex(uint32_t index);

    bool GetIsMultiple() const { return m_isMultiple; }
    void SetIsMultiple(bool isMultiple) { m_isMultiple = isMultiple; }
    // The ODX ID the service was declared under; an inherited copy keeps its source's.
    std::u16string GetServiceId() const { return m_serviceId; }

    // The diag comm's references, then the request and the responses.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;

protected:
    // Sets the service id as well as the element's ID.
    void setID(const CZovODXText& id) override;
    // While loading: the numeric ids of the targets, resolved by PostProcess.
    void setRequestRef(uint32_t numericId);
    void setPosResponseRefs(const IdList& numericIds);
    void setNegResponseRefs(const IdList& numericIds);
    ZOV_ODX_LOADERS_ARE_FRIENDS;
    friend struct ZovODXDiagCommTestAccess;

private:
    // Stored numeric id and, after PostProcess or cloning, the target. One vector per list: most
    // services list a response or two, and the list is in every service and every inherited copy.
    template <class T>
    struct Ref {
        uint32_t id = 0;
        Zov::Pointer::CPtrUse<T> target;
    };
    template <class T>
    using RefArray = std::vector<Ref<T>>;

    CZovODXText m_serviceId;
    Zov::Pointer::CPtrUse<CZovODXRequest> m_request;
    uint32_t m_requestId = 0;
    RefArray<CZovODXPosResponse> m_posResponses;
    RefArray<CZovODXNegResponse> m_negResponses;
    bool m_isMultiple = false;
};
