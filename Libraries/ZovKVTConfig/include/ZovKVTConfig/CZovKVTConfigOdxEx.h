#pragma once
// An ODX file that a project uses, with its comparams, ECU variants and services.

#include <memory>
#include <string>
#include <vector>

#include <Zov/Platform/ArchiveSerialClass.h>
#include <ZovKVTConfig/CZovKVTConfigServiceEx.h>
#include <ZovKVTConfig/ConfigIdMaps.h>

class CZovKVTConfigOdxEx : public Zov::Platform::SerialObject {
    ZOV_DECLARE_SERIAL(CZovKVTConfigOdxEx)
public:
    CZovKVTConfigOdxEx();
    ~CZovKVTConfigOdxEx() override;
    CZovKVTConfigOdxEx(const CZovKVTConfigOdxEx&) = delete;
    CZovKVTConfigOdxEx& operator=(const CZovKVTConfigOdxEx&) = delete;

    // Record: string array [file name], string array of comparams, string array of ECU
    // variants, object array of services. The id is not stored.
    void Serialize(Zov::Platform::Archive& ar) override;

    void SetFileName(std::u16string name) { fileName_ = std::move(name); }
    const std::u16string& GetFileName() const { return fileName_; }

    // Index-based operations: a negative index is an invalid argument; an index at or beyond
    // the count gives an empty string or null, or does nothing.
    void AddComparam(std::u16string name) { comparams_.push_back(std::move(name)); }
    int GetComparamCount() const { return int(comparams_.size()); }
    std::u16string GetComparamByIndex(int index) const;
    void RemoveComparamByIndex(int index);

    void AddEcuVariant(std::u16string name) { ecuVariants_.push_back(std::move(name)); }
    int GetEcuVariantCount() const { return int(ecuVariants_.size()); }
    std::u16string GetEcuVariantByIndex(int index) const;
    void RemoveEcuVariantByIndex(int index);

    // Appends the service and links it to this entry. Null is an invalid argument.
    void AddService(std::unique_ptr<CZovKVTConfigServiceEx> service);
    int GetServiceCount() const { return int(services_.size()); }
    CZovKVTConfigServiceEx* GetServiceByIndex(int index) const;
    // The first service whose ODX id equals the name exactly; null when none.
    CZovKVTConfigServiceEx* GetServiceByName(std::u16string_view odxId) const;
    void RemoveServiceByIndex(int index);

    void CreatePtrMap(CZovKVTConfigServiceMap& services, CZovKVTConfigRequestMap& requests,
                      CZovKVTConfigResponseMap& responses, CZovKVTConfigParamMap& params);

    void SetId(int64_t id) { id_ = id; }
    int64_t GetId() const { return id_; }

private:
    std::u16string fileName_;
    std::vector<std::u16string> comparams_;
    std::vector<std::u16string> ecuVariants_;
    std::vector<std::unique_ptr<CZovKVTConfigServiceEx>> services_;
    int64_t id_ = 0;
};
