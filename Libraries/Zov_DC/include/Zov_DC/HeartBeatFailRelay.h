#pragma once
// The fail handler that a data collection object or channel registers with its heartbeat. The
// heartbeat holds its handlers by counted reference; were the object itself registered, object
// and heartbeat would hold each other and a client's last release would never end either. The
// relay holds only what it is given (a flag, a link that the object clears when it goes).

#include <Zov_DC/HeartBeatChannel.h>

#include <atomic>
#include <functional>
#include <utility>

namespace Zov::DC {

class CHeartBeatFailRelay final : public IHeartBeatFailHandler {
  public:
    // One reference for the caller.
    static CHeartBeatFailRelay* Create(std::function<void()> onFail) {
        return new CHeartBeatFailRelay(std::move(onFail));
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = riid == IUnknown::iid ? static_cast<IUnknown*>(this) : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    void OnHeartBeatFail() override { m_onFail(); }

  private:
    explicit CHeartBeatFailRelay(std::function<void()> onFail) : m_onFail(std::move(onFail)) {}
    ~CHeartBeatFailRelay() = default;

    std::atomic<ULONG> m_refs{1};
    std::function<void()> m_onFail;
};

}  // namespace Zov::DC
