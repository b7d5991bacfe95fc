#pragma once
// An inner node of the data tree: a request, a response or an ODX structure. Its children are
// reachable three ways: in the order a coder positioned them (coding order), in the order the
// request builder made them (input order), and by short name.
//
// The structure alone owns its children, chained in the order they were made; the lists and the
// name map only point at them. So a child that stands in both lists, or twice in the
// coding-order list, or under a name that a rename took over, is still deleted exactly once.

#include <Zov/KVTDataCollection/Data/ZovKVTDataBase.h>
#include <Zov/KVTDataCollection/Data/ZovKVTNameIndex.h>

#include <string>
#include <vector>

class CZovKVTDataParameter;
class CZovKVTDataField;

class CZovKVTDataStructure : public CZovKVTDataBase {
public:
    CZovKVTDataStructure() = default;
    explicit CZovKVTDataStructure(const std::u16string& shortName) : CZovKVTDataBase(shortName) {}
    ~CZovKVTDataStructure() override;

    std::unique_ptr<CZovKVTDataBase> Clone() const override;
    CZovKVTDataStructure* fn_AsStructure() override { return this; }
    const CZovKVTDataStructure* fn_AsStructure() const override { return this; }
    // Deletes the child under `name` and every coding-order entry of that short name.
    void fn_Remove(const std::u16string& name) override;

    // Plain create, for the request builder: returns the existing child of that name when it
    // is of the requested class (a parameter keeps its value text), null when it is of another
    // class; otherwise a new unpositioned child, also appended to the input-order list.
    CZovKVTDataParameter* fn_CreateNewParameter(const std::u16string& name, const std::u16string& valueText);
    CZovKVTDataStructure* fn_CreateNewStructure(const std::u16string& name);
    CZovKVTDataField* fn_CreateNewField(const std::u16string& name);

    // Create for coding: reuses or makes the child as above (a new child joins the name map
    // only), appends it to the coding-order list, links it behind the last entry and places it
    // where this structure's covered bytes end. Null when the name belongs to another class.
    CZovKVTDataParameter* fn_CreateNewParameterDc(const std::u16string& name);
    CZovKVTDataStructure* fn_CreateNewStructureDc(const std::u16string& name);
    CZovKVTDataField* fn_CreateNewFieldDc(const std::u16string& name);

    // Makes room for `count` children in all (the coding order and the name map), for a coder
    // that knows how many parameters it is about to create. Only a hint: nothing else changes.
    void fn_ReserveChildren(uint32_t count);

    // Lookups; an absent name or an index at or beyond the count yields null.
    CZovKVTDataBase* fn_GetParameterBySName(const std::u16string& name) const;
    uint32_t fn_GetParameterCount() const { return uint32_t(m_codingOrder.size()); }
    CZovKVTDataBase* fn_GetParameterByIndex(uint32_t index) const;
    uint32_t GetParameterInCount() const { return uint32_t(m_inputOrder.size()); }
    CZovKVTDataBase* GetParameterInByIndex(uint32_t index) const;

    // Enters the child known as oldName under newName as well and drops the old key; the
    // child's own short name is left to the caller. Unknown old names change nothing.
    void Rename(const std::u16string& oldName, const std::u16string& newName);

protected:
    // Replaces this structure's children by clones of the source's coding-order entries; the
    // input order and the inputs it lists stay as they are.
    void Clone(const CZovKVTDataBase* source) override;

private:
    friend class CZovKVTDataBase;  // a child's rename reaches the name map

    // The child under name if it is a Node, null if it is of another class; otherwise a new
    // Node (see Make).
    template <class Node>
    Node* FindOrMake(const std::u16string& name, bool forCoding);
    // A new Node under a name (of that hash) that no child holds yet: owned, entered in the
    // name map, and in the input order unless it is made for coding.
    template <class Node>
    Node* Make(const std::u16string& name, uint32_t hash, bool forCoding);
    void Adopt(CZovKVTDataBase* child) noexcept;
    void AppendForCoding(CZovKVTDataBase* child, uint32_t depth);
    // Deletes a chain of children.
    static void DeleteChain(CZovKVTDataBase* first) noexcept;

    CZovKVTDataBase* m_firstChild = nullptr;  // every child, exactly once, through m_pNextOwned
    CZovKVTDataBase* m_lastChild = nullptr;
    std::vector<CZovKVTDataBase*> m_codingOrder;
    std::vector<CZovKVTDataBase*> m_inputOrder;
    CZovKVTNameIndex m_byName;  // case-sensitive
};
