#pragma once
// The items of a processing instruction (name = "value" pieces) as the parser's attribute list, so
// that they can be read like element attributes, by index. Each entry also carries a data type
// code taken from the start of its name: "TypeOfSignal" 0, "ModulePIN", "CCN" and
// "Machinefunction" 6 (name kept whole); the type words "string" 6, "int" 0 and "float" 2 are
// removed from the name; any other name -1. Lookups by name find nothing.

#include <xercesc/sax2/Attributes.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CZovHandlerAttributes : public xercesc::Attributes {
public:
    struct AttributeEntry {
        int32_t type = -1;
        std::u16string name;
        std::u16string value;
    };

    CZovHandlerAttributes() = default;
    ~CZovHandlerAttributes() override;

    // Appends the items of `data`. Reading stops at the first item without '=' or without a pair of
    // double quotes after it; the entries read so far stay.
    void Parse(std::u16string_view data);

    const std::vector<AttributeEntry>& GetEntries() const { return m_entries; }
    // Data type code of entry `index`, or -1 when there is no such entry.
    int32_t GetDataType(XMLSize_t index) const;

    XMLSize_t getLength() const override { return m_entries.size(); }
    const XMLCh* getURI(XMLSize_t) const override { return nullptr; }
    const XMLCh* getLocalName(XMLSize_t) const override { return nullptr; }
    const XMLCh* getQName(XMLSize_t index) const override;
    const XMLCh* getType(XMLSize_t) const override { return nullptr; }
    const XMLCh* getValue(XMLSize_t index) const override;
    bool getIndex(const XMLCh*, const XMLCh*, XMLSize_t&) const override { return false; }
    // By name nothing is found; the forms without out-parameter answer 0 all the same.
    int getIndex(const XMLCh*, const XMLCh*) const override { return 0; }
    bool getIndex(const XMLCh*, XMLSize_t&) const override { return false; }
    int getIndex(const XMLCh*) const override { return 0; }
    const XMLCh* getType(const XMLCh*, const XMLCh*) const override { return nullptr; }
    const XMLCh* getType(const XMLCh*) const override { return nullptr; }
    const XMLCh* getValue(const XMLCh*, const XMLCh*) const override { return nullptr; }
    const XMLCh* getValue(const XMLCh*) const override { return nullptr; }

private:
    std::vector<AttributeEntry> m_entries;
};
