// COMPU-METHOD and limit fragments -> loaded computation methods.

#include "DataDescriptionLoadSupport.h"

#include "ZovKVTOdxReader/ZovODXLimit.h"
#include "ZovKVTOdxReader/ZovODXVal.h"

#include <gtest/gtest.h>

#include <string>

// Inside DdTest rather than using it: other tests of a unity batch use namespaces with the same names.
namespace DdTest {
namespace {

std::string Method(const std::string& category, const std::string& internalToPhys = "") {
    std::string s = "<COMPU-METHOD><CATEGORY>" + category + "</CATEGORY>";
    if (!internalToPhys.empty()) s += "<COMPU-INTERNAL-TO-PHYS>" + internalToPhys + "</COMPU-INTERNAL-TO-PHYS>";
    return s + "</COMPU-METHOD>";
}

std::string Scales(const std::string& scales) { return "<COMPU-SCALES>" + scales + "</COMPU-SCALES>"; }

TEST(LoadCompuMethod, FragmentsGiveTheirComputationMethods) {
    const struct {
        std::string fragment;
        std::string expected;
    } cases[] = {
        {Method("IDENTICAL"), "cat=0"},
        {Method("LINEAR"), "cat=1"},
        {Method("SCALE-LINEAR"), "cat=2"},
        {Method("TEXTTABLE"), "cat=3"},
        {Method("COMPUCODE"), "cat=4"},
        {Method("TAB-INTP"), "cat=5"},
        {Method("RAT-FUNC"), "cat=6"},
        {Method("SCALE-RAT-FUNC"), "cat=7"},
        // Unknown texts (case and blanks count) are IDENTICAL.
        {Method("linear"), "cat=0"},
        {Method(" LINEAR"), "cat=0"},
        {"<COMPU-METHOD/>", "cat=0"},
        // A linear method: limits with and without interval type, rational coefficients in order.
        {Method("LINEAR", Scales("<COMPU-SCALE><LOWER-LIMIT INTERVAL-TYPE=\"OPEN\">0</LOWER-LIMIT>"
                                 "<UPPER-LIMIT>  1.5e3xyz</UPPER-LIMIT><COMPU-RATIONAL-COEFFS>"
                                 "<COMPU-NUMERATOR><V>0</V><V>1</V></COMPU-NUMERATOR>"
                                 "<COMPU-DENOMINATOR><V>2</V></COMPU-DENOMINATOR></COMPU-RATIONAL-COEFFS>"
                                 "</COMPU-SCALE>")),
         "cat=1 def=- scales=[{lo=0/0 up=1500/1 inv=- const=- rat=(0,1/2)}]"},
        // A text table: three scales in document order, each with its own limits and constant; of
        // several values only the first counts; the default value may be a text.
        {Method("TEXTTABLE",
                Scales("<COMPU-SCALE><LOWER-LIMIT>0</LOWER-LIMIT><UPPER-LIMIT>0</UPPER-LIMIT>"
                       "<COMPU-CONST><VT>off</VT></COMPU-CONST></COMPU-SCALE>"
                       "<COMPU-SCALE><LOWER-LIMIT INTERVAL-TYPE=\"CLOSED\">1</LOWER-LIMIT>"
                       "<COMPU-CONST><VT>on</VT><VT>ON</VT></COMPU-CONST></COMPU-SCALE>"
                       "<COMPU-SCALE><LOWER-LIMIT INTERVAL-TYPE=\"INFINITE\"/>"
                       "<COMPU-CONST><V>5</V><V>6</V></COMPU-CONST></COMPU-SCALE>") +
                    "<COMPU-DEFAULT-VALUE><VT>n/a</VT><V>1</V></COMPU-DEFAULT-VALUE>"),
         "cat=3 def=T'n/a' scales=[{lo=0/1 up=0/1 inv=- const=T'off'}{lo=1/1 up=- inv=- const=T'on'}"
         "{lo=0/2 up=- inv=- const=V5}]"},
        // Inverse values are numbers only: a VT there is not read.
        {Method("SCALE-LINEAR", Scales("<COMPU-SCALE><COMPU-INVERSE-VALUE><V>2.5</V></COMPU-INVERSE-VALUE></COMPU-SCALE>"
                                       "<COMPU-SCALE><COMPU-INVERSE-VALUE><VT>x</VT></COMPU-INVERSE-VALUE></COMPU-SCALE>"
                                       "<COMPU-SCALE><COMPU-INVERSE-VALUE><VT>x</VT><V>3</V></COMPU-INVERSE-VALUE>"
                                       "</COMPU-SCALE>")),
         "cat=2 def=- scales=[{lo=- up=- inv=V2.5 const=-}{lo=- up=- inv=- const=-}{lo=- up=- inv=V3 const=-}]"},
        // Empty lists; a limit of letters is 0; lower-case interval words are CLOSED.
        {Method("RAT-FUNC", Scales("<COMPU-SCALE><LOWER-LIMIT INTERVAL-TYPE=\"open\">abc</LOWER-LIMIT>"
                                   "<COMPU-CONST/><COMPU-RATIONAL-COEFFS><COMPU-NUMERATOR/>"
                                   "</COMPU-RATIONAL-COEFFS></COMPU-SCALE>") +
                                "<COMPU-DEFAULT-VALUE/>"),
         "cat=6 def=- scales=[{lo=0/1 up=- inv=- const=- rat=(/)}]"},
        {Method("LINEAR", "<COMPU-DEFAULT-VALUE><V> -7.25 </V></COMPU-DEFAULT-VALUE>"), "cat=1 def=V-7.25 scales=[]"},
        // The physical-to-internal part, descriptions and admin data are skipped with their content.
        {"<COMPU-METHOD><SHORT-LABEL>x</SHORT-LABEL><DESC><p>y</p></DESC><CATEGORY>LINEAR</CATEGORY>"
         "<COMPU-PHYS-TO-INTERNAL><COMPU-SCALES><COMPU-SCALE><LOWER-LIMIT>9</LOWER-LIMIT></COMPU-SCALE>"
         "</COMPU-SCALES></COMPU-PHYS-TO-INTERNAL><COMPU-INTERNAL-TO-PHYS><COMPU-SCALES><COMPU-SCALE>"
         "<COMPU-RATIONAL-COEFFS><COMPU-NUMERATOR><V>1</V><VT>t</VT><V>2</V></COMPU-NUMERATOR>"
         "</COMPU-RATIONAL-COEFFS></COMPU-SCALE></COMPU-SCALES></COMPU-INTERNAL-TO-PHYS>"
         "<ADMIN-DATA><LANGUAGE>de</LANGUAGE></ADMIN-DATA></COMPU-METHOD>",
         "cat=1 def=- scales=[{lo=- up=- inv=- const=- rat=(1,2/)}]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        Loaded loaded = Load(c.fragment);
        ASSERT_EQ(loaded.code, 0u);
        EXPECT_EQ(Describe(loaded.Holder().compuMethod.Get()), c.expected);
        EXPECT_EQ(loaded.handler->GetObjectStackDepth(), 0u);
    }
}

TEST(LoadCompuMethod, LimitsGoToWhateverHoldsLimits) {
    Loaded loaded = Load("<LOWER-LIMIT INTERVAL-TYPE=\"INFINITE\">-1</LOWER-LIMIT><UPPER-LIMIT>\t2e-1</UPPER-LIMIT>");
    ASSERT_EQ(loaded.code, 0u);
    EXPECT_EQ(Describe(loaded.Holder().lowerLimit.Get()), "-1/2");
    EXPECT_EQ(Describe(loaded.Holder().upperLimit.Get()), "0.2/1");
    // An element that holds no limits does not take them.
    Loaded bare = Load("<BARE><LOWER-LIMIT>1</LOWER-LIMIT><COMPU-METHOD><CATEGORY>LINEAR</CATEGORY></COMPU-METHOD></BARE>");
    ASSERT_EQ(bare.code, 0u);
    EXPECT_FALSE(bare.Holder().lowerLimit);
    EXPECT_FALSE(bare.Holder().compuMethod);
    ASSERT_EQ(bare.handler->CreatedOf<CZovODXCompuMethod>().size(), 1u);
    EXPECT_EQ(Describe(bare.handler->CreatedOf<CZovODXCompuMethod>()[0]), "cat=1");
}

TEST(LoadCompuMethod, ValuesBelongToTheirListsOnly) {
    Loaded loaded = Load(Method("TEXTTABLE", Scales("<COMPU-SCALE><COMPU-CONST><V>1</V><VT>a</VT></COMPU-CONST>"
                                                    "</COMPU-SCALE>")));
    ASSERT_EQ(loaded.code, 0u);
    EXPECT_TRUE(loaded.handler->CreatedOf<CZovODXVal>().empty());
    // method, internal-to-phys, scale list, scale, value list.
    EXPECT_EQ(loaded.handler->GetCreatedObjects().GetCount(), 1 + 5);
}

}  // namespace
}  // namespace DdTest
