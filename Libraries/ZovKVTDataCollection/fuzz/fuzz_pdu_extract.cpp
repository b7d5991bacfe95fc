// Input: two bytes that pick four parameter layouts (one per nibble, from the table below),
// then the answer PDU. The four parameters are decoded in turn into one response structure,
// as the response decoder does; decoding stops at the short-PDU result or an engine error.

#include "Coding/ParamModel.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTPackExtractPDU.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace ParamModel;

namespace {

struct Layouts {
    Layouts() {
        CodingModel::Scale off, on;
        off.lower = CodingModel::L{0};
        off.upper = CodingModel::L{0};
        off.text = u"OFF";
        on.lower = CodingModel::L{1};
        on.upper = CodingModel::L{1};
        on.text = u"ON";
        auto text = [&](CPtrOwn<CZovODXDiagCodedType> type) {
            return model.IdenticalDop(type, DATATYPE_A_UNICODE2STRING);
        };
        params = {
            Value(model.IdenticalDop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32)),
            Value(model.IdenticalDop(Std(DATATYPE_A_UINT32, 16, false), DATATYPE_A_UINT32)),
            Value(model.IdenticalDop(Std(DATATYPE_A_UINT32, 12), DATATYPE_A_UINT32), std::nullopt, 3),
            Value(model.IdenticalDop(Std(DATATYPE_A_INT32, 12, true, ENCODING_SM), DATATYPE_A_INT32)),
            Value(model.IdenticalDop(Std(DATATYPE_A_FLOAT64, 64), DATATYPE_A_FLOAT64)),
            Value(text(MinMax(DATATYPE_A_ASCIISTRING, 1, 6, TERMINATION_ZERO))),
            Value(text(MinMax(DATATYPE_A_UNICODE2STRING, 0, std::nullopt, TERMINATION_HEX_FF, false))),
            Value(model.IdenticalDop(Leading(DATATYPE_A_BYTEFIELD, 8), DATATYPE_A_BYTEFIELD)),
            Value(text(Leading(DATATYPE_A_ASCIISTRING, 16, false))),
            Value(model.IdenticalDop(MinMax(DATATYPE_A_BYTEFIELD, 0, std::nullopt, TERMINATION_END_OF_PDU),
                                     DATATYPE_A_BYTEFIELD)),
            Value(text(Std(DATATYPE_A_UNICODE2STRING, 24))),
            Value(model.IdenticalDop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32), 5),
            Value(model.Dop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_FLOAT64, CodingModel::MakeLinear({10, 0.5}),
                            CodingModel::MakeConstraint(std::nullopt, CodingModel::L{100, INTERVAL_OPEN}), u"km/h")),
            Value(model.Dop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UNICODE2STRING,
                            CodingModel::MakeMethod(COMPU_TEXTTABLE, {off, on}))),
            Reserved(4, std::nullopt, 4),
            Value(model.IdenticalDop(Leading(DATATYPE_A_BYTEFIELD, 32), DATATYPE_A_BYTEFIELD)),
        };
    }
    Store model;
    std::vector<CZovKVTParamSource> params;
};

// Engine errors write the runtime's log, which opens in the current folder at its first use:
// open it in a temporary folder, and return to the caller's folder (which holds the corpus).
std::string g_logFolder;

void RemoveLogFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_logFolder, ec);
}

bool OpenLogInTemporaryFolder() {
    std::string folder = (std::filesystem::temp_directory_path() / "fuzz_pdu_extract.XXXXXX").string();
    if (!mkdtemp(folder.data())) return false;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    CZovKVTLog::Instance();
    std::filesystem::current_path(previous);
    g_logFolder = folder;
    std::atexit(RemoveLogFolder);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool logOpened = OpenLogInTemporaryFolder();
    (void)logOpened;
    static const Layouts layouts;
    if (size < 2) return 0;
    const uint8_t picks[4] = {uint8_t(data[0] >> 4), uint8_t(data[0] & 15), uint8_t(data[1] >> 4),
                              uint8_t(data[1] & 15)};
    const KVTByteArray pdu(data + 2, data + size);
    CZovKVTDataStructure answer;
    for (int i = 0; i < 4; ++i) {
        CZovKVTDataParameter* node = answer.fn_CreateNewParameterDc(u"P" + std::u16string(1, char16_t(u'0' + i)));
        CZovKVTPackExtractPDU packer;
        bool mapped = false;
        std::u16string mapping;
        try {
            if (packer.fn_ExtractValue(layouts.params[picks[i]], pdu, node, true, &mapped, &mapping) != 0) break;
            packer.fn_SetPhysicalText(node);
        } catch (const CZovKVTError&) {
            break;
        }
    }
    return 0;
}
