#pragma once
// Base of every model object with an ODX identity: SHORT-NAME, LONG-NAME, ID and the numeric id
// by which references reach it between reading and PostProcess.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXElementTable.h"
#include "ZovKVTOdxReader/ZovODXLongNameContainer.h"
#include "ZovKVTOdxReader/ZovODXShortNameContainer.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>

class CZovHandlerIdRef;
class CZovHandlerOdxLoad;
class CZovODXStorage2;

class CZovODXElementId : public CZovODXBase, public IZovODXShortNameContainer, public IZovODXLongNameContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXElementId;
    // Numeric id of elements kept out of the element table until they are given a number.
    static constexpr uint32_t NO_TABLE_ENTRY = 0xFFFFFFFFu;

    CZovODXElementId();
    // A copy of `source`'s names under a new ID, numbered by the load's ID registry (the number
    // already given to `id`, or the next free one).
    CZovODXElementId(const std::u16string& id, CZovODXElementId& source, CZovHandlerIdRef& handler);
    // A copy of `source`'s names and ID under the given number.
    CZovODXElementId(const CZovODXElementId& source, uint32_t numericId);
    CZovODXElementId& operator=(const CZovODXElementId& other);
    ~CZovODXElementId() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override = 0;
    CZovODXElementId* AsElementId() override { return this; }
    IZovODXShortNameContainer* AsShortNameContainer() override { return this; }
    IZovODXLongNameContainer* AsLongNameContainer() override { return this; }

    // The long name when it is not empty, else the short name when that is not empty, else the ID.
    virtual const std::u16string& GetName() const;
    virtual const std::u16string& GetShortName() const;
    virtual const std::u16string& GetLongName() const;
    virtual const std::u16string& GetID() const;
    // Enters this element in the element table under getNumericId() (0 and NO_TABLE_ENTRY stay
    // out); a later element with the same number replaces an earlier one.
    virtual void ResolveNumericId(CZovODXElementTable& elements);

    // The number that references to this element store (every writer of references needs it).
    virtual uint32_t getNumericId() const;

protected:
    virtual void setID(const CZovODXText& id);
    virtual void setNumericId(uint32_t numericId);
    void setShortName(const CZovODXText& shortName) override;
    void setLongName(const CZovODXText& longName) override;

    // The XML load handlers give created elements their ID and number.
    friend class CZovHandlerOdxLoad;

private:
    // Copies go through operator= or the constructors above.
    CZovODXElementId(const CZovODXElementId&) = delete;

    // Shared with every equal text of the load (or of the container read).
    CZovODXText m_shortName;
    CZovODXText m_longName;
    CZovODXText m_id;
    uint32_t m_numericId = 0;
};
