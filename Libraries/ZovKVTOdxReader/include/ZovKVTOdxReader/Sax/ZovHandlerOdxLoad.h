#pragma once
// Base of the passes that build the ODX model. Beside the grammar position, the object stack saves
// the current object (what the innermost element builds) and the parent object (what the enclosing
// element builds): entering a known child makes the current object the parent, leaving it restores
// both. Every object a pass creates also joins the list of created objects, which the driver takes
// after a successful pass together with the root object. Texts are pooled through the load's ID
// registry when one is set.

#include "ZovKVTOdxReader/Sax/ZovHandlerXml.h"
#include "ZovKVTOdxReader/ZovODXBase.h"

#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"

#include <utility>
#include <vector>

class CZovHandlerIdRef;
class CZovODXElementId;

class CZovHandlerOdxLoad : public CZovHandlerXml {
public:
    using ObjectPtr = Zov::Pointer::CPtrOwn<CZovODXBase>;
    using ObjectList = Zov::Collection::CListSimple<ObjectPtr>;

    CZovHandlerOdxLoad() = default;
    ~CZovHandlerOdxLoad() override;

    void SetIdRef(CZovHandlerIdRef* idRef) { m_pIdRef = idRef; }
    CZovHandlerIdRef* GetIdRef() const { return m_pIdRef; }
    // Replaces the root object (the driver presets the container of earlier documents; the
    // document element sets the root it creates).
    void SetRootObject(const ObjectPtr& root) { m_ptrRoot = root; }
    ObjectPtr GetRootObject() const { return m_ptrRoot; }
    const ObjectList& GetCreatedObjects() const { return m_listCreated; }

    void PushNode(CZovHandlerElement* element) override;
    CZovHandlerElement* PopNode() override;
    void PushInt(uintptr_t value) override;
    uintptr_t PopInt() override;
    std::u16string MakeString(const char16_t* chars, size_t length) override;

    // The objects the callbacks work on.
    const ObjectPtr& GetCurrent() const { return m_ptrCurrent; }
    const ObjectPtr& GetParent() const { return m_ptrParent; }
    template <class T>
    Zov::Pointer::CPtrOwn<T> CurrentAs() const { return Zov::Pointer::DynamicPtrCast<T>(m_ptrCurrent); }
    template <class T>
    Zov::Pointer::CPtrOwn<T> ParentAs() const { return Zov::Pointer::DynamicPtrCast<T>(m_ptrParent); }

    // An object that exists already (the container of earlier documents) becomes the current one.
    void MakeCurrent(const ObjectPtr& object) { m_ptrCurrent = object; }
    // Create step: a new T (built from `args`) becomes the current object and joins the created
    // objects.
    template <class T, class... Args>
    Zov::Pointer::CPtrOwn<T> Create(Args&&... args) {
        Zov::Pointer::CPtrOwn<T> created(new T(std::forward<Args>(args)...));
        m_ptrCurrent = created;
        m_listCreated.AddTail(ObjectPtr(created));
        return created;
    }
    // Attach step: when the current object is a T and the parent a Receiver, set(receiver, object).
    template <class T, class Receiver, class Setter>
    void Attach(Setter&& set) const {
        Zov::Pointer::CPtrOwn<T> object = CurrentAs<T>();
        Receiver* receiver = dynamic_cast<Receiver*>(m_ptrParent.Get());
        if (object && receiver) set(*receiver, object);
    }

    // Stack depths, for tests and diagnostics.
    size_t GetObjectStackDepth() const { return m_stackObjects.size(); }
    size_t GetIntStackDepth() const { return m_stackInts.size(); }

protected:
    // Gives a created element its ID string and number (the element base lets only the load
    // handlers do so).
    static void AssignId(CZovODXElementId& element, const std::u16string& id, uint32_t numericId);

private:
    struct StackEntry {
        CZovHandlerElement* element;
        ObjectPtr current;
        ObjectPtr parent;
    };

    CZovHandlerIdRef* m_pIdRef = nullptr;
    std::vector<StackEntry> m_stackObjects;
    std::vector<uintptr_t> m_stackInts;
    ObjectPtr m_ptrCurrent;
    ObjectPtr m_ptrParent;
    ObjectPtr m_ptrRoot;
    ObjectList m_listCreated;
};
