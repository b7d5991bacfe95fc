#pragma once
// The ODX compiler: an ODX file object that also compiles services a client put together
// against the loaded database into configured services (Compile), checks the texts a client
// expects those services to produce (Verify), and lists the files the database needs.

#include <Zov_DC/OdxFile.h>
#include <Zov_DC/OdxServiceCompiler.h>

namespace Zov::DC {

struct IOdxFileCompiler : IOdxFile {
    using Base = IOdxFile;
    static constexpr IID iid = MakeGuid("bb7969e6-9ef8-4edd-b3e5-7eb2e0d8f058");
    static const DispTable& DispatchTable();
    virtual HRESULT Compile(IDiagLayer* pDiagLayerIn, IDiagLayer** ppDiagLayerOut,
                            IDiagLayer** ppDiagLayerError, IDataTypeTextTable** ppDataTypeTextTable,
                            IError** ppError) = 0;
    virtual HRESULT Verify(IDiagLayer* pDiagLayerIn, IDiagLayer** ppDiagLayerOut,
                           IDiagLayer** ppDiagLayerError, IDataTypeTextTable* pDataTypeTextTableIn,
                           IDataTypeTextTable** ppDataTypeTextTableOut,
                           IDataTypeTextTable** ppDataTypeTextTableNew,
                           IDataTypeTextTable** ppDataTypeTextTableError, IError** ppError) = 0;
    virtual HRESULT GetRequiredFileCount(ULONG* pnCount) = 0;
    virtual HRESULT GetRequiredFileByIndex(ULONG nIndex, BSTR* pbstrRequiredFile) = 0;
};

// One compile of every service of `in` against the database of `container` (null: nothing
// loaded), loaded from `fileName`, with the compiler object's `given` values (read and extended).
// Compiled services go to the output layer, the others to the error layer, the texts of the
// compiled ones to the text table; a failure is an error object of its code alone in *ppError
// (null on entry). Without a database nothing is handed out. `firstFailure`, when given, receives
// what failed first, for diagnostics.
void CompileLayer(const ComPtr<IDiagLayerContainer>& container, const std::u16string& fileName,
                  GivenValues& given, IDiagLayer* in, IDiagLayer** ppOut, IDiagLayer** ppError,
                  IDataTypeTextTable** ppTexts, IError** ppFailure, std::u16string* firstFailure = nullptr);

// CompileLayer, then the texts of `expected` sorted: those the compile produced (Out), those it
// did not (Error), and the compile's texts that `expected` lacks (New). A table without texts is
// handed out as null.
void VerifyLayer(const ComPtr<IDiagLayerContainer>& container, const std::u16string& fileName,
                 GivenValues& given, IDiagLayer* in, IDiagLayer** ppOut, IDiagLayer** ppError,
                 IDataTypeTextTable* expected, IDataTypeTextTable** ppTextsOut,
                 IDataTypeTextTable** ppTextsNew, IDataTypeTextTable** ppTextsError, IError** ppFailure,
                 std::u16string* firstFailure = nullptr);

template <class I>
class IOdxFileCompilerImpl : public IOdxFileImpl<I> {
  public:
    HRESULT Compile(IDiagLayer* in, IDiagLayer** ppOut, IDiagLayer** ppErrorLayer,
                    IDataTypeTextTable** ppTexts, IError** ppError) override {
        if (!in || !ppOut || !ppErrorLayer || !ppTexts || !ppError) return E_POINTER;
        const auto [container, fileName] = Loaded();
        // The caller's slot is only written on failure.
        IError* error = nullptr;
        CompileLayer(container, fileName, m_given, in, ppOut, ppErrorLayer, ppTexts, &error);
        if (error) *ppError = error;
        return S_OK;
    }
    HRESULT Verify(IDiagLayer* in, IDiagLayer** ppOut, IDiagLayer** ppErrorLayer,
                   IDataTypeTextTable* expected, IDataTypeTextTable** ppTextsOut,
                   IDataTypeTextTable** ppTextsNew, IDataTypeTextTable** ppTextsError,
                   IError** ppError) override {
        if (!in || !ppOut || !ppErrorLayer || !expected || !ppTextsOut || !ppTextsNew || !ppTextsError ||
            !ppError)
            return E_POINTER;
        const auto [container, fileName] = Loaded();
        IError* error = nullptr;
        VerifyLayer(container, fileName, m_given, in, ppOut, ppErrorLayer, expected, ppTextsOut, ppTextsNew,
                    ppTextsError, &error);
        if (error) *ppError = error;
        return S_OK;
    }
    HRESULT GetRequiredFileCount(ULONG* pnCount) override {
        if (!pnCount) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *pnCount = static_cast<ULONG>(this->m_state.requiredFiles.size() + 1);  // the database file first
        return S_OK;
    }
    HRESULT GetRequiredFileByIndex(ULONG index, BSTR* pFile) override {
        if (!pFile) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        const auto& list = this->m_state.requiredFiles;
        *pFile = index == 0             ? SysAllocString(this->m_state.fileName)
                 : index <= list.size() ? SysAllocString(list[index - 1])
                                        : nullptr;
        return S_OK;
    }

  private:
    // One compile works on one database from start to end, even when a load replaces it meanwhile.
    std::pair<ComPtr<IDiagLayerContainer>, std::u16string> Loaded() const {
        std::lock_guard guard(this->m_lock);
        return {this->m_state.container, this->m_state.fileName};
    }

    // Shared by every compile on this object, loads leave it alone. Guarded by its own lock, not
    // the object lock (a compile runs without that); the two are never held together.
    GivenValues m_given;
};

class COdxFileCompiler : public IOdxFileCompilerImpl<IOdxFileCompiler> {
  public:
    ZOV_COM_DISPATCH_METHODS(IOdxFileCompiler)
};

COdxFileCompiler* CreateOdxFileCompilerObject();

}  // namespace Zov::DC
