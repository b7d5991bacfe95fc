// The dispatch tables of the interfaces: names and dispatch ids in slot order.
#include <Zov_DC/Interfaces.h>

namespace Zov::DC {


// Describes each interface to late-bound callers: every table pairs method names and dispatch ids
// with the methods themselves and points to the table of the interface it extends, or to null at
// the root. The tables are function-local statics, built on the first call and kept until the
// program ends, so references to them may be held. Ids start a new thousand at each derived level,
// which keeps a derived interface's ids apart from those it inherits. Names and ids are what
// callers bind to, so changing one breaks them.
const DispTable& IError::DispatchTable() {
    static constexpr DispMember members[] = {
        DispEntry<&IError::GetErrorCode>(u"GetErrorCode", 1),
        DispEntry<&IError::GetExtendedInformation>(u"GetExtendedInformation", 2),
        DispEntry<&IError::GetExtendedCode>(u"GetExtendedCode", 3),
    };
    static const DispTable table{nullptr, members};
    return table;
}

// A root table with a single entry; its id 1 is inherited by IElementID and by the data type
// interfaces below that.
const DispTable& IOdxLoader::DispatchTable() {
    static constexpr DispMember members[] = {DispEntry<&IOdxLoader::Load>(u"Load", 1)};
    static const DispTable table{nullptr, members};
    return table;
}

const DispTable& IElementID::DispatchTable() {
    static constexpr DispMember members[] = {
        DispEntry<&IElementID::GetID>(u"GetID", 1001),
        DispEntry<&IElementID::SetID>(u"SetID", 1002),
        DispEntry<&IElementID::GetLongName>(u"GetLongName", 1003),
        DispEntry<&IElementID::SetLongName>(u"SetLongName", 1004),
        DispEntry<&IElementID::GetName>(u"GetName", 1005),
        DispEntry<&IElementID::GetShortName>(u"GetShortName", 1006),
        DispEntry<&IElementID::SetShortName>(u"SetShortName", 1007),
    };
    // The base table is fetched by a call, which builds it first if needed, so the link is valid
    // whichever table is asked for first.
    static const DispTable table{&IOdxLoader::DispatchTable(), members};
    return table;
}

const DispTable& IRationalCoefficientCollection::DispatchTable() {
    using I = IRationalCoefficientCollection;
    static constexpr DispMember members[] = {
        DispEntry<&I::GetCoefficientCount>(u"GetCoefficientCount", 1),
        DispEntry<&I::GetCoefficientByIndex>(u"GetCoefficientByIndex", 2),
    };
    static const DispTable table{nullptr, members};
    return table;
}

const DispTable& IDataTypeRegion::DispatchTable() {
    using I = IDataTypeRegion;
    // Ids 1 to 9 are also inherited by IComputationScale, so a tenth member here must stay below
    // 1001. IsValid is the one entry with an explicit false argument; keep it when editing the
    // list.
    static constexpr DispMember members[] = {
        DispEntry<&I::GetLimitLower>(u"GetLimitLower", 1),
        DispEntry<&I::SetLimitLower>(u"SetLimitLower", 2),
        DispEntry<&I::GetLimitUpper>(u"GetLimitUpper", 3),
        DispEntry<&I::SetLimitUpper>(u"SetLimitUpper", 4),
        DispEntry<&I::GetUseLimitLower>(u"GetUseLimitLower", 5),
        DispEntry<&I::SetUseLimitLower>(u"SetUseLimitLower", 6),
        DispEntry<&I::GetUseLimitUpper>(u"GetUseLimitUpper", 7),
        DispEntry<&I::SetUseLimitUpper>(u"SetUseLimitUpper", 8),
        DispEntry<&I::IsValid, false>(u"IsValid", 9),
    };
    static const DispTable table{nullptr, members};
    return table;
}

const DispTable& IComputationScale::DispatchTable() {
    using I = IComputationScale;
    static constexpr DispMember members[] = {
        DispEntry<&I::GetNumerator>(u"GetNumerator", 1001),
        DispEntry<&I::GetDenominator>(u"GetDenominator", 1002),
    };
    // A scale is a region with coefficients: its chain offers ids 1 to 9 for the limits, then 1001
    // and 1002.
    static const DispTable table{&IDataTypeRegion::DispatchTable(), members};
    return table;
}

const DispTable& IComputationMethod::DispatchTable() {
    using I = IComputationMethod;
    static constexpr DispMember members[] = {
        DispEntry<&I::GetComputationCategory>(u"GetComputationCategory", 1),
        DispEntry<&I::GetComputationScaleCount>(u"GetComputationScaleCount", 2),
        DispEntry<&I::GetComputationScaleByIndex>(u"GetComputationScaleByIndex", 3),
        DispEntry<&I::IsValid>(u"IsValid", 4),
        DispEntry<&I::CalculatePhysicalValue>(u"CalculatePhysicalValue", 5),
    };
    // A root of its own, so its IsValid has id 4, while the regions use 9 and the data types 2004
    // for the same name. An id means something only together with its interface.
    static const DispTable table{nullptr, members};
    return table;
}

const DispTable& IDataType::DispatchTable() {
    using I = IDataType;
    static constexpr DispMember members[] = {
        DispEntry<&I::AddValidRegion>(u"AddValidRegion", 2001),
        DispEntry<&I::GetValidRegionCount>(u"GetValidRegionCount", 2002),
        DispEntry<&I::GetValidRegionByIndex>(u"GetValidRegionByIndex", 2003),
        DispEntry<&I::IsValid>(u"IsValid", 2004),
    };
    // Third level of the chain, after IOdxLoader with 1 and IElementID with 1001 to 1007, hence
    // the ids from 2001.
    static const DispTable table{&IElementID::DispatchTable(), members};
    return table;
}

const DispTable& IDataTypeSimple::DispatchTable() {
    using I = IDataTypeSimple;
    static constexpr DispMember members[] = {
        DispEntry<&I::GetDataType>(u"GetDataType", 3001),
        DispEntry<&I::SetDataType>(u"SetDataType", 3002),
        DispEntry<&I::GetBitLength>(u"GetBitLength", 3003),
        DispEntry<&I::SetBitLength>(u"SetBitLength", 3004),
        DispEntry<&I::GetMaxStringLength>(u"GetMaxStringLength", 3005),
        DispEntry<&I::GetComputationMethod>(u"GetComputationMethod", 3006),
    };
    // The whole chain of a simple type is 1, 1001 to 1007, 2001 to 2004 and 3001 to 3006, without
    // overlap.
    static const DispTable table{&IDataType::DispatchTable(), members};
    return table;
}

const DispTable& IDataTypeTextTable::DispatchTable() {
    using I = IDataTypeTextTable;
    // These ids repeat those of IDataTypeSimple, which is harmless because the two are siblings
    // and neither table is in the other's chain: 3001 is AddText here and GetDataType there.
    static constexpr DispMember members[] = {
        DispEntry<&I::AddText>(u"AddText", 3001),
        DispEntry<&I::GetTextCount>(u"GetTextCount", 3002),
        DispEntry<&I::GetTextByIndex>(u"GetTextByIndex", 3003),
        DispEntry<&I::SetTextValue>(u"SetTextValue", 3004),
        DispEntry<&I::GetTextValue>(u"GetTextValue", 3005),
    };
    static const DispTable table{&IDataType::DispatchTable(), members};
    return table;
}

}  // namespace Zov::DC
