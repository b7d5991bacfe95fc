/*
 * Sets the binary contract between clients and the server's data objects: abstract interfaces
 * whose methods return an HRESULT and hand results back through pointer arguments. Two inheritance
 * chains carry most of it: loader, element identity, data type, then the simple or text-table
 * form; and region, then computation scale. A client reads a conversion by walking down from a
 * simple data type to its computation method, that method's scales by index, and a scale's
 * numerator and denominator coefficients. Virtual methods are called by position, so adding or
 * reordering one in a base shifts the slots of the interfaces derived from it.
 */
#pragma once
// The automation interfaces of the server, with their ids and the enumerations their methods
// use. All are dual: each has a dispatch table (DispatchTable()) with its members' names and
// dispatch ids; the ids of an interface at depth n below IDispatch start at (n-1)*1000+1.

#include <Zov/Com/Dispatch.h>
#include <Zov/Com/Unknown.h>

#include <cstdint>

namespace Zov::DC {

using namespace Zov::Com;

// Type library of the server (its id is also written beside every class's registration).
inline constexpr GUID LIBID_Zov_DC = MakeGuid("4ABA0B33-8EAC-4F4D-9720-60ACB2F2D8AB");

// Clients receive these as plain numbers, so existing values must stay as they are; 2, 17 and 18
// are unassigned. IErrorImpl::GetExtendedCode shifts the value left by 24 bits, so it must stay
// below 256 to survive in the 32-bit result.
enum EErrorCode : int32_t {
    // Zero is a real error and also the code a fresh IErrorImpl starts with, so a zero code
    // doesn't mean success. Success shows as no error object at all.
    E_COMM_TIMEOUT = 0,
    E_COMM_PROTOCOL = 1,
    E_KVT_DC = 3,
    E_ODX_LOAD_ERROR = 4,
    E_ODX_LOAD_VALIDATE_NOT_SUCCESSFUL = 5,
    E_ODX_LOAD_CATEGORY_NOT_SUPPORTED = 6,
    E_ODX_LOAD_NO_SOURCE = 7,
    E_ODX_LOAD_OBJECT_NOT_FOUND = 8,
    E_ODX_LOAD_NOT_SUPPORTED = 9,
    E_ODX_COMPILE = 10,
    E_ODX_VERIFY = 11,
    E_ENCRYPT_FILE_OPEN_FAILED_IN = 12,
    E_ENCRYPT_FILE_OPEN_FAILED_OUT = 13,
    E_SERVICE_ABORT = 14,
    E_COMM_DATA_COLLECTION_LOST = 15,
    E_COMM_DATA_COLLECTION_CLOSED = 16,
    E_UNIT_INVALID = 19,
    E_UNIT_CONVERSION_NOT_POSSIBLE = 20,
    E_SERVICE_HANDLE_INVALID = 21,
};

enum ECompuMethodCategory : int32_t {
    E_IDENTICAL = 0,
    E_LINEAR = 1,
    E_SCALE_LINEAR = 2,
    E_TEXTTABLE = 3,
    E_COMPUCODE = 4,
    E_TAB_INTP = 5,
    E_RAT_FUNC = 6,
    E_SCALE_RAT_FUNC = 7,
};

enum EDataType : int32_t {
    E_INT = 0,
    E_UINT = 1,
    E_FLOAT = 2,
    E_STRING = 3,
    E_BYTE_ARRAY = 4,
    // The undefined type is 5, not 0: a zero-initialised EDataType reads as E_INT.
    E_UNDEFINED = 5,
};

// The numbers equal the Windows thread priority constants, which is why they jump from -15 to -2
// and from 2 to 15.
enum EPriority : int32_t {
    E_PRIORITY_IDLE = -15,
    E_PRIORITY_LOWEST = -2,
    E_PRIORITY_BELOW_NORMAL = -1,
    E_PRIORITY_NORMAL = 0,
    E_PRIORITY_ABOVE_NORMAL = 1,
    E_PRIORITY_HIGHEST = 2,
    E_PRIORITY_TIME_CRITICAL = 15,
    // This and the next value switch a mode and are not levels, so they have no place in an
    // ordering by priority.
    E_MODE_BACKGROUND_BEGIN = 0x10000,
    E_MODE_BACKGROUND_END = 0x20000,
};

enum EUnitCategory : int32_t { E_COUNTRY = 0, E_EQUIV_UNIT = 1 };

struct IError : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid = MakeGuid("d646b723-2785-4516-9c0d-2ed1dd7216e8");
    static const DispTable& DispatchTable();
    virtual HRESULT GetErrorCode(EErrorCode* pCode) = 0;
    // IErrorImpl allocates a new string on each call; the caller frees it with SysFreeString.
    virtual HRESULT GetExtendedInformation(BSTR* pInfo) = 0;
    // For example, E_COMM_DATA_COLLECTION_LOST (15) with extended code 600 (0x258) gives
    // 0x0F000258. An extended code that itself uses bits 24 to 31 would blend into the error code.
    virtual HRESULT GetExtendedCode(ULONG* pCode) = 0;
};

struct IOdxLoader : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid = MakeGuid("34ba9f6b-ad03-45e5-8ae2-4b3cf9c812ea");
    static const DispTable& DispatchTable();
    // IOdxLoaderImpl only checks the pointer here: it loads nothing and leaves *ppError untouched.
    // Objects are filled through LoadFromOdx, which is not part of this interface.
    virtual HRESULT Load(IError** ppError) = 0;
};

struct IElementID : IOdxLoader {
    using Base = IOdxLoader;
    // Redeclared at each level because the name would otherwise resolve to the base's id, and a
    // query for this interface would silently ask for IOdxLoader.
    static constexpr IID iid = MakeGuid("7f7900d3-f1f1-47ee-9cea-3b8627f2ee0c");
    static const DispTable& DispatchTable();
    virtual HRESULT GetID(BSTR* pId) = 0;
    virtual HRESULT SetID(BSTR id) = 0;
    virtual HRESULT GetLongName(BSTR* pName) = 0;
    virtual HRESULT SetLongName(BSTR name) = 0;
    // Derived, hence no setter: IElementIDImpl answers the long name, else the short name, else
    // the id. With id "X1", short name "Rpm" and no long name it gives "Rpm".
    virtual HRESULT GetName(BSTR* pName) = 0;
    virtual HRESULT GetShortName(BSTR* pName) = 0;
    virtual HRESULT SetShortName(BSTR name) = 0;
};

struct IRationalCoefficientCollection : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid = MakeGuid("85949c43-e59b-4c88-a70c-28b498a4ca64");
    static const DispTable& DispatchTable();
    virtual HRESULT GetCoefficientCount(ULONG* pulCoefficientCountOut) = 0;
    virtual HRESULT GetCoefficientByIndex(ULONG ulIndexIn, double* pdCoefficientOut) = 0;
};

struct IDataTypeRegion : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid = MakeGuid("24a61397-6aae-40c6-a0fb-9efbd35b2534");
    static const DispTable& DispatchTable();
    virtual HRESULT GetLimitLower(double* pdLimitLower) = 0;
    virtual HRESULT SetLimitLower(double dLimitLower) = 0;
    virtual HRESULT GetLimitUpper(double* pdLimitUpper) = 0;
    virtual HRESULT SetLimitUpper(double dLimitUpper) = 0;
    // The flag is kept apart from the limit's value, so a limit of 0 can be told from no limit.
    // VARIANT_BOOL true is -1, so test it against 0, not against 1.
    virtual HRESULT GetUseLimitLower(VARIANT_BOOL* pbUseLimitLower) = 0;
    virtual HRESULT SetUseLimitLower(VARIANT_BOOL bUseLimitLower) = 0;
    virtual HRESULT GetUseLimitUpper(VARIANT_BOOL* pbUseLimitUpper) = 0;
    virtual HRESULT SetUseLimitUpper(VARIANT_BOOL bUseLimitUpper) = 0;
    // pbResult is a plain [out] argument, not the return value.
    virtual HRESULT IsValid(double dValue, VARIANT_BOOL* pbResult) = 0;
};

// A scale is itself a region, so it can be passed wherever an IDataTypeRegion is expected.
struct IComputationScale : IDataTypeRegion {
    using Base = IDataTypeRegion;
    static constexpr IID iid = MakeGuid("df953934-6f74-4512-91dd-84cbc9d35d6d");
    static const DispTable& DispatchTable();
    virtual HRESULT GetNumerator(IRationalCoefficientCollection** ppNumerator) = 0;
    virtual HRESULT GetDenominator(IRationalCoefficientCollection** ppDenominator) = 0;
};

struct IComputationMethod : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid = MakeGuid("53b52b44-a2b3-403e-8545-f484e9106e53");
    static const DispTable& DispatchTable();
    virtual HRESULT GetComputationCategory(ECompuMethodCategory* peCategory) = 0;
    virtual HRESULT GetComputationScaleCount(ULONG* pulCountOut) = 0;
    // By the COM rule for interface pointers handed out, the caller owns a reference to the
    // returned scale and must release it.
    virtual HRESULT GetComputationScaleByIndex(ULONG ulIndexIn, IComputationScale** ppScaleOut) = 0;
    virtual HRESULT IsValid(double dInternalValueIn, VARIANT_BOOL* pbIsValidOut) = 0;
    virtual HRESULT CalculatePhysicalValue(double dInternalValueIn, double* pdPhysicalValueOut) = 0;
};

struct IDataType : IElementID {
    using Base = IElementID;
    static constexpr IID iid = MakeGuid("2300ad05-5bcf-42fb-94fd-de599b94ca92");
    static const DispTable& DispatchTable();
    virtual HRESULT AddValidRegion(IDataTypeRegion* pDataTypeRegion) = 0;
    virtual HRESULT GetValidRegionCount(ULONG* pnCount) = 0;
    virtual HRESULT GetValidRegionByIndex(ULONG nIndex, IDataTypeRegion** ppRegion) = 0;
    // Takes the value as text, unlike IDataTypeRegion::IsValid, which takes a double.
    virtual HRESULT IsValid(BSTR bstrValue, VARIANT_BOOL* pbValid) = 0;
};

// Fourth level below IDispatch, so its own dispatch ids start at 3001, as do those of
// IDataTypeTextTable: an id has meaning only together with its interface.
struct IDataTypeSimple : IDataType {
    using Base = IDataType;
    static constexpr IID iid = MakeGuid("1f5995f9-2b42-49fb-aa36-668ca5eaeb25");
    static const DispTable& DispatchTable();
    virtual HRESULT GetDataType(EDataType* peDataType) = 0;
    virtual HRESULT SetDataType(EDataType eDataType) = 0;
    virtual HRESULT GetBitLength(ULONG* pnBitLength) = 0;
    virtual HRESULT SetBitLength(ULONG nBitLength) = 0;
    virtual HRESULT GetMaxStringLength(ULONG* pnMaxStringLength) = 0;
    virtual HRESULT GetComputationMethod(IComputationMethod** ppComputationMethodOut) = 0;
};

struct IDataTypeTextTable : IDataType {
    using Base = IDataType;
    static constexpr IID iid = MakeGuid("744d8b46-4b69-49af-a4c5-b43e0a58cd7e");
    static const DispTable& DispatchTable();
    // Hands back no index for the text; SetTextValue needs one, which a client can find through
    // GetTextCount and GetTextByIndex.
    virtual HRESULT AddText(BSTR bstrText, VARIANT_BOOL bUnique) = 0;
    virtual HRESULT GetTextCount(ULONG* pnCount) = 0;
    virtual HRESULT GetTextByIndex(ULONG nIndex, BSTR* pbstrText) = 0;
    virtual HRESULT SetTextValue(ULONG nIndex, IDataTypeRegion* pRegion) = 0;
    virtual HRESULT GetTextValue(ULONG nIndex, IDataTypeRegion** ppRegion) = 0;
};

}  // namespace Zov::DC

// The server's classes were declared in Zov::Dc before they joined the protocol client in
// Zov::DC: clients written against the former name keep building.
namespace Zov {
namespace Dc = DC;
}  // namespace Zov
