/*
 * Turns a parameter object into indented text by asking it for one interface after another and
 * printing the first that answers. DumpParam and DumpMembers call each other: the first prints an
 * object's own line, the second walks its members one level deeper. Both read only through the
 * public COM getters, so a test comparing the text also exercises those getters. Getter results
 * are not checked, and the variables passed to them start with neutral values that show up in the
 * text if a call writes nothing.
 */
#pragma once
// Text form of a parameter tree for the tests: one line per object with its class, names and
// state, members indented below their holder.

#include <Zov_DC/DataTypes.h>
#include <Zov_DC/ParamInterfaces.h>

#include <string>

namespace DcTest {

using namespace Zov::DC;

// Anything beyond ASCII becomes a question mark, one per UTF-16 unit, so a character stored as a
// surrogate pair shows as two.
inline std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The getter is passed as a member pointer so that one helper reads any text property. Callers
// holding a class pointer must name the interface explicitly, as in Text<IParamValue>, because the
// two arguments would otherwise deduce different types.
template <class I>
std::string Text(I* object, HRESULT (I::*get)(BSTR*)) {
    Bstr out;
    (object->*get)(out.Out());
    return Narrow(out.View());
}

// The reference QueryInterface hands out goes straight into the ComPtr. A null object or a refused
// interface gives an empty pointer, which lets callers write the query as an if condition.
template <class I>
ComPtr<I> Ask(IUnknown* object) {
    ComPtr<I> out;
    if (object) object->QueryInterface(I::iid, reinterpret_cast<void**>(out.Out()));
    return out;
}

// Declared ahead because DumpMembers needs it before its definition. The default depth may appear
// only here; repeating it at the definition would not compile.
std::string DumpParam(IParam* param, int depth = 0);

// Holders name their count and index methods differently, so both come in as member pointers. The
// count starts at 0, so a holder that reports none prints no members.
template <class Holder, class Member>
std::string DumpMembers(Holder* holder, HRESULT (Holder::*count)(ULONG*), HRESULT (Holder::*at)(ULONG, Member**),
                        int depth) {
    std::string out;
    ULONG n = 0;
    (holder->*count)(&n);
    for (ULONG i = 0; i < n; ++i) {
        ComPtr<Member> member;
        (holder->*at)(i, member.Out());
        // A null member is not skipped: it prints as a "null" line, which keeps gaps in a list
        // visible in the comparison.
        out += DumpParam(member.Get(), depth + 1);
    }
    return out;
}

inline std::string DataTypeText(IDataType* type) {
    if (!type) return "none";
    // The text table is asked for first, so a type that answered to both interfaces would be shown
    // by its texts.
    if (auto table = Ask<IDataTypeTextTable>(type)) {
        ULONG n = 0;
        table->GetTextCount(&n);
        std::string out = "texts(";
        for (ULONG i = 0; i < n; ++i) {
            Bstr text;
            table->GetTextByIndex(i, text.Out());
            if (i) out += ',';
            out += Narrow(text.View());
        }
        return out + ")";
    }
    if (auto simple = Ask<IDataTypeSimple>(type)) {
        EDataType kind = E_UNDEFINED;
        ULONG bits = 0;
        simple->GetDataType(&kind);
        simple->GetBitLength(&bits);
        // The kind is printed as its enumerator's number: "simple(2,16)" is kind 2 with 16 bits.
        return "simple(" + std::to_string(kind) + "," + std::to_string(bits) + ")";
    }
    return "other";
}

// The order of the queries is part of the result. Rows, multiplexer cases, environment data and
// field items are structures as well, so they have to be tried before IParamStruct; otherwise they
// would print as plain "Struct" and lose their key or index.
inline std::string DumpParam(IParam* param, int depth) {
    if (!param) return std::string(depth * 2, ' ') + "null\n";
    std::string line = std::string(depth * 2, ' ');
    const std::string names = Text<IElementID>(param, &IElementID::GetShortName) + " [" +
                              Text<IElementID>(param, &IElementID::GetID) + "]";
    if (auto row = Ask<IParamTableRow>(param)) {
        // The cast to IParamStruct makes the holder type match the member pointers, whose methods
        // belong to that interface.
        return line + "Row " + names + " key=" + Text<IParamTableRow>(row.Get(), &IParamTableRow::GetKey) + "\n" +
               DumpMembers(static_cast<IParamStruct*>(row.Get()), &IParamStruct::GetParamCount, &IParamStruct::GetParamByIndex, depth);
    }
    if (auto mux = Ask<IParamMux>(param)) {
        ComPtr<IDataTypeRegion> key;
        mux->GetKey(key.Out());
        // A case without a key region prints "none", which differs from a region with neither
        // limit in use, printed as "-..-".
        std::string range = "none";
        if (key) {
            double lo = 0, hi = 0;
            VARIANT_BOOL useLo = 0, useHi = 0;
            key->GetLimitLower(&lo);
            key->GetLimitUpper(&hi);
            key->GetUseLimitLower(&useLo);
            key->GetUseLimitUpper(&useHi);
            // Limits are cut to whole numbers for the text, so 2.5 appears as 2. Tests that care
            // about the fraction must read the region itself.
            range = (useLo ? std::to_string(static_cast<int>(lo)) : std::string("-")) + ".." +
                    (useHi ? std::to_string(static_cast<int>(hi)) : std::string("-"));
        }
        return line + "Case " + names + " key=" + range + "\n" +
               DumpMembers(static_cast<IParamStruct*>(mux.Get()), &IParamStruct::GetParamCount, &IParamStruct::GetParamByIndex, depth);
    }
    if (auto block = Ask<IParamEnvData>(param)) {
        ULONG n = 0;
        block->GetKeyCount(&n);
        std::string keys;
        for (ULONG i = 0; i < n; ++i) {
            LONG k = 0;
            block->GetKeyByIndex(i, &k);
            keys += (i ? "," : "") + std::to_string(k);
        }
        return line + "EnvData " + names + " keys=" + keys + "\n" +
               DumpMembers(static_cast<IParamStruct*>(block.Get()), &IParamStruct::GetParamCount, &IParamStruct::GetParamByIndex, depth);
    }
    if (auto item = Ask<IParamFieldItem>(param)) {
        ULONG index = 0;
        item->GetIndex(&index);
        return line + "Item " + names + " index=" + std::to_string(index) + "\n" +
               DumpMembers(static_cast<IParamStruct*>(item.Get()), &IParamStruct::GetParamCount, &IParamStruct::GetParamByIndex, depth);
    }
    // Reached only by structures that answered to none of the four special interfaces above.
    if (auto structure = Ask<IParamStruct>(param))
        return line + "Struct " + names + "\n" +
               DumpMembers(structure.Get(), &IParamStruct::GetParamCount, &IParamStruct::GetParamByIndex, depth);
    if (auto field = Ask<IParamField>(param))
        return line + "Field " + names + "\n" +
               DumpMembers(field.Get(), &IParamField::GetFieldItemCount, &IParamField::GetFieldItemByIndex, depth);
    if (auto dtcs = Ask<IParamDTCDesc>(param))
        return line + "DTCs " + names + "\n" +
               DumpMembers(dtcs.Get(), &IParamDTCDesc::GetParamDTCCount, &IParamDTCDesc::GetParamDTCByIndex, depth);
    if (auto blocks = Ask<IParamEnvDataDesc>(param))
        return line + "EnvDataDesc " + names + "\n" +
               DumpMembers(blocks.Get(), &IParamEnvDataDesc::GetParamEnvDataCount, &IParamEnvDataDesc::GetParamEnvDataByIndex, depth);
    if (auto cases = Ask<IParamMuxDesc>(param))
        return line + "Mux " + names + "\n" +
               DumpMembers(cases.Get(), &IParamMuxDesc::GetParamMuxCount, &IParamMuxDesc::GetParamMuxByIndex, depth);
    if (auto table = Ask<IParamTable>(param))
        return line + "Table " + names + " keyId=" + Text<IParamTable>(table.Get(), &IParamTable::GetTableKeyID) + "\n" +
               DumpMembers(table.Get(), &IParamTable::GetParamTableRowCount, &IParamTable::GetParamTableRowByIndex, depth);
    if (auto dtc = Ask<IParamDTC>(param)) {
        ULONG code = 0, level = 0;
        dtc->GetTroubleCode(&code);
        dtc->GetLevel(&level);
        // The trouble code is printed in decimal, so 0x010000 reads as 65536. A trouble code has
        // no members here and ends the branch.
        return line + "DTC " + names + " code=" + std::to_string(code) + " display=" +
               Text<IParamDTC>(dtc.Get(), &IParamDTC::GetDisplayTroubleCode) + " text=" +
               Text<IParamDTC>(dtc.Get(), &IParamDTC::GetText) + " level=" + std::to_string(level) + "\n";
    }
    if (auto value = Ask<IParamValue>(param)) {
        VARIANT_BOOL changeable = 0, mandatory = 0;
        value->GetChangeable(&changeable);
        value->GetMandatory(&mandatory);
        ComPtr<IDataType> type;
        value->GetDataType(type.Out());
        // A communication parameter prints the same fields as a value and differs only in its
        // leading word. The flags are printed as stored numbers, so a default reads 1 while a flag
        // set to VARIANT_TRUE reads -1.
        return line + (Ask<IParamCom>(param) ? "Com " : "Value ") + names + " value=" +
               Text<IParamValue>(value.Get(), &IParamValue::GetValue) + " ch=" + std::to_string(changeable) +
               " mand=" + std::to_string(mandatory) + " unit=" + Text<IParamValue>(value.Get(), &IParamValue::GetUnit) +
               " type=" + DataTypeText(type.Get()) + "\n";
    }
    // An object that answers to no known interface still gets a line with its names, so it can't
    // vanish from a comparison unnoticed.
    return line + "Param " + names + "\n";
}

}  // namespace DcTest
