// The load pass: object stack, create/attach/list steps, ID and ID-REF, pooled texts, the shared
// name elements and the refused categories, driven by a small grammar over test model classes.

#include "SaxTestSupport.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDiagnosticBaseLoad.h"
#include "ZovKVTOdxReader/Sax/ZovODXLoaderLists.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Zov::Pointer::CPtrOwn;
using SaxTest::ParseText;

class CDoc : public CZovODXElementId {
public:
    uint32_t GetClassId() const override { return ZovODXClassId::CZovODXDiagLayerContainer; }
    // Counted references taken from the item list or from a typed PARAM, so the items stay alive
    // after the loader is gone.
    std::vector<CPtrOwn<CZovODXElementId>> items;
    uint32_t count = 0;
};

class CItem : public CZovODXElementId {
public:
    uint32_t GetClassId() const override { return ZovODXClassId::CZovODXDtc; }
    // Numbers returned by ReadIdRef, in the order the REF elements were read.
    std::vector<uint32_t> refs;
};

// Derives from CItem so that the typed PARAM can attach it through Attach<CItem, CDoc> and REF
// children can find it with CurrentAs<CItem>.
class CValueItem : public CItem {};

// What a PROBE element saw when it started.
struct Probe {
    // Plain pointers for identity checks only. They keep nothing alive, so compare them while the
    // loader or the model still holds the objects.
    CZovODXBase* current;
    CZovODXBase* parent;
    size_t ints;
};

// Grammar: DOC (creates the root) -> SHORT-NAME, LONG-NAME, COUNT (unsigned), PLAIN (nothing) ->
// PROBE; DOC -> ITEMS (list) -> ITEM -> REF, names, PROBE; DOC -> PARAM (xsi:type VALUE) -> PROBE;
// DOC -> FLASH, VEHICLE-INFO-SPEC, MULTIPLE-ECU-JOB-SPEC (refused).
class CTestLoad : public CZovHandlerDiagnosticBaseLoad {
public:
    // Sets the callbacks first, then links the elements into a grammar and hands over the root.
    // The callbacks capture nothing and reach the loader through Self.
    CTestLoad() {
        m_doc.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
            CTestLoad& self = Self(h);
            // Create comes before ReadId because the ID is stored on the current object, which
            // must be the new document by then.
            self.SetRootObject(self.Create<CDoc>());
            self.ReadId(a);
        };
        m_count.m_pfnText = [](CZovHandlerXml& h, const char16_t* t, size_t n) {
            // COUNT creates no object of its own, so the current object is still the enclosing
            // document.
            if (auto doc = Self(h).CurrentAs<CDoc>()) doc->count = ParseUnsigned(t, n);
        };
        m_items.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
            Self(h).Create<CZovODXListOwn<CZovODXElementId>>();
        };
        // The hand-over waits for the end of ITEMS, when the list is complete. The document copies
        // the counted pointers, so list and document then share the items.
        m_items.m_pfnEnd = [](CZovHandlerXml& h) {
            Self(h).Attach<CZovODXListOwn<CZovODXElementId>, CDoc>(
                [](CDoc& doc, const CPtrOwn<CZovODXListOwn<CZovODXElementId>>& list) {
                    for (const auto& item : list->GetList()) doc.items.push_back(item);
                });
        };
        m_item.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
            Self(h).Create<CItem>();
            Self(h).ReadId(a);
        };
        // At the end of ITEM the item is current and the list is its parent, which is what
        // AppendToList relies on. A child of ITEM sees the item in both roles instead.
        m_item.m_pfnEnd = &AppendToList;
        m_ref.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
            // The reference is read before the current object is checked, so a missing ID-REF ends
            // the pass even where no CItem could take the number.
            const uint32_t id = Self(h).ReadIdRef(a);
            if (auto item = Self(h).CurrentAs<CItem>()) item->refs.push_back(id);
        };
        m_ref.m_pfnEnd = &EndEmpty;
        m_probe.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
            CTestLoad& self = Self(h);
            // Records the state at the start of the element, before anything that follows in the
            // text can change the stacks.
            self.probes.push_back({self.GetCurrent().Get(), self.GetParent().Get(), self.GetIntStackDepth()});
        };
        // PARAM has no content of its own. The xsi:type attribute selects the element that takes
        // over, here only VALUE; with another type the content is skipped.
        m_param.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) { h.DispatchType(a); };
        m_value.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
            Self(h).Create<CValueItem>();
            Self(h).ReadId(a);
        };
        m_value.m_pfnEnd = [](CZovHandlerXml& h) {
            // The value is attached while it is still the current object, and only then does
            // control go back to the PARAM element that dispatched here.
            Self(h).Attach<CItem, CDoc>([](CDoc& doc, const CPtrOwn<CItem>& item) { doc.items.push_back(item); });
            h.ReturnFromType();
        };

        CZovHandlerElement::AddElement(m_root, u"DOC", m_doc);
        AddNameElements(m_doc);
        CZovHandlerElement::AddElement(m_doc, u"COUNT", m_count);
        CZovHandlerElement::AddElement(m_doc, u"PLAIN", m_plain);
        CZovHandlerElement::AddElement(m_plain, u"PROBE", m_probe);
        CZovHandlerElement::AddElement(m_doc, u"ITEMS", m_items);
        CZovHandlerElement::AddElement(m_items, u"ITEM", m_item);
        CZovHandlerElement::AddElement(m_items, u"PROBE", m_probe);
        // Puts a name where the current object is a list, so a test can show that such a text
        // reaches no object and no pool.
        CZovHandlerElement::AddElement(m_items, u"SHORT-NAME", m_elemShortName);
        AddNameElements(m_item);
        CZovHandlerElement::AddElement(m_item, u"REF", m_ref);
        CZovHandlerElement::AddElement(m_item, u"PROBE", m_probe);
        CZovHandlerElement::AddElement(m_doc, u"PARAM", m_param);
        CZovHandlerElement::AddType(m_param, u"VALUE", m_value);
        CZovHandlerElement::AddElement(m_value, u"PROBE", m_probe);
        CZovHandlerElement::AddElement(m_value, u"REF", m_ref);
        CZovHandlerElement::AddElement(m_doc, u"FLASH", m_elemFlash);
        CZovHandlerElement::AddElement(m_doc, u"VEHICLE-INFO-SPEC", m_elemVehicleInfoSpec);
        CZovHandlerElement::AddElement(m_doc, u"MULTIPLE-ECU-JOB-SPEC", m_elemMultipleEcuJobSpec);
        SetRootElement(&m_root);
    }

    std::vector<Probe> probes;

private:
    // Unchecked cast: these callbacks may be run only by a CTestLoad.
    static CTestLoad& Self(CZovHandlerXml& h) { return static_cast<CTestLoad&>(h); }
    static void AppendToList(CZovHandlerXml& h) {
        CTestLoad& self = Self(h);
        // Both lookups must succeed. If the parent is no list or the current object is no element,
        // nothing is added.
        auto list = self.ParentAs<CZovODXListOwn<CZovODXElementId>>();
        auto item = self.CurrentAs<CZovODXElementId>();
        if (list && item) list->Add(item);
    }

    CZovHandlerElement m_root, m_doc, m_count, m_plain, m_probe, m_items, m_item, m_ref, m_param, m_value;
};

std::string Wrap(const std::string& body) {
    // The xsi prefix must be declared here for xsi:type to be usable in the body. With a registry
    // set, the ID "doc" is met first and takes number 1.
    return "<DOC xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" ID=\"doc\">" + body + "</DOC>";
}

// Throws when no CDoc was created, so the test fails there instead of using a null pointer. The
// reference is valid as long as something holds the root.
CDoc& RootOf(const CTestLoad& h) {
    auto* doc = dynamic_cast<CDoc*>(h.GetRootObject().Get());
    if (!doc) throw std::runtime_error("no root");
    return *doc;
}

TEST(SaxOdxLoad, AnElementWithoutObjectWorksOnTheEnclosingObject) {
    CTestLoad h;
    ASSERT_EQ(ParseText(h, Wrap("<PLAIN><PROBE/></PLAIN><ITEMS><ITEM/><PROBE/><ITEM><PROBE/></ITEM></ITEMS>")), 0u);
    CDoc& doc = RootOf(h);
    ASSERT_EQ(h.probes.size(), 3u);
    // Inside PLAIN: the document is both current and parent object.
    EXPECT_EQ(h.probes[0].current, &doc);
    EXPECT_EQ(h.probes[0].parent, &doc);
    // After an ITEM ended, the list is current again.
    ASSERT_EQ(h.GetCreatedObjects().GetCount(), 4);
    auto it = h.GetCreatedObjects().begin();
    ++it;
    CZovODXBase* list = it->Get();
    EXPECT_EQ(h.probes[1].current, list);
    EXPECT_EQ(h.probes[1].parent, list);
    // Inside an ITEM: the item is both current and parent object of its child.
    ++it;
    ++it;
    EXPECT_EQ(h.probes[2].current, it->Get());
    EXPECT_EQ(h.probes[2].parent, it->Get());
    // The list was handed to the document in order; the stacks are empty again.
    EXPECT_EQ(doc.items.size(), 2u);
    EXPECT_EQ(h.GetObjectStackDepth(), 0u);
    EXPECT_EQ(h.GetIntStackDepth(), 0u);
    EXPECT_FALSE(h.GetCurrent());
    EXPECT_FALSE(h.GetParent());
}

TEST(SaxOdxLoad, IdsAndReferencesShareNumbersWhateverComesFirst) {
    CZovHandlerIdRef ids;
    CTestLoad h;
    h.SetIdRef(&ids);
    // Numbers are given at first sight, by ID or by reference: "doc" 1, "b" 2, then the references
    // "a" 3 and "A" 4. The later ITEM with ID "a" finds 3 already reserved, and the next free
    // number is 5.
    ASSERT_EQ(ParseText(h, Wrap("<ITEMS><ITEM ID=\"b\"><REF ID-REF=\"a\"/><REF ID-REF=\"A\"/></ITEM>"
                                "<ITEM ID=\"a\"/><ITEM/></ITEMS>")),
              0u);
    CDoc& doc = RootOf(h);
    ASSERT_EQ(doc.items.size(), 3u);
    // The cast holds because the grammar creates a CItem for each ITEM.
    auto& first = static_cast<CItem&>(*doc.items[0]);
    auto& second = static_cast<CItem&>(*doc.items[1]);
    EXPECT_EQ(doc.GetID(), u"doc");
    EXPECT_EQ(doc.getNumericId(), 1u);
    EXPECT_EQ(first.GetID(), u"b");
    EXPECT_EQ(first.getNumericId(), 2u);
    EXPECT_EQ(first.refs, (std::vector<uint32_t>{3u, 4u}));  // "a" and "A" are different IDs
    EXPECT_EQ(second.getNumericId(), 3u);
    // An element without ID keeps what its constructor gave it.
    EXPECT_EQ(doc.items[2]->GetID(), u"");
    EXPECT_EQ(doc.items[2]->getNumericId(), 0u);
    EXPECT_EQ(ids.NextNumericId(), 5u);
}

TEST(SaxOdxLoad, WithoutRegistryIdsAreIgnoredAndReferencesRefused) {
    CTestLoad h;
    ASSERT_EQ(ParseText(h, Wrap("<ITEMS><ITEM ID=\"x\"/></ITEMS>")), 0u);
    EXPECT_EQ(RootOf(h).GetID(), u"");
    EXPECT_EQ(RootOf(h).items.at(0)->getNumericId(), 0u);

    // No registry is set here either, but a reference cannot be ignored like an ID: there is no
    // number to return, so the pass ends with an error.
    CTestLoad refs;
    EXPECT_EQ(ParseText(refs, Wrap("<ITEMS><ITEM><REF ID-REF=\"x\"/></ITEM></ITEMS>")), ODX_E_VALIDATION);
}

TEST(SaxOdxLoad, AReferenceWithoutIdRefEndsThePassWhateverTheCurrentObject) {
    CZovHandlerIdRef ids;
    CTestLoad h;
    // The registry is set so that the failure comes from the absent attribute and not from an
    // absent registry.
    h.SetIdRef(&ids);
    EXPECT_EQ(ParseText(h, Wrap("<ITEMS><ITEM><REF/></ITEM></ITEMS>")), ODX_E_VALIDATION);
}

TEST(SaxOdxLoad, NamesGoToObjectsThatTakeThemAndArePooled) {
    CZovHandlerIdRef ids;
    CTestLoad h;
    h.SetIdRef(&ids);
    ASSERT_EQ(ParseText(h, Wrap("<SHORT-NAME>Doc</SHORT-NAME><LONG-NAME> Long  </LONG-NAME>"
                                "<ITEMS><SHORT-NAME>ignored</SHORT-NAME><ITEM><SHORT-NAME>Doc</SHORT-NAME></ITEM></ITEMS>")),
              0u);
    CDoc& doc = RootOf(h);
    EXPECT_EQ(doc.GetShortName(), u"Doc");
    EXPECT_EQ(doc.GetLongName(), u" Long  ");  // not trimmed
    EXPECT_EQ(doc.items.at(0)->GetShortName(), u"Doc");
    // Equal names of the model share the pooled buffer.
    EXPECT_EQ(doc.items.at(0)->GetShortName().data(), doc.GetShortName().data());
    // The names entered the pool as they were read, "Doc" once ("ignored" went to no object).
    const size_t count = ids.GetPoolCount();
    for (const char16_t* text : {u"Doc", u" Long  "}) ids.Pool(text);
    EXPECT_EQ(ids.GetPoolCount(), count);
    ids.Pool(u"ignored");
    EXPECT_EQ(ids.GetPoolCount(), count + 1);
    const CZovODXText& pooled = ids.Pool(u"Doc");
    // The copy has its own buffer, so the sharing checked next can only come from a lookup by
    // content.
    const std::u16string copy = pooled;
    EXPECT_TRUE(h.MakeString(copy.data(), copy.size()).SharesBufferWith(pooled));
    EXPECT_EQ(pooled.data(), doc.GetShortName().data());
    EXPECT_EQ(h.MakeString(nullptr, 0), u"");
}

TEST(SaxOdxLoad, IntegerTextsAreStrict) {
    CTestLoad good;
    // Leading zeros are accepted and the text is read as decimal: 0042 gives 42, whereas octal
    // would give 34. A leading blank is refused.
    ASSERT_EQ(ParseText(good, Wrap("<COUNT>0042</COUNT>")), 0u);
    EXPECT_EQ(RootOf(good).count, 42u);
    CTestLoad bad;
    EXPECT_EQ(ParseText(bad, Wrap("<COUNT> 42</COUNT>")), ODX_E_VALIDATION);
}

TEST(SaxOdxLoad, TypedElementKeepsOneIntEntryWhileCurrentAndAttachesToTheDocument) {
    CZovHandlerIdRef ids;
    CTestLoad h;
    h.SetIdRef(&ids);
    // The second PARAM has an unknown type, so its content is never walked. Otherwise its PROBE
    // would make a third entry and its REF without ID-REF would end the pass.
    ASSERT_EQ(ParseText(h, Wrap("<PARAM xsi:type=\"VALUE\" ID=\"v\"><PROBE/></PARAM><PARAM xsi:type=\"OTHER\">"
                                "<PROBE/><REF/></PARAM><PLAIN><PROBE/></PLAIN>")),
              0u);
    CDoc& doc = RootOf(h);
    ASSERT_EQ(h.probes.size(), 2u);
    EXPECT_EQ(h.probes[0].ints, 1u);
    ASSERT_EQ(doc.items.size(), 1u);
    EXPECT_EQ(h.probes[0].current, doc.items[0].Get());
    EXPECT_EQ(h.probes[0].parent, doc.items[0].Get());
    EXPECT_EQ(doc.items[0]->GetID(), u"v");
    // After the skipped PARAM the walk is back at the document.
    EXPECT_EQ(h.probes[1].ints, 0u);
    EXPECT_EQ(h.probes[1].current, &doc);
    EXPECT_EQ(h.GetObjectStackDepth(), 0u);
    EXPECT_EQ(h.GetIntStackDepth(), 0u);
}

TEST(SaxOdxLoad, RefusedCategoriesEndThePass) {
    for (const char* category : {"FLASH", "VEHICLE-INFO-SPEC", "MULTIPLE-ECU-JOB-SPEC"}) {
        SCOPED_TRACE(category);
        CTestLoad h;
        // An empty element is enough, as its start alone ends the pass.
        EXPECT_EQ(ParseText(h, Wrap(std::string("<") + category + "/>")), ODX_E_CATEGORY_NOT_SUPPORTED);
    }
}

TEST(SaxOdxLoad, CreatedObjectsAreSharedWithTheirParentsAndDieWithTheHandlerWhenUnattached) {
    // Declared outside the block so that these references outlive the loader and show who else
    // still holds the objects.
    CPtrOwn<CZovODXBase> root;
    CPtrOwn<CZovODXBase> unattached;
    {
        CTestLoad h;
        ASSERT_EQ(ParseText(h, Wrap("<ITEMS><ITEM/></ITEMS><PARAM xsi:type=\"VALUE\"/>")), 0u);
        root = h.GetRootObject();
        // Created order: document, list, item, value.
        std::vector<CZovODXBase*> created;
        for (const auto& object : h.GetCreatedObjects()) created.push_back(object.Get());
        ASSERT_EQ(created.size(), 4u);
        EXPECT_EQ(created[0], root.Get());
        EXPECT_NE(dynamic_cast<CZovODXListOwn<CZovODXElementId>*>(created[1]), nullptr);
        auto second = h.GetCreatedObjects().begin();
        ++second;
        // The second created object is the list. The document took its items but not the list
        // itself, so no model object holds it.
        unattached = *second;
        EXPECT_EQ(unattached.GetRefCount(), 2);  // the handler's list and this test
    }
    EXPECT_EQ(unattached.GetRefCount(), 1);
    // The loader's own references went with it, leaving just this one.
    EXPECT_EQ(root.GetRefCount(), 1);
    auto& doc = dynamic_cast<CDoc&>(*root);
    ASSERT_EQ(doc.items.size(), 2u);
    EXPECT_EQ(doc.items[0].GetRefCount(), 2);  // the document and the list this test still holds
    EXPECT_EQ(doc.items[1].GetRefCount(), 1);  // only the document holds the attached value
}

TEST(SaxOdxLoad, PopOfEmptyStacksEmptiesTheObjects) {
    CTestLoad h;
    // A null node still takes a stack entry. The first pop returns it, the second meets an empty
    // stack, and both give null.
    h.PushNode(nullptr);
    EXPECT_EQ(h.PopNode(), nullptr);
    EXPECT_EQ(h.PopNode(), nullptr);
    EXPECT_FALSE(h.GetCurrent());
    // An empty stack yields 0 rather than an error, so a caller cannot tell it from a stored 0.
    EXPECT_EQ(h.PopInt(), 0u);
    h.PushInt(7);
    EXPECT_EQ(h.PopInt(), 7u);
    EXPECT_EQ(h.PopInt(), 0u);
}

TEST(SaxLoaderLists, ListsKeepDocumentOrderAndReportTheBaseClassId) {
    CZovODXListUse<CItem> uses;
    // Added in descending order, so a list that sorted its numbers would fail the comparison.
    uses.Add(3);
    uses.Add(1);
    EXPECT_EQ(std::vector<uint32_t>(uses.GetList().begin(), uses.GetList().end()), (std::vector<uint32_t>{3, 1}));
    EXPECT_EQ(uses.GetClassId(), 1u);
    CZovODXListOwn<CItem> owns;
    EXPECT_EQ(owns.GetClassId(), 1u);
    CZovODXDiagComms comms;
    // A reference goes into the list of numbers only and leaves the list of owned elements empty.
    comms.AddRef(9);
    EXPECT_EQ(comms.GetRefs().GetCount(), 1);
    EXPECT_EQ(comms.GetElements().GetCount(), 0);
    EXPECT_EQ(comms.GetClassId(), 1u);
}

}  // namespace
