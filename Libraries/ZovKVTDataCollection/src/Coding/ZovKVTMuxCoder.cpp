// Multiplexers: a switch key in the response selects the case structure that follows.

#include "Coding/ZovKVTCodingNodes.h"
#include "Coding/ZovKVTDopCoders.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTPackExtractPDU.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTOdxReader/ZovODXCase.h>
#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXLimit.h>
#include <ZovKVTOdxReader/ZovODXMux.h>
#include <ZovKVTOdxReader/ZovODXPhysicalType.h>
#include <ZovKVTOdxReader/ZovODXStructure.h>
#include <ZovKVTOdxReader/ZovODXSwitchKey.h>
#include <ZovKVTOdxReader/ZovODXValue.h>

#include <cstdlib>
#include <optional>

using namespace KVTCodingNodes;

namespace KVTDopCoders {

namespace {

// Added in 64 bits, so a position and a size near the 32-bit limit cannot wrap before DecodeMux
// compares two such ends.
uint64_t MuxEndOf(const CZovKVTDataBase& node) { return uint64_t(node.fn_GetCurrentPduPos()) + node.fn_GetCurrentSize(); }

// A switch key without a DOP or physical type counts as no string, so its text is then read as a
// number.
bool IsStringKey(const CZovODXSwitchKey& key) {
    const CZovODXDataObjectProp* dop = key.GetDop().Get();
    const CZovODXPhysicalType* type = dop ? dop->GetPhysicalType().Get() : nullptr;
    if (!type) return false;
    return type->GetBaseDataType() == DATATYPE_A_UTF8STRING || type->GetBaseDataType() == DATATYPE_A_UNICODE2STRING;
}

// The key text read as a number the way the C runtime reads one (no number gives 0).
double KeyNumber(const std::u16string& text) {
    // strtod stops at the first character that does not fit, so "12abc" gives 12 and "0x10" gives
    // 16. A text that gives 0 can still select a case whose range holds 0.
    const std::string narrow = Zov::Platform::Narrow(text);
    return std::strtod(narrow.c_str(), nullptr);
}

// With a limit of 5, OPEN refuses the key 5 and CLOSED accepts it; other interval types set no
// bound.
bool SatisfiesLower(double key, const CZovODXLimit& limit) {
    switch (limit.GetIntervalType()) {
        case INTERVAL_OPEN: return key > limit.GetLimit();
        case INTERVAL_CLOSED: return key >= limit.GetLimit();
        default: return true;
    }
}

bool SatisfiesUpper(double key, const CZovODXLimit& limit) {
    switch (limit.GetIntervalType()) {
        case INTERVAL_OPEN: return key < limit.GetLimit();
        case INTERVAL_CLOSED: return key <= limit.GetLimit();
        default: return true;
    }
}

// The first case the key selects, or null. A string key selects none and refuses limits.
const CZovODXCase* SelectCase(const CZovODXMux& mux, bool stringKey, std::optional<double> key) {
    // Model order decides between overlapping cases: with the closed ranges 1 to 5 and 5 to 9, the
    // key 5 selects whichever comes first.
    for (uint32_t i = 0; i < mux.GetCaseCount(); ++i) {
        const CZovODXCase* muxCase = mux.GetCaseByIndex(i).Get();
        if (!muxCase) continue;
        const CZovODXLimit* lower = muxCase->GetLowerLimit().Get();
        const CZovODXLimit* upper = muxCase->GetUpperLimit().Get();
        if (stringKey) {
            // Thrown even if the multiplexer has a default case; only string-key cases without
            // limits lead on to that default.
            if (lower || upper) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Response:Mux - String key not supported");
            continue;
        }
        // A key without a value, and a case without a lower limit, select nothing.
        if (!key || !lower) continue;
        // Without an upper limit the range is open-ended: a closed lower limit of 3 alone accepts
        // 3 and also 1000.
        if (SatisfiesLower(*key, *lower) && (!upper || SatisfiesUpper(*key, *upper))) return muxCase;
    }
    return nullptr;
}

}  // namespace

// Decodes the key into muxNode, selects a case by it, then decodes that case's structure into the
// same node. Failures in the response data come back as a non-zero result, while a missing key,
// case or structure throws.
int DecodeMux(const Response& in, CZovODXParam* param, const CZovODXMux& mux, CZovKVTDataStructure& node) {
    uint32_t bytePosition = 0;
    const bool hasBytePosition = HasBytePosition(param, &bytePosition);
    if (!param || !param->GetPositionable())
        throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Response:Mux - No switch key found");
    CZovKVTDataStructure* muxNode = StructureNode(node, param->GetShortName());

    // Without a BYTE-POSITION of its own the multiplexer starts behind what the parent node
    // already holds.
    const uint32_t base = hasBytePosition ? bytePosition : node.fn_GetCurrentSize();
    if (node.fn_GetAnalyzePosParam() && hasBytePosition) PlaceAt(*muxNode, &node, bytePosition, &node);
    // Taken before the key is decoded, because that step works on muxNode and can move its
    // position and size.
    const uint32_t rememberedPosition = muxNode->fn_GetCurrentPduPos();
    const uint32_t rememberedSize = muxNode->fn_GetCurrentSize();
    const uint64_t rememberedEnd = MuxEndOf(*muxNode);

    const CZovODXSwitchKey* switchKey = mux.GetSwitchKey().Get();
    if (!switchKey) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Response:Mux - No switch key found");
    CZovODXValue keyParam;
    keyParam.SetFromSwitchKey(switchKey, base);
    CZovKVTPackExtractPDU packer;
    if (const int result = packer.fn_ExtractValue(in.diagLayer, &keyParam, in.response, muxNode, false, nullptr,
                                                  nullptr))
        return result;
    // A key DOP without a computation method gives no physical value: the key has no text.
    const CZovKVTDataValue* physical = packer.fn_GetPhysicalValue();
    std::u16string keyText;
    if (physical) physical->fn_FormatValue(keyText);
    const bool stringKey = IsStringKey(*switchKey);
    std::optional<double> keyNumber;
    // Stays empty without a physical value, so SelectCase finds nothing and only the default case
    // remains.
    if (physical && !stringKey) keyNumber = KeyNumber(keyText);

    const CZovODXCase* selected = SelectCase(mux, stringKey, keyNumber);
    // Kept apart from selected, because the key text is stored below only for a case the key
    // itself selected.
    const CZovODXCase* decoded = selected ? selected : mux.GetDefaultCase().Get();
    if (!decoded) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Response:Mux - Undefined Case");
    const CZovODXStructure* structure = decoded->GetStructure().Get();
    if (!structure) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Response:Mux - Undefined Case");

    // The cases count their BYTE-POSITION from where the multiplexer starts, not from its key.
    if (muxNode->fn_GetCurrentPduPos() != rememberedPosition) {
        // The end must be read before the position is put back. If the node was at 4 with size 0
        // and the key left it at 6 with size 1, the end moves from 4 to 7, so the node returns to
        // 4 with size 3 and still covers the key.
        const uint64_t end = MuxEndOf(*muxNode);
        muxNode->fn_SetCurrentPduPos(rememberedPosition);
        muxNode->fn_SetCurrentSize(uint32_t(std::min<uint64_t>(
            uint64_t(rememberedSize) + (end > rememberedEnd ? end - rememberedEnd : 0), UINT32_MAX)));
    }
    CZovODXValue caseParam;
    caseParam.SetFromCase(decoded, mux.GetBytePosition());
    const int result = DecodeStructure(in, &caseParam, *structure, muxNode);
    // The key text goes into the first child of muxNode, and only after the case structure was
    // decoded without an error.
    if (result == 0 && selected)
        if (auto* first = AsStructure(muxNode->fn_GetParameterByIndex(0)))
            ParameterNode(*first, u"$Key")->fn_SetValue(keyText);
    return result;
}

}  // namespace KVTDopCoders
