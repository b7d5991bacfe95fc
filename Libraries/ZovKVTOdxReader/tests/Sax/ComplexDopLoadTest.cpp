// Structures, the four field kinds, multiplexers, tables, DTC DOPs and environment data of a data
// dictionary: what the layer holds once the references are resolved.

#include "LayerLoadSupport.h"

#include "ZovKVTOdxReader/ZovODXCase.h"
#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXDtc.h"
#include "ZovKVTOdxReader/ZovODXDtcDop.h"
#include "ZovKVTOdxReader/ZovODXDtcValue.h"
#include "ZovKVTOdxReader/ZovODXDynamicEndmarkerField.h"
#include "ZovKVTOdxReader/ZovODXDynamicLengthField.h"
#include "ZovKVTOdxReader/ZovODXEndOfPduField.h"
#include "ZovKVTOdxReader/ZovODXEnvData.h"
#include "ZovKVTOdxReader/ZovODXEnvDataDesc.h"
#include "ZovKVTOdxReader/ZovODXLimit.h"
#include "ZovKVTOdxReader/ZovODXMux.h"
#include "ZovKVTOdxReader/ZovODXStaticField.h"
#include "ZovKVTOdxReader/ZovODXStructure.h"
#include "ZovKVTOdxReader/ZovODXSwitchKey.h"
#include "ZovKVTOdxReader/ZovODXTable.h"
#include "ZovKVTOdxReader/ZovODXTableRow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace LayerTest;

// ST carries a size and one parameter, ST_SHOWN only a visibility flag, so tests can tell the two
// apart by name. DOP_U8 is not defined here: it comes with the dictionary that the load support
// builds around this text.
const std::string kStructure =
    "<STRUCTURES><STRUCTURE ID=\"ST\"><SHORT-NAME>St</SHORT-NAME><BYTE-SIZE>2</BYTE-SIZE><PARAMS>"
    "<PARAM xsi:type=\"VALUE\"><SHORT-NAME>A</SHORT-NAME><BYTE-POSITION>0</BYTE-POSITION><DOP-REF ID-REF=\"DOP_U8\"/></PARAM>"
    "</PARAMS></STRUCTURE>"
    "<STRUCTURE ID=\"ST_SHOWN\" IS-VISIBLE=\"true\"><SHORT-NAME>Shown</SHORT-NAME></STRUCTURE></STRUCTURES>";

// The short names of the layer's DOPs in the order the layer holds them.
std::vector<std::u16string> DopNames(const CZovODXDiagLayer& layer) {
    // Goes by index, not by name, so a comparison with the result checks order, number and absence
    // of extra DOPs at once.
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < layer.GetDataObjectPropCount(); ++i)
        names.push_back(layer.GetDataObjectPropByIndex(i)->GetShortName());
    return names;
}

// Finds a DOP by short name and casts it to the expected class. The result is null both for an
// unknown name and for a DOP of another class, so tests assert on it first. The pointer is not
// owning and holds only as long as the loaded layer.
template <class T>
T* Dop(const CZovODXDiagLayer& layer, const std::u16string& shortName) {
    return dynamic_cast<T*>(layer.GetDopBySN(shortName).Get());
}

TEST(ComplexDopLoad, StructuresAndFieldsJoinTheLayersDops) {
    // The document gives each of the four field kinds the same structure ST, and different numbers
    // to neighbouring settings, so a value stored in the wrong place shows up.
    auto loaded = Load("",
                       kStructure +
                           "<STATIC-FIELDS><STATIC-FIELD ID=\"SF\" IS-VISIBLE=\"1\"><SHORT-NAME>Static</SHORT-NAME>"
                           "<BASIC-STRUCTURE-REF ID-REF=\"ST\"/><FIXED-NUMBER-OF-ITEMS>4</FIXED-NUMBER-OF-ITEMS>"
                           "<ITEM-BYTE-SIZE>2</ITEM-BYTE-SIZE></STATIC-FIELD></STATIC-FIELDS>"
                           "<DYNAMIC-LENGTH-FIELDS><DYNAMIC-LENGTH-FIELD ID=\"DLF\" IS-VISIBLE=\"0\"><SHORT-NAME>Dyn</SHORT-NAME>"
                           "<BASIC-STRUCTURE-REF ID-REF=\"ST\"/><OFFSET>1</OFFSET><DETERMINE-NUMBER-OF-ITEMS>"
                           "<BYTE-POSITION>2</BYTE-POSITION><BIT-POSITION>3</BIT-POSITION>"
                           "<DATA-OBJECT-PROP-REF ID-REF=\"DOP_U8\"/></DETERMINE-NUMBER-OF-ITEMS></DYNAMIC-LENGTH-FIELD>"
                           "</DYNAMIC-LENGTH-FIELDS>"
                           "<DYNAMIC-ENDMARKER-FIELDS><DYNAMIC-ENDMARKER-FIELD ID=\"DEF\"><SHORT-NAME>End</SHORT-NAME>"
                           "<BASIC-STRUCTURE-REF ID-REF=\"ST\"/><DATA-OBJECT-PROP-REF ID-REF=\"DOP_U8\">"
                           "<TERMINATION-VALUE>0xFF</TERMINATION-VALUE></DATA-OBJECT-PROP-REF></DYNAMIC-ENDMARKER-FIELD>"
                           "</DYNAMIC-ENDMARKER-FIELDS>"
                           "<END-OF-PDU-FIELDS><END-OF-PDU-FIELD ID=\"EPF\"><SHORT-NAME>Rest</SHORT-NAME>"
                           "<BASIC-STRUCTURE-REF ID-REF=\"ST\"/><MAX-NUMBER-OF-ITEMS>9</MAX-NUMBER-OF-ITEMS>"
                           "</END-OF-PDU-FIELD></END-OF-PDU-FIELDS>");
    ASSERT_EQ(0u, loaded->code);
    // An empty text means that every reference found its target. The getters for structures and
    // DOPs below depend on this step having run.
    ASSERT_EQ("", loaded->Resolve());
    CZovODXBaseVariant& layer = *loaded->Layer();
    // U8 comes first from the surrounding dictionary, then the structures, then the fields, in the
    // order in which the document lists them.
    EXPECT_EQ((std::vector<std::u16string>{u"U8", u"St", u"Shown", u"Static", u"Dyn", u"End", u"Rest"}), DopNames(layer));

    auto* st = Dop<CZovODXStructure>(layer, u"St");
    ASSERT_TRUE(st);
    EXPECT_EQ(2u, st->GetByteSize());
    // Compared with a newly built structure, so the test states that a missing attribute changes
    // nothing without fixing what the default is.
    EXPECT_EQ(CZovODXStructure().GetIsVisible(), st->GetIsVisible()) << "without IS-VISIBLE the default stays";
    // The parameter gives neither a bit position nor a default value, hence the zero after the
    // point and the empty end of the text. The layer is passed along with the structure.
    EXPECT_EQ("VALUE A @0.0 dop=U8 default=", DescribeParams(*st, &layer));
    EXPECT_TRUE(Dop<CZovODXStructure>(layer, u"Shown")->GetIsVisible());

    auto* sf = Dop<CZovODXStaticField>(layer, u"Static");
    ASSERT_TRUE(sf);
    // Same address, not merely the same name: the field shares the structure object that the layer
    // holds as a DOP.
    EXPECT_EQ(st, sf->GetBasicStructure().Get());
    // IS-VISIBLE is read in both spellings: "true" for Shown and "1" here give true, and "0" on
    // the next field gives false.
    EXPECT_TRUE(sf->GetIsVisible());
    EXPECT_EQ(4u, sf->GetFixedNumberOfItems());
    EXPECT_EQ(2u, sf->GetItemByteSize());

    auto* dlf = Dop<CZovODXDynamicLengthField>(layer, u"Dyn");
    ASSERT_TRUE(dlf);
    EXPECT_FALSE(dlf->GetIsVisible());
    EXPECT_EQ(1u, dlf->GetOffset());
    // Byte position 2 and bit position 3 come from inside DETERMINE-NUMBER-OF-ITEMS, whereas the
    // offset 1 belongs to the field itself.
    EXPECT_EQ(2u, dlf->GetDetermineNumOfItemsBytePosition());
    EXPECT_EQ(3u, dlf->GetDetermineNumOfItemsBitPosition());
    ASSERT_TRUE(dlf->GetDetermineNumOfItemsDop());
    EXPECT_EQ(u"U8", dlf->GetDetermineNumOfItemsDop()->GetShortName());

    auto* def = Dop<CZovODXDynamicEndmarkerField>(layer, u"End");
    ASSERT_TRUE(def);
    // The termination value sits inside the DOP reference element and is kept as text: 0xFF is not
    // turned into 255.
    EXPECT_EQ(u"0xFF", def->GetTerminationValue());
    ASSERT_TRUE(def->GetTerminationDop());
    EXPECT_EQ(u"U8", def->GetTerminationDop()->GetShortName());

    auto* epf = Dop<CZovODXEndOfPduField>(layer, u"Rest");
    ASSERT_TRUE(epf);
    EXPECT_EQ(9u, epf->GetMaxNumberOfItems());
    // Only the maximum is given in the document, so the minimum must equal that of a newly built
    // field.
    EXPECT_EQ(CZovODXEndOfPduField().GetMinNumberOfItems(), epf->GetMinNumberOfItems()) << "the default stays";
}

TEST(ComplexDopLoad, MultiplexerWithSwitchKeyCasesAndDefaultCase) {
    // The default case stands before the list of cases and refers to another structure than the
    // first case, so mixing up the two kinds of case would be noticed.
    auto loaded = Load("", kStructure +
                               "<MUXS><MUX ID=\"MX\"><SHORT-NAME>Mux</SHORT-NAME><BYTE-POSITION>1</BYTE-POSITION>"
                               "<SWITCH-KEY><BYTE-POSITION>0</BYTE-POSITION><BIT-POSITION>2</BIT-POSITION>"
                               "<DATA-OBJECT-PROP-REF ID-REF=\"DOP_U8\"/></SWITCH-KEY>"
                               "<DEFAULT-CASE><SHORT-NAME>Other</SHORT-NAME><STRUCTURE-REF ID-REF=\"ST_SHOWN\"/></DEFAULT-CASE>"
                               "<CASES><CASE><SHORT-NAME>Low</SHORT-NAME><STRUCTURE-REF ID-REF=\"ST\"/>"
                               "<LOWER-LIMIT>0</LOWER-LIMIT><UPPER-LIMIT INTERVAL-TYPE=\"OPEN\">10</UPPER-LIMIT></CASE>"
                               "<CASE><SHORT-NAME>High</SHORT-NAME><STRUCTURE-REF ID-REF=\"ST_SHOWN\"/>"
                               "<LOWER-LIMIT>10</LOWER-LIMIT></CASE></CASES></MUX></MUXS>");
    ASSERT_EQ(0u, loaded->code);
    ASSERT_EQ("", loaded->Resolve());
    auto* mux = Dop<CZovODXMux>(*loaded->Layer(), u"Mux");
    ASSERT_TRUE(mux);
    // BYTE-POSITION occurs at two levels, 1 for the multiplexer and 0 in its switch key. The two
    // checks show that the inner element does not overwrite the outer one.
    EXPECT_EQ(1u, mux->GetBytePosition());
    ASSERT_TRUE(mux->GetSwitchKey());
    EXPECT_EQ(0u, mux->GetSwitchKey()->GetBytePosition());
    EXPECT_EQ(2u, mux->GetSwitchKey()->GetBitPosition());
    ASSERT_TRUE(mux->GetSwitchKey()->GetDop());
    EXPECT_EQ(u"U8", mux->GetSwitchKey()->GetDop()->GetShortName());
    ASSERT_TRUE(mux->GetDefaultCase());
    EXPECT_EQ(u"Other", mux->GetDefaultCase()->GetShortName());
    EXPECT_EQ(u"Shown", mux->GetDefaultCase()->GetStructure()->GetShortName());
    // The default case has no ID in the document, and loading must not invent one.
    EXPECT_TRUE(mux->GetDefaultCase()->GetID().empty());
    // Two, not three: the default case is held apart and does not count among the indexed cases.
    ASSERT_EQ(2u, mux->GetCaseCount());
    CZovODXCase* low = mux->GetCaseByIndex(0).Get();
    EXPECT_EQ(u"Low", low->GetShortName());
    EXPECT_EQ(u"St", low->GetStructure()->GetShortName());
    // The lower limit is 0, but it must still exist as an object. Only the absence of the element
    // gives a null limit.
    ASSERT_TRUE(low->GetLowerLimit() && low->GetUpperLimit());
    EXPECT_EQ(10.0, low->GetUpperLimit()->GetLimit());
    // OPEN is stored as 0, so 10 itself lies outside Low, and the next case takes it up with its
    // lower limit of 10.
    EXPECT_EQ(0, int(low->GetUpperLimit()->GetIntervalType()));
    EXPECT_EQ(u"High", mux->GetCaseByIndex(1)->GetShortName());
    // High names no upper limit, which is reported as null and not as some largest number.
    EXPECT_FALSE(mux->GetCaseByIndex(1)->GetUpperLimit());
}

TEST(ComplexDopLoad, TablesTakeTheirOwnRowsAndReferencesOnly) {
    // T1 refers to a row of T2 that appears only later in the document. The last table has no ID,
    // and T3 has no rows at all.
    auto loaded = Load("", kStructure +
                               "<TABLES><TABLE ID=\"T1\"><SHORT-NAME>T1</SHORT-NAME><KEY-DOP-REF ID-REF=\"DOP_U8\"/>"
                               "<TABLE-ROW ID=\"T1.R1\"><SHORT-NAME>R1</SHORT-NAME><KEY>1</KEY><STRUCTURE-REF ID-REF=\"ST\"/></TABLE-ROW>"
                               "<TABLE-ROW-REF ID-REF=\"T2.R1\"/>"
                               "<TABLE-ROW ID=\"T1.R2\"><SHORT-NAME>R2</SHORT-NAME><KEY> 0x2 </KEY></TABLE-ROW></TABLE>"
                               "<TABLE ID=\"T2\"><SHORT-NAME>T2</SHORT-NAME>"
                               "<TABLE-ROW ID=\"T2.R1\"><SHORT-NAME>Shared</SHORT-NAME><KEY>7</KEY></TABLE-ROW></TABLE>"
                               "<TABLE ID=\"T3\"><SHORT-NAME>Empty</SHORT-NAME></TABLE>"
                               "<TABLE><SHORT-NAME>NoId</SHORT-NAME>"
                               "<TABLE-ROW ID=\"T4.R1\"><SHORT-NAME>Lone</SHORT-NAME><KEY>4</KEY></TABLE-ROW></TABLE></TABLES>");
    ASSERT_EQ(0u, loaded->code);
    ASSERT_EQ("", loaded->Resolve());
    // Taken from the created elements in document order, so index 3 is the table without ID, which
    // this way needs no lookup by ID.
    std::vector<CPtrOwn<CZovODXTable>> tables = loaded->Created<CZovODXTable>();
    ASSERT_EQ(4u, tables.size());
    // A table without ID has no number to give its rows: they name no table.
    ASSERT_EQ(1u, tables[3]->GetTableRowCount());
    // The link from row to table is made through the table's number, so the row is listed in its
    // table but cannot point back to it.
    EXPECT_FALSE(tables[3]->GetTableRowByIndex(0)->GetTable());
    CZovODXTable& t1 = *tables[0];
    EXPECT_EQ(u"U8", t1.GetKeyDop()->GetShortName());
    // Two own rows and one referenced row. The reference stands between the own rows in the
    // document, which makes the reordering checked below visible.
    ASSERT_EQ(3u, t1.GetTableRowCount());
    // The table lists referenced rows before its own ones, each in document order.
    EXPECT_EQ(u"Shared", t1.GetTableRowByIndex(0)->GetShortName());
    EXPECT_EQ(u"R1", t1.GetTableRowByIndex(1)->GetShortName());
    EXPECT_EQ(u"R2", t1.GetTableRowByIndex(2)->GetShortName());
    // The key stays as written, blanks included, and is not converted to the number 2.
    EXPECT_EQ(u" 0x2 ", t1.GetTableRowByIndex(2)->GetKey());
    ASSERT_TRUE(t1.GetTableRowByIndex(1)->GetStructure());
    EXPECT_EQ(u"St", t1.GetTableRowByIndex(1)->GetStructure()->GetShortName());
    EXPECT_EQ(&t1, t1.GetTableRowByIndex(1)->GetTable().Get());
    // A referenced row still belongs to the table that defines it: T1 lists the row, but its table
    // is T2.
    EXPECT_EQ(tables[1].Get(), t1.GetTableRowByIndex(0)->GetTable().Get());
    // The reference from T1 does not take the row away from T2, which keeps its single row.
    ASSERT_EQ(1u, tables[1]->GetTableRowCount());
    EXPECT_EQ(0u, tables[2]->GetTableRowCount());
    // The handler gathers rows while it reads a table. The collection must be empty at the end, or
    // rows of one table could turn up in another.
    EXPECT_TRUE(loaded->handler->GetTableRows().GetElements().IsEmpty());
}

TEST(DtcLoad, DtcDopWithCodedTypeOwnDtcsAndReferences) {
    // DD1 refers to DTC9, which only the later DD2 defines. The reference stands between two own
    // DTCs, so the expected order differs from that of the document.
    auto loaded = Load("",
                       "<DTC-DOPS><DTC-DOP ID=\"DD1\"><SHORT-NAME>Dtcs</SHORT-NAME>"
                       "<DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_UINT32\" xsi:type=\"STANDARD-LENGTH-TYPE\"><BIT-LENGTH>24</BIT-LENGTH>"
                       "</DIAG-CODED-TYPE><PHYSICAL-TYPE BASE-DATA-TYPE=\"A_UINT32\" DISPLAY-RADIX=\"HEX\"/>"
                       "<COMPU-METHOD><CATEGORY>IDENTICAL</CATEGORY></COMPU-METHOD><DTCS>"
                       "<DTC ID=\"DTC1\"><SHORT-NAME>P1234</SHORT-NAME><LONG-NAME>skipped</LONG-NAME>"
                       "<TROUBLE-CODE>4660</TROUBLE-CODE><DISPLAY-TROUBLE-CODE>P1234</DISPLAY-TROUBLE-CODE>"
                       "<TEXT>Sensor</TEXT><LEVEL>300</LEVEL></DTC>"
                       "<DTC-REF ID-REF=\"DTC9\"/><DTC ID=\"DTC2\"><SHORT-NAME>Second</SHORT-NAME><LEVEL>3</LEVEL></DTC>"
                       "</DTCS></DTC-DOP>"
                       "<DTC-DOP ID=\"DD2\"><SHORT-NAME>Other</SHORT-NAME><DTCS><DTC ID=\"DTC9\"><SHORT-NAME>Far</SHORT-NAME>"
                       "<TROUBLE-CODE>-1</TROUBLE-CODE></DTC></DTCS></DTC-DOP></DTC-DOPS>");
    ASSERT_EQ(0u, loaded->code);
    ASSERT_EQ("", loaded->Resolve());
    auto* dop = Dop<CZovODXDtcDop>(*loaded->Layer(), u"Dtcs");
    ASSERT_TRUE(dop);
    ASSERT_TRUE(dop->GetDiagCodedType() && dop->GetPhysicalType() && dop->GetCompuMethod());
    // A_UINT32 is held as the enumeration value 1.
    EXPECT_EQ(1, int(dop->GetDiagCodedType()->GetBaseDataType()));
    ASSERT_EQ(3u, dop->GetDtcCount());
    // Referenced DTCs come before the own ones, each in document order.
    EXPECT_EQ(u"Far", dop->GetDtcByIndex(0)->GetShortName());
    // The document says -1. The code is kept in 32 unsigned bits, so it reads back as 4294967295.
    EXPECT_EQ(0xFFFFFFFFu, dop->GetDtcByIndex(0)->GetTroubleCode());
    CZovODXDtc* first = dop->GetDtcByIndex(1).Get();
    EXPECT_EQ(u"P1234", first->GetShortName());
    // The document does give this DTC a LONG-NAME, but the load skips it, so the name stays empty.
    EXPECT_EQ(u"", first->GetLongName());
    // 4660 is 0x1234, the same digits as in the display code P1234, yet the two are read from
    // separate elements.
    EXPECT_EQ(4660u, first->GetTroubleCode());
    EXPECT_EQ(u"P1234", first->GetDisplayTroubleCode());
    EXPECT_EQ(u"Sensor", first->GetText());
    // The level keeps only its low eight bits before it becomes text: 300 - 256 = 44. The level 3
    // of the second DTC fits and stays 3.
    EXPECT_EQ(u"44", first->GetLevel());
    EXPECT_EQ(u"Second", dop->GetDtcByIndex(2)->GetShortName());
    EXPECT_EQ(u"3", dop->GetDtcByIndex(2)->GetLevel());
}

// Trouble codes are 32 bits: one with its top bit set (a J1939 code) keeps all of them, in the DTC
// and in the environment data recorded for it.
TEST(DtcLoad, TroubleCodesWithTheTopBitSetKeepTheirBits) {
    // 3221225472 is 0xC0000000 and lies above 2147483647, the largest signed 32-bit number.
    // Reading it through a signed type that clamps or refuses would lose the code.
    auto loaded = Load("",
                       "<DTC-DOPS><DTC-DOP ID=\"DD1\"><SHORT-NAME>Dtcs</SHORT-NAME><DTCS>"
                       "<DTC ID=\"DTC1\"><SHORT-NAME>High</SHORT-NAME><TROUBLE-CODE>3221225472</TROUBLE-CODE></DTC>"
                       "<DTC ID=\"DTC2\"><SHORT-NAME>Top</SHORT-NAME><TROUBLE-CODE>4294967295</TROUBLE-CODE></DTC>"
                       "</DTCS></DTC-DOP></DTC-DOPS>"
                       "<ENV-DATAS><ENV-DATA ID=\"ED\"><SHORT-NAME>ForHigh</SHORT-NAME>"
                       "<DTC-VALUES><DTC-VALUE>3221225472</DTC-VALUE></DTC-VALUES></ENV-DATA></ENV-DATAS>");
    ASSERT_EQ(0u, loaded->code);
    ASSERT_EQ("", loaded->Resolve());
    auto* dop = Dop<CZovODXDtcDop>(*loaded->Layer(), u"Dtcs");
    ASSERT_TRUE(dop);
    ASSERT_EQ(2u, dop->GetDtcCount());
    EXPECT_EQ(0xC0000000u, dop->GetDtcByIndex(0)->GetTroubleCode());
    // The same value that -1 gives in the test above, so both ways of writing all 32 bits set are
    // accepted.
    EXPECT_EQ(0xFFFFFFFFu, dop->GetDtcByIndex(1)->GetTroubleCode());
    auto* block = Dop<CZovODXEnvData>(*loaded->Layer(), u"ForHigh");
    ASSERT_TRUE(block);
    ASSERT_EQ(1u, block->GetDtcValueCount());
    // Must equal the trouble code of DTC1 bit for bit, since the block names its DTC by this
    // number.
    EXPECT_EQ(0xC0000000u, block->GetDtcValueByIndex(0)->GetValue());
}

TEST(DtcLoad, EnvironmentDataDescriptionsAndBlocks) {
    // The description refers to ED_ALL, which the dictionary defines only further down, and holds
    // ED1 as a block of its own. The two kinds of block are told apart by the checks below.
    auto loaded = Load("",
                       "<ENV-DATA-DESCS><ENV-DATA-DESC ID=\"EDD\"><SHORT-NAME>Env</SHORT-NAME>"
                       "<PARAM-SNREF SHORT-NAME=\"Dtc\"/><ENV-DATAS><ENV-DATA-REF ID-REF=\"ED_ALL\"/>"
                       "<ENV-DATA ID=\"ED1\"><SHORT-NAME>ForTwo</SHORT-NAME><BYTE-SIZE>1</BYTE-SIZE>"
                       "<DTC-VALUES><DTC-VALUE>1</DTC-VALUE><DTC-VALUE>-2</DTC-VALUE><DTC-VALUE></DTC-VALUE></DTC-VALUES>"
                       "<PARAMS><PARAM xsi:type=\"VALUE\"><SHORT-NAME>Speed</SHORT-NAME><BYTE-POSITION>0</BYTE-POSITION>"
                       "<DOP-REF ID-REF=\"DOP_U8\"/></PARAM></PARAMS></ENV-DATA></ENV-DATAS></ENV-DATA-DESC></ENV-DATA-DESCS>"
                       "<ENV-DATAS><ENV-DATA ID=\"ED_ALL\"><SHORT-NAME>Always</SHORT-NAME><ALL-VALUE>ignored</ALL-VALUE>"
                       "</ENV-DATA></ENV-DATAS>");
    ASSERT_EQ(0u, loaded->code);
    ASSERT_EQ("", loaded->Resolve());
    CZovODXBaseVariant& layer = *loaded->Layer();
    // The dictionary's own block is a DOP of the layer; the description's block is not.
    EXPECT_EQ((std::vector<std::u16string>{u"U8", u"Env", u"Always"}), DopNames(layer));
    auto* description = Dop<CZovODXEnvDataDesc>(layer, u"Env");
    ASSERT_TRUE(description);
    // The parameter is referred to by short name and kept as text. No parameter called Dtc exists
    // in this document, and resolution still reports nothing.
    EXPECT_EQ(u"Dtc", description->GetParamSnref());
    ASSERT_EQ(2u, description->GetEnvDataCount());
    std::vector<std::u16string> blocks;
    for (uint32_t i = 0; i < description->GetEnvDataCount(); ++i)
        blocks.push_back(description->GetEnvDataByIndex(i)->GetShortName());
    EXPECT_EQ((std::vector<std::u16string>{u"Always", u"ForTwo"}), blocks) << "referenced blocks, then own ones";

    // ED1 is not among the layer's DOPs, so a lookup by short name cannot reach it. It is picked
    // by ID from all created blocks.
    CPtrOwn<CZovODXEnvData> own;
    for (const auto& block : loaded->Created<CZovODXEnvData>())
        if (block->GetID() == u"ED1") own = block;
    ASSERT_TRUE(own);
    // ED1 has no ALL-VALUE element, which leaves the flag at 0.
    EXPECT_EQ(0u, own->GetAllValue());
    EXPECT_EQ(1u, own->GetByteSize());
    // The empty DTC-VALUE counts as an entry as well: it is kept with the value 0 and not dropped.
    ASSERT_EQ(3u, own->GetDtcValueCount());
    EXPECT_EQ(1u, own->GetDtcValueByIndex(0)->GetValue());
    // -2 wraps to 4294967294, in the same way as a negative trouble code of a DTC.
    EXPECT_EQ(uint32_t(-2), own->GetDtcValueByIndex(1)->GetValue());
    EXPECT_EQ(0u, own->GetDtcValueByIndex(2)->GetValue());
    EXPECT_EQ("VALUE Speed @0.0 dop=U8 default=", DescribeParams(*own, &layer));
    // The presence of ALL-VALUE alone sets the flag to 1; its text "ignored" plays no part.
    EXPECT_EQ(1u, Dop<CZovODXEnvData>(layer, u"Always")->GetAllValue());
}

}  // namespace
