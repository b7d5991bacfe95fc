// The XML road against the binary container on a generated project folder of about 24 MB (one
// protocol with its comparam spec, 8 base variants with 200 services each, and ECU variant
// documents with 100 services each until the size is reached): a whole-folder XML load, the
// binary container written from that model, and the container read back. Bytes per second count
// the XML documents read, or the container file.
//
// The folder is generated into the temporary directory by gen_odx_folder.py; set
// ZOV_ODX_BENCH_FOLDER to a folder the script wrote to reuse it.

#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXFile.h"

#include "Zov/Platform/Text.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

std::u16string Wide(const fs::path& path) { return Zov::Platform::Utf8ToUtf16(path.string()); }

struct Fixture {
    Fixture() {
        work = fs::temp_directory_path() / ("bench_odx_xml_" + std::to_string(::getpid()));
        fs::create_directories(work);
        if (const char* given = std::getenv("ZOV_ODX_BENCH_FOLDER")) {
            folder = given;
        } else {
            folder = work / "odx";
            const std::string command = std::string("\"") + ZOV_PYTHON3 + "\" \"" + ZOV_ODX_FOLDER_GENERATOR + "\" \"" +
                                        folder.string() + "\" --size-mb 24 > /dev/null";
            if (std::system(command.c_str()) != 0) throw std::runtime_error("generating the ODX folder failed");
        }
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) xmlBytes += entry.file_size();
        main = Wide(folder / "base.odx");
        // Each benchmark loads on a heap that holds no other model, as a runtime loading its
        // project does; the model written here is dropped before the loads are measured.
        auto xml = std::make_unique<CZovODXFile>();
        const auto start = std::chrono::steady_clock::now();
        if (xml->Load(main, u"", false) != 0) throw std::runtime_error("XML load failed");
        firstLoadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ecuVariants = xml->GetDiagLayerContainer()->GetEcuVariantCount();
        container = Wide(work / "project.bodx");
        if (xml->StoreBinary(container, {}) != 0) throw std::runtime_error("store failed");
        containerBytes = fs::file_size(work / "project.bodx");
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(work, ignored);
    }

    fs::path work;
    fs::path folder;
    std::u16string main;
    std::u16string container;
    uint64_t xmlBytes = 0;
    uint64_t containerBytes = 0;
    uint32_t ecuVariants = 0;
    // The process's first load also reads every document for the folder's table of content.
    double firstLoadSeconds = 0;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void Report(benchmark::State& state, uint64_t bytes) {
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    state.counters["input_MB"] = double(bytes) / 1e6;
}

// Loads `path` into a new file object; freeing the model is not part of the measured time.
void MeasureLoad(benchmark::State& state, const std::u16string& path, bool complete) {
    for (auto _ : state) {
        auto loaded = std::make_unique<CZovODXFile>();
        if (loaded->Load(path, u"", complete) != 0) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded->GetDiagLayerContainer()->GetEcuVariantCount());
        state.PauseTiming();
        loaded.reset();
        state.ResumeTiming();
    }
}

void BM_LoadXml(benchmark::State& state) {
    Fixture& f = Shared();
    MeasureLoad(state, f.main, false);
    Report(state, f.xmlBytes);
    state.counters["ecu_variants"] = double(f.ecuVariants);
    state.counters["first_load_MB/s"] = double(f.xmlBytes) / 1e6 / f.firstLoadSeconds;
}
BENCHMARK(BM_LoadXml)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Every chapter at once, as with the complete-load flag.
void BM_LoadBinary(benchmark::State& state) {
    Fixture& f = Shared();
    MeasureLoad(state, f.container, true);
    Report(state, f.containerBytes);
}
BENCHMARK(BM_LoadBinary)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The container of the XML-loaded model, written again and again.
void BM_StoreBinary(benchmark::State& state) {
    Fixture& f = Shared();
    CZovODXFile xml;
    if (xml.Load(f.main, u"", false) != 0) state.SkipWithError("XML load failed");
    for (auto _ : state) {
        if (xml.StoreBinary(f.container, {}) != 0) state.SkipWithError("store failed");
    }
    Report(state, f.containerBytes);
}
BENCHMARK(BM_StoreBinary)->Unit(benchmark::kMillisecond);

}  // namespace
