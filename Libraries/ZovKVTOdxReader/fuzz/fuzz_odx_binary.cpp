// Input: the bytes of a binary ODX container. It is opened as the reader opens one (chapter index,
// string table, table of contents), every chapter is read into a container, and the ECU variant
// chapters are then asked for on demand; the loaded model is walked through its getters.
#include "ZovKVTOdxReader/ZovODXBaseVariant.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXFile.h"
#include "ZovKVTOdxReader/ZovODXMemStream.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"
#include "ZovKVTOdxReader/ZovODXService.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct CFuzzFile : CZovODXFile {
    using CZovODXFile::loadContainerBin;
};

void Walk(CZovODXDiagLayer* layer) {
    if (!layer) return;
    for (uint32_t i = 0; i < layer->GetServiceCount(); ++i) {
        CZovODXService* service = layer->GetServiceByIndex(i).Get();
        if (!service) continue;
        (void)service->GetRequest();
        for (uint32_t r = 0; r < service->GetPosResponseCount(); ++r) (void)service->GetPosResponseByIndex(r);
        for (uint32_t r = 0; r < service->GetNegResponseCount(); ++r) (void)service->GetNegResponseByIndex(r);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool complete : {false, true}) {
        auto* block = new uint8_t[size ? size : 1];
        if (size) std::memcpy(block, data, size);
        auto file = std::make_unique<CZovODXFile::CBufferedChapterFile>();
        if (file->Open(new CZovODXMemStream(block, size, false, false, true), Zov::Storage::IFile::eModeRead) != 0)
            continue;
        file->Open(Zov::Storage::IFile::eModeRead);
        CFuzzFile odx;
        if (odx.loadContainerBin(std::move(file), complete) != 0) continue;
        CZovODXDiagLayerContainer* container = odx.GetDiagLayerContainer().Get();
        if (!container) continue;
        for (uint32_t i = 0; i < container->GetEcuVariantCount(); ++i) {
            CZovODXEcuVariant* variant = container->GetEcuVariantByIndex(i).Get();
            if (!variant) continue;
            const std::u16string id = variant->GetID();
            odx.LoadEcuVariant(id);
        }
        for (uint32_t i = 0; i < container->GetProtocolCount(); ++i) Walk(container->GetProtocolByIndex(i).Get());
        for (uint32_t i = 0; i < container->GetBaseVariantCount(); ++i) Walk(container->GetBaseVariantByIndex(i).Get());
        for (uint32_t i = 0; i < container->GetEcuVariantCount(); ++i) Walk(container->GetEcuVariantByIndex(i).Get());
    }
    return 0;
}
