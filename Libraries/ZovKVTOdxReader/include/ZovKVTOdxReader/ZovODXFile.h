#pragma once
// The one object through which an ODX project is loaded and its model reached. It reads a project
// as XML documents, as encrypted documents or as the binary container, chosen by the operation,
// the file's extension and its first bytes; after a load it owns the model's root, tells which ECU
// variant's chapter holds a service, reads that chapter on demand and writes the loaded container
// back as a binary container.
//
// Input kinds passed down to the readers: 0 choose by file, 1 plain, 2 encrypted with the key the
// file carries, 3 encrypted with a key the caller gives. The complete-load flag asks for the schema
// file when reading XML and for every ECU variant chapter at once when reading a container.
//
// Load operations return 0 or a reader code (ZovODXReaderErrorInfo.h). A failed XML load leaves
// the model loaded before in place; a binary load lets go of it (and of its container) first.

#include "ZovKVTOdxReader/ZovBufferedFileTempl.h"
#include "ZovKVTOdxReader/ZovODXCategory.h"
#include "ZovKVTOdxReader/ZovODXElementTable.h"
#include "ZovKVTOdxReader/Sax/ZovTableOfContent.h"

#include "Zov/ChapterFile/ChapterFile.h"
#include "Zov/Collection/HashTable.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <xercesc/sax/InputSource.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>


class CZovODXBase;
class CZovODXComparamSpec;
class CZovODXDiagLayerContainer;
class CZovODXStringTableBin;
class CZovODXStorage2;
class CZovHandlerIdRef;
class CZovHeapReserve;
class CZovHandlerXml;
class CZovSaxParser;

class CZovODXFile {
public:
    using StringArray = std::vector<std::u16string>;
    using CBufferedChapterFile = Zov::Storage::CBufferedFileTempl<Zov::ChapterFile::CChapterFile>;
    using LayerSet = Zov::Collection::CHashTable<std::u16string, const std::u16string&, bool, bool, 5>;

    static constexpr uint32_t LOADED_LAYER_BUCKETS = 503;

    // Input kinds.
    static constexpr int INPUT_BY_FILE = 0;
    static constexpr int INPUT_PLAIN = 1;
    static constexpr int INPUT_DYNAMIC_KEY = 2;
    static constexpr int INPUT_STATIC_KEY = 3;

    // Chapter names and ids of the binary container.
    static constexpr const char16_t* CHAPTER_MAIN = u"##ODX_READ_MAIN##";
    static constexpr const char16_t* CHAPTER_STRING_TABLE = u"##ODX_READ_STRING_TABLE##";
    static constexpr const char16_t* CHAPTER_TABLE_OF_CONTENT = u"##ODX_READ_TABLE_OF_CONTENT##";
    static constexpr uint16_t CHAPTER_ID_MAIN = 0;
    static constexpr uint16_t CHAPTER_ID_ON_DEMAND = 1;
    static constexpr uint16_t CHAPTER_ID_AT_LOAD = 2;
    static constexpr uint16_t CHAPTER_ID_AUXILIARY = 3;

    CZovODXFile();
    CZovODXFile(const CZovODXFile&) = delete;
    CZovODXFile& operator=(const CZovODXFile&) = delete;
    virtual ~CZovODXFile();

    // Writes the loaded container as a binary container at `path`. With `serviceIds` empty every
    // service is written and every ECU variant chapter is read on demand; otherwise the named
    // services are, and the chapters of ECU variants holding one are read at every load.
    // The container is written beside `path` and takes its place only when every byte reached
    // the file. 0; ODX_E_CATEGORY_NOT_SUPPORTED for an empty path, no loaded container, a file
    // that cannot be created or a failed write (a file at `path` then stays as it was).
    virtual uint32_t StoreBinary(const std::u16string& path, const StringArray& serviceIds);
    // Reads the chapter of an ECU variant from the open container (once). 0 when the variant is,
    // or has become, part of the loaded container, else ODX_E_FILE_OPEN.
    virtual uint32_t LoadEcuVariant(const std::u16string& ecuVariantId);
    // Plain input from `path`; XML documents are looked for in `folder`.
    virtual uint32_t Load(const std::u16string& path, const std::u16string& folder, const std::u16string& text,
                          bool complete);
    // As above with the folder of `path`.
    virtual uint32_t Load(const std::u16string& path, const std::u16string& text, bool complete);
    virtual bool IsDiagLayerContainer();
    // The loaded document as a container; empty when nothing or something else is loaded.
    virtual Zov::Pointer::CPtrUse<CZovODXDiagLayerContainer> GetDiagLayerContainer();

    // Encrypted input with the key that the file carries.
    uint32_t LoadEncrypted(const std::u16string& path, const std::u16string& folder, const std::u16string& text,
                           bool complete);
    uint32_t LoadEncrypted(const std::u16string& path, const std::u16string& text, bool complete);
    // Encrypted input with the caller's key.
    uint32_t LoadEncrypted(const std::u16string& path, const std::u16string& folder, const unsigned char* key,
                           unsigned keyLength, const std::u16string& text, bool complete);
    uint32_t LoadEncrypted(const std::u16string& path, const unsigned char* key, unsigned keyLength,
                           const std::u16string& text, bool complete);
    // Chooses plain, encrypted or binary input by extension and content; files that are neither
    // plain nor marked for the file's own key are read with the project key of the key settings.
    // 0, or ODX_E_FILE_OPEN for any failure and for a document that is not a container. The
    // three arrays and the flag are accepted for the callers' sake and not used.
    uint32_t LoadProject(const std::u16string& path, const StringArray& services, const StringArray& requests,
                         const StringArray& responses, bool flag);

    // The full paths of the documents that loads read besides their main file, in reading order,
    // those of loads that failed after reading them included.
    void GetDependentFileNames(StringArray& names) const;
    // The ECU variant whose chapter holds the service (from containers loaded by this object).
    bool GetEcuVariantIdForService(const std::u16string& serviceId, std::u16string& ecuVariantId) const;

    // Not filled: each XML load takes the table of contents of its own folder (CZovFolderIndex),
    // since one table for the whole process gave a load the ECU variants of another folder.
    static CZovTableOfContent ms_TableOfContent;

protected:
    uint32_t loadProject(const std::u16string& path, const std::u16string& text, int inputKind,
                         const unsigned char* key, unsigned keyLength, bool complete);
    uint32_t loadProject(const std::u16string& path, const std::u16string& folder, const std::u16string& text,
                         int inputKind, const unsigned char* key, unsigned keyLength, bool complete);
    // LoadProject's choice of input by extension and content.
    uint32_t loadProjectByFile(const std::u16string& path);
    // The XML loading driver: reads the main document and the documents of `folder` it needs.
    uint32_t loadProjectXml(const std::u16string& path, const std::u16string& folder, const std::u16string& text,
                            int inputKind, const unsigned char* key, unsigned keyLength, bool complete);
    // ID string -> flag tables of one XML load (wanted comparam specs, wanted and defined layers).
    using IdFlags = Zov::Collection::CHashTable<std::u16string, const std::u16string&, bool, bool>;
    // Every model object the load passes created, in creation order.
    using ObjectList = std::vector<Zov::Pointer::CPtrOwn<CZovODXBase>>;
    using ComparamSpecList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXComparamSpec>>;

    // Reads the main document, then, while loaded documents name layers no loaded document
    // defines, the first document of `folder` that defines one. 0, the failing document's code, or
    // ODX_E_DIAG_LAYER_ANALYSIS when a wanted layer is defined nowhere in the folder. `heap`
    // makes room for the model once the folder's size is known.
    static uint32_t loadDocuments(CZovSaxParser& reader, CZovHandlerIdRef& ids, const std::u16string& mainPath,
                                  const std::u16string& folder, int inputKind, const unsigned char* key,
                                  unsigned keyLength, IdFlags& wantedComparamSpecs,
                                  Zov::Pointer::CPtrOwn<CZovODXCategory>& document, StringArray& dependentFileNames,
                                  ObjectList& objects, CZovHeapReserve& heap);
    // One load pass over one document into `document`; ODX_E_FILE_OPEN when it fails.
    static uint32_t loadDocument(CZovSaxParser& reader, CZovHandlerIdRef& ids, const std::u16string& path,
                                 int inputKind, const unsigned char* key, unsigned keyLength,
                                 IdFlags& wantedComparamSpecs, IdFlags& wantedLayers, IdFlags& definedLayers,
                                 const CZovTableOfContent* tableOfContent,
                                 Zov::Pointer::CPtrOwn<CZovODXCategory>& document, ObjectList& objects);
    // Reads the wanted comparam specs from the folder's documents (comparam files included).
    // 0, a failing spec's code, or ODX_E_COMPARAM_SPEC_NOT_FOUND when one is wanted still.
    static uint32_t loadComparamSpecs(CZovSaxParser& reader, CZovHandlerIdRef& ids, const std::u16string& folder,
                                      const unsigned char* key, unsigned keyLength, IdFlags& wantedComparamSpecs,
                                      ComparamSpecList& specs, StringArray& dependentFileNames, ObjectList& objects);
    // Numbers, resolves, inherits and finalizes what the passes built; on success `document`
    // (when it is a container) is complete. 0 or the first failure's code.
    static uint32_t finishDocument(CZovHandlerIdRef& ids, const ComparamSpecList& specs,
                                   const Zov::Pointer::CPtrOwn<CZovODXCategory>& document, ObjectList& objects);
    // One SAX pass of `handler` over `source`: 0 or the pass's code.
    static uint32_t loadFile(CZovSaxParser& reader, const xercesc::InputSource& source, CZovHandlerXml& handler);
    // The schema file the document names, or "odx.xsd" when it names none.
    static std::u16string getSchemaFileName(const std::u16string& path, int inputKind, const unsigned char* key,
                                            unsigned keyLength);
    // The files of `folder` that may hold documents, as findDocuments lists them, without those
    // that lead outside the folder.
    static StringArray findFolderDocuments(const std::u16string& folder, bool comparamFiles);

    // Reads a whole binary container. The model and container loaded before go first; the new
    // container stays open whatever becomes of the load, and becomes the model only when every
    // chapter due at load was read.
    uint32_t loadProjectBin(const std::u16string& path, int inputKind, const unsigned char* key,
                            unsigned keyLength, bool complete);

    // Reads an open container (string table, table of contents, the chapters due at load) and,
    // when that succeeds, makes it the loaded model.
    uint32_t loadContainerBin(std::unique_ptr<CBufferedChapterFile> file, bool complete);
    // Reads the chapters in order into `document`; the first failure's code.
    static uint32_t loadDocumentsBin(const StringArray& chapters, Zov::ChapterFile::CChapterFile& file,
                                     Zov::Pointer::CPtrOwn<CZovODXCategory>& document, CZovODXElementTable& elements,
                                     CZovODXStringTableBin& strings, LayerSet& loadedLayers);
    // Reads one chapter into `document`, enters its elements and resolves their references.
    static uint32_t loadDocumentBin(const std::u16string& chapter, Zov::ChapterFile::CChapterFile& file,
                                    Zov::Pointer::CPtrOwn<CZovODXCategory>& document, CZovODXElementTable& elements,
                                    CZovODXStringTableBin& strings, LayerSet& loadedLayers);
    // The document's object stream; ODX_E_FILE_OPEN on any failure.
    static uint32_t loadFileBin(CZovODXStorage2& storage, Zov::Pointer::CPtrOwn<CZovODXCategory>& document);
    // The open container, or null. Encrypted containers are decrypted whole into memory.
    static std::unique_ptr<CBufferedChapterFile> openFileBin(const std::u16string& path, int inputKind,
                                                             const unsigned char* key, unsigned keyLength);
    // The parser's input source over `path` for the XML driver, or null for an unknown kind.
    static std::unique_ptr<xercesc::InputSource> openFile(const std::u16string& path, int inputKind,
                                                          const unsigned char* key, unsigned keyLength);

    // The text after the last '.', or empty.
    static std::u16string getFileExtension(const std::u16string& path);
    // The text before the last path separator, or empty.
    static std::u16string getDirectory(const std::u16string& path);
    // Joins a folder and a name with exactly one separator.
    static std::u16string combinePath(const std::u16string& a, const std::u16string& b);
    static bool fileExists(const std::u16string& path);
    // The file starts with the markup of an XML document (after a byte-order mark, if any).
    static bool isXmlFile(const std::u16string& path);
    // The file starts with the chapter file's magic.
    static bool isBinFile(const std::u16string& path);
    // The extension is one of the binary container's (any case).
    static bool isBinFileExt(const std::u16string& path);
    // The files of `folder` matching "*.odx*", then "*.codx*" and, with `comparamFiles`, "*.ccom",
    // each joined to the folder, in the order the search gives them.
    static StringArray findDocuments(const std::u16string& folder, bool comparamFiles);

    // Takes over a document that the XML driver built.
    void setDocument(Zov::Pointer::CPtrOwn<CZovODXCategory> document);
    // Closes and forgets the container a binary load left open, with its string table, element
    // table and loaded layers: a model from elsewhere replaces the one read from it. Under m_lock.
    void closeContainerBin();

private:
    // What a binary load keeps open for LoadEcuVariant.
    struct OpenContainer;
    uint32_t storeBinary(const std::u16string& path, const StringArray& serviceIds);
    uint32_t loadEcuVariant(const std::u16string& ecuVariantId);

    Zov::Pointer::CPtrOwn<CZovODXCategory> m_document;
    StringArray m_dependentFileNames;
    std::unique_ptr<OpenContainer> m_open;
    // Service ID to the ECU variant whose chapter holds it, from the tables of contents of the
    // binary loads: sorted by service ID (the later table's entry wins), variants named once.
    struct ServiceVariant {
        std::u16string serviceId;
        uint32_t variant = 0;
    };
    std::vector<ServiceVariant> m_serviceToVariant;
    StringArray m_variantIds;
    // Serialises LoadEcuVariant and the hand-over of a newly loaded model.
    mutable std::mutex m_lock;
};
