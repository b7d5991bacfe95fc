/*
 * Reads ODX documents straight from their bytes to find either the table-of-content facts or just
 * the names and ids at the start, without running the XML library. It is strict: on input it
 * cannot judge it reports failure, so that the library can decide. A file's bytes go into the
 * caller's buffer, a TocScanner walks over them once, and the result is handed over when the scan
 * has succeeded. Views into that buffer hold until it is changed. IsWantedComparamSpec also checks
 * that source and reader are plain enough for the scan to stand in for them.
 */
#include "ZovDocumentScan.h"

#include "Zov/Platform/Text.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <algorithm>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using TocScanFacts = CZovHandlerTableOfContent::DocumentFacts;

// ---- characters -------------------------------------------------------------------------------

bool TocScanIsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Name characters the scan accepts: ASCII only (anything else is left to the library).
constexpr std::array<uint8_t, 256> kTocScanNameClass = [] {
    // 2 marks a character that may start a name, 1 one that may only follow, 0 all others. In
    // "ECU-VARIANT" the '-' has class 1, so it passes inside the name but would not at its front.
    std::array<uint8_t, 256> table{};
    for (int c = 'a'; c <= 'z'; ++c) table[size_t(c)] = 2;
    for (int c = 'A'; c <= 'Z'; ++c) table[size_t(c)] = 2;
    table['_'] = 2;
    table[':'] = 2;
    for (int c = '0'; c <= '9'; ++c) table[size_t(c)] = 1;
    table['.'] = 1;
    table['-'] = 1;
    return table;
}();
bool TocScanNameStart(char c) { return kTocScanNameClass[uint8_t(c)] == 2; }
bool TocScanNameChar(char c) { return kTocScanNameClass[uint8_t(c)] != 0; }

// A code point the scan takes as a character: XML's characters without the control characters
// 0x7F-0x9F, which the library may judge differently.
bool TocScanCharAllowed(uint32_t cp) {
    if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
    if (cp >= 0x7F && cp <= 0x9F) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    if (cp == 0xFFFE || cp == 0xFFFF) return false;
    return cp <= 0x10FFFF;
}

// Length of the well-formed UTF-8 sequence of one allowed character at `p` (before `end`), 0 if
// there is none.
size_t TocScanUtf8Char(const unsigned char* p, const unsigned char* end, uint32_t& cp) {
    const unsigned char lead = *p;
    size_t length = 0;
    if (lead < 0x80) {
        cp = lead;
        return TocScanCharAllowed(cp) ? 1 : 0;
    }
    // Leads 0xC0 and 0xC1 could only spell characters below 0x80 in two bytes, so they are left
    // out and the two-byte form needs no overlong test below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07u;
    } else {
        return 0;
    }
    if (size_t(end - p) < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((p[k] & 0xC0u) != 0x80u) return 0;
        // Each following byte adds six bits: C3 A9 starts with 3, and 3 << 6 | 0x29 gives 0xE9.
        cp = (cp << 6) | (p[k] & 0x3Fu);
    }
    if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000)) return 0;  // overlong
    // This also turns down surrogates such as ED A0 80 (0xD800) and values past the last code
    // point, such as F4 90 80 80 (0x110000).
    return TocScanCharAllowed(cp) ? length : 0;
}

// Whether every byte of the document belongs to a character the scan takes.
bool TocScanCharsValid(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
#if defined(__SSE2__)
        // Sixteen bytes at a time while they are printable ASCII: control bytes and every byte
        // from 0x80 on (negative when signed) stand out, and so does 0x7F.
        const __m128i space = _mm_set1_epi8(0x20);
        const __m128i del = _mm_set1_epi8(0x7F);
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)));
            if (mask == 0) {
                p += 16;
                continue;
            }
            // Bit k of the mask stands for byte k, so the lowest set bit leads to the first byte
            // that needs a closer look: mask 0x0008 skips three bytes. The code below judges that
            // byte, and the outer loop then tries whole blocks again.
            p += __builtin_ctz(unsigned(mask));
            break;
        }
        // The block loop can stop exactly at `end`, where reading *p would go past the document.
        if (p >= end) break;
#endif
        if (*p >= 0x20 && *p < 0x7F) {
            ++p;
            continue;
        }
        uint32_t cp = 0;
        const size_t length = TocScanUtf8Char(p, end, cp);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

// The reference at `p` (at its '&', before `end`): the character it stands for and the position
// after its ';'; null when it is not a reference the library would take without a DOCTYPE.
const char* TocScanReference(const char* p, const char* end, uint32_t& cp) {
    ++p;
    if (p < end && *p == '#') {
        ++p;
        const bool hex = p < end && *p == 'x';
        if (hex) ++p;
        const char* digits = p;
        uint32_t value = 0;
        for (; p < end && *p != ';'; ++p) {
            const char c = *p;
            uint32_t digit = 0;
            if (c >= '0' && c <= '9') digit = uint32_t(c - '0');
            else if (hex && c >= 'a' && c <= 'f') digit = uint32_t(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F') digit = uint32_t(c - 'A' + 10);
            else return nullptr;
            // The limit is tested after each digit, so the value stays far below what 32 bits hold
            // however long the reference is. "&#x41;" gives 4, then 4 * 16 + 1 = 65.
            value = value * (hex ? 16 : 10) + digit;
            if (value > 0x10FFFF) return nullptr;
        }
        if (p == digits || p >= end || !TocScanCharAllowed(value)) return nullptr;
        cp = value;
        return p + 1;
    }
    static constexpr std::pair<std::string_view, char> kPredefined[] = {
        {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
    const std::string_view rest(p, size_t(end - p));
    for (const auto& [name, character] : kPredefined) {
        if (rest.starts_with(name)) {
            cp = uint32_t(uint8_t(character));
            return p + name.size();
        }
    }
    return nullptr;
}

// Checks an attribute value (between its quotes) and, with `out`, gives it as the library
// reports it: references replaced, each line end and white space character a space.
bool TocScanValue(const char* p, const char* end, std::u16string* out) {
    if (out) out->clear();
    while (p < end) {
        const char c = *p;
        if (c == '<') return false;
        if (c == '&') {
            uint32_t cp = 0;
            p = TocScanReference(p, end, cp);
            if (!p) return false;
            // The character goes in unchanged: "&#10;" stays a line feed, whereas a line feed
            // typed in the value becomes a space below.
            if (out) Zov::Platform::AppendUtf16(*out, cp);
            continue;
        }
        // A check without `out` looks at '<' and references alone; whether the bytes are valid
        // characters is settled by ValidUpTo.
        if (!out) {
            ++p;
            continue;
        }
        if (c == '\r') {
            out->push_back(u' ');
            // A CR LF pair counts as one line end, so "a", CR, LF, "b" gives "a b" with a single
            // space.
            p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
        } else if (c == '\n' || c == '\t') {
            out->push_back(u' ');
            ++p;
        } else if (uint8_t(c) < 0x80) {
            out->push_back(char16_t(c));
            ++p;
        } else {
            uint32_t cp = 0;
            const size_t length = TocScanUtf8Char(reinterpret_cast<const unsigned char*>(p),
                                                  reinterpret_cast<const unsigned char*>(end), cp);
            if (length == 0) return false;
            Zov::Platform::AppendUtf16(*out, cp);
            p += length;
        }
    }
    return true;
}

// Character data between tags: references valid, no "]]>".
bool TocScanText(const char* p, const char* end) {
    while (p < end) {
        const char c = *p;
        if (c == '&') {
            uint32_t cp = 0;
            p = TocScanReference(p, end, cp);
            if (!p) return false;
            continue;
        }
        if (c == ']' && end - p >= 3 && p[1] == ']' && p[2] == '>') return false;
        ++p;
    }
    return true;
}

bool TocScanAllSpace(const char* p, const char* end) {
    for (; p < end; ++p)
        if (!TocScanIsSpace(*p)) return false;
    return true;
}

bool TocScanEqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// ---- the table-of-content grammar -------------------------------------------------------------

// Where an element stands in the table-of-content pass's grammar.
enum class TocPos : uint8_t {
    // The element is of no interest, and so is everything below it.
    Skip,
    Document,
    Odx,
    Refused,
    Dlc,
    Protocols,
    FunctionalGroups,
    EcuSharedDatas,
    BaseVariants,
    EcuVariants,
    Protocol,
    FunctionalGroup,
    EcuSharedData,
    BaseVariant,
    EcuVariant,
    ParentRefs,
    ImportRefs,
    ParentRef,
    ImportRef,
};

// Names count only under the right parent: an ECU-VARIANT is recognised inside ECU-VARIANTS inside
// DIAG-LAYER-CONTAINER inside ODX, and becomes Skip elsewhere. The comparison uses the name as
// written, so a prefixed "x:ODX" is skipped as well.
TocPos TocScanChild(TocPos parent, std::string_view name) {
    switch (parent) {
        case TocPos::Document: return name == "ODX" ? TocPos::Odx : TocPos::Skip;
        case TocPos::Odx:
            if (name == "DIAG-LAYER-CONTAINER") return TocPos::Dlc;
            if (name == "COMPARAM-SPEC" || name == "VEHICLE-INFO-SPEC" || name == "FLASH" ||
                name == "MULTIPLE-ECU-JOB-SPEC")
                return TocPos::Refused;
            return TocPos::Skip;
        case TocPos::Dlc:
            if (name == "PROTOCOLS") return TocPos::Protocols;
            if (name == "FUNCTIONAL-GROUPS") return TocPos::FunctionalGroups;
            if (name == "ECU-SHARED-DATAS") return TocPos::EcuSharedDatas;
            if (name == "BASE-VARIANTS") return TocPos::BaseVariants;
            if (name == "ECU-VARIANTS") return TocPos::EcuVariants;
            return TocPos::Skip;
        case TocPos::Protocols: return name == "PROTOCOL" ? TocPos::Protocol : TocPos::Skip;
        case TocPos::FunctionalGroups: return name == "FUNCTIONAL-GROUP" ? TocPos::FunctionalGroup : TocPos::Skip;
        case TocPos::EcuSharedDatas: return name == "ECU-SHARED-DATA" ? TocPos::EcuSharedData : TocPos::Skip;
        case TocPos::BaseVariants: return name == "BASE-VARIANT" ? TocPos::BaseVariant : TocPos::Skip;
        case TocPos::EcuVariants: return name == "ECU-VARIANT" ? TocPos::EcuVariant : TocPos::Skip;
        case TocPos::Protocol:
        case TocPos::FunctionalGroup:
        case TocPos::BaseVariant:
        case TocPos::EcuVariant:
            if (name == "PARENT-REFS") return TocPos::ParentRefs;
            if (name == "IMPORT-REFS") return TocPos::ImportRefs;
            return TocPos::Skip;
        case TocPos::EcuSharedData: return name == "IMPORT-REFS" ? TocPos::ImportRefs : TocPos::Skip;
        case TocPos::ParentRefs: return name == "PARENT-REF" ? TocPos::ParentRef : TocPos::Skip;
        case TocPos::ImportRefs: return name == "IMPORT-REF" ? TocPos::ImportRef : TocPos::Skip;
        default: return TocPos::Skip;
    }
}

// ---- the scanner ------------------------------------------------------------------------------

struct TocScanAttribute {
    // Name and value are views into the scanned bytes. The value is still raw, with its references
    // in place; StartTag checks it before storing it, and TocScanValue turns it into text when it
    // is needed.
    std::string_view name;
    const char* value;  // between the quotes
    const char* valueEnd;
};

// Walks once through the bytes with the cursor m_p, keeping a stack of open elements. The methods
// for single constructs start with m_p on the construct and leave it just behind on success; on
// failure it may stand anywhere, which is fine because the scan then ends. Run does not clear the
// stacks, so each document needs a new scanner, and ReadStart, when wanted, comes before Run.
class TocScanner {
public:
    TocScanner(const char* begin, const char* end) : m_p(begin), m_end(end) {}

    // Reads only the document's start instead of its facts: up to the root's start tag, or to the
    // start tag of the root's first child.
    void ReadStart(ZovDocumentScan::StartDepth depth, ZovDocumentScan::DocumentStart& start, bool complete) {
        m_startDepth = depth;
        m_start = &start;
        m_complete = complete;
    }

    // True when the document was read to its end (or to the element that ends the pass) and is
    // well formed as far as the scan can tell; `facts` then holds what the pass records.
    bool Run(TocScanFacts& facts);

private:
    // prefixMark is the height of m_prefixes before this element's own declarations, so closing
    // the element cuts the list back to it.
    struct Open {
        std::string_view name;
        TocPos pos;
        uint32_t prefixMark;
    };
    // Stop ends the scan early with a result, provided the characters check out; Unsure gives the
    // document up to the library.
    enum class Step { Continue, Stop, Unsure };

    bool XmlDeclaration();
    Step Markup();
    Step StartTag();
    bool EndTag();
    bool Comment();
    bool ProcessingInstruction();
    bool CData();
    // Moves past the first `terminator` at or after `from`; false when there is none.
    bool SkipPast(const char* from, std::string_view terminator);
    std::string_view Name();
    bool PrefixDeclared(std::string_view prefix) const;
    bool Namespaces(std::string_view element);
    void Enter(TocPos pos);
    void Leave(TocPos pos);
    const TocScanAttribute* Attribute(std::string_view name) const;

    const char* m_p;
    const char* m_end;
    std::vector<Open> m_open;
    std::vector<TocScanAttribute> m_attributes;
    std::vector<std::string_view> m_prefixes;  // declared prefixes of the open elements, outermost first
    bool m_rootSeen = false;

    TocScanFacts* m_facts = nullptr;
    std::unordered_set<std::u16string> m_baseVariantIds;
    std::u16string m_ecuVariantId;
    bool m_inEcuVariant = false;
    std::u16string m_value;

    ZovDocumentScan::StartDepth m_startDepth = ZovDocumentScan::StartDepth::Root;
    ZovDocumentScan::DocumentStart* m_start = nullptr;
    bool m_complete = true;  // the bytes are the whole document, not its first part
    const char* m_begin = nullptr;
    const char* m_validEnd = nullptr;  // characters checked up to here
    bool ValidUpTo(const char* end);
};

// Checks only the part behind m_validEnd, so calls with growing ends do not check the same bytes
// again. A multi-byte character cut by `end` counts as invalid, which makes the scan give up.
bool TocScanner::ValidUpTo(const char* end) {
    if (end <= m_validEnd) return true;
    if (!TocScanCharsValid(reinterpret_cast<const unsigned char*>(m_validEnd), reinterpret_cast<const unsigned char*>(end)))
        return false;
    m_validEnd = end;
    return true;
}

// An empty view means no name starts here, and m_p has not moved. A non-ASCII letter ends the
// name, and the callers then meet a character they do not expect and give up.
std::string_view TocScanner::Name() {
    const char* start = m_p;
    if (m_p >= m_end || !TocScanNameStart(*m_p)) return {};
    ++m_p;
    while (m_p < m_end && TocScanNameChar(*m_p)) ++m_p;
    return std::string_view(start, size_t(m_p - start));
}

bool TocScanner::XmlDeclaration() {
    // '<?xml' S 'version' Eq "1.0" (S 'encoding' Eq "UTF-8")? (S 'standalone' Eq ("yes"|"no"))? S? '?>'
    const auto space = [this] {
        const char* start = m_p;
        while (m_p < m_end && TocScanIsSpace(*m_p)) ++m_p;
        return m_p != start;
    };
    const auto pseudo = [this, &space](std::string_view name, std::string_view& value) {
        if (std::string_view(m_p, size_t(m_end - m_p)).substr(0, name.size()) != name) return false;
        m_p += name.size();
        space();
        if (m_p >= m_end || *m_p != '=') return false;
        ++m_p;
        space();
        if (m_p >= m_end || (*m_p != '"' && *m_p != '\'')) return false;
        const char quote = *m_p++;
        const char* close = static_cast<const char*>(std::memchr(m_p, quote, size_t(m_end - m_p)));
        if (!close) return false;
        value = std::string_view(m_p, size_t(close - m_p));
        m_p = close + 1;
        return true;
    };
    m_p += 5;  // "<?xml"
    std::string_view value;
    if (!space() || !pseudo("version", value) || value != "1.0") return false;
    // Each further part needs white space in front of it. Without it the part is not tried and the
    // test for "?>" below fails, as in version="1.0"encoding="UTF-8".
    bool spaced = space();
    if (spaced && m_p < m_end && *m_p == 'e') {
        // The scan decodes bytes as UTF-8, so a declaration of another encoding cannot be
        // followed.
        if (!pseudo("encoding", value) || !TocScanEqualsNoCase(value, "UTF-8")) return false;
        spaced = space();
    }
    if (spaced && m_p < m_end && *m_p == 's') {
        if (!pseudo("standalone", value) || (value != "yes" && value != "no")) return false;
        space();
    }
    if (m_end - m_p < 2 || m_p[0] != '?' || m_p[1] != '>') return false;
    m_p += 2;
    return true;
}

// The search begins after the opening, so the dashes of "<!-->" do not also close it. A single '-'
// is stepped over, while "--" must be followed by '>', so "--->" fails.
bool TocScanner::Comment() {
    // At "<!--": the first "--" must end the comment.
    for (const char* p = m_p + 4; p < m_end;) {
        const char* dash = static_cast<const char*>(std::memchr(p, '-', size_t(m_end - p)));
        if (!dash || m_end - dash < 3) return false;
        if (dash[1] == '-') {
            if (dash[2] != '>') return false;
            m_p = dash + 3;
            return true;
        }
        p = dash + 1;
    }
    return false;
}

bool TocScanner::SkipPast(const char* from, std::string_view terminator) {
    const std::string_view rest(from, size_t(m_end - from));
    const size_t at = rest.find(terminator);
    if (at == std::string_view::npos) return false;
    m_p = from + at + terminator.size();
    return true;
}

bool TocScanner::ProcessingInstruction() {
    m_p += 2;  // "<?"
    const std::string_view target = Name();
    // With "xml" refused in any letter case, an XML declaration that is not at the start of the
    // document fails here, while "xml-stylesheet" passes.
    if (target.empty() || target.find(':') != std::string_view::npos || TocScanEqualsNoCase(target, "xml")) return false;
    if (m_end - m_p >= 2 && m_p[0] == '?' && m_p[1] == '>') {
        m_p += 2;
        return true;
    }
    if (m_p >= m_end || !TocScanIsSpace(*m_p)) return false;
    return SkipPast(m_p, "?>");
}

bool TocScanner::CData() {
    // At "<![CDATA[", inside an element.
    if (m_open.empty()) return false;
    // The 9 is the length of "<![CDATA[". The content may hold '<' and '&' freely, which is why it
    // must not go through TocScanText.
    return SkipPast(m_p + 9, "]]>");
}

bool TocScanner::EndTag() {
    m_p += 2;  // "</"
    const std::string_view name = Name();
    if (m_open.empty() || name.empty() || name != m_open.back().name) return false;
    while (m_p < m_end && TocScanIsSpace(*m_p)) ++m_p;
    if (m_p >= m_end || *m_p != '>') return false;
    ++m_p;
    const Open closed = m_open.back();
    m_open.pop_back();
    m_prefixes.resize(closed.prefixMark);
    Leave(closed.pos);
    return true;
}

bool TocScanner::PrefixDeclared(std::string_view prefix) const {
    if (prefix == "xml") return true;
    for (auto it = m_prefixes.rbegin(); it != m_prefixes.rend(); ++it)
        if (*it == prefix) return true;
    return false;
}

// A qualified name: at most one colon, neither first nor last, a name start after it.
bool TocScanQualified(std::string_view name, std::string_view& prefix, std::string_view& local) {
    // "xsi:type" splits into prefix "xsi" and local name "type"; "type" alone has an empty prefix.
    // ":a", "a:", "a:b:c" and "a:1" are refused.
    const size_t colon = name.find(':');
    if (colon == std::string_view::npos) {
        prefix = {};
        local = name;
        return true;
    }
    if (colon == 0 || colon + 1 >= name.size() || name.find(':', colon + 1) != std::string_view::npos) return false;
    prefix = name.substr(0, colon);
    local = name.substr(colon + 1);
    return TocScanNameStart(local[0]);
}

// Declares the start tag's prefixes and checks the names against the prefixes in scope and each
// other, as the library's namespace processing does.
bool TocScanner::Namespaces(std::string_view element) {
    // Most tags have no prefix and no declaration: then only the names' uniqueness matters.
    bool plain = element.find(':') == std::string_view::npos;
    for (size_t i = 0; plain && i < m_attributes.size(); ++i)
        plain = m_attributes[i].name.find(':') == std::string_view::npos && m_attributes[i].name != "xmlns";
    if (plain) {
        for (size_t i = 0; i < m_attributes.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (m_attributes[j].name == m_attributes[i].name) return false;
        return true;
    }
    // All declarations are taken in before any prefix is looked up, because a prefix may be used
    // on the element or on an attribute that stands ahead of its xmlns declaration in the same
    // tag.
    for (const TocScanAttribute& attribute : m_attributes) {
        std::string_view prefix, local;
        if (!TocScanQualified(attribute.name, prefix, local)) return false;
        if (prefix == "xmlns" || (prefix.empty() && local == "xmlns")) {
            // The reserved namespaces bind only to their own prefixes: left to the library.
            const std::string_view uri(attribute.value, size_t(attribute.valueEnd - attribute.value));
            if (uri.find("www.w3.org/XML/1998/namespace") != std::string_view::npos ||
                uri.find("www.w3.org/2000/xmlns") != std::string_view::npos)
                return false;
        }
        if (prefix == "xmlns") {
            // Namespaces 1.0 does not let a prefix be bound to an empty name, though a plain
            // xmlns="" is allowed and passes.
            if (local == "xml" || local == "xmlns" || attribute.value == attribute.valueEnd) return false;
            m_prefixes.push_back(local);
        }
    }
    std::string_view prefix, local;
    if (!TocScanQualified(element, prefix, local)) return false;
    if (!prefix.empty() && (prefix == "xml" || prefix == "xmlns" || !PrefixDeclared(prefix))) return false;
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        std::string_view attributePrefix, attributeLocal;
        TocScanQualified(m_attributes[i].name, attributePrefix, attributeLocal);
        if (!attributePrefix.empty() && attributePrefix != "xmlns" && !PrefixDeclared(attributePrefix)) return false;
        for (size_t j = 0; j < i; ++j) {
            if (m_attributes[j].name == m_attributes[i].name) return false;
            // Two prefixes may name one namespace: same local names under prefixes are left to the library.
            std::string_view otherPrefix, otherLocal;
            TocScanQualified(m_attributes[j].name, otherPrefix, otherLocal);
            if (!attributePrefix.empty() && !otherPrefix.empty() && otherLocal == attributeLocal) return false;
        }
    }
    return true;
}

const TocScanAttribute* TocScanner::Attribute(std::string_view name) const {
    for (const TocScanAttribute& attribute : m_attributes)
        if (attribute.name == name) return &attribute;
    return nullptr;
}

void TocScanner::Enter(TocPos pos) {
    switch (pos) {
        case TocPos::Protocol:
        case TocPos::FunctionalGroup:
        case TocPos::EcuSharedData:
        case TocPos::BaseVariant:
        case TocPos::EcuVariant: {
            const TocScanAttribute* id = Attribute("ID");
            // A layer without an ID adds nothing, and for an ECU variant m_inEcuVariant stays
            // false, so its parent references are passed over too.
            if (!id) return;
            // The result needs no test: StartTag has accepted the value, and Run has checked the
            // characters of the whole document before.
            TocScanValue(id->value, id->valueEnd, &m_value);
            m_facts->layerIds.push_back(m_value);
            if (pos == TocPos::BaseVariant) m_baseVariantIds.insert(m_value);
            if (pos == TocPos::EcuVariant) {
                m_ecuVariantId = m_value;
                m_inEcuVariant = true;
            }
            return;
        }
        case TocPos::ParentRef: {
            if (!m_inEcuVariant) return;
            const TocScanAttribute* idRef = Attribute("ID-REF");
            if (!idRef) return;
            TocScanValue(idRef->value, idRef->valueEnd, &m_value);
            // A parent that is a base variant already met is not recorded. With base variant BV1
            // read first, an ECU variant EV1 that refers to BV1 and P1 adds just the pair (P1,
            // EV1). The test depends on document order: a base variant that comes later is unknown
            // here and its pair is recorded.
            if (m_baseVariantIds.count(m_value)) return;
            m_facts->variantParents.emplace_back(m_value, m_ecuVariantId);
            return;
        }
        default: return;
    }
}

// Called for each element that was entered, at its end tag or straight away when it is empty, so
// that the ECU variant state does not reach the next sibling.
void TocScanner::Leave(TocPos pos) {
    if (pos == TocPos::Odx) m_baseVariantIds.clear();
    if (pos == TocPos::EcuVariant) m_inEcuVariant = false;
}

TocScanner::Step TocScanner::StartTag() {
    ++m_p;  // '<'
    const std::string_view name = Name();
    if (name.empty()) return Step::Unsure;
    if (m_open.empty() && m_rootSeen) return Step::Unsure;  // a second root
    m_attributes.clear();
    bool empty = false;
    for (;;) {
        const char* before = m_p;
        while (m_p < m_end && TocScanIsSpace(*m_p)) ++m_p;
        if (m_p >= m_end) return Step::Unsure;
        if (*m_p == '>') {
            ++m_p;
            break;
        }
        if (*m_p == '/') {
            if (m_end - m_p < 2 || m_p[1] != '>') return Step::Unsure;
            m_p += 2;
            empty = true;
            break;
        }
        if (m_p == before) return Step::Unsure;  // attributes are set apart by white space
        TocScanAttribute attribute;
        attribute.name = Name();
        if (attribute.name.empty()) return Step::Unsure;
        while (m_p < m_end && TocScanIsSpace(*m_p)) ++m_p;
        if (m_p >= m_end || *m_p != '=') return Step::Unsure;
        ++m_p;
        while (m_p < m_end && TocScanIsSpace(*m_p)) ++m_p;
        if (m_p >= m_end || (*m_p != '"' && *m_p != '\'')) return Step::Unsure;
        const char quote = *m_p++;
        const char* close = static_cast<const char*>(std::memchr(m_p, quote, size_t(m_end - m_p)));
        if (!close || !TocScanValue(m_p, close, nullptr)) return Step::Unsure;
        attribute.value = m_p;
        attribute.valueEnd = close;
        m_attributes.push_back(attribute);
        m_p = close + 1;
    }

    // Must be taken before Namespaces, which appends this element's prefixes to the list.
    const uint32_t prefixMark = uint32_t(m_prefixes.size());
    if (!Namespaces(name)) return Step::Unsure;
    // A start scan ends at the root's tag or at the next start tag, which is the root's first
    // child. A complete document whose root has no child elements runs on to its end, and
    // firstChildName then keeps its default.
    if (m_start) {
        const bool root = m_open.empty();
        const TocScanAttribute* wanted = Attribute(root ? "xsi:noNamespaceSchemaLocation" : "ID");
        std::optional<std::u16string> value;
        if (wanted) {
            TocScanValue(wanted->value, wanted->valueEnd, &m_value);
            value = m_value;
        }
        if (root) {
            m_start->rootName = name;
            m_start->schemaLocation = std::move(value);
        } else {
            m_start->firstChildName = name;
            m_start->firstChildId = std::move(value);
        }
        if (root && m_startDepth == ZovDocumentScan::StartDepth::Root) return Step::Stop;
        if (!root) return Step::Stop;
    }
    const TocPos parent = m_open.empty() ? TocPos::Document : m_open.back().pos;
    const TocPos pos = parent == TocPos::Skip ? TocPos::Skip : TocScanChild(parent, name);
    m_rootSeen = true;
    if (pos == TocPos::Refused) return Step::Stop;  // the pass ends at such a category
    Enter(pos);
    // No end tag will come for an empty element, so its prefixes and its entered state are undone
    // at once.
    if (empty) {
        m_prefixes.resize(prefixMark);
        Leave(pos);
    } else {
        m_open.push_back({name, pos, prefixMark});
    }
    return Step::Continue;
}

// The order matters: comments and CDATA sections also begin with "<!", so they are tested before
// the rule that gives up on it.
TocScanner::Step TocScanner::Markup() {
    const std::string_view rest(m_p, size_t(m_end - m_p));
    if (rest.starts_with("<!--")) return Comment() ? Step::Continue : Step::Unsure;
    if (rest.starts_with("<![CDATA[")) return CData() ? Step::Continue : Step::Unsure;
    if (rest.starts_with("<!")) return Step::Unsure;  // a DOCTYPE or worse
    if (rest.starts_with("<?")) return ProcessingInstruction() ? Step::Continue : Step::Unsure;
    if (rest.starts_with("</")) return EndTag() ? Step::Continue : Step::Unsure;
    return StartTag();
}

bool TocScanner::Run(TocScanFacts& facts) {
    m_facts = &facts;
    m_rootSeen = false;
    m_begin = m_validEnd = m_p;
    // A document's facts need all of it; its start only the characters the library may have
    // decoded when it reaches the start tag that ends the scan (it decodes ahead by far less than
    // the margin). A first part that does not reach that far leaves the document to the library.
    const size_t margin = m_start ? ZovDocumentScan::kStartCheckMargin : size_t(m_end - m_p);
    if (!ValidUpTo(m_p + std::min(size_t(m_end - m_p), margin))) return false;
    // At an early stop the margin counts from the current position. When fewer bytes than that
    // remain, success needs the complete document, checked to its end; a facts scan ends up in
    // this branch, because its margin is the full size.
    const auto validStop = [this, margin] {
        if (size_t(m_end - m_p) >= margin) return ValidUpTo(m_p + margin);
        return m_complete && ValidUpTo(m_end);
    };
    std::string_view rest(m_p, size_t(m_end - m_p));
    if (rest.starts_with("\xEF\xBB\xBF")) m_p += 3;
    rest = std::string_view(m_p, size_t(m_end - m_p));
    // The white space test keeps "<?xml-stylesheet" out of XmlDeclaration. That call comes last
    // because it moves m_p.
    if (rest.starts_with("<?xml") && rest.size() > 5 && TocScanIsSpace(rest[5]) && !XmlDeclaration()) return false;

    while (m_p < m_end) {
        const char* tag = static_cast<const char*>(std::memchr(m_p, '<', size_t(m_end - m_p)));
        const char* textEnd = tag ? tag : m_end;
        // Only white space may stand outside the root, before or after it; inside, the text is
        // checked for references and "]]>".
        if (m_open.empty() ? !TocScanAllSpace(m_p, textEnd) : !TocScanText(m_p, textEnd)) return false;
        m_p = textEnd;
        if (!tag) break;
        switch (Markup()) {
            case Step::Continue: break;
            case Step::Stop: return validStop();
            case Step::Unsure: return false;
        }
    }
    // Reaching the end counts as success when a root was seen and closed; an empty document or an
    // unclosed element does not pass.
    return m_complete && ValidUpTo(m_end) && m_rootSeen && m_open.empty();
}

}  // namespace

namespace ZovDocumentScan {

// The facts are collected in a local object, so `facts` keeps its old content when the scan fails
// halfway.
bool ScanDocument(std::string_view bytes, CZovHandlerTableOfContent::DocumentFacts& facts) {
    CZovHandlerTableOfContent::DocumentFacts found;
    TocScanner scanner(bytes.data(), bytes.data() + bytes.size());
    if (!scanner.Run(found)) return false;
    facts = std::move(found);
    return true;
}

bool ScanStart(std::string_view bytes, bool complete, StartDepth depth, DocumentStart& start) {
    DocumentStart found;
    CZovHandlerTableOfContent::DocumentFacts unused;
    TocScanner scanner(bytes.data(), bytes.data() + bytes.size());
    scanner.ReadStart(depth, found, complete);
    if (!scanner.Run(unused)) return false;
    start = std::move(found);
    return true;
}

bool PlainFileSource(const xercesc::InputSource& source) {
    // Compares the exact type, since a class derived from LocalFileInputSource could supply other
    // bytes than the file's.
    if (typeid(source) != typeid(xercesc::LocalFileInputSource)) return false;
    const XMLCh* encoding = source.getEncoding();
    // An encoding set on the source would override the document's own, which the scan does not
    // know about.
    return !encoding || !*encoding;
}

// A validating or schema-aware reader may report errors the scan does not look for, and one
// without namespaces judges names differently, so neither counts as plain.
bool PlainReader(xercesc::SAX2XMLReader& reader) {
    return reader.getFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces) &&
           !reader.getFeature(xercesc::XMLUni::fgSAX2CoreValidation) &&
           !reader.getFeature(xercesc::XMLUni::fgXercesSchema);
}

bool ReadSourceStart(const xercesc::InputSource& source, std::vector<char>& buffer, std::string_view& bytes,
                     bool& complete) {
    const XMLCh* systemId = source.getSystemId();
    std::string path;
    if (!systemId || !Zov::Platform::TryUtf16ToUtf8(std::u16string_view(systemId), path)) return false;
    return ReadFileStart(path, kStartReadLimit, buffer, bytes, complete);
}

bool ScanSourceStart(const xercesc::InputSource& source, StartDepth depth, std::vector<char>& buffer,
                     DocumentStart& start) {
    std::string_view bytes;
    bool complete = false;
    return ReadSourceStart(source, buffer, bytes, complete) && ScanStart(bytes, complete, depth, start);
}

// Gives three answers: true or false when the start of the document settles the question, and
// nullopt when the caller has to run the real check. The source and reader tests come first, so a
// file is opened only if the scan's verdict can count.
std::optional<bool> IsWantedComparamSpec(xercesc::SAX2XMLReader& reader, const xercesc::InputSource& source,
                                         const CZovHandlerComparamCheck::WantedComparamSpecs& wanted,
                                         std::vector<char>& buffer) {
    DocumentStart start;
    if (!PlainFileSource(source) || !PlainReader(reader) ||
        !ScanSourceStart(source, StartDepth::FirstChild, buffer, start))
        return std::nullopt;
    if (start.rootName != "ODX" || start.firstChildName != "COMPARAM-SPEC") return false;
    // A spec without ID lets the check go on to what follows it: left to the check.
    if (!start.firstChildId) return std::nullopt;
    const bool* flag = wanted.Find(*start.firstChildId);
    return flag && *flag;
}

bool ScanFile(const std::filesystem::path& path, std::vector<char>& buffer,
              CZovHandlerTableOfContent::DocumentFacts& facts) {
    struct stat status {};
    // Saves reading a file that is too big anyway. If stat fails or the file grows afterwards,
    // ReadFileStart and its `complete` result decide.
    if (::stat(path.c_str(), &status) == 0 && uint64_t(status.st_size) > kScanReadLimit) return false;
    std::string_view bytes;
    bool complete = false;
    return ReadFileStart(path, kScanReadLimit, buffer, bytes, complete) && complete && ScanDocument(bytes, facts);
}

bool ReadFile(const std::filesystem::path& path, std::vector<char>& buffer, std::string_view& bytes) {
    bool complete = false;
    return ReadFileStart(path, std::numeric_limits<size_t>::max(), buffer, bytes, complete) && complete;
}

// Returns true when reading went without error, even if the file was cut at `limit`; `complete`
// tells the two apart. With a limit of 100, a file of 250 bytes is read to 101 bytes, `bytes`
// covers 100 and `complete` stays false, while a file of exactly 100 bytes meets the end of file
// and sets it.
bool ReadFileStart(const std::filesystem::path& path, size_t limit, std::vector<char>& buffer, std::string_view& bytes,
                   bool& complete) {
    complete = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    size_t size = 0;
    // Asks the open descriptor, so the answer belongs to the file being read; directories and
    // pipes are refused.
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (ok) {
        // One byte more than the size (or the limit), to see a file that grew since.
        const size_t capacity = std::min(size_t(status.st_size), limit) + 1;
        // The buffer grows but does not shrink, so a caller can reuse it for many files. Bytes
        // behind `size` may be left over from an earlier one.
        if (buffer.size() < capacity) buffer.resize(capacity);
        for (;;) {
            // limit + 1 would wrap to 0 for the largest size_t, so that limit uses the buffer size
            // alone.
            const size_t room = std::min(buffer.size(), limit == std::numeric_limits<size_t>::max() ? buffer.size() : limit + 1) - size;
            if (room == 0) break;  // more than the limit
            const ssize_t got = ::read(fd, buffer.data() + size, room);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0) {
                complete = true;
                break;
            }
            size += size_t(got);
            // A full buffer means the file is longer than its size said: 10 reported bytes give a
            // new buffer of 11, and filling it doubles it to 22.
            if (size == buffer.size() && size <= limit) buffer.resize(buffer.size() * 2);
        }
    }
    ::close(fd);
    // Drops the extra probe byte. The view stays valid until the buffer is resized or destroyed.
    bytes = std::string_view(buffer.data(), std::min(size, limit));
    return ok;
}

}  // namespace ZovDocumentScan
