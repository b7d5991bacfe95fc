// ECU answers decoded at the service level over a real database (the reader's uds-ecu test
// database with one more variant, decode-extras/DecodeExtras.odx, whose answer holds a
// multiplexer, dynamic fields and strings of dynamic length; loaded once): every positive and negative response of every service of every layer,
// through the parameter, DOP, structure, field and DTC coders behind fn_DecodeResponse, and the
// expected-byte pattern of the response. An answer must decode, not fit (the mismatch signal) or
// end in an engine error; never a crash, hang or leak.
//
// Input: a byte that picks the response (modulo their number), a byte of flags (time stamp,
// validity texts, text-table mappings), a byte n, n bytes of request, then the answer.

#include <Zov/KVTDataCollection/Data/ZovKVTDataResponse.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Service/ZovKVTResponse.h>
#include <Zov/Platform/Text.h>
#include <Zov/TestSupport/TempFolder.h>
#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXEcuVariant.h>
#include <ZovKVTOdxReader/ZovODXFile.h>
#include <ZovKVTOdxReader/ZovODXPosResponse.h>
#include <ZovKVTOdxReader/ZovODXResponse.h>
#include <ZovKVTOdxReader/ZovODXService.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Target {
    CZovODXDiagLayer* layer;
    CZovODXResponse* response;
};

void AddLayer(CZovODXDiagLayer* layer, std::vector<Target>& targets) {
    if (!layer) return;
    for (uint32_t s = 0; s < layer->GetServiceCount(); ++s) {
        CZovODXService* service = layer->GetServiceByIndex(s).Get();
        if (!service) continue;
        for (uint32_t r = 0; r < service->GetPosResponseCount(); ++r)
            if (CZovODXResponse* response = service->GetPosResponseByIndex(r).Get()) targets.push_back({layer, response});
        for (uint32_t r = 0; r < service->GetNegResponseCount(); ++r)
            if (CZovODXResponse* response = service->GetNegResponseByIndex(r).Get()) targets.push_back({layer, response});
    }
}

class Database {
public:
    Database() {
        // Engine errors write the runtime's log, which opens in the current folder at its first
        // use: open it in the process's scratch folder, then return to the caller's folder.
        const std::filesystem::path folder = Zov::TestSupport::ProcessScratchFolder();
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        CZovKVTLog::Instance();
        std::filesystem::current_path(previous);

        // The database's documents and the extra variant, in one folder.
        const std::filesystem::path database = folder / "database";
        std::filesystem::create_directory(database);
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ZOV_ODX_TEST_DATA) / "uds-ecu"))
            std::filesystem::copy_file(entry.path(), database / entry.path().filename());
        std::filesystem::copy_file(ZOV_DECODE_EXTRAS, database / "DecodeExtras.odx");
        const std::filesystem::path main = database / "DemoEcu.odx";
        if (m_file.Load(Zov::Platform::Utf8ToUtf16(main.string()), u"", false) != 0) std::abort();
        CZovODXDiagLayerContainer* container = m_file.GetDiagLayerContainer().Get();
        if (!container || !container->GetEcuVariantByID(u"EV_Extras")) std::abort();
        for (uint32_t i = 0; i < container->GetBaseVariantCount(); ++i)
            AddLayer(container->GetBaseVariantByIndex(i).Get(), m_targets);
        for (uint32_t i = 0; i < container->GetEcuVariantCount(); ++i)
            AddLayer(container->GetEcuVariantByIndex(i).Get(), m_targets);
        if (m_targets.empty()) std::abort();
    }
    const std::vector<Target>& Targets() const { return m_targets; }

private:
    CZovODXFile m_file;
    std::vector<Target> m_targets;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Database database;
    if (size < 3) return 0;
    const Target& target = database.Targets()[data[0] % database.Targets().size()];
    const uint8_t flags = data[1];
    const size_t requestLength = data[2];
    if (size < 3 + requestLength) return 0;
    const KVTByteArray request(data + 3, data + 3 + requestLength);
    const KVTByteArray answer(data + 3 + requestLength, data + size);

    CZovKVTResponse decoder;
    CZovKVTDataResponse result;
    result.fn_SetTimestamp(uint32_t(size) * 977u);
    try {
        decoder.fn_DecodeResponse(target.layer, target.response, answer, request, &result, (flags & 1) != 0,
                                  (flags & 2) != 0, (flags & 4) != 0);
    } catch (KVTMismatchSignal) {
        // the answer does not fit this response
    } catch (const CZovKVTError&) {
    }
    if (flags & 8) {
        KVTByteArray pattern, mask;
        CZovKVTDataResponse scratch;
        try {
            decoder.fn_AnalyzeResponse(target.layer, target.response, request, pattern, mask, &scratch);
        } catch (const CZovKVTError&) {
        }
        if (pattern.size() != mask.size()) std::abort();
    }
    return 0;
}
