#pragma once
// Small helpers of the data-description element actions (one source file per area).

#include "ZovKVTOdxReader/Sax/ZovHandlerDiagnosticBaseLoad.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/Sax/ZovODXDiagDataDictionarySpec.h"
#include "ZovKVTOdxReader/ZovODXDopBase.h"

#include <xercesc/sax2/Attributes.hpp>

#include <cstddef>
#include <string_view>
#include <type_traits>

namespace ZovLoad {

inline CZovHandlerDiagnosticBaseLoad& Self(CZovHandlerXml& handler) {
    return static_cast<CZovHandlerDiagnosticBaseLoad&>(handler);
}

inline CZovHandlerDlcLoad& Dlc(CZovHandlerXml& handler) { return static_cast<CZovHandlerDlcLoad&>(handler); }

// The value of the attribute `name`, or null when the element does not carry it.
inline const char16_t* Attribute(const xercesc::Attributes& attributes, const char16_t* name) {
    return attributes.getValue(name);
}

inline std::u16string_view View(const char16_t* chars, size_t length) {
    return chars && length ? std::u16string_view(chars, length) : std::u16string_view();
}

// The current object as an interface or class (null when it is none), for actions that call one
// setter and keep no reference. The interfaces of the most frequent elements are asked for by a
// virtual call, the others through the pass's kept cast answers.
template <class T>
T* CurrentPart(const CZovHandlerDiagnosticBaseLoad& self) {
    CZovODXBase* const current = self.GetCurrent().Get();
    if (!current) return nullptr;
    if constexpr (std::is_same_v<T, IZovODXBytePositionContainer>) return current->AsBytePositionContainer();
    else if constexpr (std::is_same_v<T, IZovODXBitPositionContainer>) return current->AsBitPositionContainer();
    else if constexpr (std::is_same_v<T, IZovODXCodedValueContainer>) return current->AsCodedValueContainer();
    else return self.template ObjectAs<T>(current);
}

// End of a DOP of any kind: it joins the data dictionary when that is what encloses it; elsewhere
// it stays only among the created objects, found by its number.
inline void EndAddDop(CZovHandlerXml& handler) {
    Self(handler).Attach<CZovODXDopBase, CZovODXDiagDataDictionarySpec>(
        [](CZovODXDiagDataDictionarySpec& dictionary, const Zov::Pointer::CPtrOwn<CZovODXDopBase>& dop) {
            dictionary.AddDop(dop);
        });
}

}  // namespace ZovLoad
