#pragma once
// The pattern every data object follows: a chain of implementation templates, one per
// interface level, over the ODX model class the object copies itself from once (LoadFromOdx),
// with one re-entrant lock per object; the per-load object cache; the creation helper.

#include <Zov_DC/Error.h>
#include <Zov_DC/Interfaces.h>
#include <Zov_DC/Module.h>

#include <ZovKVTOdxReader/ZovODXElementId.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace Zov::DC {

// The context value of a load: 0 at the top, below the layer container the model layer the
// objects are loaded for (an address, hence pointer-wide).
using ContextValue = uintptr_t;

class COdxLoadContext;

// Source type of objects that are not loaded from the model.
struct NoModel {};

// Root of every chain over a model class: the lock and the loading operation.
template <class I, class Model>
class IOdxLoaderImpl : public DcObjectRoot, public I {
  public:
    using DefaultInterface = I;
    using ModelType = Model;

    HRESULT Load(IError** ppError) override { return ppError ? S_OK : E_POINTER; }

    virtual ~IOdxLoaderImpl() = default;
    // Fills the object from `source`; a failure leaves a new error object in *ppError and still
    // returns S_OK. The caller then releases the object. Without a flag slot this step answers
    // E_POINTER and looks at nothing: that is the ODX file object's call at the top of a load,
    // which always brings its container, and the levels above go on loading from the source.
    virtual HRESULT LoadFromOdx(const Model* source, ContextValue contextValue, COdxLoadContext* context,
                                IError** ppError, bool* pbContextDependent) {
        (void)contextValue;
        (void)context;
        if (!ppError || !pbContextDependent) return E_POINTER;
        std::lock_guard guard(m_lock);
        if (!source) RaiseError(ppError, E_ODX_LOAD_NO_SOURCE);
        return S_OK;
    }

  protected:
    mutable std::recursive_mutex m_lock;
};

namespace Detail {
inline HRESULT CopyOut(const std::u16string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocString(text);
    return S_OK;
}
}  // namespace Detail

template <class I, class Model>
class IElementIDImpl : public IOdxLoaderImpl<I, Model> {
    using Root = IOdxLoaderImpl<I, Model>;

  public:
    HRESULT GetID(BSTR* pId) override {
        std::lock_guard guard(this->m_lock);
        return Detail::CopyOut(m_id, pId);
    }
    HRESULT SetID(BSTR id) override {
        std::lock_guard guard(this->m_lock);
        m_id = BstrView(id);
        return S_OK;
    }
    HRESULT GetLongName(BSTR* pName) override {
        std::lock_guard guard(this->m_lock);
        return Detail::CopyOut(m_longName, pName);
    }
    HRESULT SetLongName(BSTR name) override {
        std::lock_guard guard(this->m_lock);
        m_longName = BstrView(name);
        return S_OK;
    }
    HRESULT GetName(BSTR* pName) override {
        std::lock_guard guard(this->m_lock);
        return Detail::CopyOut(!m_longName.empty() ? m_longName : !m_shortName.empty() ? m_shortName : m_id, pName);
    }
    HRESULT GetShortName(BSTR* pName) override {
        std::lock_guard guard(this->m_lock);
        return Detail::CopyOut(m_shortName, pName);
    }
    HRESULT SetShortName(BSTR name) override {
        std::lock_guard guard(this->m_lock);
        m_shortName = BstrView(name);
        return S_OK;
    }

    HRESULT LoadFromOdx(const Model* source, ContextValue contextValue, COdxLoadContext* context, IError** ppError,
                        bool* pbContextDependent) override {
        if (!ppError) return E_POINTER;
        Root::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
        if (*ppError) return S_OK;
        std::lock_guard guard(this->m_lock);
        m_id = source->GetID();
        m_shortName = source->GetShortName();
        m_longName = source->GetLongName();
        return S_OK;
    }

  protected:
    std::u16string m_id;
    std::u16string m_longName;
    std::u16string m_shortName;
};

// The object cache of one load of an ODX database. Keys are model objects' addresses; each of
// the three modes (0 plain, 1 text-table mapping, 2 coded view) has its own maps.
class COdxLoadContext {
  public:
    COdxLoadContext() = default;
    COdxLoadContext(const COdxLoadContext&) = delete;
    COdxLoadContext& operator=(const COdxLoadContext&) = delete;
    ~COdxLoadContext();

    // The object for key, context value and mode: one being loaded first, else the one loaded for
    // exactly this context value, else the one loaded for 0. A found object gets a reference for
    // the caller.
    bool Lookup(const void* key, ContextValue value, int mode, IUnknown** object) const;
    // Marks an object as being loaded; false when the key is already there.
    bool AddLoading(const void* key, IUnknown* object, int mode);
    // Drops a loading mark (a load that failed).
    void RemoveLoading(const void* key, int mode);
    // Files a loaded object under key and (dependent ? value : 0); an existing entry stays.
    void AddLoaded(const void* key, ContextValue value, IUnknown* object, bool dependent, int mode);

    // An auxiliary model object owned by the context, made by `make` at the first request for the
    // pair (a, b) and deleted with the context.
    template <class T>
    T* Auxiliary(const void* a, const void* b, const std::function<std::unique_ptr<T>()>& make) {
        auto& slot = m_auxiliary[{a, b}];
        if (!slot) {
            std::unique_ptr<T> made = make();
            if (!made) return nullptr;
            slot = std::shared_ptr<void>(made.release(), [](void* p) { delete static_cast<T*>(p); });
        }
        return static_cast<T*>(slot.get());
    }

  private:
    static constexpr int kModes = 3;
    std::array<std::unordered_map<const void*, ComPtr<IUnknown>>, kModes> m_loading;
    std::array<std::unordered_map<const void*, std::map<ContextValue, ComPtr<IUnknown>>>, kModes> m_loaded;
    std::map<std::pair<const void*, const void*>, std::shared_ptr<void>> m_auxiliary;
};

// The object's identity as the cache keeps it.
template <class Class>
IUnknown* CacheIdentity(Class* object) {
    return static_cast<IUnknown*>(static_cast<typename Class::DefaultInterface*>(object));
}

// Creates (or takes from the load context) the object of class `Class` for model object
// `source`: the returned object carries one reference for the caller, or is null. A failure is
// an error object in *ppError; the caller releases a returned object when *ppError is set.
template <class Class, class Model>
Class* CreateFromOdx(const Model* source, const void* key, ContextValue contextValue, COdxLoadContext* context,
                     bool bGenerateTexttableMapping, bool bVariant2, bool bForceContextDependent, IError** ppError,
                     bool* pbContextDependent, Class* (*creator)(), bool* pbCreated) {
    const int mode = bVariant2 ? 2 : bGenerateTexttableMapping ? 1 : 0;
    if (context) {
        IUnknown* cached = nullptr;
        if (context->Lookup(key, contextValue, mode, &cached)) {
            if (auto* object = dynamic_cast<Class*>(cached)) return object;
            // An object of another class under the same key and mode: nothing for this caller.
            cached->Release();
            return nullptr;
        }
    }
    if (pbCreated) *pbCreated = true;
    Class* object = creator();
    if (!object) {
        RaiseError(ppError, E_ODX_LOAD_ERROR, u"out of memory");
        return nullptr;
    }
    if constexpr (requires { object->SetCreationFlags(bGenerateTexttableMapping, bVariant2); }) {
        object->SetCreationFlags(bGenerateTexttableMapping, bVariant2);
    }
    if (context) context->AddLoading(key, CacheIdentity(object), mode);
    bool local = false;
    object->LoadFromOdx(source, contextValue, context, ppError, &local);
    if (!context) return object;
    if (ppError && *ppError) {
        context->RemoveLoading(key, mode);
        return object;
    }
    context->AddLoaded(key, contextValue, CacheIdentity(object), local || bForceContextDependent, mode);
    if (local && pbContextDependent) *pbContextDependent = true;
    return object;
}

// Coclass OdxLoader: the bare loader interface.
class COdxLoader : public IOdxLoaderImpl<IOdxLoader, NoModel> {
  public:
    ZOV_COM_DISPATCH_METHODS(IOdxLoader)
};

// Coclass ElementID: identity strings only.
class CElementID : public IElementIDImpl<IElementID, CZovODXElementId> {
  public:
    ZOV_COM_DISPATCH_METHODS(IElementID)
};

CElementID* CreateElementIDObject();

}  // namespace Zov::DC
