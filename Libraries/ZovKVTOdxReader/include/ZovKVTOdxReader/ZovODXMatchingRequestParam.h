#pragma once
// MATCHING-REQUEST-PARAM: a response parameter whose bytes must equal bytes of the request.

#include "ZovKVTOdxReader/ZovODXPositionableParam.h"

#include <cstdint>

class CZovODXMatchingRequestParam : public CZovODXPositionableParam {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXMatchingRequestParam;

    CZovODXMatchingRequestParam();
    CZovODXMatchingRequestParam& operator=(const CZovODXMatchingRequestParam& other);
    ~CZovODXMatchingRequestParam() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // Always A_INT32: the copied bytes have no DOP of their own.
    enumDataType fn_GetDiagCodedType() const override;
    // Where the bytes to match start in the request.
    virtual int32_t GetRequestBytePos() const;
    uint32_t GetByteLength() const { return m_byteLength; }

protected:
    void setByteLength(uint32_t byteLength) {
        m_byteLength = byteLength;
        ForgetEngineCache();
    }
    void setRequestBytePos(int32_t requestBytePos) { m_requestBytePos = requestBytePos; }
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    uint32_t m_byteLength = 0;
    int32_t m_requestBytePos = 0;
};
