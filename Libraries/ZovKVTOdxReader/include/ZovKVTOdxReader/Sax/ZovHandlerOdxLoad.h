#pragma once
// Base of the passes that build the ODX model. Beside the grammar position, the object stack saves
// the current object (what the innermost element builds) and the parent object (what the enclosing
// element builds): entering a known child makes the current object the parent, leaving it restores
// both. The stack records positions in a list of owners to which only the levels that make an
// object current add, so the many elements that build nothing change no reference count. Every
// object a pass creates also joins the list of created objects (or the load's finishing list),
// which the driver takes after a successful pass together with the root object. Texts are pooled
// through the load's ID registry when one is set.

#include "ZovKVTOdxReader/Sax/ZovHandlerCastCache.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerXml.h"
#include "ZovKVTOdxReader/ZovODXBase.h"

#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstddef>
#include <new>
#include <typeinfo>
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
    // A load that only finishes what it read passes its own list: created objects that finishing
    // works on (numbered elements, post-processable, finalizable) are appended to it as they are
    // made, and the created list stays empty. The others (the loader's own lists) live only while
    // current or held by the model, so they go as soon as the model took their contents.
    void SetFinishingList(std::vector<ObjectPtr>* objects) { m_pFinishing = objects; }

    void PushNode(CZovHandlerElement* element) override;
    CZovHandlerElement* PopNode() override;
    void PushInt(uintptr_t value) override;
    uintptr_t PopInt() override;
    CZovODXText MakeString(const char16_t* chars, size_t length) override;

    // The objects the callbacks work on.
    const ObjectPtr& GetCurrent() const { return OwnerAt(m_current); }
    const ObjectPtr& GetParent() const { return OwnerAt(m_parent); }
    template <class T>
    Zov::Pointer::CPtrOwn<T> CurrentAs() const { return OwnerAs<T>(GetCurrent()); }
    template <class T>
    Zov::Pointer::CPtrOwn<T> ParentAs() const { return OwnerAs<T>(GetParent()); }
    // `object` as a T (null when it is none), what dynamic_cast gives. The answer for each class
    // of object and T is kept for the pass: a run-time type search across library boundaries
    // compares type names, and the element callbacks ask for the same few pairs over and over.
    template <class T>
    T* ObjectAs(CZovODXBase* object) const {
        if (!object) return nullptr;
        const CZovHandlerCastCache::Key key = CZovHandlerCastCache::KeyOf(typeid(T), *object);
        if (const std::ptrdiff_t* offset = m_casts.Find(key))
            return *offset == CZovHandlerCastCache::kNone
                       ? nullptr
                       : std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(object) + *offset));
        T* const cast = dynamic_cast<T*>(object);
        m_casts.Enter(key, cast ? reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(object)
                                : CZovHandlerCastCache::kNone);
        return cast;
    }

    // An object that exists already (the container of earlier documents) becomes the current one.
    void MakeCurrent(const ObjectPtr& object);
    // Create step: a new T (built from `args`) becomes the current object and joins the created
    // objects.
    template <class T, class... Args>
    Zov::Pointer::CPtrOwn<T> Create(Args&&... args) {
        Zov::Pointer::CPtrOwn<T> created(new T(std::forward<Args>(args)...));
        const ObjectPtr object(created);
        MakeCurrent(object);
        if (!m_pFinishing) m_listCreated.AddTail(object);
        else if (NeededForFinishing(*object)) m_pFinishing->push_back(object);
        return created;
    }
    // Attach step: when the current object is a T and the parent a Receiver, set(receiver, object).
    template <class T, class Receiver, class Setter>
    void Attach(Setter&& set) const {
        Zov::Pointer::CPtrOwn<T> object = CurrentAs<T>();
        Receiver* receiver = ObjectAs<Receiver>(GetParent().Get());
        if (object && receiver) set(*receiver, object);
    }

    // Stack depths, for tests and diagnostics.
    size_t GetObjectStackDepth() const { return m_stackObjects.size(); }
    size_t GetIntStackDepth() const { return m_stackInts.size(); }

protected:
    // Gives a created element its ID string and number (the element base lets only the load
    // handlers do so).
    static void AssignId(CZovODXElementId& element, const CZovODXText& id, uint32_t numericId);

private:
    // Position in m_owners of no object.
    static constexpr size_t kNoOwner = static_cast<size_t>(-1);
    struct StackEntry {
        CZovHandlerElement* element;
        size_t current;
        size_t parent;
        // Owners the enclosing levels hold: those from here on belong to the entered level.
        size_t ownersBefore;
    };

    const ObjectPtr& OwnerAt(size_t position) const;
    template <class T>
    Zov::Pointer::CPtrOwn<T> OwnerAs(const ObjectPtr& owner) const {
        return Zov::Pointer::CPtrOwn<T>(owner, ObjectAs<T>(owner.Get()));
    }
    static bool NeededForFinishing(CZovODXBase& object) {
        return object.AsElementId() || object.AsPostProcessable() || object.AsFinalizable();
    }

    CZovHandlerIdRef* m_pIdRef = nullptr;
    std::vector<StackEntry> m_stackObjects;
    std::vector<uintptr_t> m_stackInts;
    // The objects the open levels made current, outermost first; current and parent object are
    // positions in it (kNoOwner: none).
    std::vector<ObjectPtr> m_owners;
    size_t m_current = kNoOwner;
    size_t m_parent = kNoOwner;
    ObjectPtr m_ptrRoot;
    ObjectList m_listCreated;
    std::vector<ObjectPtr>* m_pFinishing = nullptr;
    mutable CZovHandlerCastCache m_casts;
};
