/*
 * Hands out instances of one class through the creator_ function and ties the module's lock count
 * to outside use of the factory.
 */
#include <Zov/Com/ComObject.h>

namespace Zov::Com {

HRESULT ClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IUnknown::iid && riid != IClassFactory::iid) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

// The holder's reference is the first; each further one keeps the library loaded.
ULONG ClassFactory::AddRef() {
    const ULONG n = ++refs_;
    if (n >= 2) module_.Lock();
    return n;
}

ULONG ClassFactory::Release() {
    const ULONG n = --refs_;
    // Mirrors AddRef: dropping from 2 to 1 gives back a lock, while dropping from 1 to 0 has none
    // to give back.
    if (n >= 1) module_.Unlock();
    if (n == 0) delete this;
    return n;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return creator_(outer, riid, ppv);
}

HRESULT ClassFactory::LockServer(int32_t lock) {
    if (lock) module_.Lock();
    else module_.Unlock();
    return S_OK;
}

}  // namespace Zov::Com
