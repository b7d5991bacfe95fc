#pragma once
// A runtime whose sessions serve a project and an ODX database that the test loaded itself
// (a control channel that answers GetProject and GetOdxContainer from them), whose logical
// channels load the pass-through library from a folder the test names (the data-port client is
// DataClient.h).

#include "Runtime/DataClient.h"
#include "Runtime/RuntimeHarness.h"

#include <Zov/KVTDataCollection/Runtime/ZovKVTControlChannel.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTLogicalChannel.h>

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace KVTTest {

// A project and its ODX container, as one session has loaded them.
struct ServedLoads {
    CZovKVTConfigFileEx* project = nullptr;
    CZovODXDiagLayerContainer* container = nullptr;
};

// Holds the cache keys of the sessions as another execution of the same request would: while the
// gate is closed, a key that an execution is about to lock is locked by a thread of the gate
// instead, so that the execution's LockCacheKey fails (another execution took the key first) and
// its next cache lookup waits for the key until the gate opens. Counts the keys so taken.
class CacheKeyGate {
public:
    ~CacheKeyGate() { Open(); }
    void Close() {
        std::lock_guard guard(m_lock);
        m_open = false;
    }
    // Lets every key the gate holds go.
    void Open() {
        std::vector<std::thread> holders;
        {
            std::lock_guard guard(m_lock);
            m_open = true;
            holders.swap(m_holders);
        }
        m_opened.notify_all();
        for (std::thread& holder : holders) holder.join();
    }
    // Whether the asking execution may lock its key now. While the gate is closed, `hold` locks
    // the key on a thread of the gate, which runs `release` once the gate opens; the answer comes
    // when the key is held.
    bool Admits(std::function<bool()> hold, std::function<void()> release) {
        std::promise<void> held;
        std::future<void> taken = held.get_future();
        {
            std::lock_guard guard(m_lock);
            if (m_open) return true;
            ++m_refusals;
            m_holders.emplace_back([this, hold = std::move(hold), release = std::move(release),
                                    held = std::move(held)]() mutable {
                const bool holding = hold();
                held.set_value();
                {
                    std::unique_lock lock(m_lock);
                    m_opened.wait(lock, [this] { return m_open; });
                }
                if (holding) release();
            });
        }
        taken.wait();
        return false;
    }
    uint64_t Refusals() const { return m_refusals.load(); }

private:
    std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_open = true;
    std::vector<std::thread> m_holders;
    std::atomic<uint64_t> m_refusals{0};
};

// What the test's sessions are given.
struct ServedSession {
    CZovKVTConfigFileEx* project = nullptr;
    std::u16string odxName;
    CZovODXDiagLayerContainer* container = nullptr;
    // The second, third... session to start is served these instead: a session's project and
    // ODX files are its own, guarded by its project lock. Sessions beyond the list share the
    // first one's.
    std::vector<ServedLoads> laterSessions;
    bool extended = true;  // errors come back as 400 on the data connection
    std::filesystem::path passThruFolder;
    CacheKeyGate* cacheKeys = nullptr;  // when set, consulted before a cache key is locked
    std::atomic<uint64_t>* cacheLookups = nullptr;  // when set, counts the lookups of the cache
    // When set, runs at each lookup of the cache (a test makes an execution fail there).
    std::function<void()> onCacheLookup;
    // When set, makes the data port's channels (from the runtime object and the socket factory)
    // instead of the manager, which makes them with the pass-through folder above.
    std::function<CZovKVTCommBase*(IZovKVTMain*, Zov::KVT::Communication::ISocketFactory*)> makeChannel;
};

class ServingControlChannel : public CZovKVTControlChannel {
public:
    // `order`: how many sessions started before this one.
    ServingControlChannel(Zov::KVT::Communication::ISocketFactory* factory, const ServedSession& served, size_t order)
        : CZovKVTControlChannel(factory), m_served(served), m_order(order) {
        SetExtendedSession(served.extended);
    }
    CZovKVTConfigFileEx* GetProject() override { return Loads().project; }
    CZovODXDiagLayerContainer* GetOdxContainer(const std::u16string& name) override {
        return name == m_served.odxName ? Loads().container : nullptr;
    }
    bool LockCacheKey(const std::u16string& key) override {
        if (m_served.cacheKeys &&
            !m_served.cacheKeys->Admits([this, key] { return CZovKVTControlChannel::LockCacheKey(key); },
                                        [this, key] { CZovKVTControlChannel::UnlockCacheKey(key); }))
            return false;
        return CZovKVTControlChannel::LockCacheKey(key);
    }
    bool GetCachedResponses(const std::u16string& key, int64_t maxAge, KVTDataResponseList& responses) override {
        if (m_served.cacheLookups) ++*m_served.cacheLookups;
        if (m_served.onCacheLookup) m_served.onCacheLookup();
        return CZovKVTControlChannel::GetCachedResponses(key, maxAge, responses);
    }

private:
    ServedLoads Loads() const {
        if (m_order > 0 && m_order <= m_served.laterSessions.size()) return m_served.laterSessions[m_order - 1];
        return {m_served.project, m_served.container};
    }

    const ServedSession& m_served;
    const size_t m_order;
};

class ServingControlManager : public CZovKVTControlConnectionManager {
public:
    ServingControlManager(IZovKVTMain* main, Zov::KVT::Communication::ISocketFactory* factory,
                          const ServedSession& served)
        : CZovKVTControlConnectionManager(main, 0, factory, -1), m_served(served) {}
    ~ServingControlManager() override { Shutdown(); }

protected:
    CZovKVTThreadChannel* NewChannel() override {
        return new ServingControlChannel(m_pFactory, m_served, m_channelsMade++);
    }

private:
    const ServedSession& m_served;
    std::atomic<size_t> m_channelsMade{0};
};

class FolderDataManager : public CZovKVTDataConnectionManager {
public:
    FolderDataManager(IZovKVTMain* main, Zov::KVT::Communication::ISocketFactory* factory,
                      const ServedSession& served)
        : CZovKVTDataConnectionManager(main, 0, factory), m_served(served) {}
    CZovKVTCommBase* CreateConnection() override {
        if (m_served.makeChannel) return m_served.makeChannel(GetMain(), m_pFactory);
        return new CZovKVTLogicalChannel(m_pFactory, m_served.passThruFolder);
    }

private:
    const ServedSession& m_served;
};

class ServingRuntime : public IZovKVTMain {
public:
    explicit ServingRuntime(const ServedSession& served) {
        error = std::make_unique<CZovKVTErrorConnectionManager>(this, 0, &factory);
        control = std::make_unique<ServingControlManager>(this, &factory, served);
        data = std::make_unique<FolderDataManager>(this, &factory, served);
        listening = error->Listen() && control->Listen() && data->Listen();
    }
    ~ServingRuntime() override {
        CZovKVTConnectionManager::DestroyOwned(control);
        CZovKVTConnectionManager::DestroyOwned(data);
        CZovKVTConnectionManager::DestroyOwned(error);
    }
    CZovKVTControlConnectionManager* GetControlConnectionManager() override { return control.get(); }
    CZovKVTErrorConnectionManager* GetErrorConnectionManager() override { return error.get(); }
    CZovKVTDataConnectionManager* GetDataConnectionManager() override { return data.get(); }
    CZovKVTTraceConnectionManager* GetTraceConnectionManager() override { return nullptr; }
    CZovKVTStatusConnectionManager* GetStatusConnectionManager() override { return nullptr; }

    Zov::KVT::Communication::CSocketFactory<Zov::KVT::Communication::CSocketMfcImpl> factory;
    std::unique_ptr<CZovKVTErrorConnectionManager> error;
    std::unique_ptr<CZovKVTControlConnectionManager> control;
    std::unique_ptr<CZovKVTDataConnectionManager> data;
    bool listening = false;
};

// The runtime on a thread of its own with a message loop (its accepting thread).
class ServingHarness {
public:
    explicit ServingHarness(const ServedSession& served) {
        std::promise<void> ready;
        auto started = ready.get_future();
        m_thread = std::thread([&] {
            Zov::Platform::MessageLoop loop;
            m_loopId = loop.Id();
            runtime = std::make_unique<ServingRuntime>(served);
            ready.set_value();
            loop.Run();
            runtime.reset();
        });
        started.wait();
    }
    ~ServingHarness() {
        Zov::Platform::PostQuitMessage(m_loopId, 0);
        m_thread.join();
    }
    uint16_t Control() const { return uint16_t(runtime->control->GetListeningPort()); }
    uint16_t Error() const { return uint16_t(runtime->error->GetListeningPort()); }
    uint16_t Data() const { return uint16_t(runtime->data->GetListeningPort()); }

    std::unique_ptr<ServingRuntime> runtime;

private:
    std::thread m_thread;
    Zov::Platform::ThreadId m_loopId = 0;
};

}  // namespace KVTTest
