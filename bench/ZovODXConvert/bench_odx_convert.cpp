// The 2.0 to 2.0.1 conversion of a generated database (static lists, some of them nested, used by
// the parameters of many responses) against the ODX reader's XML load of the converted document,
// both in bytes per second of the 2.0 document. The database grows with the argument, lists and
// parameters alike: a conversion that walked the document once per list would lose throughput as
// it grows, a linear one keeps it.
#include <ZovODXConvert/ZovODXConvert_2_0_to_2_0_1.h>

#include <ZovKVTOdxReader/ZovODXFile.h>

#include <Zov/Platform/Files.h>
#include <Zov/Platform/Text.h>
#include <Zov/TestSupport/TempFolder.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string U(int n) { return std::to_string(n); }

std::string Dop(const std::string& id, int bits) {
    return "<DATA-OBJECT-PROP ID=\"" + id + "\"><SHORT-NAME>" + id + "</SHORT-NAME><COMPU-METHOD><CATEGORY>IDENTICAL</CATEGORY>"
           "</COMPU-METHOD><DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_UINT32\" xsi:type=\"STANDARD-LENGTH-TYPE\"><BIT-LENGTH>" +
           U(bits) + "</BIT-LENGTH></DIAG-CODED-TYPE><PHYSICAL-TYPE BASE-DATA-TYPE=\"A_UINT32\"/></DATA-OBJECT-PROP>\n";
}
std::string Value(const std::string& name, const std::string& ref, int position = -1) {
    return "<PARAM SEMANTIC=\"DATA\" xsi:type=\"VALUE\"><SHORT-NAME>" + name + "</SHORT-NAME>" +
           (position < 0 ? std::string() : "<BYTE-POSITION>" + U(position) + "</BYTE-POSITION>") + "<DOP-REF ID-REF=\"" + ref +
           "\"/></PARAM>\n";
}

// A 2.0 database of `units` units: two structures, one static list (every second one nesting the
// list before it) and one response whose parameters use the list and a structure.
std::string Database(int units) {
    std::string structures, lists, responses;
    for (int u = 0; u < units; ++u) {
        const std::string id = "U" + U(u);
        for (const char* part : {"A", "B"})
            structures += "<STRUCTURE ID=\"ST_" + id + part + "\"><SHORT-NAME>" + id + part + "</SHORT-NAME><PARAMS>" +
                          Value("Value", std::string(part) == "A" ? "DOP_U8" : "DOP_U16", 0) + "</PARAMS></STRUCTURE>\n";
        lists += "<STATIC-LIST ID=\"SL_" + id + "\"><SHORT-NAME>List" + id + "</SHORT-NAME><COMPLEX-DOP-REFS>"
                 "<COMPLEX-DOP-REF ID-REF=\"ST_" + id + "A\"/><COMPLEX-DOP-REF ID-REF=\"" +
                 (u % 2 ? "SL_U" + U(u - 1) : "ST_" + id + "B") + "\"/></COMPLEX-DOP-REFS></STATIC-LIST>\n";
        responses += "<POS-RESPONSE ID=\"PR_" + id + "\"><SHORT-NAME>PR_" + id + "</SHORT-NAME><PARAMS>"
                     "<PARAM SEMANTIC=\"SERVICE-ID\" xsi:type=\"CODED-CONST\"><SHORT-NAME>SID</SHORT-NAME><BYTE-POSITION>0"
                     "</BYTE-POSITION><CODED-VALUE>98</CODED-VALUE><DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_UINT32\" "
                     "xsi:type=\"STANDARD-LENGTH-TYPE\"><BIT-LENGTH>8</BIT-LENGTH></DIAG-CODED-TYPE></PARAM>\n" +
                     Value("Record", "SL_" + id, 1) + Value("Plain", "ST_" + id + "A") + Value("Count", "DOP_U8") +
                     "</PARAMS></POS-RESPONSE>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<DIAG-LAYER-CONTAINER ID=\"DLC\"><SHORT-NAME>DLC</SHORT-NAME><BASE-VARIANTS><BASE-VARIANT ID=\"BV\">"
           "<SHORT-NAME>BV</SHORT-NAME><DIAG-DATA-DICTIONARY-SPEC><DATA-OBJECT-PROPS>" +
           Dop("DOP_U8", 8) + Dop("DOP_U16", 16) + "</DATA-OBJECT-PROPS><STRUCTURES>" + structures +
           "</STRUCTURES><STATIC-LISTS>" + lists + "</STATIC-LISTS></DIAG-DATA-DICTIONARY-SPEC><POS-RESPONSES>" + responses +
           "</POS-RESPONSES></BASE-VARIANT></BASE-VARIANTS></DIAG-LAYER-CONTAINER></ODX>\n";
}

class BenchFolder : public Zov::TestSupport::TempFolder {
  public:
    BenchFolder() : TempFolder("zov-bench-convert") {}
    fs::path File() const { return Path() / "db.odx"; }
};

void Write(const fs::path& file, const std::string& text) {
    if (Zov::Platform::WriteFileAtomically(file, text)) std::abort();
}

// Load, convert (static lists and every rule) and save over the file.
void BM_Convert(benchmark::State& state) {
    const std::string database = Database(int(state.range(0)));
    BenchFolder folder;
    const std::u16string path = Zov::Platform::Utf8ToUtf16(folder.File().string());
    for (auto _ : state) {
        state.PauseTiming();
        Write(folder.File(), database);
        state.ResumeTiming();
        CZovODXConvert_2_0_to_2_0_1 converter(path);
        if (!converter.ConvertOdx()) state.SkipWithError(converter.GetLastError().c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(database.size()));
    state.counters["MB"] = double(database.size()) / 1e6;
}

class InMemoryConverter : public CZovODXConvert_2_0_to_2_0_1 {
  public:
    using CZovODXConvert_2_0_to_2_0_1::ConvertDocument;
};

// The conversion of the parsed document alone (static list expansion and every rule), without
// parsing and saving: the part whose cost the number of lists could multiply.
void BM_ConvertInMemory(benchmark::State& state) {
    const std::string database = Database(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto converter = std::make_unique<InMemoryConverter>();
        if (!converter->LoadXMLFromString(database)) state.SkipWithError(converter->GetLastError().c_str());
        state.ResumeTiming();
        if (!converter->ConvertDocument()) state.SkipWithError(converter->GetLastError().c_str());
        state.PauseTiming();
        converter.reset();  // the document is released outside the measurement
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(database.size()));
    state.counters["MB"] = double(database.size()) / 1e6;
}

// The reader's XML load of the converted document.
void BM_ReaderLoad(benchmark::State& state) {
    const std::string database = Database(int(state.range(0)));
    BenchFolder folder;
    const std::u16string path = Zov::Platform::Utf8ToUtf16(folder.File().string());
    Write(folder.File(), database);
    CZovODXConvert_2_0_to_2_0_1 converter(path);
    if (!converter.ConvertOdx()) state.SkipWithError(converter.GetLastError().c_str());
    for (auto _ : state) {
        CZovODXFile file;
        if (file.Load(path, u"", false) != 0) state.SkipWithError("the reader did not load the converted document");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(database.size()));
    state.counters["MB"] = double(database.size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_Convert)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertInMemory)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderLoad)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond);
