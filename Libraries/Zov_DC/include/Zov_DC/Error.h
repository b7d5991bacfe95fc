#pragma once
// The error object: a failure handed to the client through a method's last argument.

#include <Zov_DC/Interfaces.h>
#include <Zov_DC/Module.h>

#include <mutex>
#include <string>

namespace Zov::DC {

template <class I>
class IErrorImpl : public DcObjectRoot, public I {
  public:
    using DefaultInterface = I;

    HRESULT GetErrorCode(EErrorCode* pCode) override {
        if (!pCode) return E_POINTER;
        std::lock_guard guard(m_lock);
        *pCode = m_code;
        return S_OK;
    }
    HRESULT GetExtendedInformation(BSTR* pInfo) override {
        if (!pInfo) return E_POINTER;
        std::lock_guard guard(m_lock);
        *pInfo = SysAllocString(m_info);
        return S_OK;
    }
    // The error code sits in bits 24 to 31 over the extended code, so clients read both from one
    // number.
    HRESULT GetExtendedCode(ULONG* pCode) override {
        if (!pCode) return E_POINTER;
        std::lock_guard guard(m_lock);
        *pCode = m_extendedCode | (static_cast<uint32_t>(m_code) << 24);
        return S_OK;
    }

    virtual ~IErrorImpl() = default;
    virtual void SetErrorCode(EErrorCode code) {
        std::lock_guard guard(m_lock);
        m_code = code;
    }
    virtual void SetExtendedInformation(std::u16string_view info) {
        std::lock_guard guard(m_lock);
        m_info = info;
    }
    virtual void SetExtendedCode(uint32_t code) {
        std::lock_guard guard(m_lock);
        m_extendedCode = code;
    }

  protected:
    EErrorCode m_code = E_COMM_TIMEOUT;
    std::u16string m_info;
    mutable std::recursive_mutex m_lock;
    uint32_t m_extendedCode = 0;
};

class CError : public IErrorImpl<IError> {
  public:
    ZOV_COM_DISPATCH_METHODS(IError)
};

// A new error object with one reference for the caller (null when memory is short).
CError* CreateErrorObject();
// Stores a new error object in *ppError (when the slot is given).
void RaiseError(IError** ppError, EErrorCode code, std::u16string_view info = {}, uint32_t extendedCode = 0);

}  // namespace Zov::DC
