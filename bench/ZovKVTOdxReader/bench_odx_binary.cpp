// Writing and reading the binary ODX container of a large model built in memory: 4 base
// variants with 10 ECU variants each, 50 services per layer with 8 request parameters each
// (about 4,000 services with their inherited copies and 30,000 parameters). Bytes per second
// count the container file; items per second count the model objects written or read.
#include "File/OdxProjectModel.h"

#include "ZovKVTOdxReader/ZovODXFile.h"
#include "Zov/TestSupport/TempFolder.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

struct CBenchFile : CZovODXFile {
    using CZovODXFile::setDocument;
};

struct Fixture {
    Fixture() : model(OdxProjectModel::Sizes{4, 10, 50, 8}) {
        file.setDocument(model.Document());
        path = Zov::Platform::Utf8ToUtf16((folder / "model.bodx").string());
        if (file.StoreBinary(path, {}) != 0) throw std::runtime_error("store failed");
        size = std::filesystem::file_size(folder / "model.bodx");
    }
    OdxProjectModel::CModel model;
    CBenchFile file;
    const Zov::TestSupport::TempFolder folderOwner{"bench_odx_binary"};
    const std::filesystem::path& folder = folderOwner.Path();
    std::u16string path;
    uint64_t size = 0;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void Report(benchmark::State& state, uint64_t bytes, int64_t objects) {
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    state.SetItemsProcessed(objects * state.iterations());
    state.counters["container_MB"] = double(bytes) / 1e6;
    state.counters["objects"] = double(objects);
}

void BM_StoreBinary(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        if (f.file.StoreBinary(f.path, {}) != 0) state.SkipWithError("store failed");
    }
    Report(state, f.size, f.model.ObjectCount());
}
BENCHMARK(BM_StoreBinary)->Unit(benchmark::kMillisecond);

// Every chapter at once, as with the complete-load flag.
void BM_LoadComplete(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        CZovODXFile loaded;
        if (loaded.Load(f.path, u"", true) != 0) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded.GetDiagLayerContainer()->GetServiceById(u"S_BV0_0"));
    }
    Report(state, f.size, f.model.ObjectCount());
}
BENCHMARK(BM_LoadComplete)->Unit(benchmark::kMillisecond);

// The main chapter, then each ECU variant on demand.
void BM_LoadOnDemand(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        CZovODXFile loaded;
        if (loaded.Load(f.path, u"", false) != 0) state.SkipWithError("load failed");
        CZovODXDiagLayerContainer* container = loaded.GetDiagLayerContainer().Get();
        for (uint32_t i = 0; i < container->GetEcuVariantCount(); ++i)
            if (loaded.LoadEcuVariant(container->GetEcuVariantByIndex(i)->GetID()) != 0)
                state.SkipWithError("variant load failed");
    }
    Report(state, f.size, f.model.ObjectCount());
}
BENCHMARK(BM_LoadOnDemand)->Unit(benchmark::kMillisecond);

}  // namespace
