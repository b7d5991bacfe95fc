// Element actions of the complex DOPs of a data dictionary: structures, the four field kinds,
// multiplexers with their switch key and cases, and tables with their rows. Each finished object
// goes to the data dictionary, which hands everything to the layer.

#include "ZovLoadActions.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/Sax/ZovODXDiagDataDictionarySpec.h"
#include "ZovKVTOdxReader/Sax/ZovODXLoadLiterals.h"
#include "ZovKVTOdxReader/ZovODXCase.h"
#include "ZovKVTOdxReader/ZovODXDataObjectPropRefContainer.h"
#include "ZovKVTOdxReader/ZovODXDynamicEndmarkerField.h"
#include "ZovKVTOdxReader/ZovODXDynamicLengthField.h"
#include "ZovKVTOdxReader/ZovODXEndOfPduField.h"
#include "ZovKVTOdxReader/ZovODXMux.h"
#include "ZovKVTOdxReader/ZovODXStaticField.h"
#include "ZovKVTOdxReader/ZovODXStructure.h"
#include "ZovKVTOdxReader/ZovODXStructureRefContainer.h"
#include "ZovKVTOdxReader/ZovODXSwitchKey.h"
#include "ZovKVTOdxReader/ZovODXTable.h"
#include "ZovKVTOdxReader/ZovODXTableRow.h"

using namespace ZovLoad;
using Zov::Pointer::CPtrOwn;

namespace {

// Structures and all four field kinds read this one attribute; where it is missing, the setter is
// not called and the object keeps the visibility it was created with.
constexpr char16_t kIsVisible[] = u"IS-VISIBLE";

using CaseList = CZovODXListOwn<CZovODXCase>;

// An unsigned text into the current object when it is an Owner.
template <class Owner, class Apply>
void UnsignedInto(CZovHandlerXml& handler, const char16_t* text, size_t length, Apply&& apply) {
    // The cast comes first, so a text that turns up under another kind of object is dropped
    // without being parsed.
    if (auto* owner = CurrentPart<Owner>(Dlc(handler))) apply(*owner, CZovHandlerDiagnosticBaseLoad::ParseUnsigned(text, length));
}

}  // namespace

// The grammar is built in two steps: the first part gives the element objects their start, text
// and end actions, the second links them into a tree by tag. The actions capture nothing. They
// reach the object being built through the handler they are given, so one element object can serve
// several parents as long as its action checks the type of the current object.
void CZovHandlerDlcLoad::BuildStructureGrammar() {
    m_elemStructure.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        CPtrOwn<CZovODXStructure> structure = Dlc(h).Create<CZovODXStructure>();
        // ZovODXBoolean takes "true" and "1" as true and anything else as false, so IS-VISIBLE="0"
        // hides the structure while a missing attribute leaves it as created.
        if (const char16_t* visible = Attribute(a, kIsVisible)) structure->setIsVisible(ZovODXBoolean(visible));
        // ReadId is given the attributes but no object, so it has to come after Create.
        Dlc(h).ReadId(a);
    };
    m_elemStructure.m_pfnEnd = &EndAddDop;
    // Shared with ENV-DATA; also marks the byte size as given.
    m_elemByteSize.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        // Asking for the basic structure instead of CZovODXStructure is what lets this one action
        // fill both kinds of owner.
        UnsignedInto<CZovODXBasicStructure>(h, text, length,
                                            [](CZovODXBasicStructure& s, uint32_t size) { s.setByteSize(size); });
    };

    // What every field kind reads at its start: IS-VISIBLE (when given) and the ID.
    static constexpr auto readField = [](CZovHandlerXml& h, const xercesc::Attributes& a, CZovODXField& field) {
        if (const char16_t* visible = Attribute(a, kIsVisible)) field.setIsVisible(ZovODXBoolean(visible));
        Dlc(h).ReadId(a);
    };
    m_elemStaticField.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        // The field is passed on by reference within the same expression, so what Create returns
        // lives until readField is done. Being static, readField is usable here without a capture.
        readField(h, a, *Dlc(h).Create<CZovODXStaticField>());
    };
    m_elemDynamicLengthField.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        readField(h, a, *Dlc(h).Create<CZovODXDynamicLengthField>());
    };
    m_elemDynamicEndmarkerField.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        readField(h, a, *Dlc(h).Create<CZovODXDynamicEndmarkerField>());
    };
    m_elemEndOfPduField.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        readField(h, a, *Dlc(h).Create<CZovODXEndOfPduField>());
    };
    // The four kinds differ in their start action and their own children but finish alike, so a
    // new field kind has to be added to this list as well as to the one that links the common
    // children below.
    for (CZovHandlerElement* field :
         {&m_elemStaticField, &m_elemDynamicLengthField, &m_elemDynamicEndmarkerField, &m_elemEndOfPduField})
        field->m_pfnEnd = &EndAddDop;
    m_elemFixedNumberOfItems.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        // The cast to the static field keeps this count from reaching the other field kinds, which
        // have no fixed number of items.
        UnsignedInto<CZovODXStaticField>(h, text, length,
                                         [](CZovODXStaticField& f, uint32_t n) { f.setFixedNumberOfItems(n); });
    };
    m_elemItemByteSize.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        UnsignedInto<CZovODXStaticField>(h, text, length,
                                         [](CZovODXStaticField& f, uint32_t n) { f.setItemByteSize(n); });
    };
    m_elemBasicStructureRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        // The reference is read before the cast, so ReadIdRef runs even when no field is there to
        // take the result. What the field stores is a number, not a pointer to the structure.
        const uint32_t structure = Dlc(h).ReadIdRef(a);
        if (auto* field = CurrentPart<CZovODXField>(Dlc(h))) field->setBasicStructureRef(structure);
    };
    m_elemBasicStructureRef.m_pfnEnd = &EndEmpty;
    m_elemEnvDataDescRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        const uint32_t description = Dlc(h).ReadIdRef(a);
        if (auto* field = CurrentPart<CZovODXField>(Dlc(h))) field->setEnvDataDescRef(description);
    };
    m_elemEnvDataDescRef.m_pfnEnd = &EndEmpty;
    m_elemOffset.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        UnsignedInto<CZovODXDynamicLengthField>(h, text, length,
                                                [](CZovODXDynamicLengthField& f, uint32_t n) { f.setOffset(n); });
    };
    // The end marker's DOP reference carries the termination value inside it.
    m_elemEndmarkerDopRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        const uint32_t dop = Dlc(h).ReadIdRef(a);
        // The owner is found by its interface, so this action does not depend on the concrete
        // field class, unlike the termination value below.
        if (auto* owner = CurrentPart<IZovODXDataObjectPropRefContainer>(Dlc(h))) owner->setDataObjectPropRef(dop);
    };
    m_elemEndmarkerDopRef.m_pfnEnd = &EndEmpty;
    // Kept as written: a hexadecimal text is converted by the engine with the DOP's type.
    m_elemTerminationValue.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        // The enclosing reference element creates no object in its start action, so the field is
        // still the current object when the text inside that reference arrives.
        if (auto* field = CurrentPart<CZovODXDynamicEndmarkerField>(Dlc(h)))
            field->setTerminationValue(h.MakeString(text, length));
    };
    m_elemMaxNumberOfItems.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        // MAX-NUMBER-OF-ITEMS and MIN-NUMBER-OF-ITEMS are stored independently and are not
        // compared here; a field that gives one of them keeps its created value for the other.
        UnsignedInto<CZovODXEndOfPduField>(h, text, length,
                                           [](CZovODXEndOfPduField& f, uint32_t n) { f.setMaxNumberOfItems(n); });
    };
    m_elemMinNumberOfItems.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        UnsignedInto<CZovODXEndOfPduField>(h, text, length,
                                           [](CZovODXEndOfPduField& f, uint32_t n) { f.setMinNumberOfItems(n); });
    };

    m_elemMux.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        // The returned pointer can be ignored because Create also makes the multiplexer the
        // current object, where the actions of its children and its end action find it.
        Dlc(h).Create<CZovODXMux>();
        Dlc(h).ReadId(a);
    };
    m_elemMux.m_pfnEnd = &EndAddDop;
    // While the switch key is open it is the current object in place of the multiplexer, so the
    // elements inside it meet the key. Its end action then hands it to the multiplexer.
    m_elemSwitchKey.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) { Dlc(h).Create<CZovODXSwitchKey>(); };
    m_elemSwitchKey.m_pfnEnd = [](CZovHandlerXml& h) {
        // Attach names the finished type first and the parent type second, while the callback
        // receives them the other way round: the parent by reference, then the finished object.
        Dlc(h).Attach<CZovODXSwitchKey, CZovODXMux>(
            [](CZovODXMux& mux, const CPtrOwn<CZovODXSwitchKey>& key) { mux.setSwitchKey(key); });
    };
    // The default case is a case like the others, without ID and limits.
    m_elemDefaultCase.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) { Dlc(h).Create<CZovODXCase>(); };
    // DEFAULT-CASE builds the same class as CASE but needs its own end action, because its parent
    // is the multiplexer itself and not the list of cases.
    m_elemDefaultCase.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXCase, CZovODXMux>(
            [](CZovODXMux& mux, const CPtrOwn<CZovODXCase>& defaultCase) { mux.setDefaultCase(defaultCase); });
    };
    // The list is a temporary object between the multiplexer and its cases. With two CASE
    // elements, each one's end adds to this list, and the end of CASES passes both to the
    // multiplexer in one call.
    m_elemCases.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) { Dlc(h).Create<CaseList>(); };
    m_elemCases.m_pfnEnd = [](CZovHandlerXml& h) {
        // This has to wait for the end of CASES, since the list is still being filled before that.
        // The multiplexer gets the inner list, not the wrapper.
        Dlc(h).Attach<CaseList, CZovODXMux>(
            [](CZovODXMux& mux, const CPtrOwn<CaseList>& cases) { mux.setCases(cases->GetList()); });
    };
    m_elemCase.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) { Dlc(h).Create<CZovODXCase>(); };
    m_elemCase.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXCase, CaseList>([](CaseList& cases, const CPtrOwn<CZovODXCase>& c) { cases.Add(c); });
    };
    // Shared by DEFAULT-CASE, CASE and TABLE-ROW.
    m_elemStructureRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        const uint32_t structure = Dlc(h).ReadIdRef(a);
        // The cast to the interface covers all three owners; a new owner of STRUCTURE-REF needs to
        // implement it and be linked to this element below.
        if (auto* owner = CurrentPart<IZovODXStructureRefContainer>(Dlc(h))) owner->setStructureRef(structure);
    };
    m_elemStructureRef.m_pfnEnd = &EndEmpty;

    // Rows go to the handler's collector, which starts empty with every table, so rows never leak
    // from one table into the next.
    m_elemTable.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        CZovHandlerDlcLoad& self = Dlc(h);
        self.Create<CZovODXTable>();
        self.ReadId(a);
        // The end action also clears the collector, but not when it returns early, so this call is
        // the one that guarantees an empty start.
        self.m_tableRows.Clear();
    };
    m_elemTable.m_pfnEnd = [](CZovHandlerXml& h) {
        CZovHandlerDlcLoad& self = Dlc(h);
        CPtrOwn<CZovODXTable> table = self.CurrentAs<CZovODXTable>();
        // Without a current table nothing is handed over and the collected rows stay where they
        // are until the next TABLE starts.
        if (!table) return;
        // Rows written out in the table and references to rows are kept apart. A table with two
        // rows and no reference gets setTableRows with both, while setTableRowRefs is not called
        // at all.
        const bool hasRows = !self.m_tableRows.GetElements().IsEmpty();
        const bool hasRowRefs = !self.m_tableRows.GetRefs().IsEmpty();
        if (hasRows) table->setTableRows(self.m_tableRows.GetElements());
        if (hasRowRefs) table->setTableRowRefs(self.m_tableRows.GetRefs());
        // Clearing must follow both setters, because they read from the collector that it empties.
        if (hasRows || hasRowRefs) self.m_tableRows.Clear();
        // Tables do not take the EndAddDop way of the other objects here. If the parent is not a
        // data dictionary the cast gives null and the table is not added anywhere.
        if (auto* dictionary = dynamic_cast<CZovODXDiagDataDictionarySpec*>(self.GetParent().Get()))
            dictionary->AddTable(table);
    };
    m_elemKeyDopRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        const uint32_t dop = Dlc(h).ReadIdRef(a);
        if (auto* table = CurrentPart<CZovODXTable>(Dlc(h))) table->setKeyDopRef(dop);
    };
    m_elemKeyDopRef.m_pfnEnd = &EndEmpty;
    m_elemTableRow.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        // From here to the end of the row the row is the current object, so KEY and STRUCTURE-REF
        // fill the row and not the table around it.
        Dlc(h).Create<CZovODXTableRow>();
        Dlc(h).ReadId(a);
    };
    m_elemTableRow.m_pfnEnd = [](CZovHandlerXml& h) {
        // The row goes to the collector instead of its parent table, which picks it up at its own
        // end; rows end before the table does, so none comes too late.
        if (CPtrOwn<CZovODXTableRow> row = Dlc(h).CurrentAs<CZovODXTableRow>()) Dlc(h).m_tableRows.AddElement(row);
    };
    // The key stays a text; the engine compares it with the key DOP's value.
    m_elemKey.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        if (auto* row = CurrentPart<CZovODXTableRow>(Dlc(h))) row->setKey(h.MakeString(text, length));
    };

    using E = CZovHandlerElement;
    // The links read as parent, tag, child element. A tag has meaning only below its parent, so
    // the same tag may lead to different element objects in different places.
    E::AddElement(m_elemStructures, u"STRUCTURE", m_elemStructure);
    AddNameElements(m_elemStructure);
    E::AddElement(m_elemStructure, u"BYTE-SIZE", m_elemByteSize);
    E::AddElement(m_elemStructure, u"PARAMS", m_elemParams);

    E::AddElement(m_elemStaticFields, u"STATIC-FIELD", m_elemStaticField);
    E::AddElement(m_elemDynamicLengthFields, u"DYNAMIC-LENGTH-FIELD", m_elemDynamicLengthField);
    E::AddElement(m_elemDynamicEndmarkerFields, u"DYNAMIC-ENDMARKER-FIELD", m_elemDynamicEndmarkerField);
    E::AddElement(m_elemEndOfPduFields, u"END-OF-PDU-FIELD", m_elemEndOfPduField);
    // These children are common to all four field kinds; their actions cast to CZovODXField and
    // need not know which kind is open.
    for (CZovHandlerElement* field :
         {&m_elemStaticField, &m_elemDynamicLengthField, &m_elemDynamicEndmarkerField, &m_elemEndOfPduField}) {
        AddNameElements(*field);
        E::AddElement(*field, u"BASIC-STRUCTURE-REF", m_elemBasicStructureRef);
        E::AddElement(*field, u"ENV-DATA-DESC-REF", m_elemEnvDataDescRef);
    }
    E::AddElement(m_elemStaticField, u"FIXED-NUMBER-OF-ITEMS", m_elemFixedNumberOfItems);
    E::AddElement(m_elemStaticField, u"ITEM-BYTE-SIZE", m_elemItemByteSize);
    E::AddElement(m_elemDynamicLengthField, u"OFFSET", m_elemOffset);
    E::AddElement(m_elemDynamicLengthField, u"DETERMINE-NUMBER-OF-ITEMS", m_elemDetermineNumberOfItems);
    E::AddElement(m_elemDetermineNumberOfItems, u"BYTE-POSITION", m_elemBytePosition);
    E::AddElement(m_elemDetermineNumberOfItems, u"BIT-POSITION", m_elemBitPosition);
    E::AddElement(m_elemDetermineNumberOfItems, u"DATA-OBJECT-PROP-REF", m_elemDataObjectPropRef);
    // This tag leads to another element object than the DATA-OBJECT-PROP-REF of
    // DETERMINE-NUMBER-OF-ITEMS and SWITCH-KEY. Linking the shared one here would let
    // TERMINATION-VALUE appear below those as well.
    E::AddElement(m_elemDynamicEndmarkerField, u"DATA-OBJECT-PROP-REF", m_elemEndmarkerDopRef);
    E::AddElement(m_elemEndmarkerDopRef, u"TERMINATION-VALUE", m_elemTerminationValue);
    E::AddElement(m_elemEndOfPduField, u"MAX-NUMBER-OF-ITEMS", m_elemMaxNumberOfItems);
    E::AddElement(m_elemEndOfPduField, u"MIN-NUMBER-OF-ITEMS", m_elemMinNumberOfItems);

    E::AddElement(m_elemMuxs, u"MUX", m_elemMux);
    AddNameElements(m_elemMux);
    // One BYTE-POSITION element object serves the multiplexer, its switch key and
    // DETERMINE-NUMBER-OF-ITEMS, so the element alone does not tell whose position is being read.
    E::AddElement(m_elemMux, u"BYTE-POSITION", m_elemBytePosition);
    E::AddElement(m_elemMux, u"SWITCH-KEY", m_elemSwitchKey);
    E::AddElement(m_elemMux, u"DEFAULT-CASE", m_elemDefaultCase);
    E::AddElement(m_elemMux, u"CASES", m_elemCases);
    E::AddElement(m_elemSwitchKey, u"BYTE-POSITION", m_elemBytePosition);
    E::AddElement(m_elemSwitchKey, u"BIT-POSITION", m_elemBitPosition);
    E::AddElement(m_elemSwitchKey, u"DATA-OBJECT-PROP-REF", m_elemDataObjectPropRef);
    AddNameElements(m_elemDefaultCase);
    E::AddElement(m_elemDefaultCase, u"STRUCTURE-REF", m_elemStructureRef);
    E::AddElement(m_elemCases, u"CASE", m_elemCase);
    AddNameElements(m_elemCase);
    E::AddElement(m_elemCase, u"STRUCTURE-REF", m_elemStructureRef);
    E::AddElement(m_elemCase, u"LOWER-LIMIT", m_elemLowerLimit);
    E::AddElement(m_elemCase, u"UPPER-LIMIT", m_elemUpperLimit);

    E::AddElement(m_elemTables, u"TABLE", m_elemTable);
    AddNameElements(m_elemTable);
    E::AddElement(m_elemTable, u"KEY-DOP-REF", m_elemKeyDopRef);
    E::AddElement(m_elemTable, u"TABLE-ROW-REF", m_elemTableRowRef);
    E::AddElement(m_elemTable, u"TABLE-ROW", m_elemTableRow);
    AddNameElements(m_elemTableRow);
    E::AddElement(m_elemTableRow, u"KEY", m_elemKey);
    // Together with the links below DEFAULT-CASE and CASE this makes three parents for one
    // reference element.
    E::AddElement(m_elemTableRow, u"STRUCTURE-REF", m_elemStructureRef);
}
