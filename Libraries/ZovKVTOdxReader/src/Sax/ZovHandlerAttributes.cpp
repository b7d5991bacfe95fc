/*
 * Splits a text of name="value" items into entries that are then read by index. Parse walks the
 * text once, takes a type from the start of each name and appends one entry per complete item. The
 * getters answer from those entries and report an index past the end with -1 or null instead of
 * failing.
 */
#include "ZovKVTOdxReader/Sax/ZovHandlerAttributes.h"

#include <array>

namespace {

bool IsSpace(char16_t c) { return c == 32 || (c >= 9 && c <= 13); }

struct TypeWord {
    std::u16string_view word;
    int32_t type;
    bool removed;  // type words are removed; item names that type themselves stay whole
};

// Tested in this order, as prefixes: "integer X" is the type word "int" and the name "eger X".
constexpr std::array<TypeWord, 7> kTypeWords = {{
    {u"TypeOfSignal", 0, false},
    {u"ModulePIN", 6, false},
    {u"CCN", 6, false},
    {u"Machinefunction", 6, false},
    {u"string", 6, true},
    {u"int", 0, true},
    {u"float", 2, true},
}};

}  // namespace

CZovHandlerAttributes::~CZovHandlerAttributes() = default;

void CZovHandlerAttributes::Parse(std::u16string_view data) {
    size_t pos = 0;
    while (pos < data.size()) {
        while (pos < data.size() && IsSpace(data[pos])) ++pos;
        // Each search starts where the last one stopped, and pos ends up past the closing quote,
        // so a '=' inside a value does no harm: CCN = "a=b" gives type 6, the name CCN and the
        // value a=b.
        const size_t equals = data.find(u'=', pos);
        if (equals == std::u16string_view::npos) return;

        std::u16string_view name = data.substr(pos, equals - pos);
        AttributeEntry entry;
        for (const TypeWord& word : kTypeWords) {
            if (name.starts_with(word.word)) {
                entry.type = word.type;
                if (word.removed) name.remove_prefix(word.word.size());
                break;
            }
        }
        while (!name.empty() && IsSpace(name.back())) name.remove_suffix(1);

        const size_t open = data.find(u'"', equals + 1);
        if (open == std::u16string_view::npos) return;
        const size_t close = data.find(u'"', open + 1);
        // A text that breaks off ends the walk without an error, and the entries of the items
        // before the break stay.
        if (close == std::u16string_view::npos) return;

        entry.name.assign(name);
        entry.value.assign(data.substr(open + 1, close - open - 1));
        m_entries.push_back(std::move(entry));
        pos = close + 1;
    }
}

int32_t CZovHandlerAttributes::GetDataType(XMLSize_t index) const {
    return index < m_entries.size() ? m_entries[index].type : -1;
}

const XMLCh* CZovHandlerAttributes::getQName(XMLSize_t index) const {
    return index < m_entries.size() ? m_entries[index].name.c_str() : nullptr;
}

const XMLCh* CZovHandlerAttributes::getValue(XMLSize_t index) const {
    return index < m_entries.size() ? m_entries[index].value.c_str() : nullptr;
}
