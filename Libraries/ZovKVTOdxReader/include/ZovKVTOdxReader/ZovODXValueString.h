/*
 * Carries one text behind the abstract CZovODXVal: loaders store it through the protected
 * setValue, clients through the public SetValue, and GetValue hands it out by reference.
 */
#pragma once
// A VT value: a text.

#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXVal.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>

class CZovODXValueString : public CZovODXVal {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXValueString;

    CZovODXValueString();
    CZovODXValueString(const CZovODXValueString& other);
    CZovODXValueString& operator=(const CZovODXValueString& other);
    ~CZovODXValueString() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual const std::u16string& GetValue() const;
    // Stores the text; always 0.
    virtual uint32_t SetValue(const std::u16string& value);

protected:
    // Taking a CZovODXText lets a loader pass on a pooled buffer, whereas a non-empty
    // std::u16string needs a new buffer to become one.
    void setValue(const CZovODXText& value);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXText m_value;
};
