#pragma once
// Parameter structures: the named list every member-holding parameter object keeps, the
// structure implementation shared by structures, field items, environment-data blocks,
// multiplexer cases and table rows, the creation of a member for each ODX parameter, and fields.

#include <Zov_DC/ObjectPattern.h>
#include <Zov_DC/ParamInterfaces.h>

#include <ZovKVTOdxReader/ZovODXBasicStructure.h>
#include <ZovKVTOdxReader/ZovODXField.h>
#include <ZovKVTOdxReader/ZovODXParam.h>
#include <ZovKVTOdxReader/ZovODXParamContainer.h>
#include <ZovKVTOdxReader/ZovODXStructure.h>

#include <string>
#include <unordered_map>
#include <vector>

class CZovODXCase;
class CZovODXEnvDataDesc;
class CZovODXTableRow;

namespace Zov::DC {

// Members in the order of adding, and a map from a name (exact text; the short name unless
// another identity string is chosen) to the member added last under that name.
template <class T, HRESULT (IElementID::*KeyOf)(BSTR*) = &IElementID::GetShortName>
class NamedList {
  public:
    HRESULT Add(T* item) {
        if (!item) return E_POINTER;
        Bstr name;
        (item->*KeyOf)(name.Out());
        m_items.emplace_back(item);
        m_names[name.Str()] = ComPtr<T>(item);
        return S_OK;
    }
    HRESULT Count(ULONG* p) const {
        if (!p) return E_POINTER;
        *p = static_cast<ULONG>(m_items.size());
        return S_OK;
    }
    HRESULT ByIndex(ULONG index, T** pp) const {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        return index < m_items.size() ? m_items[index].CopyTo(pp) : S_OK;
    }
    HRESULT ByName(BSTR name, T** pp) const {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        const auto found = m_names.find(std::u16string(BstrView(name)));
        return found != m_names.end() ? found->second.CopyTo(pp) : S_OK;
    }
    void Clear() {
        m_items.clear();
        m_names.clear();
    }

  private:
    std::vector<ComPtr<T>> m_items;
    std::unordered_map<std::u16string, ComPtr<T>> m_names;
};

// The creation flags of CreateFromOdx that member-holding objects keep: text-table mapping is
// passed on to the members they create.
struct MappingFlag {
    bool textTableMapping = false;
};

// The parameter object for one ODX parameter of a structure (null with an error object in
// *ppError): the class follows the parameter's kind and its DOP's class. shortNameRef receives
// whether a VALUE or PHYS-CONST parameter names its DOP by short name; created is set when the
// object was made rather than taken from the load context.
IParam* CreateParam(const CZovODXParam* param, IError** ppError, ContextValue contextValue, COdxLoadContext* context,
                    bool* pbContextDependent, bool textTableMapping, bool* shortNameRef, bool* created);

// Fills `members` from the parameters of `params` (none: no members) and stops at the first
// error object. With `textTableMapping` a parameter whose values are a text table is listed
// twice: "<name>__Mappings__" (texts) and then "<name>" (coded values).
void LoadMembers(NamedList<IParam>& members, const CZovODXParamContainer* params, bool textTableMapping,
                 ContextValue contextValue, COdxLoadContext* context, IError** ppError, bool* pbContextDependent);

// The parameters of a model object that holds a structure; a case or a row holds those of the
// structure it refers to (none: no parameters).
inline const CZovODXParamContainer* ParamsOf(const CZovODXParamContainer* source) { return source; }
const CZovODXParamContainer* ParamsOf(const CZovODXCase* source);
const CZovODXParamContainer* ParamsOf(const CZovODXTableRow* source);

template <class I, class Model>
class IParamStructImpl : public IElementIDImpl<I, Model> {
  protected:
    using Identity = IElementIDImpl<I, Model>;

  public:
    HRESULT AddParam(IParam* p) override {
        std::lock_guard guard(this->m_lock);
        return m_members.Add(p);
    }
    HRESULT GetParamCount(ULONG* p) override {
        std::lock_guard guard(this->m_lock);
        return m_members.Count(p);
    }
    HRESULT GetParamByIndex(ULONG index, IParam** pp) override {
        std::lock_guard guard(this->m_lock);
        return m_members.ByIndex(index, pp);
    }
    HRESULT GetParamByShortName(BSTR name, IParam** pp) override {
        std::lock_guard guard(this->m_lock);
        return m_members.ByName(name, pp);
    }

    HRESULT LoadFromOdx(const Model* source, ContextValue contextValue, COdxLoadContext* context, IError** ppError,
                        bool* pbContextDependent) override {
        if (!ppError) return E_POINTER;
        Identity::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
        if (*ppError) return S_OK;
        std::lock_guard guard(this->m_lock);
        m_members.Clear();
        LoadMembers(m_members, ParamsOf(source), m_flags.textTableMapping, contextValue, context, ppError,
                    pbContextDependent);
        return S_OK;
    }

    void SetCreationFlags(bool textTableMapping, bool codedView) {
        std::lock_guard guard(this->m_lock);
        m_flags.textTableMapping = textTableMapping && !codedView;
    }

  protected:
    NamedList<IParam> m_members;
    MappingFlag m_flags;
};

class CParamStruct : public IParamStructImpl<IParamStruct, CZovODXStructure> {
  public:
    ZOV_COM_DISPATCH_METHODS(IParamStruct)
};

class CParamFieldItem : public IParamStructImpl<IParamFieldItem, CZovODXBasicStructure> {
    using Base = IParamStructImpl<IParamFieldItem, CZovODXBasicStructure>;

  public:
    ZOV_COM_DISPATCH_METHODS(IParamFieldItem)

    HRESULT GetIndex(ULONG* p) override {
        if (!p) return E_POINTER;
        std::lock_guard guard(m_lock);
        *p = m_index;
        return S_OK;
    }
    HRESULT SetIndex(ULONG v) override {
        std::lock_guard guard(m_lock);
        m_index = v;
        return S_OK;
    }
    HRESULT LoadFromOdx(const CZovODXBasicStructure* source, ContextValue contextValue, COdxLoadContext* context,
                        IError** ppError, bool* pbContextDependent) override;
    // The item of a field that repeats an environment-data description: that description's
    // identity and one member, the description's parameter object.
    HRESULT LoadFromEnvDataDesc(const CZovODXEnvDataDesc* source, ContextValue contextValue,
                                COdxLoadContext* context, IError** ppError, bool* pbContextDependent);

  private:
    ULONG m_index = 0;
};

class CParamField : public IElementIDImpl<IParamField, CZovODXField> {
    using Base = IElementIDImpl<IParamField, CZovODXField>;

  public:
    ZOV_COM_DISPATCH_METHODS(IParamField)

    HRESULT AddFieldItem(IParamFieldItem* item) override;
    HRESULT GetFieldItemCount(ULONG* p) override;
    HRESULT GetFieldItemByIndex(ULONG index, IParamFieldItem** pp) override;
    HRESULT LoadFromOdx(const CZovODXField* source, ContextValue contextValue, COdxLoadContext* context,
                        IError** ppError, bool* pbContextDependent) override;

    void SetCreationFlags(bool textTableMapping, bool codedView) {
        std::lock_guard guard(m_lock);
        m_flags.textTableMapping = textTableMapping && !codedView;
    }

  private:
    std::vector<ComPtr<IParamFieldItem>> m_items;
    MappingFlag m_flags;
};

CParamStruct* CreateParamStructObject();
CParamFieldItem* CreateParamFieldItemObject();
CParamField* CreateParamFieldObject();

}  // namespace Zov::DC
