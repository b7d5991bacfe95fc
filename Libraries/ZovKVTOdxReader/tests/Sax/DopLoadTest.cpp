// DATA-OBJECT-PROPS fragments with constraints and unit references -> loaded DOPs; the shared
// reference and default-value elements.

#include "DataDescriptionLoadSupport.h"

#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Inside DdTest rather than using it: other tests of a unity batch use namespaces with the same names.
namespace DdTest {
namespace {

// Loads small ODX fragments and checks the data object props that come out of them. Load parses a
// fragment and gives back its code, the handler and a holder for results at the top level. Resolve
// then connects the references, and Describe turns a DOP into one line of text, so a whole object
// is compared as a string. The DOPs are reached through the handler's dictionary or through its
// list of created objects. Malformed fragments are compared by their code alone.
const std::string kUnits =
    "<UNIT-SPEC><UNITS><UNIT ID=\"u.kmh\"><SHORT-NAME>kmh</SHORT-NAME></UNIT>"
    "<UNIT ID=\"u.rpm\"><SHORT-NAME>rpm</SHORT-NAME></UNIT></UNITS></UNIT-SPEC>";

// The DDS element is what gives the handler a dictionary. The list without it leaves Dictionary()
// null, as a later test shows.
std::string Dops(const std::string& dops) { return "<DDS><DATA-OBJECT-PROPS>" + dops + "</DATA-OBJECT-PROPS></DDS>"; }

// A missing dictionary and an empty one both give an empty vector, so a test that needs the
// difference has to ask Dictionary() itself.
std::vector<std::string> Collected(const Loaded& loaded) {
    std::vector<std::string> described;
    if (!loaded.handler->Dictionary()) return described;
    for (const auto& dop : loaded.handler->Dictionary()->GetDops())
        described.push_back(Describe(dynamic_cast<const CZovODXDataObjectProp*>(dop.Get())));
    return described;
}

TEST(LoadDop, FragmentsGiveTheirDops) {
    const struct {
        std::string fragment;
        // One line per DOP, in document order. A limit is its value followed by 1 for closed or 0
        // for open: the upper limit 65535 with INTERVAL-TYPE OPEN becomes 65535/0, the one without
        // the attribute 65535/1. A dash marks a limit that is absent. Each entry of sc starts with
        // the validity: 0 for valid, 1 for NOT-VALID, 2 for NOT-DEFINED, 3 for NOT-AVAILABLE.
        std::vector<std::string> expected;
    } cases[] = {
        // A complete DOP, its unit defined after it; DESC and SDGS are skipped.
        {Dops("<DATA-OBJECT-PROP ID=\"dop.speed\"><SHORT-NAME>Speed</SHORT-NAME><LONG-NAME>Vehicle speed</LONG-NAME>"
              "<DESC><p>km/h</p></DESC><COMPU-METHOD><CATEGORY>LINEAR</CATEGORY></COMPU-METHOD>"
              "<DIAG-CODED-TYPE xsi:type=\"STANDARD-LENGTH-TYPE\" BASE-DATA-TYPE=\"A_UINT32\">"
              "<BIT-LENGTH>16</BIT-LENGTH></DIAG-CODED-TYPE><PHYSICAL-TYPE BASE-DATA-TYPE=\"A_FLOAT64\"/>"
              "<INTERNAL-CONSTR><LOWER-LIMIT>0</LOWER-LIMIT><UPPER-LIMIT INTERVAL-TYPE=\"OPEN\">65535</UPPER-LIMIT>"
              "<SCALE-CONSTRS><SCALE-CONSTR VALIDITY=\"NOT-AVAILABLE\"><LOWER-LIMIT>65535</LOWER-LIMIT>"
              "<UPPER-LIMIT>65535</UPPER-LIMIT></SCALE-CONSTR><SCALE-CONSTR VALIDITY=\"valid\">"
              "<LOWER-LIMIT>1</LOWER-LIMIT></SCALE-CONSTR></SCALE-CONSTRS></INTERNAL-CONSTR>"
              "<UNIT-REF ID-REF=\"u.kmh\"/><SDGS><SDG/></SDGS></DATA-OBJECT-PROP>") +
             kUnits,
         {"Speed id=dop.speed ct{STANDARD dt=1 enc=-1 hl=1 bits=16 mask=} pt{dt=3 radix=2 prec=0} cm{cat=1} "
          "ic{lo=0/1 up=65535/0 sc=[{3 65535/1 65535/1}{0 1/1 -}]} unit=kmh"}},
        // Collected in document order; without ID; the second UNIT-REF counts; a coded type without
        // xsi:type is left out and the rest of the DOP is read.
        {Dops("<DATA-OBJECT-PROP><SHORT-NAME>A</SHORT-NAME><UNIT-REF ID-REF=\"u.kmh\"/><UNIT-REF ID-REF=\"u.rpm\"/>"
              "</DATA-OBJECT-PROP><DATA-OBJECT-PROP ID=\"b\"><SHORT-NAME>B</SHORT-NAME>"
              "<DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_UINT32\"><BIT-LENGTH>8</BIT-LENGTH></DIAG-CODED-TYPE>"
              "<PHYSICAL-TYPE BASE-DATA-TYPE=\"A_UINT32\"/><INTERNAL-CONSTR><SCALE-CONSTRS>"
              "<SCALE-CONSTR VALIDITY=\"NOT-VALID\"/><SCALE-CONSTR VALIDITY=\"NOT-DEFINED\"/></SCALE-CONSTRS>"
              "</INTERNAL-CONSTR></DATA-OBJECT-PROP>") +
             kUnits,
         {"A id= ct{none} pt{none} cm{none} ic{none} unit=rpm",
          "B id=b ct{none} pt{dt=1 radix=2 prec=0} cm{none} ic{lo=- up=- sc=[{1 - -}{2 - -}]} unit=-"}},
        {Dops(""), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        Loaded loaded = Load(c.fragment);
        // Ends the whole test and not just this case, because the model of a failed pass is not
        // worth comparing.
        ASSERT_EQ(loaded.code, 0u);
        // Has to come before the comparison: the units stand behind the DOPs in the fragment, so
        // unit=kmh cannot be known while the DOP itself is being read.
        Resolve(*loaded.handler);
        EXPECT_EQ(Collected(loaded), c.expected);
        // Whatever was pushed while reading must have been taken off again. A remainder would mean
        // that some element, perhaps one that was skipped, left its stack unbalanced.
        EXPECT_EQ(loaded.handler->GetObjectStackDepth(), 0u);
        EXPECT_EQ(loaded.handler->GetIntStackDepth(), 0u);
    }
}

TEST(LoadDop, ADopIsNumberedAtItsStartAndFoundByReferencesBeforeAndAfterIt) {
    Loaded loaded = Load("<DATA-OBJECT-PROP-REF ID-REF=\"dop.x\"/>" +
                         Dops("<DATA-OBJECT-PROP ID=\"dop.x\"><SHORT-NAME>X</SHORT-NAME></DATA-OBJECT-PROP>") +
                         "<DATA-OBJECT-PROP-REF ID-REF=\"dop.x\" DOCREF=\"elsewhere\"/>");
    ASSERT_EQ(loaded.code, 0u);
    const auto dops = loaded.handler->CreatedOf<CZovODXDataObjectProp>();
    ASSERT_EQ(dops.size(), 1u);
    EXPECT_EQ(loaded.Holder().dopRefs, (std::vector<uint32_t>{dops[0]->getNumericId(), dops[0]->getNumericId()}));
    // The reference in front of the DOP did not use up a number of its own. The value also differs
    // from 0, which a DOP keeps when there is no ID registry.
    EXPECT_EQ(dops[0]->getNumericId(), 1u);
}

TEST(LoadDop, ADopOutsideADataDictionaryStaysAmongTheCreatedObjects) {
    Loaded loaded = Load("<DATA-OBJECT-PROPS><DATA-OBJECT-PROP ID=\"d\"><SHORT-NAME>D</SHORT-NAME>"
                         "<PHYSICAL-TYPE BASE-DATA-TYPE=\"A_INT32\"/></DATA-OBJECT-PROP></DATA-OBJECT-PROPS>");
    ASSERT_EQ(loaded.code, 0u);
    EXPECT_EQ(loaded.handler->Dictionary(), nullptr);
    // It did not hand its physical type to the holder either: the DOP took it.
    EXPECT_FALSE(loaded.Holder().physicalType);
    // Collected would return nothing here, as there is no dictionary, so the DOP is taken from the
    // created objects.
    const auto dops = loaded.handler->CreatedOf<CZovODXDataObjectProp>();
    ASSERT_EQ(dops.size(), 1u);
    Resolve(*loaded.handler);
    EXPECT_EQ(Describe(dops[0]), "D id=d ct{none} pt{dt=0 radix=2 prec=0} cm{none} ic{none} unit=-");
}

TEST(LoadDop, PhysicalDefaultValuesAreKeptAsWritten) {
    Loaded loaded = Load("<PHYSICAL-DEFAULT-VALUE>  12 </PHYSICAL-DEFAULT-VALUE><PHYSICAL-DEFAULT-VALUE/>"
                         "<BARE><PHYSICAL-DEFAULT-VALUE>x</PHYSICAL-DEFAULT-VALUE></BARE>");
    ASSERT_EQ(loaded.code, 0u);
    // Three elements give two entries: blanks are kept, an empty element counts as an empty
    // string, and the value inside BARE does not reach the holder.
    EXPECT_EQ(loaded.Holder().defaults, (std::vector<std::u16string>{u"  12 ", u""}));
}

TEST(LoadDop, MalformedFragmentsEndThePassWithTheirCode) {
    const struct {
        std::string fragment;
        uint32_t code;
    } cases[] = {
        {Dops("<DATA-OBJECT-PROP><INTERNAL-CONSTR><SCALE-CONSTRS><SCALE-CONSTR/></SCALE-CONSTRS></INTERNAL-CONSTR>"
              "</DATA-OBJECT-PROP>"),
         ODX_E_VALIDATION},
        {Dops("<DATA-OBJECT-PROP><UNIT-REF/></DATA-OBJECT-PROP>"), ODX_E_VALIDATION},
        {"<DATA-OBJECT-PROP-REF/>", ODX_E_VALIDATION},
        // A reference without ID-REF fails wherever it stands.
        {"<BARE><DATA-OBJECT-PROP-REF ID-REF=\"\" /><DATA-OBJECT-PROP-REF/></BARE>", ODX_E_VALIDATION},
        {Dops("<DATA-OBJECT-PROP><DIAG-CODED-TYPE xsi:type=\"STANDARD-LENGTH-TYPE\" BASE-DATA-TYPE=\"A_UINT32\">"
              "<BIT-LENGTH>-8</BIT-LENGTH></DIAG-CODED-TYPE></DATA-OBJECT-PROP>"),
         ODX_E_VALIDATION},
        {Dops("<DATA-OBJECT-PROP><FLASH/></DATA-OBJECT-PROP>"), 0u},  // not in a DOP's grammar: skipped
        {"<FLASH/>", ODX_E_CATEGORY_NOT_SUPPORTED},
        {Dops("<DATA-OBJECT-PROP><SHORT-NAME>a</DATA-OBJECT-PROP>"), ODX_E_SAX_PARSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        // A mismatch does not stop the loop, so one run shows every fragment with a wrong code.
        EXPECT_EQ(Load(c.fragment).code, c.code);
    }
    // Without an ID registry IDs are not read and references cannot be numbered.
    Loaded noIds = Load(Dops("<DATA-OBJECT-PROP ID=\"a\"/>"), false);
    ASSERT_EQ(noIds.code, 0u);
    // The DOP is still created without a registry; it just keeps the number 0 although the
    // fragment gives it an ID.
    EXPECT_EQ(noIds.handler->CreatedOf<CZovODXDataObjectProp>().at(0)->getNumericId(), 0u);
    EXPECT_EQ(Load(Dops("<DATA-OBJECT-PROP><UNIT-REF ID-REF=\"u\"/></DATA-OBJECT-PROP>"), false).code, ODX_E_VALIDATION);
}

}  // namespace
}  // namespace DdTest
