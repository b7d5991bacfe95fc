#pragma once
// Comparams as the ODX model hands them to the adapters, for the adapter tests: each has an
// ID, a value text and the physical type of its DOP; coded and physical values are the same
// (identical computation method).

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTComparams.h>

#include <map>
#include <optional>
#include <string>

namespace KVTTest {

class FakeComparam : public IZovKVTComparam {
public:
    FakeComparam(std::u16string id, std::u16string value, std::optional<int> physicalType)
        : m_id(std::move(id)), m_value(std::move(value)), m_physicalType(physicalType) {}

    const std::u16string& GetID() const override { return m_id; }
    std::u16string GetValue() const override { return m_value; }
    bool fn_GetPhysicalDataType(int& dataType) const override {
        if (!m_physicalType) return false;
        dataType = *m_physicalType;
        return true;
    }
    void fn_PhysicalToCoded(const CZovKVTDataValue& physical, CZovKVTDataValue& coded) const override {
        if (physical.fn_GetDataType() == coded.fn_GetDataType()) {
            coded = physical;
            return;
        }
        std::u16string text;
        physical.fn_FormatValue(text);
        coded.fn_SetValueFromString(text);
    }

private:
    std::u16string m_id;
    std::u16string m_value;
    std::optional<int> m_physicalType;
};

class FakeDiagComm : public IZovKVTDiagCommComparams {
public:
    // A diag comm of a service whose comparam spec has that ID (empty: no comparam spec).
    explicit FakeDiagComm(std::u16string specId = {}) : m_specId(std::move(specId)) {}

    // Adds (or replaces) a comparam; physicalType empty: a comparam without DOP.
    FakeDiagComm& Set(const std::u16string& id, const std::u16string& value,
                      std::optional<int> physicalType = DATATYPE_A_UINT32) {
        m_comparams.insert_or_assign(id, FakeComparam(id, value, physicalType));
        return *this;
    }
    FakeDiagComm& Remove(const std::u16string& id) {
        m_comparams.erase(id);
        return *this;
    }
    const IZovKVTComparam* GetComParamByID(const std::u16string& id) const override {
        const auto it = m_comparams.find(id);
        return it == m_comparams.end() ? nullptr : &it->second;
    }
    std::u16string GetComparamSpecID() const override { return m_specId; }

private:
    std::u16string m_specId;
    std::map<std::u16string, FakeComparam> m_comparams;
};

}  // namespace KVTTest
