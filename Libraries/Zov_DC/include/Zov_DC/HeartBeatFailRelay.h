#pragma once
// The fail handler that a data collection object or channel registers with its heartbeat. The
// heartbeat holds its handlers by counted reference; were the object itself registered, object
// and heartbeat would hold each other and a client's last release would never end either. The
// relay holds only what it is given (a flag, a link that the object clears when it goes).

#include <Zov_DC/HeartBeatChannel.h>

#include <atomic>
#include <functional>

namespace Zov::DC {

// Its operations are defined in the library, not here: a client's optimiser that sees a final
// class's Release inline may guess it for any object's Release and warn of a delete it made up.
class CHeartBeatFailRelay final : public IHeartBeatFailHandler {
  public:
    // One reference for the caller.
    static CHeartBeatFailRelay* Create(std::function<void()> onFail);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    void OnHeartBeatFail() override;

  private:
    explicit CHeartBeatFailRelay(std::function<void()> onFail);
    ~CHeartBeatFailRelay();

    std::atomic<ULONG> m_refs{1};
    std::function<void()> m_onFail;
};

}  // namespace Zov::DC
