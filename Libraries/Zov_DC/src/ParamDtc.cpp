// DTC descriptions, DTCs, environment-data descriptions and blocks.
#include <Zov_DC/ParamDtc.h>

#include <ZovKVTOdxReader/ZovODXDtcValue.h>

#include <limits>

namespace Zov::DC {

// These four factories have the signature that CreateFromOdx expects for its creator argument, and
// are handed to it as function pointers by the loaders here and by CreateParam.
CParamDTC* CreateParamDTCObject() { return ComObject<CParamDTC>::CreatePlain(); }
CParamDTCDesc* CreateParamDTCDescObject() { return ComObject<CParamDTCDesc>::CreatePlain(); }
CParamEnvData* CreateParamEnvDataObject() { return ComObject<CParamEnvData>::CreatePlain(); }
CParamEnvDataDesc* CreateParamEnvDataDescObject() { return ComObject<CParamEnvDataDesc>::CreatePlain(); }

// Reads a decimal number from the start of the text: white space is skipped, one sign is taken,
// and reading stops at the first character that is not a digit. " 12a" gives 12, and a text
// without leading digits gives 0 and no error.
ULONG ParseLevel(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - u'0');
        // Clamping after each digit keeps the next multiplication by ten far inside 64 bits,
        // however long the text is. "4294967296" ends as 4294967295, and further digits leave it
        // there.
        if (value > std::numeric_limits<uint32_t>::max()) value = std::numeric_limits<uint32_t>::max();
    }
    // A minus sign wraps around modulo 2^32 instead of failing: "-1" gives 4294967295.
    return static_cast<ULONG>(negative ? 0u - value : value);
}

// Errors travel in *ppError while the return value stays S_OK; E_POINTER comes back only when
// there is nowhere to put an error object. Callers have to test *ppError, not the HRESULT. The
// other loaders here follow the same rule.
HRESULT CParamDTC::LoadFromOdx(const CZovODXDtc* source, ContextValue contextValue, COdxLoadContext* context,
                               IError** ppError, bool* pbContextDependent) {
    if (!ppError) return E_POINTER;
    Base::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
    // When the base part has failed, the DTC's own fields are left as they were.
    if (*ppError) return S_OK;
    std::lock_guard guard(m_lock);
    m_troubleCode = source->GetTroubleCode();
    m_displayTroubleCode = source->GetDisplayTroubleCode();
    m_text = source->GetText();
    m_level = ParseLevel(source->GetLevel());
    return S_OK;
}

namespace {

// Creates one member per model element through the load context and adds it. An error object
// does not end the loop: the member that failed is added as far as it loaded, and so is each one
// after it, which loads nothing while the error stands (its holder releases the whole list).
template <class Class, class Interface, class Model, class Count, class At>
void LoadList(NamedList<Interface>& list, const Model* source, Count count, At at, bool textTableMapping,
              ContextValue contextValue, COdxLoadContext* context, IError** ppError, bool* pbContextDependent,
              Class* (*creator)()) {
    // The count and element getters come in as member pointers, so one loop serves both DTCs and
    // environment-data blocks.
    for (uint32_t i = 0; i < (source->*count)(); ++i) {
        const auto* element = (source->*at)(i).Get();
        // A missing element is skipped without an error, so list positions can differ from model
        // indexes: with element 1 missing, element 2 lands at position 1.
        if (!element) continue;
        // Attach takes over the reference that CreateFromOdx returns without adding another.
        ComPtr<Class> member = ComPtr<Class>::Attach(CreateFromOdx<Class>(
            element, element, contextValue, context, textTableMapping, false, false, ppError, pbContextDependent, creator,
            nullptr));
        if (member) list.Add(member.Get());
    }
}

}  // namespace

HRESULT CParamDTCDesc::LoadFromOdx(const CZovODXDtcDop* source, ContextValue contextValue, COdxLoadContext* context,
                                   IError** ppError, bool* pbContextDependent) {
    if (!ppError) return E_POINTER;
    Base::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
    if (*ppError) return S_OK;
    // Held over both the clearing and the filling, so code that takes the same lock does not see a
    // half-built list.
    std::lock_guard guard(m_lock);
    // Emptying the list first makes a second load replace the DTCs instead of appending to them.
    m_dtcs.Clear();
    LoadList<CParamDTC>(m_dtcs, source, &CZovODXDtcDop::GetDtcCount, &CZovODXDtcDop::GetDtcByIndex,
                        m_flags.textTableMapping, contextValue, context, ppError, pbContextDependent,
                        &CreateParamDTCObject);
    return S_OK;
}

HRESULT CParamEnvDataDesc::LoadFromOdx(const CZovODXEnvDataDesc* source, ContextValue contextValue,
                                       COdxLoadContext* context, IError** ppError, bool* pbContextDependent) {
    if (!ppError) return E_POINTER;
    Base::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
    if (*ppError) return S_OK;
    std::lock_guard guard(m_lock);
    m_blocks.Clear();
    LoadList<CParamEnvData>(m_blocks, source, &CZovODXEnvDataDesc::GetEnvDataCount,
                            &CZovODXEnvDataDesc::GetEnvDataByIndex, m_flags.textTableMapping, contextValue, context,
                            ppError, pbContextDependent, &CreateParamEnvDataObject);
    return S_OK;
}

HRESULT CParamEnvData::LoadFromOdx(const CZovODXEnvData* source, ContextValue contextValue, COdxLoadContext* context,
                                   IError** ppError, bool* pbContextDependent) {
    if (!ppError) return E_POINTER;
    // Starts from Identity and fills the members itself at the end, because a block also has keys
    // to load and wants its members without coded twins.
    Identity::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
    if (*ppError) return S_OK;
    std::lock_guard guard(m_lock);
    m_keys.clear();
    m_members.Clear();
    m_allValue = source->GetAllValue() != 0;
    // Keys are stored before the members are loaded, so they are present even when a member raises
    // an error.
    for (uint32_t i = 0; i < source->GetDtcValueCount(); ++i)
        if (const CZovODXDtcValue* value = source->GetDtcValueByIndex(i).Get())
            m_keys.push_back(static_cast<LONG>(value->GetValue()));
    // A block makes no coded twins.
    LoadMembers(m_members, source, false, contextValue, context, ppError, pbContextDependent);
    return S_OK;
}

}  // namespace Zov::DC
