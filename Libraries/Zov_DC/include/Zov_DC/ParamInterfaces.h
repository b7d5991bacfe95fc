#pragma once
// The automation interfaces of the parameter tree: leaves (values), structures, fields, DTC and
// environment-data descriptions, multiplexers and tables.
//
// A request is a structure (IParamStruct) of the parameters whose values differ from the
// database's, found by short name; a decoded response is a tree of the same kinds, reached with
// IResponse::GetParamResponse. Find out a parameter's kind with QueryInterface (ComPtr::As), in
// this order: IParamDTCDesc, IParamValue, IParamField, IParamStruct (as the C++ example does).
// Every getter returns S_OK, or E_POINTER for a missing out argument; a getter of an index past
// the count returns a null object.

#include <Zov_DC/Interfaces.h>

namespace Zov::DC {

struct IParam : IElementID {
    using Base = IElementID;
    static constexpr IID iid = MakeGuid("c94b1375-44ca-4794-ae36-f2eddb4600ff");
    static const DispTable& DispatchTable();
};

// A leaf: its physical value as text. Texts read and written: integers in decimal ("255",
// "-5"); floating-point numbers with a '.', read with six decimals ("12.340000"; written with any
// number: "11.5"); strings as they are; byte fields as two lower-case hexadecimal digits per byte
// ("0aff"); text-table values by their text ("Extended"); a value the ECU marked invalid as
// "NOT-VALID", "NOT-DEFINED" or "NOT-AVAILABLE". A response parameter that repeats bytes of the
// request (a matching-request parameter in the database, such as a DataIdentifier) has no value:
// its text is empty. GetUnit gives the unit's display name ("V"; empty without one). IsValid says
// whether the data type takes a text as a request value.
struct IParamValue : IParam {
    using Base = IParam;
    static constexpr IID iid = MakeGuid("ddc0733d-ee63-4ea0-9a03-b991960933e4");
    static const DispTable& DispatchTable();
    virtual HRESULT GetValue(BSTR* pstrValue) = 0;
    virtual HRESULT SetValue(BSTR strValue) = 0;
    virtual HRESULT GetDataType(IDataType** ppDataType) = 0;
    virtual HRESULT SetDataType(IDataType* pDataType) = 0;
    virtual HRESULT GetChangeable(VARIANT_BOOL* pbChangeable) = 0;
    virtual HRESULT SetChangeable(VARIANT_BOOL bChangeable) = 0;
    virtual HRESULT GetMandatory(VARIANT_BOOL* pbMandatory) = 0;
    virtual HRESULT SetMandatory(VARIANT_BOOL bMandatory) = 0;
    virtual HRESULT IsValid(BSTR bstrValue, VARIANT_BOOL* pbValid) = 0;
    virtual HRESULT GetUnit(BSTR* pstrUnit) = 0;
    virtual HRESULT SetUnit(BSTR strUnit) = 0;
};

struct IParamCom : IParamValue {
    using Base = IParamValue;
    static constexpr IID iid = MakeGuid("4c7dfcdf-ee84-4c24-a72a-86ad70cd2bc9");
    static const DispTable& DispatchTable();
};

struct IParamStruct : IParam {
    using Base = IParam;
    static constexpr IID iid = MakeGuid("d6e50f2f-e3e0-4301-ba98-f7110e0bc48e");
    static const DispTable& DispatchTable();
    virtual HRESULT AddParam(IParam* pParam) = 0;
    virtual HRESULT GetParamCount(ULONG* pnParamCount) = 0;
    virtual HRESULT GetParamByIndex(ULONG nIndex, IParam** ppParam) = 0;
    virtual HRESULT GetParamByShortName(BSTR strShortName, IParam** ppParam) = 0;
};

struct IParamFieldItem : IParamStruct {
    using Base = IParamStruct;
    static constexpr IID iid = MakeGuid("61ec1d5f-b0e1-42d5-985e-dae11f3f3cc9");
    static const DispTable& DispatchTable();
    virtual HRESULT GetIndex(ULONG* pnIndex) = 0;
    virtual HRESULT SetIndex(ULONG nIndex) = 0;
};

struct IParamField : IParam {
    using Base = IParam;
    static constexpr IID iid = MakeGuid("4fda134d-fa5b-4bba-91f9-ce8a5931fde6");
    static const DispTable& DispatchTable();
    virtual HRESULT AddFieldItem(IParamFieldItem* pFieldItem) = 0;
    virtual HRESULT GetFieldItemCount(ULONG* pnFieldItemCount) = 0;
    virtual HRESULT GetFieldItemByIndex(ULONG nIndex, IParamFieldItem** ppFieldItem) = 0;
};

// One diagnostic trouble code of a response: its number (GetTroubleCode, as the database gives it,
// 65536 for P0100), as displayed (GetDisplayTroubleCode, "P0100"), its text and its level; the
// short name is the DTC's short name in the database.
struct IParamDTC : IParam {
    using Base = IParam;
    static constexpr IID iid = MakeGuid("d58aa060-3f8a-4bd9-826a-860c33c5e948");
    static const DispTable& DispatchTable();
    virtual HRESULT GetTroubleCode(ULONG* pnTroubleCode) = 0;
    virtual HRESULT SetTroubleCode(ULONG nTroubleCode) = 0;
    virtual HRESULT GetDisplayTroubleCode(BSTR* pbstrDisplayTroubleCode) = 0;
    virtual HRESULT SetDisplayTroubleCode(BSTR bstrDisplayTroubleCode) = 0;
    virtual HRESULT GetText(BSTR* pbstrText) = 0;
    virtual HRESULT SetText(BSTR bstrText) = 0;
    virtual HRESULT GetLevel(ULONG* pnLevel) = 0;
    virtual HRESULT SetLevel(ULONG nLevel) = 0;
};

// A parameter whose value is a trouble code (its short name, "Dtc"): the codes it holds, one
// IParamDTC each (a response decodes one per DTC parameter; GetParamDTCByShortName finds one by
// its short name, "P0100").
struct IParamDTCDesc : IParam {
    using Base = IParam;
    static constexpr IID iid = MakeGuid("fad24fbd-ee4b-45cc-81d8-da4fb3c40867");
    static const DispTable& DispatchTable();
    virtual HRESULT AddParamDTC(IParamDTC* pParamDTC) = 0;
    virtual HRESULT GetParamDTCCount(ULONG* pnParamDTCCount) = 0;
    virtual HRESULT GetParamDTCByIndex(ULONG nIndex, IParamDTC** ppParamDTC) = 0;
    virtual HRESULT GetParamDTCByShortName(BSTR strShortName, IParamDTC** ppParamDTC) = 0;
};

struct IParamEnvData : IParamStruct {
    using Base = IParamStruct;
    static constexpr IID iid = MakeGuid("9cdd88d3-8672-44bc-a2ba-cb25261474aa");
    static const DispTable& DispatchTable();
    virtual HRESULT AddKey(LONG nKey) = 0;
    virtual HRESULT GetKeyCount(ULONG* pnKeyCount) = 0;
    virtual HRESULT GetKeyByIndex(ULONG nIndex, LONG* pnKey) = 0;
};

struct IParamEnvDataDesc : IParam {
    using Base = IParam;
    static constexpr IID iid = MakeGuid("94ecdbde-051c-47aa-b035-40df8ef22fe2");
    static const DispTable& DispatchTable();
    virtual HRESULT AddParamEnvData(IParamEnvData* pParamEnvData) = 0;
    virtual HRESULT GetParamEnvDataCount(ULONG* pnParamEnvDataCount) = 0;
    virtual HRESULT GetParamEnvDataByIndex(ULONG nIndex, IParamEnvData** ppParamEnvData) = 0;
    virtual HRESULT GetParamEnvDataByShortName(BSTR strShortName, IParamEnvData** ppParamEnvData) = 0;
};

struct IParamMux : IParamStruct {
    using Base = IParamStruct;
    static constexpr IID iid = MakeGuid("3f235255-c2eb-43a6-a3e6-e206df62ece7");
    static const DispTable& DispatchTable();
    virtual HRESULT SetKey(IDataTypeRegion* pDataTypeRegion) = 0;
    virtual HRESULT GetKey(IDataTypeRegion** ppDataTypeRegion) = 0;
};

struct IParamMuxDesc : IParam {
    using Base = IParam;
    static constexpr IID iid = MakeGuid("6caf66bd-2c5a-4060-98a1-f7ffb8dd304a");
    static const DispTable& DispatchTable();
    virtual HRESULT AddParamMux(IParamMux* pParamMux) = 0;
    virtual HRESULT GetParamMuxCount(ULONG* pnParamMuxCount) = 0;
    virtual HRESULT GetParamMuxByIndex(ULONG nIndex, IParamMux** ppParamMux) = 0;
    virtual HRESULT GetParamMuxByShortName(BSTR strShortName, IParamMux** ppParamMux) = 0;
};

struct IParamTableRow : IParamStruct {
    using Base = IParamStruct;
    static constexpr IID iid = MakeGuid("bba9f5d7-d527-41b5-ae09-be133d4d5fee");
    static const DispTable& DispatchTable();
    virtual HRESULT SetKey(BSTR strKey) = 0;
    virtual HRESULT GetKey(BSTR* pstrKey) = 0;
};

struct IParamTable : IParam {
    using Base = IParam;
    static constexpr IID iid = MakeGuid("6e533a2d-26a8-4867-b9e1-d75aa65eaefb");
    static const DispTable& DispatchTable();
    virtual HRESULT GetTableKeyID(BSTR* pstrID) = 0;
    virtual HRESULT AddParamTableRow(IParamTableRow* pParamTableRow) = 0;
    virtual HRESULT GetParamTableRowCount(ULONG* pnParamTableRowCount) = 0;
    virtual HRESULT GetParamTableRowByIndex(ULONG nIndex, IParamTableRow** ppParamTableRow) = 0;
    virtual HRESULT GetParamTableRowByShortName(BSTR strShortName, IParamTableRow** ppParamTableRow) = 0;
    virtual HRESULT GetParamTableRowByKey(BSTR strKey, IParamTableRow** ppParamTableRow) = 0;
    virtual HRESULT SetTableKeyID(BSTR strValue) = 0;
};

}  // namespace Zov::DC
