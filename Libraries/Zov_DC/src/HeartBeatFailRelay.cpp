/*
 * A reference-counted handler object that turns a heartbeat failure into a call of a stored
 * function.
 */
#include <Zov_DC/HeartBeatFailRelay.h>

#include <utility>

namespace Zov::DC {

CHeartBeatFailRelay* CHeartBeatFailRelay::Create(std::function<void()> onFail) {
    return new CHeartBeatFailRelay(std::move(onFail));
}

CHeartBeatFailRelay::CHeartBeatFailRelay(std::function<void()> onFail) : m_onFail(std::move(onFail)) {}

CHeartBeatFailRelay::~CHeartBeatFailRelay() = default;

HRESULT CHeartBeatFailRelay::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = riid == IUnknown::iid ? static_cast<IUnknown*>(this) : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG CHeartBeatFailRelay::AddRef() { return ++m_refs; }

ULONG CHeartBeatFailRelay::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    // Returns the local copy, because the member is gone after the delete.
    return left;
}

// The heartbeat loop calls this on its own thread with the handler lock held, so a slow function
// delays adding and removing handlers.
void CHeartBeatFailRelay::OnHeartBeatFail() { m_onFail(); }

}  // namespace Zov::DC
