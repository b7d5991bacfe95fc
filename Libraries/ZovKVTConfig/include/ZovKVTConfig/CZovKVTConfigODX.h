#pragma once
// First-generation project: an ODX file with its comparams, ECU variants and service names.
// Each list holds a text at most once.

#include <string>
#include <vector>

#include <Zov/Platform/ArchiveSerialClass.h>

class CZovKVTConfigODX : public Zov::Platform::SerialObject {
    ZOV_DECLARE_SERIAL(CZovKVTConfigODX)
public:
    CZovKVTConfigODX();
    ~CZovKVTConfigODX() override;

    // Record: string array [file name], string arrays of comparams, ECU variants, service names.
    void Serialize(Zov::Platform::Archive& ar) override;

    virtual void SetFileName(std::u16string name) { fileName_ = std::move(name); }
    virtual std::u16string GetFileName() const { return fileName_; }

    // The adders append only a text the list does not hold yet (exact comparison). Index rules:
    // negative is an invalid argument; at or beyond the count gives an empty text or does nothing.
    virtual void AddComparam(std::u16string name);
    virtual int GetComparamCount() const { return int(comparams_.size()); }
    virtual std::u16string GetComparamByIndex(int index) const;
    virtual void RemoveComparamByIndex(int index);

    virtual void AddEcuVariant(std::u16string name);
    virtual int GetEcuVariantCount() const { return int(ecuVariants_.size()); }
    virtual std::u16string GetEcuVariantByIndex(int index) const;
    virtual void RemoveEcuVariantByIndex(int index);

    virtual void AddService(std::u16string name);
    virtual int GetServiceCount() const { return int(services_.size()); }
    virtual std::u16string GetServiceByIndex(int index) const;
    virtual void RemoveServiceByIndex(int index);

private:
    std::u16string fileName_;
    std::vector<std::u16string> comparams_;
    std::vector<std::u16string> ecuVariants_;
    std::vector<std::u16string> services_;
};
