// The dispatch tables of the parameter interfaces: names and dispatch ids in slot order.
#include <Zov_DC/ParamInterfaces.h>

namespace Zov::DC {

// Adds no members of its own and only links to the table of IElementID. It is still needed as the
// common base of the parameter tables below. The function-local static is built on the first call,
// and building it calls the base's function, so the chain is complete whatever the order in which
// source files are initialised.
const DispTable& IParam::DispatchTable() {
    static const DispTable table{&IElementID::DispatchTable(), {}};
    return table;
}

// The ids run from 3001 without a gap, in the order of the entries. Other interfaces directly
// under IParam start at 3001 too; that causes no clash, because neither table is in the other's
// base chain.
const DispTable& IParamValue::DispatchTable() {
    using I = IParamValue;
    // The array has static storage, so a table that refers to it instead of copying it stays valid
    // for the life of the program. Each entry names its method as a template argument, so a
    // renamed or removed method fails to compile, while the name string beside it has to be kept
    // in step by hand.
    static constexpr DispMember members[] = {
        DispEntry<&I::GetValue>(u"GetValue", 3001),
        DispEntry<&I::SetValue>(u"SetValue", 3002),
        DispEntry<&I::GetDataType>(u"GetDataType", 3003),
        DispEntry<&I::SetDataType>(u"SetDataType", 3004),
        DispEntry<&I::GetChangeable>(u"GetChangeable", 3005),
        DispEntry<&I::SetChangeable>(u"SetChangeable", 3006),
        // The type library gives this one parameter no direction: no return value, the flag
        // goes back through the caller's by-reference argument.
        DispEntry<&I::GetMandatory, false>(u"GetMandatory", 3007),
        DispEntry<&I::SetMandatory>(u"SetMandatory", 3008),
        DispEntry<&I::IsValid>(u"IsValid", 3009),
        DispEntry<&I::GetUnit>(u"GetUnit", 3010),
        DispEntry<&I::SetUnit>(u"SetUnit", 3011),
    };
    // The first value links to the base interface's table and the second gives this interface's
    // own entries, so inherited members are not repeated here.
    static const DispTable table{&IParam::DispatchTable(), members};
    return table;
}

// An empty member list: a caller sees the names and ids of IParamValue unchanged.
const DispTable& IParamCom::DispatchTable() {
    static const DispTable table{&IParamValue::DispatchTable(), {}};
    return table;
}

// Four interfaces below use this table as their base, so a new id here must stay clear of their
// range, which starts at 4001.
const DispTable& IParamStruct::DispatchTable() {
    using I = IParamStruct;
    static constexpr DispMember members[] = {
        DispEntry<&I::AddParam>(u"AddParam", 3001),
        DispEntry<&I::GetParamCount>(u"GetParamCount", 3002),
        DispEntry<&I::GetParamByIndex>(u"GetParamByIndex", 3003),
        DispEntry<&I::GetParamByShortName>(u"GetParamByShortName", 3004),
    };
    static const DispTable table{&IParam::DispatchTable(), members};
    return table;
}

// Numbering starts at 4001 because the base IParamStruct already uses 3001 to 3004. On a field
// item 3002 therefore means GetParamCount and 4002 means SetIndex.
const DispTable& IParamFieldItem::DispatchTable() {
    using I = IParamFieldItem;
    static constexpr DispMember members[] = {
        DispEntry<&I::GetIndex>(u"GetIndex", 4001),
        DispEntry<&I::SetIndex>(u"SetIndex", 4002),
    };
    static const DispTable table{&IParamStruct::DispatchTable(), members};
    return table;
}

// The base is IParam and not IParamStruct, so the items are reached only through the three entries
// here and the ids can start at 3001.
const DispTable& IParamField::DispatchTable() {
    using I = IParamField;
    static constexpr DispMember members[] = {
        DispEntry<&I::AddFieldItem>(u"AddFieldItem", 3001),
        DispEntry<&I::GetFieldItemCount>(u"GetFieldItemCount", 3002),
        DispEntry<&I::GetFieldItemByIndex>(u"GetFieldItemByIndex", 3003),
    };
    static const DispTable table{&IParam::DispatchTable(), members};
    return table;
}

// Getter and setter come in pairs, with the getter on the odd id: 3005 reads the text and 3006
// writes it. Late-bound callers may have stored the ids, so existing numbers must not move when an
// entry is added.
const DispTable& IParamDTC::DispatchTable() {
    using I = IParamDTC;
    static constexpr DispMember members[] = {
        DispEntry<&I::GetTroubleCode>(u"GetTroubleCode", 3001),
        DispEntry<&I::SetTroubleCode>(u"SetTroubleCode", 3002),
        DispEntry<&I::GetDisplayTroubleCode>(u"GetDisplayTroubleCode", 3003),
        DispEntry<&I::SetDisplayTroubleCode>(u"SetDisplayTroubleCode", 3004),
        DispEntry<&I::GetText>(u"GetText", 3005),
        DispEntry<&I::SetText>(u"SetText", 3006),
        DispEntry<&I::GetLevel>(u"GetLevel", 3007),
        DispEntry<&I::SetLevel>(u"SetLevel", 3008),
    };
    static const DispTable table{&IParam::DispatchTable(), members};
    return table;
}

// Same shape as the structure table, add, count, by index and by short name, with the same ids
// 3001 to 3004 but other names. An id has a meaning only together with its interface.
const DispTable& IParamDTCDesc::DispatchTable() {
    using I = IParamDTCDesc;
    static constexpr DispMember members[] = {
        DispEntry<&I::AddParamDTC>(u"AddParamDTC", 3001),
        DispEntry<&I::GetParamDTCCount>(u"GetParamDTCCount", 3002),
        DispEntry<&I::GetParamDTCByIndex>(u"GetParamDTCByIndex", 3003),
        DispEntry<&I::GetParamDTCByShortName>(u"GetParamDTCByShortName", 3004),
    };
    static const DispTable table{&IParam::DispatchTable(), members};
    return table;
}

// Derives from IParamStruct, so the block's parameters are reached by 3001 to 3004 and its keys by
// 4001 to 4003.
const DispTable& IParamEnvData::DispatchTable() {
    using I = IParamEnvData;
    static constexpr DispMember members[] = {
        DispEntry<&I::AddKey>(u"AddKey", 4001),
        DispEntry<&I::GetKeyCount>(u"GetKeyCount", 4002),
        DispEntry<&I::GetKeyByIndex>(u"GetKeyByIndex", 4003),
    };
    static const DispTable table{&IParamStruct::DispatchTable(), members};
    return table;
}

// Holds the entries for the list of blocks; the keys and parameters of one block belong to the
// table of IParamEnvData.
const DispTable& IParamEnvDataDesc::DispatchTable() {
    using I = IParamEnvDataDesc;
    static constexpr DispMember members[] = {
        DispEntry<&I::AddParamEnvData>(u"AddParamEnvData", 3001),
        DispEntry<&I::GetParamEnvDataCount>(u"GetParamEnvDataCount", 3002),
        DispEntry<&I::GetParamEnvDataByIndex>(u"GetParamEnvDataByIndex", 3003),
        DispEntry<&I::GetParamEnvDataByShortName>(u"GetParamEnvDataByShortName", 3004),
    };
    static const DispTable table{&IParam::DispatchTable(), members};
    return table;
}

// SetKey comes before GetKey, the reverse of the getter-first pairs in IParamValue and IParamDTC.
// Swapping them to match would change both the slot order and the ids.
const DispTable& IParamMux::DispatchTable() {
    using I = IParamMux;
    static constexpr DispMember members[] = {
        DispEntry<&I::SetKey>(u"SetKey", 4001),
        DispEntry<&I::GetKey>(u"GetKey", 4002),
    };
    static const DispTable table{&IParamStruct::DispatchTable(), members};
    return table;
}

// Directly under IParam, hence ids from 3001; the cases it lists use the 4001 range for their
// keys.
const DispTable& IParamMuxDesc::DispatchTable() {
    using I = IParamMuxDesc;
    static constexpr DispMember members[] = {
        DispEntry<&I::AddParamMux>(u"AddParamMux", 3001),
        DispEntry<&I::GetParamMuxCount>(u"GetParamMuxCount", 3002),
        DispEntry<&I::GetParamMuxByIndex>(u"GetParamMuxByIndex", 3003),
        DispEntry<&I::GetParamMuxByShortName>(u"GetParamMuxByShortName", 3004),
    };
    static const DispTable table{&IParam::DispatchTable(), members};
    return table;
}

// The entries match those of IParamMux in name, id and order, but they are bound to this
// interface's own methods, so the two tables cannot be merged.
const DispTable& IParamTableRow::DispatchTable() {
    using I = IParamTableRow;
    static constexpr DispMember members[] = {
        DispEntry<&I::SetKey>(u"SetKey", 4001),
        DispEntry<&I::GetKey>(u"GetKey", 4002),
    };
    static const DispTable table{&IParamStruct::DispatchTable(), members};
    return table;
}

// SetTableKeyID stands last with 3007, apart from its getter at 3001. Moving it beside the getter
// would break the slot order and renumber the row functions between them.
const DispTable& IParamTable::DispatchTable() {
    using I = IParamTable;
    static constexpr DispMember members[] = {
        DispEntry<&I::GetTableKeyID>(u"GetTableKeyID", 3001),
        DispEntry<&I::AddParamTableRow>(u"AddParamTableRow", 3002),
        DispEntry<&I::GetParamTableRowCount>(u"GetParamTableRowCount", 3003),
        DispEntry<&I::GetParamTableRowByIndex>(u"GetParamTableRowByIndex", 3004),
        DispEntry<&I::GetParamTableRowByShortName>(u"GetParamTableRowByShortName", 3005),
        DispEntry<&I::GetParamTableRowByKey>(u"GetParamTableRowByKey", 3006),
        DispEntry<&I::SetTableKeyID>(u"SetTableKeyID", 3007),
    };
    static const DispTable table{&IParam::DispatchTable(), members};
    return table;
}

}  // namespace Zov::DC
