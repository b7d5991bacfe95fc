// CZovODXConvertBase: construction, loading, saving and the document as text.
#include <ZovODXConvert/ZovODXConvertBase.h>

#include "OdxFileWrite.h"
#include "OdxPaths.h"

#include <Zov/Platform/Text.h>

#include <xercesc/dom/DOM.hpp>

#include <cstdio>
#include <ctime>

using ZovODXConvert::FolderWithSeparator;
using ZovODXConvert::Native;

CZovODXConvertBase::CZovODXConvertBase() = default;
CZovODXConvertBase::CZovODXConvertBase(const std::u16string& path) { Load(path); }
CZovODXConvertBase::CZovODXConvertBase(DocumentPtr document) { Load(std::move(document)); }
CZovODXConvertBase::CZovODXConvertBase(const CXmlNode& node) { Load(node); }
CZovODXConvertBase::~CZovODXConvertBase() = default;

// Returns false in every case, so a caller can record the reason and give up in one statement. The
// successful paths below do not clear the text, so it is meaningful only after a call that failed.
bool CZovODXConvertBase::Fail(std::string text) {
    m_lastError = std::move(text);
    return false;
}

bool CZovODXConvertBase::Load(const CXmlNode& node) {
    if (node.IsEmpty()) return Fail("no node to load");
    if (!node.GetDOMNode()->getOwnerDocument()) {  // a document node has no owner document
        // Unlike the empty node above, which leaves the held document alone, this case drops it.
        // The reset sets no error text, so Fail follows it.
        Load(DocumentPtr());
        return Fail("the node is a document, not a node of one");
    }
    return Load(node.GetDocument());
}

// The other loads go through this one, with a null pointer when they only want the state cleared.
// The reset comes before the checks, so a refused document leaves none held rather than the
// previous one. A document without a root element is kept although the result is false.
bool CZovODXConvertBase::Load(DocumentPtr document) {
    m_comparamsLoaded = false;
    m_unreadDocument = false;
    m_document.reset();
    if (!document) return false;
    const xercesc::DOMElement* root = document->Native()->getDocumentElement();
    if (root && Zov::XmlDom::ElementDepth(root) > kMaxElementDepth)
        return Fail("the document is nested more than " + std::to_string(kMaxElementDepth) + " elements deep");
    m_document = std::move(document);
    return root != nullptr;
}

bool CZovODXConvertBase::Load(const std::u16string& path) {
    bool loaded = false;
    std::string error;
    std::unique_ptr<Zov::XmlDom::Document> document;
    if (path.empty())
        error = "no file name";
    else
        document = Zov::XmlDom::Document::Load(Native(path), &error, kMaxElementDepth);
    if (document) {
        loaded = Load(DocumentPtr(std::move(document)));
    } else {
        Load(DocumentPtr());
        // Must follow the reset, which clears the flag; otherwise GetFileName would return nothing
        // for a file that could not be read.
        m_unreadDocument = true;
        Fail(Zov::Platform::Utf16ToUtf8(path) + ": " + error);
    }
    m_fileName = path;
    return loaded;
}

bool CZovODXConvertBase::LoadXMLFromString(const std::string& text) {
    std::string error;
    const std::string_view bytes(text.c_str());  // up to the first zero byte
    std::unique_ptr<Zov::XmlDom::Document> document = Zov::XmlDom::Document::Parse(bytes, &error, kMaxElementDepth);
    if (!document) {
        Load(DocumentPtr());
        m_unreadDocument = true;
        return Fail("XML text: " + error);
    }
    return Load(DocumentPtr(std::move(document)));
}

// Fails in two ways: false when no document is held, an exception when the path is empty or when
// serializing or writing goes wrong. ConvertOdx ignores the result, so only the exception keeps it
// from going on to the next file.
bool CZovODXConvertBase::Save(const std::u16string& path) {
    if (!m_document) return Fail("no document to save");
    std::string error = "no file name to save to";
    if (!path.empty()) {
        if (const std::optional<std::string> bytes = m_document->Serialize(&error)) {
            const std::error_code ec = ZovODXConvert::ReplaceFileContent(
                Native(path), std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
            if (!ec) return true;
            error = ec.message();
        }
    }
    throw CXmlDomError(CXmlDomError::kNotSaved, "Save " + Zov::Platform::Utf16ToUtf8(path) + ": " + error);
}

// The stored name outlives a reset, so it counts only while a document is held or the last load
// failed to read one.
std::u16string CZovODXConvertBase::GetFileName() const {
    return m_document || m_unreadDocument ? m_fileName : std::u16string();
}

std::u16string CZovODXConvertBase::GetBasePath() const {
    return ZovODXConvert::WithoutScheme(FolderWithSeparator(GetFileName()));
}

std::u16string CZovODXConvertBase::GetXMLString() const {
    const CXmlNode root = GetRootNode();
    if (root.IsEmpty()) return {};
    return Zov::XmlDom::NodeToText(root.GetDOMNode()).value_or(u"");
}

std::u16string CZovODXConvertBase::GetDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Six ints of at most 11 characters (-2147483648), five hyphens and the terminating zero: 66 +
    // 5 + 1 = 72.
    char text[72];  // room for any int in each field, though the clock gives short ones
    std::snprintf(text, sizeof text, "%04i-%02i-%02i-%02i-%02i-%02i", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return Zov::Platform::Utf8ToUtf16(text);
}
