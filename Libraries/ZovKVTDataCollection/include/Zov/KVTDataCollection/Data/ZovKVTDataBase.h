#pragma once
// Node of the data tree that carries one service's values through the engine: requests built
// from the project, responses decoded from the PDU. A node knows its siblings in coding order,
// the structure or field that holds it, and where in the PDU its coded value lies.
// Not thread-safe: a tree belongs to the one service execution that builds and reads it.

#include <Zov/KVTDataCollection/Data/ZovKVTNodeText.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

class CZovKVTDataField;
class CZovKVTDataParameter;
class CZovKVTDataStructure;

class CZovKVTDataBase {
public:
    CZovKVTDataBase() = default;
    explicit CZovKVTDataBase(const std::u16string& shortName) : m_shortName(shortName) {}
    virtual ~CZovKVTDataBase();

    CZovKVTDataBase(const CZovKVTDataBase&) = delete;
    CZovKVTDataBase& operator=(const CZovKVTDataBase&) = delete;

    // Nodes are made and freed by the dozen for every decoded response: they come from a
    // per-thread cache of freed node blocks rather than from the general heap each time.
    static void* operator new(std::size_t size);
    static void operator delete(void* node, std::size_t size) noexcept;

    // A new deep copy of this node (and of everything it holds).
    virtual std::unique_ptr<CZovKVTDataBase> Clone() const = 0;
    // Deletes the children called `name`; a leaf has none.
    virtual void fn_Remove(const std::u16string& name);

    // The node as the kind of node it is, or null for the other kinds. The coders ask this
    // for every parameter they code, where a run-time cast would cost more than the coding.
    virtual CZovKVTDataStructure* fn_AsStructure() { return nullptr; }
    virtual const CZovKVTDataStructure* fn_AsStructure() const { return nullptr; }
    virtual CZovKVTDataParameter* fn_AsParameter() { return nullptr; }
    virtual const CZovKVTDataParameter* fn_AsParameter() const { return nullptr; }
    virtual CZovKVTDataField* fn_AsField() { return nullptr; }
    virtual const CZovKVTDataField* fn_AsField() const { return nullptr; }

    CZovKVTDataBase* fn_GetPreviousData() const { return m_pPrevious; }
    CZovKVTDataBase* fn_GetNextData() const { return m_pNext; }
    CZovKVTDataBase* fn_GetParentData() const { return m_pParent; }
    uint32_t fn_GetCurrentPduPos() const { return m_ulPduPos; }
    uint32_t fn_GetCurrentDepth() const { return m_ulDepth; }
    uint32_t fn_GetCurrentSize() const { return m_ulSize; }
    int32_t fn_IsValue() const { return m_nIsValue; }
    int32_t fn_GetAnalyzePosParam() const { return m_nAnalyzePos; }
    uint8_t fn_GetFillByte() const { return m_ucFillByte; }
    std::u16string fn_GetShortname() const { return std::u16string(m_shortName.View()); }
    std::u16string fn_GetValueAsString() const { return std::u16string(m_value.View()); }

    void fn_SetPreviousData(CZovKVTDataBase* node) { m_pPrevious = node; }
    void fn_SetNextData(CZovKVTDataBase* node) { m_pNext = node; }
    void fn_SetParentData(CZovKVTDataBase* node) { m_pParent = node; }
    void fn_SetCurrentPduPos(uint32_t pos) { m_ulPduPos = pos; }
    void fn_SetCurrentDepth(uint32_t depth) { m_ulDepth = depth; }
    void fn_SetCurrentSize(uint32_t size) { m_ulSize = size; }
    void fn_SetIsValue(int32_t flag) { m_nIsValue = flag; }
    void fn_SetAnalyzePosParam(int32_t flag) { m_nAnalyzePos = flag; }
    void fn_SetFillByte(uint8_t fill) { m_ucFillByte = fill; }
    void fn_SetSName(const std::u16string& name);
    void fn_SetValue(const std::u16string& text) { m_value.Assign(text); }
    void fn_SetValue(std::u16string&& text) { m_value.Assign(std::move(text)); }
    // The same for a text written elsewhere (a decoded number), without a string of its own.
    void fn_SetValueText(std::u16string_view text) { m_value.Assign(text); }

    // Adds n covered bytes to the parent, its parent and so on up to the root, so that the
    // next child created in the same structure starts behind this one. Own size unchanged.
    void fn_AddSizeToParents(uint32_t n);

protected:
    // Copies position, depth, size, flags, fill byte, short name and value text of the
    // source into this node; links are not copied.
    virtual void Clone(const CZovKVTDataBase* source);

private:
    // The structure that owns a node chains its children through m_pNextOwned; its name map
    // reads the short names of the children it made instead of keeping copies of them.
    friend class CZovKVTDataStructure;
    friend class CZovKVTNameIndex;

    // Before the short name changes: the owner's name map copies it if it reads it from here.
    void KeepNameForOwner();

    CZovKVTDataBase* m_pPrevious = nullptr;
    CZovKVTDataBase* m_pNext = nullptr;
    CZovKVTDataBase* m_pParent = nullptr;
    CZovKVTDataStructure* m_pOwner = nullptr;  // the structure that owns this node, if one does
    CZovKVTDataBase* m_pNextOwned = nullptr;    // the owner's next child, in the order they were made
    uint32_t m_ulPduPos = 0;
    uint32_t m_ulDepth = 0;
    uint32_t m_ulSize = 0;
    int32_t m_nIsValue = 0;
    // While 1, the parameter coders record the node's PDU position and size themselves.
    int32_t m_nAnalyzePos = 1;
    uint8_t m_ucFillByte = 0;
    CZovKVTNodeText m_shortName;
    CZovKVTNodeText m_value;
};
