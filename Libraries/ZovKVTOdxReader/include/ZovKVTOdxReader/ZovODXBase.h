#pragma once
// The persistable root of every ODX model object. Its own stream level is a version number only.

#include "ZovKVTOdxReader/ZovODXClassIds.h"

#include "Zov/Storage/IStorable.h"

#include <cstdint>

class CZovODXElementId;
class IZovODXPostProcessable;
class IZovODXFinalizable;
class IZovODXShortNameContainer;
class IZovODXLongNameContainer;
class IZovODXBytePositionContainer;
class IZovODXBitPositionContainer;
class IZovODXCodedValueContainer;

class CZovODXBase : public Zov::Storage::IStorable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXBase;

    CZovODXBase() = default;
    // Copies carry nothing of this level.
    CZovODXBase(const CZovODXBase&) {}
    CZovODXBase& operator=(const CZovODXBase&) { return *this; }
    ~CZovODXBase() override;

    // Writes the version 1; reads and ignores the version.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override = 0;

    // What the loaders ask of every object they read, answered by a virtual call instead of a
    // run-time type search (which compares type names across library boundaries).
    virtual CZovODXElementId* AsElementId() { return nullptr; }
    virtual IZovODXPostProcessable* AsPostProcessable() { return nullptr; }
    virtual IZovODXFinalizable* AsFinalizable() { return nullptr; }
    virtual IZovODXShortNameContainer* AsShortNameContainer() { return nullptr; }
    virtual IZovODXLongNameContainer* AsLongNameContainer() { return nullptr; }
    virtual IZovODXBytePositionContainer* AsBytePositionContainer() { return nullptr; }
    virtual IZovODXBitPositionContainer* AsBitPositionContainer() { return nullptr; }
    virtual IZovODXCodedValueContainer* AsCodedValueContainer() { return nullptr; }
};
