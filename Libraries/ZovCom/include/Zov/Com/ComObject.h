#pragma once
// Objects, modules and class factories.
//
// A coclass class C derives from ComObjectRoot and from its interface chain, whose first
// interface C names as `DefaultInterface`; it leaves the three IUnknown methods to
// ComObject<C>, the class that is actually allocated. ComObject<C> counts references atomically,
// locks the server's module (C::ObjectModule()) from construction to destruction, and supports
// aggregation: created with an outer object, its interfaces delegate IUnknown to the outer one
// and only its inner unknown controls its life.

#include <Zov/Com/ComPtr.h>
#include <Zov/Com/Unknown.h>

#include <atomic>
#include <mutex>
#include <new>

namespace Zov::Com {

// The lock count of one server library: objects, locked class objects and LockServer calls.
class ComModule {
  public:
    long Lock() { return ++locks_; }
    long Unlock() { return --locks_; }
    long LockCount() const { return locks_.load(); }

  private:
    std::atomic<long> locks_{0};
};

class ComObjectRoot {
  public:
    ComObjectRoot() = default;
    virtual ~ComObjectRoot() = default;
    ComObjectRoot(const ComObjectRoot&) = delete;
    ComObjectRoot& operator=(const ComObjectRoot&) = delete;

    ULONG InternalAddRef() { return ++refs_; }
    ULONG InternalRelease() { return --refs_; }
    IUnknown* OuterUnknown() const { return outer_; }

  protected:
    std::atomic<ULONG> refs_{0};
    IUnknown* outer_ = nullptr;
};

template <class C>
class ComObject final : public C {
  public:
    using Interface = typename C::DefaultInterface;

    template <class... Args>
    explicit ComObject(IUnknown* outer, Args&&... args) : C(std::forward<Args>(args)...), inner_(this) {
        C::ObjectModule().Lock();
        this->outer_ = outer;
    }
    ~ComObject() override { C::ObjectModule().Unlock(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (this->outer_) return this->outer_->QueryInterface(riid, ppv);
        return InternalQueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return this->outer_ ? this->outer_->AddRef() : this->InternalAddRef(); }
    ULONG Release() override {
        if (this->outer_) return this->outer_->Release();
        return ReleaseInner();
    }

    // The object's own unknown: its identity when it stands alone, the inner unknown when aggregated.
    IUnknown* Identity() { return this->outer_ ? static_cast<IUnknown*>(&inner_) : static_cast<Interface*>(this); }

    // A new object with one reference, or null when memory is short.
    static ComObject* CreatePlain() {
        auto* object = new (std::nothrow) ComObject(nullptr);
        if (object) object->InternalAddRef();
        return object;
    }

    // The class factory's creation: plain, or aggregated under `outer` (then only IUnknown may be asked for).
    static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer && riid != IUnknown::iid) return CLASS_E_NOAGGREGATION;
        auto* object = new (std::nothrow) ComObject(outer);
        if (!object) return E_OUTOFMEMORY;
        object->InternalAddRef();
        const HRESULT hr = outer ? (object->inner_.AddRef(), *ppv = &object->inner_, S_OK)
                                 : object->InternalQueryInterface(riid, ppv);
        object->ReleaseInner();
        return hr;
    }

  private:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IUnknown::iid) {
            IUnknown* identity = Identity();
            identity->AddRef();
            *ppv = identity;
            return S_OK;
        }
        *ppv = FindInterfaceChain<Interface>(static_cast<Interface*>(this), riid);
        if (!*ppv) return E_NOINTERFACE;
        // Through the interface: an aggregated object's interfaces count on the outer object.
        static_cast<Interface*>(this)->AddRef();
        return S_OK;
    }
    ULONG ReleaseInner() {
        const ULONG left = this->InternalRelease();
        if (left == 0) delete this;
        return left;
    }

    // The non-delegating unknown an outer object holds.
    struct Inner final : IUnknown {
        explicit Inner(ComObject* owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return owner_->InternalQueryInterface(riid, ppv); }
        ULONG AddRef() override { return owner_->InternalAddRef(); }
        ULONG Release() override { return owner_->ReleaseInner(); }
        ComObject* owner_;
    };
    Inner inner_;
};

// Creates an instance of a coclass, plain or aggregated.
using InstanceCreator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

// A cached class object: the module's map holds one reference for the library's life; every
// further reference (a client's) locks the module, so the library stays while a client holds it.
class ClassFactory final : public IClassFactory {
  public:
    ClassFactory(ComModule& module, InstanceCreator creator) : module_(module), creator_(creator) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT LockServer(int32_t lock) override;

  private:
    ~ClassFactory() = default;
    ComModule& module_;
    InstanceCreator creator_;
    std::atomic<ULONG> refs_{0};
};

}  // namespace Zov::Com
