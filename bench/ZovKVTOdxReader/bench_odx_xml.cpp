// The XML road against the binary container on a generated project folder of about 24 MB (one
// protocol with its comparam spec, 8 base variants with 200 services each, and ECU variant
// documents with 100 services each until the size is reached): a whole-folder XML load, the
// binary container written from that model, and the container read back. Bytes per second count
// the XML documents read, or the container file.
//
// The folder is generated into the temporary directory by gen_odx_folder.py; set
// ZOV_ODX_BENCH_FOLDER to a folder the script wrote to reuse it.
//
// Times are processor times of the loading process. Each figure is printed beside its reference: the XML load beside the parser's own single pass
// over the same documents (SAX2, no handlers) and the goals (steady >= 50 MB/s, first load in a
// process >= 40 MB/s, small folder <= 1.5 ms); the binary container load as a speed-up over the
// XML load of the same run (goal >= 5, in-process and as one-shot processes); the heap a loaded
// model keeps, per XML byte (goal <= 3) and binary against XML (goal <= 1).

#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXFile.h"
#include "Zov/XmlDom/XmlPlatform.h"

#include "Zov/Platform/Text.h"
#include "Zov/TestSupport/TempFolder.h"

#include <benchmark/benchmark.h>

#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::u16string Wide(const fs::path& path) { return Zov::Platform::Utf8ToUtf16(path.string()); }

// Processor time of this process: the loads run on one thread, and on a machine shared with
// other work the wall clock would time the other work too.
double Now() {
    struct timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Bytes the heap hands out right now.
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The peak resident memory of this process image in KiB (VmHWM), 0 when unknown. Unlike the
// rusage figure it does not count what the parent had resident when it started the process.
long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// One-shot mode: the benchmark program started again with ZOV_ODX_BENCH_ONESHOT=<file> loads that
// file once (completely when ZOV_ODX_BENCH_COMPLETE is set) and ends, so a whole process start,
// load and end can be timed from outside. With ZOV_ODX_BENCH_PEAK_FD=<descriptor> it writes its
// peak resident memory there before it ends.
const int kOneShot = [] {
    const char* path = std::getenv("ZOV_ODX_BENCH_ONESHOT");
    if (!path) return 0;
    CZovODXFile file;
    const uint32_t result = file.Load(Zov::Platform::Utf8ToUtf16(path), u"", std::getenv("ZOV_ODX_BENCH_COMPLETE") != nullptr);
    if (const char* fd = std::getenv("ZOV_ODX_BENCH_PEAK_FD")) {
        const std::string peak = std::to_string(PeakResidentKiB());
        (void)!write(std::atoi(fd), peak.data(), peak.size());
    }
    std::_Exit(result == 0 ? 0 : 1);
}();

// The heap setting scripts/run starts the runtime with: glibc backs its heap with transparent
// huge pages, so a fresh process pays one page fault per 2 MiB instead of one per 4 KiB (on a
// virtual machine a first touch of a page can cost tens of microseconds).
constexpr const char* kHugePageHeapTunable = "glibc.malloc.hugetlb=1";

// The environment of a one-shot child: ours, the file to load, and the runtime's heap setting
// when `hugePageHeap` (added to any tunables already set).
std::vector<std::string> OneShotEnvironment(const std::string& path, bool complete, bool hugePageHeap) {
    std::vector<std::string> settings;
    std::string tunables;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("GLIBC_TUNABLES=")) tunables = entry.substr(15);
        else settings.emplace_back(entry);
    }
    if (hugePageHeap) tunables += (tunables.empty() ? "" : ":") + std::string(kHugePageHeapTunable);
    if (!tunables.empty()) settings.push_back("GLIBC_TUNABLES=" + tunables);
    settings.push_back("ZOV_ODX_BENCH_ONESHOT=" + path);
    if (complete) settings.emplace_back("ZOV_ODX_BENCH_COMPLETE=1");
    return settings;
}

// What a one-shot child took beside its processor time: system time and peak resident memory
// (the libraries it mapped and every fresh page it touched).
struct OneShotCost {
    double systemSeconds = 0;
    double maxRssMiB = 0;
};

// Processor seconds one process takes to start, load `path` and end; -1 when it cannot be
// started, or when `mustLoad` and the load failed. `cost`, when given, receives the rest.
double OneShotSeconds(const std::string& path, bool complete, bool hugePageHeap, bool mustLoad = true,
                      OneShotCost* cost = nullptr) {
    std::vector<std::string> settings = OneShotEnvironment(path, complete, hugePageHeap);
    int peakPipe[2] = {-1, -1};
    if (cost && pipe(peakPipe) == 0) settings.push_back("ZOV_ODX_BENCH_PEAK_FD=" + std::to_string(peakPipe[1]));
    std::vector<char*> env;
    for (std::string& setting : settings) env.push_back(setting.data());
    env.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t child = 0;
    const bool spawned = posix_spawn(&child, self, nullptr, nullptr, argv, env.data()) == 0;
    if (peakPipe[1] >= 0) close(peakPipe[1]);
    int status = 0;
    struct rusage usage {};
    const bool ended = spawned && wait4(child, &status, 0, &usage) == child && WIFEXITED(status);
    char peak[32] = {};
    if (peakPipe[0] >= 0) {
        if (ended) (void)!read(peakPipe[0], peak, sizeof(peak) - 1);
        close(peakPipe[0]);
    }
    if (!ended) return -1;
    if (mustLoad && WEXITSTATUS(status) != 0) return -1;
    const auto seconds = [](const struct timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    if (cost) *cost = {seconds(usage.ru_stime), double(std::atol(peak)) / 1024.0};
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The parser's own single pass over `documents`: namespaces on, no validation, no handlers.
double ParserOnlySeconds(const std::vector<fs::path>& documents) {
    const CZovXmlPlatform platform;
    std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
    reader->setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
    const double start = Now();
    for (const fs::path& document : documents) reader->parse(document.c_str());
    return Now() - start;
}

// The best of `rounds` parser-only passes.
double BestParserOnlySeconds(const std::vector<fs::path>& documents, int rounds) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) best = std::min(best, ParserOnlySeconds(documents));
    return best;
}

std::vector<fs::path> DocumentsOf(const fs::path& folder) {
    std::vector<fs::path> documents;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension().string().rfind(".odx", 0) == 0)
            documents.push_back(entry.path());
    return documents;
}

struct Fixture {
    Fixture() {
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
        const size_t heapBefore = HeapInUse();
        const double start = Now();
        if (xml->Load(main, u"", false) != 0) throw std::runtime_error("XML load failed");
        firstLoadSeconds = Now() - start;
        xmlHeapBytes = HeapInUse() - heapBefore;
        ecuVariants = xml->GetDiagLayerContainer()->GetEcuVariantCount();
        container = Wide(work / "project.bodx");
        if (xml->StoreBinary(container, {}) != 0) throw std::runtime_error("store failed");
        containerBytes = fs::file_size(work / "project.bodx");
        xml.reset();
        {
            CZovODXFile binary;
            const size_t binaryBefore = HeapInUse();
            if (binary.Load(container, u"", true) != 0) throw std::runtime_error("binary load failed");
            binaryHeapBytes = HeapInUse() - binaryBefore;
        }
        parserOnlySeconds = BestParserOnlySeconds(DocumentsOf(folder), 3);

        small = fs::path(ZOV_SAMPLES_DIR) / "odx";
        for (const fs::path& document : DocumentsOf(small)) {
            smallBytes += fs::file_size(document);
            ++smallDocuments;
        }
        smallMain = Wide(small / "DemoEcu.odx");
        smallParserOnlySeconds = BestParserOnlySeconds(DocumentsOf(small), 20);
    }
    const Zov::TestSupport::TempFolder workFolder{"bench_odx_xml"};
    const fs::path& work = workFolder.Path();
    fs::path folder;
    std::u16string main;
    std::u16string container;
    uint64_t xmlBytes = 0;
    uint64_t containerBytes = 0;
    uint32_t ecuVariants = 0;
    // The process's first load also reads every document for the folder's table of content.
    double firstLoadSeconds = 0;
    double parserOnlySeconds = 0;
    // Heap a loaded model keeps, from XML and from the binary container.
    size_t xmlHeapBytes = 0;
    size_t binaryHeapBytes = 0;
    // The best single XML load and one-shot XML process, for the binary road's speed-up.
    double bestXmlSeconds = 0;
    // By heap setting: glibc's default, the runtime's.
    double bestXmlOneShotSeconds[2] = {0, 0};

    // The sample database: a small hand-written folder.
    fs::path small;
    std::u16string smallMain;
    uint64_t smallBytes = 0;
    int smallDocuments = 0;
    double smallParserOnlySeconds = 0;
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
// Returns the best single load in seconds.
double MeasureLoad(benchmark::State& state, const std::u16string& path, bool complete) {
    double best = 1e9;
    for (auto _ : state) {
        const double start = Now();
        auto loaded = std::make_unique<CZovODXFile>();
        if (loaded->Load(path, u"", complete) != 0) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded->GetDiagLayerContainer()->GetEcuVariantCount());
        best = std::min(best, Now() - start);
        state.PauseTiming();
        loaded.reset();
        state.ResumeTiming();
    }
    return best;
}

void BM_LoadXml(benchmark::State& state) {
    Fixture& f = Shared();
    f.bestXmlSeconds = MeasureLoad(state, f.main, false);
    Report(state, f.xmlBytes);
    const double megabytes = double(f.xmlBytes) / 1e6;
    state.counters["ecu_variants"] = double(f.ecuVariants);
    state.counters["best_MB/s"] = megabytes / f.bestXmlSeconds;
    state.counters["goal_MB/s"] = 50;
    state.counters["first_load_MB/s"] = megabytes / f.firstLoadSeconds;
    state.counters["goal_first_MB/s"] = 40;
    state.counters["parser_only_MB/s"] = megabytes / f.parserOnlySeconds;
    state.counters["heap_MiB"] = double(f.xmlHeapBytes) / 1048576.0;
    state.counters["heap_per_xml_byte"] = double(f.xmlHeapBytes) / double(f.xmlBytes);
    state.counters["goal_heap_per_xml_byte"] = 3;
}
BENCHMARK(BM_LoadXml)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Every chapter at once, as with the complete-load flag.
void BM_LoadBinary(benchmark::State& state) {
    Fixture& f = Shared();
    const double best = MeasureLoad(state, f.container, true);
    Report(state, f.containerBytes);
    if (f.bestXmlSeconds > 0) state.counters["speedup_vs_xml"] = f.bestXmlSeconds / best;
    state.counters["goal_speedup"] = 5;
    state.counters["heap_MiB"] = double(f.binaryHeapBytes) / 1048576.0;
    state.counters["heap_vs_xml"] = double(f.binaryHeapBytes) / double(f.xmlHeapBytes);
    state.counters["goal_heap_vs_xml"] = 1;
}
BENCHMARK(BM_LoadBinary)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A whole process: start, one load, end; the time is the child's processor time. Argument 1:
// the child runs with the runtime's heap setting (see kHugePageHeapTunable), 0: glibc's default.
// The best child's system time and peak resident memory are printed beside it.
void MeasureOneShot(benchmark::State& state, const std::string& path, bool complete, double& best) {
    best = 1e9;
    OneShotCost bestCost;
    for (auto _ : state) {
        OneShotCost cost;
        const double seconds = OneShotSeconds(path, complete, state.range(0) != 0, true, &cost);
        if (seconds < 0) state.SkipWithError("one-shot load failed");
        state.SetIterationTime(std::max(seconds, 1e-6));
        if (seconds >= 0 && seconds < best) bestCost = cost;
        best = std::min(best, seconds);
    }
    state.counters["best_sys_ms"] = bestCost.systemSeconds * 1e3;
    state.counters["max_rss_MiB"] = bestCost.maxRssMiB;
}

void BM_OneShotXml(benchmark::State& state) {
    Fixture& f = Shared();
    MeasureOneShot(state, (f.folder / "base.odx").string(), false, f.bestXmlOneShotSeconds[state.range(0)]);
    Report(state, f.xmlBytes);
    state.counters["best_cpu_ms"] = f.bestXmlOneShotSeconds[state.range(0)] * 1e3;
}
BENCHMARK(BM_OneShotXml)->ArgName("huge_page_heap")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
    ->UseManualTime()->Iterations(3);

void BM_OneShotBinary(benchmark::State& state) {
    Fixture& f = Shared();
    double best = 0;
    MeasureOneShot(state, (f.work / "project.bodx").string(), true, best);
    Report(state, f.containerBytes);
    state.counters["best_cpu_ms"] = best * 1e3;
    const double xml = f.bestXmlOneShotSeconds[state.range(0)];
    if (xml > 0) state.counters["speedup_vs_xml"] = xml / best;
    state.counters["goal_speedup"] = 5;
}
BENCHMARK(BM_OneShotBinary)->ArgName("huge_page_heap")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
    ->UseManualTime()->Iterations(5);

// What a one-shot process pays before any load: the same child started with a container path that
// does not exist (the load fails at once, before anything of the XML library is set up), so the
// time is the program's start (loading and relocating its libraries, static set-up) and end.
// Its failure is expected; the child's processor time is taken all the same.
void BM_OneShotEmpty(benchmark::State& state) {
    Fixture& f = Shared();
    double best = 1e9;
    OneShotCost bestCost;
    for (auto _ : state) {
        OneShotCost cost;
        const double seconds =
            OneShotSeconds((f.work / "missing.bodx").string(), true, state.range(0) != 0, false, &cost);
        if (seconds < 0) state.SkipWithError("empty one-shot process failed to run");
        state.SetIterationTime(std::max(seconds, 1e-6));
        if (seconds >= 0 && seconds < best) bestCost = cost;
        best = std::min(best, seconds);
    }
    state.counters["best_cpu_ms"] = best * 1e3;
    state.counters["best_sys_ms"] = bestCost.systemSeconds * 1e3;
    state.counters["max_rss_MiB"] = bestCost.maxRssMiB;
}
BENCHMARK(BM_OneShotEmpty)->ArgName("huge_page_heap")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
    ->UseManualTime()->Iterations(5);

// The sample database's folder, loaded from its main document, beside the parser's own pass.
void BM_LoadSmallFolder(benchmark::State& state) {
    Fixture& f = Shared();
    const double best = MeasureLoad(state, f.smallMain, false);
    Report(state, f.smallBytes);
    state.counters["documents"] = f.smallDocuments;
    state.counters["best_ms"] = best * 1e3;
    state.counters["goal_ms"] = 1.5;
    state.counters["parser_only_ms"] = f.smallParserOnlySeconds * 1e3;
}
BENCHMARK(BM_LoadSmallFolder)->Unit(benchmark::kMillisecond)->MinTime(1.0);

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
