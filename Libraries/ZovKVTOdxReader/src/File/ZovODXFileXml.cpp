// The XML road of the file front end: one load of a main document and the documents of its folder
// that it needs, with one SAX reader for every pass, then resolution, inheritance and finishing
// of the model (ZovODXFileXmlDocuments.cpp, ZovODXFileXmlFinish.cpp).

#include "ZovKVTOdxReader/ZovODXFile.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerXml.h"
#include "ZovKVTOdxReader/Sax/ZovODXProjectFolder.h"
#include "ZovKVTOdxReader/Sax/ZovSaxParser.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include "File/ZovHeapReserve.h"

#include "Zov/Platform/Paths.h"
#include "Zov/XmlDom/XmlPlatform.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include <filesystem>
#include <mutex>
#include <optional>

namespace {

// The folder the passes are confined to; the current folder when none is given.
std::filesystem::path NativeFolder(const std::u16string& folder) {
    return folder.empty() ? std::filesystem::path(".") : Zov::Platform::ToNativePath(folder);
}

}  // namespace

uint32_t CZovODXFile::loadFile(CZovSaxParser& reader, const xercesc::InputSource& source, CZovHandlerXml& handler) {
    return reader.Parse(handler, source);
}

std::u16string CZovODXFile::getSchemaFileName(const std::u16string& path, int inputKind, const unsigned char* key,
                                              unsigned keyLength) {
    // Read without validation: the schema is what is being looked for.
    return CZovODXProjectFolder::GetSchemaFileName(
        Zov::Platform::ToNativePath(path),
        [&](const std::filesystem::path&) { return openFile(path, inputKind, key, keyLength); });
}

uint32_t CZovODXFile::loadProjectXml(const std::u16string& path, const std::u16string& folder,
                                     const std::u16string&, int inputKind, const unsigned char* key,
                                     unsigned keyLength, bool complete) {
    CZovODXReaderErrorInfo::ClearErrorInfo();
    const CZovXmlPlatform platform(ODX_E_FATAL_UNKNOWN);
    if (platform.GetCode() != 0) return platform.GetCode();

    // Every document the load reads besides the main one joins the object's list, however the
    // load ends.
    StringArray dependentFileNames;
    Zov::Pointer::CPtrOwn<CZovODXCategory> document;
    // Lives until the model is taken over: the inheritance step builds much of it.
    CZovHeapReserve heap;
    uint32_t result = 0;
    try {
        // The schema is looked for only inside the folder, whatever name the document gives.
        const std::filesystem::path nativeFolder = NativeFolder(folder);
        const std::u16string schemaName = getSchemaFileName(path, inputKind, key, keyLength);
        const bool validate = CZovODXProjectFolder::FindSchemaFile(nativeFolder, schemaName).has_value();
        if (complete && !validate) return ODX_E_VALIDATION;

        CZovSaxParser reader(nativeFolder, validate);
        CZovHandlerIdRef ids;
        // Only looked up and tested for emptiness; a project names few comparam specs.
        IdFlags wantedComparamSpecs(Zov::Collection::BucketCount::LayerKind);
        ObjectList objects;
        ComparamSpecList specs;

        result = loadDocuments(reader, ids, path, folder, inputKind, key, keyLength, wantedComparamSpecs,
                               document, dependentFileNames, objects, heap);
        if (result == 0)
            result = loadComparamSpecs(reader, ids, folder, key, keyLength, wantedComparamSpecs, specs,
                                       dependentFileNames, objects);
        if (result == 0) result = finishDocument(ids, specs, document, objects);
    } catch (...) {
        // Whatever a document or the parser library throws outside a pass (an input source
        // that cannot be made, exhausted memory) ends the load, never the caller.
        result = ODX_E_FATAL_UNKNOWN;
    }

    try {
        // The hand-over, like the binary road's, never interleaves with an on-demand load.
        std::lock_guard<std::mutex> guard(m_lock);
        m_dependentFileNames.insert(m_dependentFileNames.end(), dependentFileNames.begin(),
                                    dependentFileNames.end());
        // Only a diagnostic layer container becomes the loaded document; any other root loads
        // without error and is dropped.
        if (result == 0 && Zov::Pointer::DynamicPtrCast<CZovODXDiagLayerContainer>(document)) {
            // A container a binary load left open belongs to the model replaced here: its variant
            // chapters must never be read into this one.
            closeContainerBin();
            setDocument(document);
            m_document->CollectVolatile();
        }
    } catch (...) {
        return ODX_E_FATAL_UNKNOWN;  // exhausted memory while taking the model over
    }
    return result;
}
