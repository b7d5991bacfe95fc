#pragma once
// CZovODXConvertBase: one ODX document (ASAM MCD-2D XML) to be converted in place from one ODX
// model version to the next, after backing up what the conversion changes. The base class loads
// and saves the document, tells its model version and the location and version of its schema,
// finds the comparam files its protocols reference, writes schema files, and drives Convert:
// back up, convert the document and its comparam files, rewrite the schema files. What is
// converted, and from which version, a subclass decides (GetNeedUpdate, ConvertOdx,
// GetNeedUpdateSchema, ConvertSchema).
//
// Paths are native paths (a '\' in a path is taken as a separator too). Documents are outside
// input: they are parsed with the DOM layer's safe set-up, documents nested deeper than
// kMaxElementDepth are refused, and a schema location a document names is only followed inside
// the document's own folder. The last failure is kept as a text (GetLastError).
//
// Not thread-safe: an object and its document belong to one thread at a time.

#include <ZovXml/XmlNode.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CZovODXConvertBase {
  public:
    using DocumentPtr = std::shared_ptr<Zov::XmlDom::Document>;

    // Deeper documents are refused on loading: the DOM's own tree walks (writing, cloning)
    // recurse, and real ODX documents stay far below this.
    static constexpr std::size_t kMaxElementDepth = 512;

    CZovODXConvertBase();
    explicit CZovODXConvertBase(const std::u16string& path);
    explicit CZovODXConvertBase(DocumentPtr document);
    explicit CZovODXConvertBase(const CXmlNode& node);
    virtual ~CZovODXConvertBase();
    CZovODXConvertBase(const CZovODXConvertBase&) = delete;
    CZovODXConvertBase& operator=(const CZovODXConvertBase&) = delete;

    // Loads the document that owns the node; false (and nothing loaded) for an empty node or a
    // node that is itself a document.
    virtual bool Load(const CXmlNode& node);
    // Takes the document; true when it has a root element. A null document unloads.
    virtual bool Load(DocumentPtr document);
    // Reads the file; true when it gave a root element. The file name is set in any case.
    virtual bool Load(const std::u16string& path);
    // Parses the XML text up to its first zero byte; the file name is left as it was.
    virtual bool LoadXMLFromString(const std::string& text);
    // Writes the whole document to the file: replaced whole or left as it was (written in place
    // where its folder takes no new file), its permissions and links kept; false without a
    // document. A file that cannot be written (an empty path too) raises CXmlDomError (kNotSaved).
    virtual bool Save(const std::u16string& path);
    // Writes schema file `resourceId` (XsdResources.h) from the schema folder to `path`, as Save
    // writes a document; false when the schema folder is not configured or does
    // not hold that file. A target that cannot be written raises std::filesystem::filesystem_error.
    virtual bool WriteXsd(int resourceId, const std::u16string& path);
    // The path of the last load from a file; empty when no document is loaded (a load that found
    // no document to read still counts as one, without its root element).
    virtual std::u16string GetFileName() const;
    // "2.0" for an ODX root without MODEL-VERSION, its MODEL-VERSION otherwise; empty for
    // another root element, an ODX root without attributes, or no document.
    virtual std::u16string GetOdxVersion() const;
    // The root element's "xsi:noNamespaceSchemaLocation" as written; empty when it has none.
    virtual std::u16string GetSchemaFileName() const;
    // The fixed MODEL-VERSION that the schema file prescribes for ODX roots; empty when the
    // schema file cannot be read or says none.
    virtual std::u16string GetSchemaFileVersion();
    // The schema file's path: the schema location taken relative to the document's folder.
    // Empty when there is none or when it would lead outside that folder (an absolute path,
    // "..", a drive or scheme, a link that points elsewhere).
    virtual std::u16string GetSchemaFilePath() const;
    // Backs up (when `backup` is true) the document, its comparam files and its schema files
    // into `backupFolder` (null or empty: a folder named by GetDateTime; relative: inside the
    // document's folder), then converts. A backup never overwrites an earlier one: when the
    // folder already holds one of the files, the first free "<folder>-<n>" is used
    // (GetBackupFolder). Returns false, with GetLastError set, when the schema files a needed
    // schema conversion writes are not in the schema folder or the backup fails (then nothing is
    // converted), or when the subclass's conversion reports a failure; true otherwise, also when
    // there was nothing to convert. Failing DOM calls and files that cannot be written raise
    // (CXmlDomError, std::filesystem::filesystem_error): what was written by then stays.
    virtual bool Convert(const char16_t* backupFolder, bool backup);

    // Supplied by the subclass: whether the document is of the version it converts, the
    // conversion of the document and its comparam files (saved; false when nothing was converted
    // or it failed), whether the schema file is of the version it replaces, and the writing of
    // the new schema files (true when all were written).
    virtual bool GetNeedUpdate() = 0;
    virtual bool ConvertOdx() = 0;
    virtual bool GetNeedUpdateSchema() = 0;
    virtual bool ConvertSchema() = 0;

    // The XML text of the root element without an XML declaration; empty without a document.
    std::u16string GetXMLString() const;
    // The local time as "yyyy-mm-dd-hh-mm-ss", for example 2007-03-05-14-07-09.
    static std::u16string GetDateTime();

    // The text of the last failure of a load, save, schema write or conversion.
    const std::string& GetLastError() const { return m_lastError; }
    // The folder the last backup went to (empty when Convert made none).
    const std::u16string& GetBackupFolder() const { return m_backupFolder; }
    // The folder schema files are read from; by default ZOV_ODX_SCHEMA_DIRECTORY.
    void SetSchemaSourceFolder(const std::filesystem::path& folder) { m_schemaSource = folder; }
    std::filesystem::path GetSchemaSourceFolder() const;

  protected:
    // The folder of the file name with its final separator, written with '/', without a URL
    // scheme ("file:///data/db.odx" gives "/data/", "run:2/db.odx" gives "2/"); empty when the name
    // has no folder. Only a scheme name before the first colon makes one, so a folder name may hold
    // ':' where the text before the colon is no scheme name ("/data/a:b/", "1a:/data/").
    virtual std::u16string GetBasePath() const;
    // Collects the comparam files of the document's protocols from its folder.
    virtual void LoadComparamFiles();
    // The files of the document's folder matching `pattern` ("*.odx") that hold a COMPARAM-SPEC
    // a protocol of the document references, each once, in the order of the protocols.
    std::vector<std::u16string> ComparamFilesMatching(std::u16string_view pattern) const;

    CXmlNode GetRootNode() const { return CXmlNode::Root(m_document); }
    const DocumentPtr& GetDocument() const { return m_document; }
    const std::vector<std::u16string>& GetComparamFiles() const { return m_comparamFiles; }
    bool Fail(std::string text);

  private:
    bool MakeBackup(const char16_t* backupFolder, bool needOdx, bool needSchema);
    // Empty when every schema file a conversion writes can be read from the schema folder;
    // else what is missing.
    std::string MissingSchemaSources() const;

    DocumentPtr m_document;
    // The last load read no document: as a document without root element it keeps the file name.
    bool m_unreadDocument = false;
    std::vector<std::u16string> m_comparamFiles;
    bool m_comparamsLoaded = false;
    std::u16string m_fileName;
    std::u16string m_backupFolder;
    std::filesystem::path m_schemaSource;
    std::string m_lastError;
};
