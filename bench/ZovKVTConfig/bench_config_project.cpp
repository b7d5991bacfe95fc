// Loading a large project: 1,000 services with 50,000 numbered parameter nodes, from a project
// file in the object form and in the bare (".dcp") form, and built entry by entry as a client
// sends it (parents first). Counters: the file size, the nodes loaded, the heap the loaded project holds and the
// process's peak resident size.
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>
#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamFieldItem.h>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include <Zov/Platform/Archive.h>
#include <Zov/Platform/Text.h>

using Zov::Platform::Archive;

namespace {

constexpr int kOdxFiles = 10;
constexpr int kServicesPerFile = 100;
constexpr int kNodesPerService = 50;

std::u16string Name(const char* prefix, int64_t n) { return Zov::Platform::Widen(prefix + std::to_string(n)); }

// One entry as a client would send it.
struct Entry {
    int64_t type, parent, id;
    std::u16string name, index;
};

// The project as a list of entries, parents first: per service a request with 12 numbered nodes
// (5 plain, a structure holding 6) and two responses with 19 each (a field, 2 items with 8
// plain nodes each): 50 numbered nodes per service.
std::vector<Entry> ProjectEntries() {
    std::vector<Entry> entries;
    int64_t next = 1;
    for (int f = 0; f < kOdxFiles; ++f) {
        const int64_t odx = next++;
        entries.push_back({1, 0, odx, Name("file", f) + u".odx", {}});
        for (int s = 0; s < kServicesPerFile; ++s) {
            const int64_t service = next++;
            entries.push_back({2, odx, service, Name("Service", service), {}});
            const int64_t request = next++;
            entries.push_back({3, service, request, u"Request", {}});
            const int64_t requestRoot = next++;
            entries.push_back({6, request, requestRoot, u"", {}});
            for (int i = 0; i < 5; ++i) entries.push_back({5, requestRoot, next++, Name("Param", i), {}});
            const int64_t structure = next++;
            entries.push_back({6, requestRoot, structure, u"Struct", {}});
            for (int i = 0; i < 6; ++i) entries.push_back({5, structure, next++, Name("Member", i), {}});
            for (int r = 0; r < 2; ++r) {
                const int64_t response = next++;
                entries.push_back({r == 0 ? 4 : 14, service, response, r == 0 ? u"Positive" : u"Negative", {}});
                const int64_t root = next++;
                entries.push_back({6, response, root, u"", {}});
                const int64_t field = next++;
                entries.push_back({7, root, field, u"Records", {}});
                for (int item = 0; item < 2; ++item) {
                    const int64_t itemId = next++;
                    entries.push_back({8, field, itemId, u"Record", Name("", item)});
                    for (int i = 0; i < 8; ++i) entries.push_back({5, itemId, next++, Name("Value", i), {}});
                }
            }
        }
    }
    return entries;
}

void Build(CZovKVTConfigFileEx& project, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) project.AddEntry(e.type, e.parent, e.id, e.name, e.index);
}

// The same project as a file; the roots of requests and responses get id 0 as they do in files
// that clients write, so that the map holds exactly the 50,000 numbered nodes.
std::unique_ptr<CZovKVTConfigFileEx> SourceProject() {
    auto project = std::make_unique<CZovKVTConfigFileEx>();
    project->SetProjectName(u"Benchmark");
    project->SetVersion(u"1.0");
    Build(*project, ProjectEntries());
    for (int f = 0; f < project->GetODXFileCount(); ++f) {
        CZovKVTConfigOdxEx* odx = project->GetODXFileByIndex(f);
        for (int s = 0; s < odx->GetServiceCount(); ++s) {
            CZovKVTConfigServiceEx* service = odx->GetServiceByIndex(s);
            service->GetRequest()->GetParams()->SetId(0);
            for (int r = 0; r < service->GetResponseCount(); ++r) service->GetResponseByIndex(r)->GetParams()->SetId(0);
        }
    }
    for (int p = 0; p < 10; ++p) {
        std::vector<uint32_t> prios;
        for (uint32_t i = 0; i < 100; ++i) prios.push_back(i);
        project->AddPage(prios);
    }
    project->CreatePtrMap();
    return project;
}

const std::vector<uint8_t>& FileBytes(bool objectForm) {
    static const auto files = [] {
        auto project = SourceProject();
        Archive object;
        object.WriteObject(project.get());
        Archive bare;
        project->StoreBareRecord(bare);
        return std::make_pair(object.StoredBytes(), bare.StoredBytes());
    }();
    return objectForm ? files.first : files.second;
}

double PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kB on Linux
}

double HeapInUseMiB() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }

void Report(benchmark::State& state, const CZovKVTConfigFileEx& project, double heapBefore, size_t fileBytes) {
    state.counters["services"] = project.GetServiceCount();
    state.counters["nodes"] = project.GetParamCount();
    state.counters["file_MiB"] = double(fileBytes) / (1024.0 * 1024.0);
    state.counters["project_heap_MiB"] = HeapInUseMiB() - heapBefore;
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}

void BM_LoadObjectForm(benchmark::State& state) {
    const auto& bytes = FileBytes(true);
    for (auto _ : state) {
        Archive ar(bytes, "bench.kvt");
        CZovKVTConfigFileEx* project = nullptr;
        ar >> project;
        benchmark::DoNotOptimize(project);
        state.PauseTiming();
        delete project;
        state.ResumeTiming();
    }
    const double heapBefore = HeapInUseMiB();
    Archive ar(bytes, "bench.kvt");
    CZovKVTConfigFileEx* project = nullptr;
    ar >> project;
    Report(state, *project, heapBefore, bytes.size());
    delete project;
}
BENCHMARK(BM_LoadObjectForm)->Unit(benchmark::kMillisecond);

void BM_LoadBareForm(benchmark::State& state) {
    const auto& bytes = FileBytes(false);
    for (auto _ : state) {
        Archive ar(bytes, "bench.dcp");
        auto project = std::make_unique<CZovKVTConfigFileEx>();
        project->Serialize(ar);
        benchmark::DoNotOptimize(project.get());
        state.PauseTiming();
        project.reset();
        state.ResumeTiming();
    }
    const double heapBefore = HeapInUseMiB();
    Archive ar(bytes, "bench.dcp");
    CZovKVTConfigFileEx project;
    project.Serialize(ar);
    Report(state, project, heapBefore, bytes.size());
}
BENCHMARK(BM_LoadBareForm)->Unit(benchmark::kMillisecond);

// Built from entries as a client sends them, parents first.
void BM_BuildFromEntries(benchmark::State& state) {
    const std::vector<Entry> entries = ProjectEntries();
    for (auto _ : state) {
        auto project = std::make_unique<CZovKVTConfigFileEx>();
        Build(*project, entries);
        benchmark::DoNotOptimize(project.get());
        state.PauseTiming();
        project.reset();
        state.ResumeTiming();
    }
    const double heapBefore = HeapInUseMiB();
    CZovKVTConfigFileEx project;
    Build(project, entries);
    Report(state, project, heapBefore, 0);
}
BENCHMARK(BM_BuildFromEntries)->Unit(benchmark::kMillisecond);

}  // namespace
