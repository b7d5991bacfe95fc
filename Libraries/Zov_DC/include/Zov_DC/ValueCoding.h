#pragma once
// Whether the diagnostic engine encodes a physical value text of a data object property: the
// engine's own value classes, conversion and coded-type encoding decide, so a data type
// accepts exactly what a request can carry. What the engine reads of the property is copied
// out of the model while the data type loads; the copies share the computation method's and
// the constraint's parts, which outlive the model.

#include <Zov/Pointer/PtrOwn.h>

#include <cstdint>
#include <memory>
#include <string>

class CZovODXCompuMethod;
class CZovODXDataObjectProp;
class CZovODXDiagCodedType;
class CZovODXInternalConstr;

namespace Zov::DC {

class CValueCoding {
  public:
    // Nothing for a property whose values the engine does not code by themselves: no coded or
    // physical type, or a coded type whose length comes from elsewhere in the PDU.
    static std::shared_ptr<const CValueCoding> FromOdx(const CZovODXDataObjectProp& property);

    // Whether a request could carry `text` as this property's physical string or byte field.
    // Never throws.
    bool EncodesText(const std::u16string& text) const;
    // Whether the number `value` converts by the property's computation method (and passes its
    // constraint) into a coded value that the coded type encodes in its bit length. The text's
    // syntax is the data type's business. Never throws.
    bool EncodesNumber(double value) const;

  private:
    Zov::Pointer::CPtrOwn<CZovODXCompuMethod> m_method;
    Zov::Pointer::CPtrOwn<CZovODXInternalConstr> m_constraint;
    Zov::Pointer::CPtrOwn<CZovODXDiagCodedType> m_codedType;
    int m_physicalType = -1;
};

}  // namespace Zov::DC
