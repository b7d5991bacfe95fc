#pragma once
// Leaves of the parameter tree: the plain parameter, the value parameter (one ODX parameter
// with a single value) and the communication parameter (a value parameter made from one of a
// service's communication parameters).

#include <Zov_DC/ObjectPattern.h>
#include <Zov_DC/ParamInterfaces.h>

#include <ZovKVTOdxReader/ZovODXParam.h>
#include <ZovKVTOdxReader/ZovODXPositionableParam.h>
#include <ZovKVTOdxReader/ZovODXValue.h>

#include <string>

class CZovODXDiagLayer;
class CZovODXDataObjectProp;

namespace Zov::DC {

// The diagnostic layer a load's context value carries (DOPs named by short name live there).
inline const CZovODXDiagLayer* LayerOf(ContextValue value) { return reinterpret_cast<const CZovODXDiagLayer*>(value); }

// What a value parameter copies out of the model.
struct ParamValueState {
    std::u16string value;
    int32_t changeable = 1;
    int32_t mandatory = 0;
    std::u16string unit;
    ComPtr<IDataType> dataType;
};

// Fills `state` from `source` (value text, flags, data type and unit); failures are error
// objects in *ppError.
void LoadParamValueState(ParamValueState& state, const CZovODXPositionableParam* source, bool codedView,
                         ContextValue contextValue, COdxLoadContext* context, IError** ppError,
                         bool* pbContextDependent);

// Coclass Param: identity only.
class CParam : public IElementIDImpl<IParam, CZovODXParam> {
  public:
    ZOV_COM_DISPATCH_METHODS(IParam)
};

template <class I, class Model>
class IParamValueImpl : public IElementIDImpl<I, Model> {
    using Base = IElementIDImpl<I, Model>;

  public:
    HRESULT GetValue(BSTR* p) override {
        std::lock_guard guard(this->m_lock);
        return Detail::CopyOut(m_state.value, p);
    }
    HRESULT SetValue(BSTR v) override {
        std::lock_guard guard(this->m_lock);
        m_state.value = BstrView(v);
        return S_OK;
    }
    HRESULT GetDataType(IDataType** pp) override {
        if (!pp) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *pp = nullptr;
        return m_state.dataType ? m_state.dataType.CopyTo(pp) : S_OK;
    }
    HRESULT SetDataType(IDataType* p) override {
        if (!p) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        m_state.dataType = ComPtr<IDataType>(p);
        return S_OK;
    }
    HRESULT GetChangeable(VARIANT_BOOL* p) override {
        if (!p) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *p = static_cast<VARIANT_BOOL>(m_state.changeable);
        return S_OK;
    }
    HRESULT SetChangeable(VARIANT_BOOL v) override {
        std::lock_guard guard(this->m_lock);
        m_state.changeable = v;
        return S_OK;
    }
    HRESULT GetMandatory(VARIANT_BOOL* p) override {
        if (!p) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *p = static_cast<VARIANT_BOOL>(m_state.mandatory);
        return S_OK;
    }
    HRESULT SetMandatory(VARIANT_BOOL v) override {
        std::lock_guard guard(this->m_lock);
        m_state.mandatory = v;
        return S_OK;
    }
    HRESULT IsValid(BSTR value, VARIANT_BOOL* pbValid) override {
        if (!pbValid) return E_POINTER;
        ComPtr<IDataType> dataType;
        {
            std::lock_guard guard(this->m_lock);
            dataType = m_state.dataType;
        }
        // Without a data type there is nothing to ask: the caller's result stays as it was. The
        // own reference keeps the type alive while a client replaces it.
        if (!dataType) return S_OK;
        return dataType->IsValid(value, pbValid);
    }
    HRESULT GetUnit(BSTR* p) override {
        std::lock_guard guard(this->m_lock);
        return Detail::CopyOut(m_state.unit, p);
    }
    HRESULT SetUnit(BSTR v) override {
        std::lock_guard guard(this->m_lock);
        m_state.unit = BstrView(v);
        return S_OK;
    }

    HRESULT LoadFromOdx(const Model* source, ContextValue contextValue, COdxLoadContext* context, IError** ppError,
                        bool* pbContextDependent) override {
        if (!ppError) return E_POINTER;
        Base::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
        if (*ppError) return S_OK;
        std::lock_guard guard(this->m_lock);
        m_state.dataType.Reset();
        LoadParamValueState(m_state, source, m_codedView, contextValue, context, ppError, pbContextDependent);
        return S_OK;
    }

    // CreateFromOdx: the coded view (bVariant2) makes the data type a simple type over the coded value.
    void SetCreationFlags(bool textTableMapping, bool codedView) {
        std::lock_guard guard(this->m_lock);
        m_textTableMapping = textTableMapping && !codedView;
        m_codedView = codedView;
    }
    bool CodedView() const {
        std::lock_guard guard(this->m_lock);
        return m_codedView;
    }

  protected:
    ParamValueState m_state;
    bool m_textTableMapping = false;
    bool m_codedView = false;
};

class CParamValue : public IParamValueImpl<IParamValue, CZovODXPositionableParam> {
  public:
    ZOV_COM_DISPATCH_METHODS(IParamValue)
};

class CParamCom : public IParamValueImpl<IParamCom, CZovODXValue> {
  public:
    ZOV_COM_DISPATCH_METHODS(IParamCom)
};

CParam* CreateParamObject();
CParamValue* CreateParamValueObject();
CParamCom* CreateParamComObject();

}  // namespace Zov::DC
