// What the ODX compiler costs beyond the XML load: on a generated folder of about 8 MB of ODX
// (the reader benchmark's generator), the reader's XML load alone, the compiler's LoadFile (the
// same load, the object tree and the required files) and a Compile of every service of the
// loaded database, each given a valid value for every value parameter of its request. Bytes per second count
// the XML documents read; "s_per_MB" is the time per MB of ODX.
//
// Set ZOV_ODX_BENCH_FOLDER to a folder the generator wrote (its documents naming "odx.xsd") to
// reuse it.

#include <Zov/Platform/Text.h>
#include <Zov/TestSupport/TempFolder.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXFile.h>
#include <Zov_DC/OdxFileCompiler.h>
#include <Zov_DC/ParamValue.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace Zov::DC;

std::u16string Wide(const fs::path& path) {
    return Zov::Platform::Utf8ToUtf16(path.string());
}

// The generator's documents name no schema; the compiler's loads validate against the one the
// document names.
void NameSchema(const fs::path& folder) {
    const std::string root = "MODEL-VERSION=\"2.0.1\">";
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const size_t at = text.find(root);
        if (at == std::string::npos) continue;
        text.insert(at + root.size() - 1, " xsi:noNamespaceSchemaLocation=\"odx.xsd\"");
        std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << text;
    }
}

struct Fixture {
    Fixture() {
        if (const char* given = std::getenv("ZOV_ODX_BENCH_FOLDER")) {
            folder = given;
        } else {
            folder = work / "odx";
            const std::string command = std::string("\"") + ZOV_PYTHON3 + "\" \"" + ZOV_ODX_FOLDER_GENERATOR +
                                        "\" \"" + folder.string() + "\" --size-mb 8 > /dev/null";
            if (std::system(command.c_str()) != 0)
                throw std::runtime_error("generating the ODX folder failed");
            NameSchema(folder);
        }
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() != ".xsd") xmlBytes += entry.file_size();
        // Both loads demand the folder's schema; a lax one keeps validation in the measured road
        // without judging the generated documents.
        if (!fs::exists(folder / "odx.xsd"))
            std::ofstream(folder / "odx.xsd")
                << "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                   "<xs:element name=\"ODX\"><xs:complexType><xs:sequence>"
                   "<xs:any processContents=\"skip\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>"
                   "</xs:sequence><xs:anyAttribute processContents=\"skip\"/></xs:complexType></xs:element>"
                   "</xs:schema>";
        main = Wide(folder / "base.odx");
    }
    const Zov::TestSupport::TempFolder workFolder{"bench_odx_compiler"};
    const fs::path& work = workFolder.Path();
    fs::path folder;
    std::u16string main;
    uint64_t xmlBytes = 0;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void Report(benchmark::State& state, uint64_t bytes) {
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    state.counters["input_MB"] = double(bytes) / 1e6;
    // Seconds of measured time per MB of ODX.
    state.counters["s_per_MB"] =
        benchmark::Counter(double(state.iterations()) * double(bytes) / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

ComPtr<COdxFileCompiler> LoadedCompiler(benchmark::State& state, const std::u16string& main) {
    auto compiler = ComPtr<COdxFileCompiler>::Attach(CreateOdxFileCompilerObject());
    IError* error = nullptr;
    compiler->LoadFile(Bstr(main).Get(), &error);
    if (error) {
        Bstr info;
        error->GetExtendedInformation(info.Out());
        error->Release();
        state.SkipWithError(("LoadFile failed: " + Zov::Platform::Utf16ToUtf8(info.View())).c_str());
        return {};
    }
    return compiler;
}

// A value the parameter accepts: the database's own, else a small number or the first text of
// its text table.
Bstr ValidValue(IParamValue* param) {
    Bstr value;
    param->GetValue(value.Out());
    if (value.Length() > 0) return value;
    std::vector<std::u16string> candidates{u"1", u"0"};
    ComPtr<IDataType> type;
    param->GetDataType(type.Out());
    ComPtr<IDataTypeTextTable> texts;
    if (type) type.As(texts);
    if (texts) {
        Bstr first;
        texts->GetTextByIndex(0, first.Out());
        candidates.insert(candidates.begin(), first.Str());
    }
    for (const std::u16string& candidate : candidates) {
        VARIANT_BOOL valid = VARIANT_FALSE;
        const Bstr text(candidate);
        if (Succeeded(param->IsValid(text.Get(), &valid)) && valid) return text;
    }
    return value;
}

// Every service of the loaded database once, as a client hands them to Compile: its ID and a
// valid value for each value parameter of its request.
ComPtr<IDiagLayer> EveryService(COdxFileCompiler* compiler) {
    auto all = ComPtr<IDiagLayer>::Attach(static_cast<IDiagLayer*>(CreateBaseVariantObject()));
    ComPtr<IDiagLayerContainer> container;
    compiler->GetDiagLayerContainer(container.Out());
    ULONG layers = 0;
    if (container) container->GetDiagLayerCount(&layers);
    for (ULONG i = 0; i < layers; ++i) {
        ComPtr<IDiagLayer> layer;
        container->GetDiagLayerByIndex(i, layer.Out());
        ULONG n = 0;
        layer->GetServiceCount(&n);
        for (ULONG k = 0; k < n; ++k) {
            ComPtr<IService> service, input;
            layer->GetServiceByIndex(k, service.Out());
            Bstr id;
            service->GetID(id.Out());
            ComPtr<IService> known;
            all->GetServiceByID(id.Get(), known.Out());
            if (known) continue;  // a service every variant inherits is compiled once
            input = ComPtr<IService>::Attach(static_cast<IService*>(CreateServiceObject()));
            input->SetID(id.Get());
            ComPtr<IParamStruct> dbRequest;
            service->GetParamRequest(dbRequest.Out());
            auto request =
                ComPtr<IParamStruct>::Attach(static_cast<IParamStruct*>(CreateParamStructObject()));
            ULONG params = 0;
            if (dbRequest) dbRequest->GetParamCount(&params);
            for (ULONG p = 0; p < params; ++p) {
                ComPtr<IParam> param;
                dbRequest->GetParamByIndex(p, param.Out());
                ComPtr<IParamValue> value;
                if (param) param.As(value);
                if (!value) continue;
                Bstr name;
                value->GetShortName(name.Out());
                auto given = ComPtr<IParamValue>::Attach(static_cast<IParamValue*>(CreateParamValueObject()));
                given->SetShortName(name.Get());
                given->SetValue(ValidValue(value.Get()).Get());
                request->AddParam(given.Get());
            }
            input->SetParamRequest(request.Get());
            all->AddService(input.Get());
        }
    }
    return all;
}

void BM_XmlLoadAlone(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        auto loaded = std::make_unique<CZovODXFile>();
        if (const uint32_t code = loaded->Load(f.main, u"", true); code != 0) {
            state.SkipWithError(("load failed with reader code " + std::to_string(code)).c_str());
            break;
        }
        benchmark::DoNotOptimize(loaded->GetDiagLayerContainer()->GetBaseVariantCount());
        state.PauseTiming();
        loaded.reset();
        state.ResumeTiming();
    }
    Report(state, f.xmlBytes);
}
BENCHMARK(BM_XmlLoadAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CompilerLoadFile(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        ComPtr<COdxFileCompiler> compiler = LoadedCompiler(state, f.main);
        if (!compiler) break;
        state.PauseTiming();
        compiler.Reset();
        state.ResumeTiming();
    }
    Report(state, f.xmlBytes);
}
BENCHMARK(BM_CompilerLoadFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Compile alone, on a loaded database.
void BM_CompileEveryService(benchmark::State& state) {
    Fixture& f = Shared();
    ComPtr<COdxFileCompiler> compiler = LoadedCompiler(state, f.main);
    if (!compiler) return;
    const ComPtr<IDiagLayer> input = EveryService(compiler.Get());
    ULONG services = 0;
    for (auto _ : state) {
        ComPtr<IDiagLayer> out, errors;
        ComPtr<IDataTypeTextTable> texts;
        IError* error = nullptr;
        compiler->Compile(input.Get(), out.Out(), errors.Out(), texts.Out(), &error);
        if (error) {
            Bstr info;
            error->GetExtendedInformation(info.Out());
            error->Release();
            state.SkipWithError(
                ("a service did not compile: " + Zov::Platform::Utf16ToUtf8(info.View())).c_str());
            break;
        }
        out->GetServiceCount(&services);
        state.PauseTiming();
        out.Reset();
        errors.Reset();
        texts.Reset();
        state.ResumeTiming();
    }
    Report(state, f.xmlBytes);
    state.counters["services"] = double(services);
}
BENCHMARK(BM_CompileEveryService)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
