// UNIT-SPEC fragments -> loaded unit specs with their groups, units and physical dimensions.

#include "DataDescriptionLoadSupport.h"

#include "ZovKVTOdxReader/ZovODXPhysicalDimension.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <gtest/gtest.h>

#include <string>

// Inside DdTest rather than using it: other tests of a unity batch use namespaces with the same names.
namespace DdTest {
namespace {

// Builds UNIT-SPEC markup from strings, loads it, and compares either a one-line description of
// the result or the code the load ended with. The helpers add the outer elements, so that a case
// shows little more than what it tests. Load returns a code together with the handler, which holds
// the latest unit spec and the objects created on the way. References from groups to units and
// from units to dimensions need a Resolve between Load and Describe; only the first test has such
// references to follow.
std::string UnitSpec(const std::string& content) { return "<UNIT-SPEC>" + content + "</UNIT-SPEC>"; }

// The id serves as short name too, and the exponents go in as raw markup, so a case can pass bad
// ones. The malformed cases recognise this text by its opening "<PHYSICAL-DIMENSION ", so the
// blank after the element name has to stay.
std::string Dimension(const std::string& id, const std::string& exponents) {
    return "<PHYSICAL-DIMENSION ID=\"" + id + "\"><SHORT-NAME>" + id + "</SHORT-NAME>" + exponents +
           "</PHYSICAL-DIMENSION>";
}

TEST(LoadUnit, FragmentsGiveTheirUnitSpecs) {
    // In the descriptions '-' means absent, which differs from zero: the factor text "abc" is read
    // as 0 and gives f=0, while a missing factor gives f=-. The offset "  1.5e3xyz" gives 1500.
    // Category names are matched by case, so "equiv-units" ends as 0 just like COUNTRY. A group
    // lists its units in the order of its references (ms,kmh), not of their definitions. The
    // numbers after a dimension are length, mass, time, current, temperature, molar amount and
    // luminous intensity.
    const struct {
        std::string fragment;
        std::string expected;
    } cases[] = {
        // Groups name units defined later; units name dimensions defined later; references and
        // definitions meet by number. Display names keep their blanks; absent factors and offsets
        // stay absent.
        {UnitSpec("<UNIT-GROUPS><UNIT-GROUP ID=\"g1\"><SHORT-NAME>speeds</SHORT-NAME><CATEGORY>EQUIV-UNITS</CATEGORY>"
              "<UNIT-REFS><UNIT-REF ID-REF=\"u.ms\"/><UNIT-REF ID-REF=\"u.kmh\"/></UNIT-REFS></UNIT-GROUP>"
              "<UNIT-GROUP><SHORT-NAME>none</SHORT-NAME><CATEGORY>equiv-units</CATEGORY></UNIT-GROUP>"
              "<UNIT-GROUP><SHORT-NAME>land</SHORT-NAME><CATEGORY>COUNTRY</CATEGORY><UNIT-REFS/></UNIT-GROUP>"
              "</UNIT-GROUPS><UNITS><UNIT ID=\"u.kmh\"><SHORT-NAME>kmh</SHORT-NAME>"
              "<DISPLAY-NAME> km/h </DISPLAY-NAME><FACTOR-SI-TO-UNIT>3.6</FACTOR-SI-TO-UNIT>"
              "<PHYSICAL-DIMENSION-REF ID-REF=\"d.speed\"/></UNIT><UNIT ID=\"u.ms\"><SHORT-NAME>ms</SHORT-NAME>"
              "<LONG-NAME>metres per second</LONG-NAME><DISPLAY-NAME>m/s</DISPLAY-NAME>"
              "<OFFSET-SI-TO-UNIT>  1.5e3xyz</OFFSET-SI-TO-UNIT><PHYSICAL-DIMENSION-REF ID-REF=\"d.speed\"/>"
              "</UNIT><UNIT ID=\"u.none\"><FACTOR-SI-TO-UNIT>abc</FACTOR-SI-TO-UNIT><DESC>x</DESC></UNIT>"
              "</UNITS><PHYSICAL-DIMENSIONS>" +
              Dimension("d.speed", "<LENGTH-EXP>1</LENGTH-EXP><TIME-EXP>-1</TIME-EXP>") + "</PHYSICAL-DIMENSIONS>"),
         "groups=[{speeds cat=1 units=ms,kmh}{none cat=0 units=}{land cat=0 units=}] "
         "units=[{kmh ' km/h ' f=3.6 o=- dim=d.speed(1,0,-1,0,0,0,0)}{ms 'm/s' f=- o=1500 dim=d.speed(1,0,-1,0,0,0,0)}"
         "{ '' f=0 o=-}]"},
        // Each exponent goes to its own field.
        {UnitSpec("<UNITS><UNIT><SHORT-NAME>x</SHORT-NAME><PHYSICAL-DIMENSION-REF ID-REF=\"d\"/></UNIT></UNITS>"
              "<PHYSICAL-DIMENSIONS>" +
              Dimension("d", "<LUMINOUS-INTENSITY-EXP>7</LUMINOUS-INTENSITY-EXP><MOLAR-AMOUNT-EXP>6"
                             "</MOLAR-AMOUNT-EXP><TEMPERATURE-EXP>5</TEMPERATURE-EXP><CURRENT-EXP>4</CURRENT-EXP>"
                             "<TIME-EXP>3</TIME-EXP><MASS-EXP>-2</MASS-EXP><LENGTH-EXP>-2147483648</LENGTH-EXP>") +
              "</PHYSICAL-DIMENSIONS>"),
         "groups=[] units=[{x '' f=- o=- dim=d(-2147483648,-2,3,4,5,6,7)}]"},
        // A '-' anywhere makes an exponent negative; ten digits of 2^32 - 1 are -1.
        {UnitSpec("<UNITS><UNIT><SHORT-NAME>x</SHORT-NAME><PHYSICAL-DIMENSION-REF ID-REF=\"d\"/></UNIT></UNITS>"
                  "<PHYSICAL-DIMENSIONS>" +
                  Dimension("d", "<LENGTH-EXP>-2</LENGTH-EXP><MASS-EXP>2-</MASS-EXP><TIME-EXP>--2</TIME-EXP>"
                                 "<CURRENT-EXP>1-2</CURRENT-EXP><TEMPERATURE-EXP>-</TEMPERATURE-EXP>"
                                 "<MOLAR-AMOUNT-EXP>4294967295</MOLAR-AMOUNT-EXP>") +
                  "</PHYSICAL-DIMENSIONS>"),
         "groups=[] units=[{x '' f=- o=- dim=d(-2,-2,-2,-12,0,-1,0)}]"},
        {UnitSpec(""), "groups=[] units=[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        Loaded loaded = Load(c.fragment);
        ASSERT_EQ(loaded.code, 0u);
        // Has to come before Describe, which prints the units of a group and the dimension of a
        // unit through the resolved references.
        Resolve(*loaded.handler);
        EXPECT_EQ(Describe(loaded.handler->m_ptrUnitSpec.Get()), c.expected);
        // A depth above 0 would mean that an object put on the stack for some element was not
        // taken off again at its end.
        EXPECT_EQ(loaded.handler->GetObjectStackDepth(), 0u);
    }
}

TEST(LoadUnit, ADimensionKeepsTheDefaultsOfExponentsItDoesNotGive) {
    Loaded loaded = Load(UnitSpec("<PHYSICAL-DIMENSIONS>" + Dimension("d", "<LENGTH-EXP>1</LENGTH-EXP><TIME-EXP>-2</TIME-EXP>") +
                              "</PHYSICAL-DIMENSIONS>"));
    ASSERT_EQ(loaded.code, 0u);
    // A spec with only physical dimensions has no groups and no units.
    EXPECT_EQ(Describe(loaded.handler->m_ptrUnitSpec.Get()), "groups=[] units=[]");
    // No unit leads to this dimension, so the description cannot show it; it is picked out of the
    // created objects instead.
    const auto dimensions = loaded.handler->CreatedOf<CZovODXPhysicalDimension>();
    ASSERT_EQ(dimensions.size(), 1u);
    EXPECT_EQ(dimensions[0]->GetLengthExp(), 1);
    EXPECT_EQ(dimensions[0]->GetTimeExp(), -2);
    // The bitwise OR of the five values is 0 only if each of them is 0, so one comparison covers
    // them all.
    EXPECT_EQ(dimensions[0]->GetMassExp() | dimensions[0]->GetCurrentExp() | dimensions[0]->GetTemperatureExp() |
                  dimensions[0]->GetMolarAmountExp() | dimensions[0]->GetLuminousIntensityExp(),
              0);
    EXPECT_EQ(dimensions[0]->GetID(), u"d");
}

TEST(LoadUnit, TheLastUnitSpecWaitsForItsTakerAndEarlierOnesStayAlive) {
    Loaded loaded = Load(UnitSpec("<UNITS><UNIT><SHORT-NAME>first</SHORT-NAME></UNIT></UNITS>") +
                         UnitSpec("<UNITS><UNIT><SHORT-NAME>second</SHORT-NAME></UNIT></UNITS>"));
    ASSERT_EQ(loaded.code, 0u);
    // The second spec has taken the place of the first in m_ptrUnitSpec.
    EXPECT_EQ(Describe(loaded.handler->m_ptrUnitSpec.Get()), "groups=[] units=[{second '' f=- o=-}]");
    const auto specs = loaded.handler->CreatedOf<CZovODXUnitSpec>();
    ASSERT_EQ(specs.size(), 2u);
    // The first spec can still be described in full, as the handler's created objects hold it
    // after it was replaced.
    EXPECT_EQ(Describe(specs[0]), "groups=[] units=[{first '' f=- o=-}]");
}

TEST(LoadUnit, MalformedFragmentsEndThePassWithTheirCode) {
    // 4294967296 is 2^32, one more than the largest digits an exponent takes. A reference fails
    // without its ID-REF, whether it has no attribute at all or only a DOCREF. The unclosed
    // DISPLAY-NAME is not well-formed XML and so gives the parse code, not the validation code.
    const struct {
        std::string fragment;
        uint32_t code;
    } cases[] = {
        // Exponents are digits and '-' within 32 bits.
        {Dimension("d", "<LENGTH-EXP>3a</LENGTH-EXP>"), ODX_E_VALIDATION},
        {Dimension("d", "<MASS-EXP>+3</MASS-EXP>"), ODX_E_VALIDATION},
        {Dimension("d", "<MOLAR-AMOUNT-EXP>4294967296</MOLAR-AMOUNT-EXP>"), ODX_E_VALIDATION},
        {Dimension("d", "<LUMINOUS-INTENSITY-EXP> 1</LUMINOUS-INTENSITY-EXP>"), ODX_E_VALIDATION},
        {"<UNITS><UNIT><PHYSICAL-DIMENSION-REF/></UNIT></UNITS>", ODX_E_VALIDATION},
        {"<UNIT-GROUPS><UNIT-GROUP><UNIT-REFS><UNIT-REF DOCREF=\"x\"/></UNIT-REFS></UNIT-GROUP></UNIT-GROUPS>",
         ODX_E_VALIDATION},
        {"<UNITS><UNIT><DISPLAY-NAME>a</UNIT></UNITS>", ODX_E_SAX_PARSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        // rfind from position 0 can match only at the very start, so this is a prefix test. A text
        // made by Dimension still needs its enclosing list; the other fragments bring theirs
        // along. The blank in the prefix keeps it from matching "<PHYSICAL-DIMENSIONS>".
        EXPECT_EQ(Load(UnitSpec(c.fragment.rfind("<PHYSICAL-DIMENSION ", 0) == 0
                                ? "<PHYSICAL-DIMENSIONS>" + c.fragment + "</PHYSICAL-DIMENSIONS>"
                                : c.fragment))
                      .code,
                  c.code);
    }
}

}  // namespace
}  // namespace DdTest
