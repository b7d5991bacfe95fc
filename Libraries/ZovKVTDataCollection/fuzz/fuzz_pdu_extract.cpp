// Input: a byte n (1 to 4 parameters), n parameter descriptions of 6 bytes each, then the answer
// PDU. The layouts are built from the input, so every coded type (standard, min-max, leading
// length), base data type, encoding, byte order, bit length, position and computation method
// meets arbitrary answers. The parameters are decoded in turn into one response structure, as the
// response decoder does; decoding stops at the short-PDU result or an engine error.
//
// A description: [0] coded-type form (bits 0-1), low-high order (bit 2), position given (bit 3),
// computation method (bits 4-6); [1] base data type (bits 0-2), encoding (bits 3-7: 0 default);
// [2] bit length, prefix bits or minimum length; [3] maximum length (0: none), termination and
// bit mask; [4] byte position; [5] bit position (bits 0-2), physical type (bits 3-5).

#include "Coding/ParamModel.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTPackExtractPDU.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/TestSupport/TempFolder.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace ParamModel;

namespace {

constexpr size_t kDescription = 6;

CPtrOwn<CZovODXCompuMethod> Method(uint8_t pick, uint8_t seed) {
    CodingModel::Scale low, high;
    low.lower = CodingModel::L{0};
    low.upper = CodingModel::L{double(seed)};
    low.text = u"LOW";
    high.lower = CodingModel::L{double(seed), INTERVAL_OPEN};
    high.upper = CodingModel::L{1e9};
    high.text = u"HIGH";
    switch (pick) {
        case 1: return CodingModel::MakeLinear({double(seed) - 128, 0.25}, {seed % 3 == 0 ? 0.0 : 2.0});
        case 2: return CodingModel::MakeMethod(COMPU_TEXTTABLE, {low, high}, u"OTHER");
        case 3: {
            CodingModel::Scale a = low, b = high;
            a.text.reset();
            b.text.reset();
            a.numerators = std::vector<double>{1, 2};
            b.numerators = std::vector<double>{-5, 0.5};
            b.denominators = {double(seed % 4)};
            return CodingModel::MakeMethod(COMPU_SCALE_LINEAR, {a, b});
        }
        case 4: return CodingModel::MakeMethod(COMPU_TEXTTABLE, {low, high});
        default: return Identical();
    }
}

CZovKVTParamSource Describe(Store& model, const uint8_t* d) {
    static const int kPhysical[8] = {DATATYPE_A_UINT32, DATATYPE_A_INT32, DATATYPE_A_FLOAT32, DATATYPE_A_FLOAT64,
                                     DATATYPE_A_UNICODE2STRING, DATATYPE_A_BYTEFIELD, DATATYPE_A_UINT32,
                                     DATATYPE_A_ASCIISTRING};
    const int dataType = d[1] & 7;
    const bool highLow = (d[0] & 4) == 0;
    const std::optional<uint32_t> bytePosition = (d[0] & 8) ? std::optional<uint32_t>(d[4]) : std::nullopt;
    const uint32_t bitPosition = d[5] & 7;
    const uint8_t encodingPick = d[1] >> 3;
    const std::optional<int> encoding =
        encodingPick == 0 ? std::nullopt : std::optional<int>(int(encodingPick % 12) - 1);
    CPtrOwn<CZovODXDiagCodedType> type;
    switch (d[0] & 3) {
        case 0: {
            const bool masked = (d[3] & 0x80) != 0;
            type = masked ? Std(dataType, d[2], highLow, encoding, {true, false, true, true, false, true, true, false})
                          : Std(dataType, d[2], highLow, encoding);
            break;
        }
        case 1:
            type = MinMax(dataType, d[2] % 32, (d[3] & 0x3F) ? std::optional<uint32_t>(d[3] & 0x3F) : std::nullopt,
                          enumTermination((d[3] >> 6) % 3), highLow);
            break;
        case 2: type = Leading(dataType, d[2] % 40, highLow); break;
        default: {
            // A reserved or coded-constant parameter of its own coded type.
            if (d[2] & 1) return Reserved(d[2] >> 1, bytePosition, bitPosition);
            return CodedConst(model.Keep(Std(dataType, d[3] % 40, highLow, encoding)), u"0x12", bytePosition,
                              bitPosition);
        }
    }
    const int physical = kPhysical[(d[5] >> 3) & 7];
    const uint8_t methodPick = (d[0] >> 4) & 7;
    const CZovODXDopBase* dop =
        methodPick >= 5 ? model.Dop(type, physical, Method(1, d[4]),
                                    CodingModel::MakeConstraint(CodingModel::L{0}, CodingModel::L{double(d[4]) * 4}))
                        : model.Dop(type, physical, Method(methodPick, d[4]));
    return Value(dop, bytePosition, bitPosition);
}

// Engine errors write the runtime's log, which opens in the current folder at its first use:
// open it in the process's scratch folder, and return to the caller's folder (which holds the corpus).
bool OpenLogInTemporaryFolder() {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(Zov::TestSupport::ProcessScratchFolder());
    CZovKVTLog::Instance();
    std::filesystem::current_path(previous);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool logOpened = OpenLogInTemporaryFolder();
    (void)logOpened;
    if (size < 1) return 0;
    const size_t count = size_t(data[0] % 4) + 1;
    if (size < 1 + count * kDescription) return 0;
    Store model;
    std::vector<CZovKVTParamSource> params;
    for (size_t i = 0; i < count; ++i) params.push_back(Describe(model, data + 1 + i * kDescription));
    const KVTByteArray pdu(data + 1 + count * kDescription, data + size);
    CZovKVTDataStructure answer;
    for (size_t i = 0; i < count; ++i) {
        CZovKVTDataParameter* node = answer.fn_CreateNewParameterDc(u"P" + std::u16string(1, char16_t(u'0' + i)));
        CZovKVTPackExtractPDU packer;
        bool mapped = false;
        std::u16string mapping;
        try {
            if (packer.fn_ExtractValue(params[i], pdu, node, true, &mapped, &mapping) != 0) break;
            packer.fn_SetPhysicalText(node);
            packer.fn_SetInternalText(node);
        } catch (const CZovKVTError&) {
            break;
        }
    }
    return 0;
}
