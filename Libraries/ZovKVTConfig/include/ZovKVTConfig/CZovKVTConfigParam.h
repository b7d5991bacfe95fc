#pragma once
// First-generation project: a parameter as a list of name parts.

#include <string>
#include <vector>

#include <Zov/Platform/ArchiveSerialClass.h>

class CZovKVTConfigParam : public Zov::Platform::SerialObject {
    ZOV_DECLARE_SERIAL(CZovKVTConfigParam)
public:
    CZovKVTConfigParam();
    ~CZovKVTConfigParam() override;

    // Record: string array of parts.
    void Serialize(Zov::Platform::Archive& ar) override;

    virtual void AddPart(std::u16string part) { parts_.push_back(std::move(part)); }
    virtual int GetPartCount() const { return int(parts_.size()); }
    // Empty when at or beyond the count; a negative index is an invalid argument.
    virtual std::u16string GetPartByIndex(int index) const;
    virtual void RemovePartByIndex(int index);

private:
    std::vector<std::u16string> parts_;
};
