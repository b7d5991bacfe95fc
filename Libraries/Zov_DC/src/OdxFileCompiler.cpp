// The ODX compiler's layer-level compile and verify, its dispatch table and its creation.
#include <Zov_DC/OdxFileCompiler.h>

#include <unordered_set>

namespace Zov::DC {

// Compiles a layer of client-made services and checks the texts that the compiled services yield.
// CompileLayer sends each service through one OdxServiceCompiler and sorts the results into an
// output layer and an error layer. VerifyLayer runs that first, then compares the produced texts
// with the expected ones. Both report through the same failure pair, where the first failure
// stands.
COdxFileCompiler* CreateOdxFileCompilerObject() {
    return ComObject<COdxFileCompiler>::CreatePlain();
}

namespace {

// The creator's pointer is handed to Attach, which takes it over; a failed creation gives an empty
// pointer that the caller has to test.
ComPtr<IDiagLayer> NewBaseVariant() {
    CBaseVariant* made = CreateBaseVariantObject();
    return made ? ComPtr<IDiagLayer>::Attach(static_cast<IDiagLayer*>(made)) : ComPtr<IDiagLayer>();
}

ComPtr<IDataTypeTextTable> NewTextTable() {
    CDataTypeTextTable* made = CreateDataTypeTextTableObject();
    return made ? ComPtr<IDataTypeTextTable>::Attach(static_cast<IDataTypeTextTable*>(made))
                : ComPtr<IDataTypeTextTable>();
}

std::vector<std::u16string> TextsOf(IDataTypeTextTable* table) {
    std::vector<std::u16string> texts;
    ULONG n = 0;
    // A null table leaves the count at zero, so the loop below never touches it and the result is
    // empty.
    if (table) table->GetTextCount(&n);
    for (ULONG i = 0; i < n; ++i) {
        Bstr text;
        table->GetTextByIndex(i, text.Out());
        texts.push_back(text.Str());
    }
    return texts;
}

// A table made at its first text; null while it has none.
void AddMade(ComPtr<IDataTypeTextTable>& table, const std::u16string& text) {
    if (!table) table = NewTextTable();
    if (!table) return;
    const Bstr value(text);
    table->AddText(value.Get(), VARIANT_TRUE);
}

}  // namespace

void CompileLayer(const ComPtr<IDiagLayerContainer>& container, const std::u16string& fileName,
                  GivenValues& given, IDiagLayer* in, IDiagLayer** ppOut, IDiagLayer** ppError,
                  IDataTypeTextTable** ppTexts, IError** ppFailure, std::u16string* firstFailure) {
    // Error object and reason stay a pair: once *ppFailure is set, later failures change neither.
    // If services 2 and 5 fail, the caller reads the reason of service 2. ppFailure itself must
    // not be null.
    const auto failed = [&](EErrorCode code, std::u16string_view reason) {
        if (*ppFailure) return;
        RaiseError(ppFailure, code);
        if (firstFailure) *firstFailure = reason;
    };
    if (!container) {
        failed(E_ODX_LOAD_NO_SOURCE, u"no ODX database is loaded");
        return;
    }
    const ComPtr<IDiagLayer> output = NewBaseVariant(), errors = NewBaseVariant();
    const ComPtr<IDataTypeTextTable> texts = NewTextTable();
    if (!output || !errors || !texts) {
        failed(E_ODX_COMPILE, u"out of memory");
        return;
    }
    // One compiler and one set of given values serve the whole layer, so a key value given in one
    // service can still be found by a later one.
    OdxServiceCompiler compiler(container, fileName, given);
    ULONG count = 0;
    in->GetServiceCount(&count);
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IService> service;
        in->GetServiceByIndex(i, service.Out());
        if (!service) continue;
        // Texts are gathered per service and merged on success, so a service that fails halfway
        // adds none to the layer.
        const ComPtr<IDataTypeTextTable> serviceTexts = NewTextTable();
        ComPtr<IServiceConfigured> compiled;
        if (compiler.CompileService(service.Get(), compiled, serviceTexts.Get())) {
            output->AddService(compiled.Get());
            AddTexts(texts.Get(), serviceTexts.Get());
            continue;
        }
        // The partly built service goes to the error layer. The reason must be read now, because
        // the next CompileService call clears it.
        if (compiled) errors->AddService(compiled.Get());
        failed(E_ODX_COMPILE, compiler.FailureReason());
    }
    output.CopyTo(ppOut);
    errors.CopyTo(ppError);
    texts.CopyTo(ppTexts);
}

// Splits the texts three ways. With A and B expected and B and C produced, B goes to ppTextsOut, C
// to ppTextsNew and A to ppTextsError.
void VerifyLayer(const ComPtr<IDiagLayerContainer>& container, const std::u16string& fileName,
                 GivenValues& given, IDiagLayer* in, IDiagLayer** ppOut, IDiagLayer** ppError,
                 IDataTypeTextTable* expected, IDataTypeTextTable** ppTextsOut,
                 IDataTypeTextTable** ppTextsNew, IDataTypeTextTable** ppTextsError, IError** ppFailure,
                 std::u16string* firstFailure) {
    ComPtr<IDataTypeTextTable> produced;
    CompileLayer(container, fileName, given, in, ppOut, ppError, produced.Out(), ppFailure, firstFailure);
    const std::vector<std::u16string> producedTexts = TextsOf(produced.Get());
    const std::vector<std::u16string> expectedTexts = TextsOf(expected);
    const std::unordered_set<std::u16string> known(producedTexts.begin(), producedTexts.end());
    const std::unordered_set<std::u16string> asked(expectedTexts.begin(), expectedTexts.end());

    ComPtr<IDataTypeTextTable> out, fresh, wrong;
    for (const std::u16string& text : expectedTexts) {
        if (known.count(text)) {
            AddMade(out, text);
            continue;
        }
        AddMade(wrong, text);
        // A compile failure raised earlier takes precedence over a missing text, and of several
        // missing texts the first is reported.
        if (*ppFailure) continue;
        RaiseError(ppFailure, E_ODX_VERIFY);
        if (firstFailure) *firstFailure = u"text \"" + text + u"\" is not produced by the compiled services";
    }
    // Texts nobody asked for are listed but raise no failure.
    for (const std::u16string& text : producedTexts)
        if (!asked.count(text)) AddMade(fresh, text);
    *ppTextsOut = out.Detach();
    *ppTextsNew = fresh.Detach();
    *ppTextsError = wrong.Detach();
}

const DispTable& IOdxFileCompiler::DispatchTable() {
    using I = IOdxFileCompiler;
    static constexpr DispMember members[] = {
        DispEntry<&I::Compile>(u"Compile", 2001),
        DispEntry<&I::Verify>(u"Verify", 2002),
        DispEntry<&I::GetRequiredFileCount>(u"GetRequiredFileCount", 2003),
        DispEntry<&I::GetRequiredFileByIndex>(u"GetRequiredFileByIndex", 2004),
    };
    // The base interface's table is linked in here; both objects are static, so the returned
    // reference stays valid.
    static const DispTable table{&IOdxFile::DispatchTable(), members};
    return table;
}

}  // namespace Zov::DC
