// DIAG-CODED-TYPE (four kinds) and PHYSICAL-TYPE fragments -> loaded coded and physical types.

#include "DataDescriptionLoadSupport.h"

#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <gtest/gtest.h>

#include <string>

// Inside DdTest rather than using it: other tests of a unity batch use namespaces with the same names.
namespace DdTest {
namespace {

// A piece of XML and the one-line text that Describe must give for the object loaded from it.
struct Case {
    std::string fragment;
    std::string expected;
};

// Wraps a STANDARD-LENGTH-TYPE around raw attribute text and raw child elements. Nothing is
// escaped or checked, so a test can pass in malformed content on purpose.
std::string Standard(const std::string& attributes, const std::string& content = "") {
    return "<DIAG-CODED-TYPE xsi:type=\"STANDARD-LENGTH-TYPE\" " + attributes + ">" + content + "</DIAG-CODED-TYPE>";
}

// Loads one coded type per row and compares all its fields at once through the text from Describe.
// Since that text also shows fields the fragment does not mention, each row checks the defaults as
// well: high byte first, 0 bits, an empty mask.
TEST(LoadCodedType, FragmentsGiveTheirCodedTypes) {
    // Some rows by example: "08" is read as decimal 8. Mask "F0" gives 11110000, the digits in
    // written order, but within a digit the lowest bit comes first, so "a" (binary 1010) gives
    // 0101 and "1" gives 1000. A single digit gives four entries. An absent MAX-LENGTH shows as
    // "-", which differs from a length of 0. Words are matched by case: "a_int32" gives dt=-1 and
    // "hex-ff" gives term=0, and neither is an error.
    const Case cases[] = {
        // Encoding derived from the data type when BASE-TYPE-ENCODING is absent.
        {Standard("BASE-DATA-TYPE=\"A_UINT32\"", "<BIT-LENGTH>08</BIT-LENGTH>"),
         "STANDARD dt=1 enc=-1 hl=1 bits=8 mask="},
        {Standard("BASE-DATA-TYPE=\"A_INT32\""), "STANDARD dt=0 enc=3 hl=1 bits=0 mask="},
        {Standard("BASE-DATA-TYPE=\"A_FLOAT32\""), "STANDARD dt=2 enc=10 hl=1 bits=0 mask="},
        {Standard("BASE-DATA-TYPE=\"A_FLOAT64\""), "STANDARD dt=3 enc=10 hl=1 bits=0 mask="},
        {Standard("BASE-DATA-TYPE=\"A_ASCIISTRING\""), "STANDARD dt=4 enc=7 hl=1 bits=0 mask="},
        {Standard("BASE-DATA-TYPE=\"A_UTF8STRING\""), "STANDARD dt=5 enc=5 hl=1 bits=0 mask="},
        {Standard("BASE-DATA-TYPE=\"A_UNICODE2STRING\""), "STANDARD dt=6 enc=6 hl=1 bits=0 mask="},
        {Standard("BASE-DATA-TYPE=\"A_BYTEFIELD\""), "STANDARD dt=7 enc=-1 hl=1 bits=0 mask="},
        {Standard("BASE-DATA-TYPE=\"a_int32\""), "STANDARD dt=-1 enc=-1 hl=1 bits=0 mask="},
        // A given encoding wins over the derived one; NONE and unknown words are -1.
        {Standard("BASE-DATA-TYPE=\"A_UINT32\" BASE-TYPE-ENCODING=\"BCD-P\""), "STANDARD dt=1 enc=0 hl=1 bits=0 mask="},
        {Standard("BASE-DATA-TYPE=\"A_INT32\" BASE-TYPE-ENCODING=\"SM\""), "STANDARD dt=0 enc=4 hl=1 bits=0 mask="},
        {Standard("BASE-DATA-TYPE=\"A_INT32\" BASE-TYPE-ENCODING=\"NONE\""), "STANDARD dt=0 enc=-1 hl=1 bits=0 mask="},
        {Standard("BASE-DATA-TYPE=\"A_FLOAT32\" BASE-TYPE-ENCODING=\"IEEE\""), "STANDARD dt=2 enc=-1 hl=1 bits=0 mask="},
        // Byte order: "true" and "1" only; absent keeps the default (high byte first).
        {Standard("BASE-DATA-TYPE=\"A_UINT32\" IS-HIGHLOW-BYTE-ORDER=\"1\""), "STANDARD dt=1 enc=-1 hl=1 bits=0 mask="},
        {Standard("BASE-DATA-TYPE=\"A_UINT32\" IS-HIGHLOW-BYTE-ORDER=\"false\""), "STANDARD dt=1 enc=-1 hl=0 bits=0 mask="},
        {Standard("BASE-DATA-TYPE=\"A_UINT32\" IS-HIGHLOW-BYTE-ORDER=\"0\""), "STANDARD dt=1 enc=-1 hl=0 bits=0 mask="},
        {Standard("BASE-DATA-TYPE=\"A_UINT32\" IS-HIGHLOW-BYTE-ORDER=\"TRUE\""), "STANDARD dt=1 enc=-1 hl=0 bits=0 mask="},
        // Bit masks: four entries per hex digit, least significant bit of each digit first.
        {Standard("BASE-DATA-TYPE=\"A_UINT32\"", "<BIT-MASK>F0</BIT-MASK>"), "STANDARD dt=1 enc=-1 hl=1 bits=0 mask=11110000"},
        {Standard("BASE-DATA-TYPE=\"A_UINT32\"", "<BIT-MASK>0F</BIT-MASK>"), "STANDARD dt=1 enc=-1 hl=1 bits=0 mask=00001111"},
        {Standard("BASE-DATA-TYPE=\"A_UINT32\"", "<BIT-MASK>1</BIT-MASK>"), "STANDARD dt=1 enc=-1 hl=1 bits=0 mask=1000"},
        {Standard("BASE-DATA-TYPE=\"A_UINT32\"", "<BIT-MASK>8</BIT-MASK>"), "STANDARD dt=1 enc=-1 hl=1 bits=0 mask=0001"},
        {Standard("BASE-DATA-TYPE=\"A_UINT32\"", "<BIT-MASK>a</BIT-MASK>"), "STANDARD dt=1 enc=-1 hl=1 bits=0 mask=0101"},
        {Standard("BASE-DATA-TYPE=\"A_UINT32\"", "<BIT-LENGTH/><BIT-MASK/>"), "STANDARD dt=1 enc=-1 hl=1 bits=0 mask="},
        // The other kinds; DESC and other unknown children are skipped.
        {"<DIAG-CODED-TYPE xsi:type=\"MIN-MAX-LENGTH-TYPE\" BASE-DATA-TYPE=\"A_ASCIISTRING\" TERMINATION=\"HEX-FF\">"
         "<DESC>x</DESC><MIN-LENGTH>1</MIN-LENGTH><MAX-LENGTH>20</MAX-LENGTH></DIAG-CODED-TYPE>",
         "MIN-MAX dt=4 enc=7 hl=1 min=1 max=20 term=2"},
        {"<DIAG-CODED-TYPE xsi:type=\"MIN-MAX-LENGTH-TYPE\" BASE-DATA-TYPE=\"A_BYTEFIELD\" TERMINATION=\"ZERO\">"
         "<MIN-LENGTH>0</MIN-LENGTH></DIAG-CODED-TYPE>",
         "MIN-MAX dt=7 enc=-1 hl=1 min=0 max=- term=1"},
        {"<DIAG-CODED-TYPE xsi:type=\"MIN-MAX-LENGTH-TYPE\" BASE-DATA-TYPE=\"A_BYTEFIELD\" TERMINATION=\"hex-ff\"/>",
         "MIN-MAX dt=7 enc=-1 hl=1 min=0 max=- term=0"},
        {"<DIAG-CODED-TYPE xsi:type=\"MIN-MAX-LENGTH-TYPE\" BASE-DATA-TYPE=\"A_BYTEFIELD\" TERMINATION=\"END-OF-PDU\"/>",
         "MIN-MAX dt=7 enc=-1 hl=1 min=0 max=- term=0"},
        // A BIT-MASK under a leading-length type is not in its grammar: skipped, even malformed.
        {"<DIAG-CODED-TYPE xsi:type=\"LEADING-LENGTH-INFO-TYPE\" BASE-DATA-TYPE=\"A_UNICODE2STRING\" "
         "IS-HIGHLOW-BYTE-ORDER=\"false\"><BIT-LENGTH>16</BIT-LENGTH><BIT-MASK>zz</BIT-MASK></DIAG-CODED-TYPE>",
         "LEADING dt=6 enc=6 hl=0 bits=16"},
        {"<DIAG-CODED-TYPE xsi:type=\"PARAM-LENGTH-INFO-TYPE\" BASE-DATA-TYPE=\"A_BYTEFIELD\">"
         "<LENGTH-KEY-REF ID-REF=\"key.len\" DOCREF=\"other\"/></DIAG-CODED-TYPE>",
         "PARAM dt=7 enc=-1 hl=1 key=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        Loaded loaded = Load(c.fragment);
        // A failed load ends the whole test here, since the object that the next line describes
        // may not be there.
        ASSERT_EQ(loaded.code, 0u);
        EXPECT_EQ(Describe(loaded.Holder().codedType.Get()), c.expected);
        // The handler keeps open objects and numbers on stacks while elements are nested. Both
        // must be empty at the end; a leftover entry would mean that some start of an element had
        // no matching end.
        EXPECT_EQ(loaded.handler->GetObjectStackDepth(), 0u);
        EXPECT_EQ(loaded.handler->GetIntStackDepth(), 0u);
    }
}

// An unsuitable or unknown word does not stop the load: the data type becomes -1 and the radix
// stays at its default. A missing BASE-DATA-TYPE, in contrast, is an error, as the malformed
// fragments below show.
TEST(LoadCodedType, FragmentsGiveTheirPhysicalTypes) {
    // The radix is 2 both when absent and for "DEC"; HEX gives 1, BIN 3 and OCT 4. "hex" in lower
    // case is not recognised and so gives 2 again.
    const Case cases[] = {
        {"<PHYSICAL-TYPE BASE-DATA-TYPE=\"A_UINT32\"/>", "dt=1 radix=2 prec=0"},
        {"<PHYSICAL-TYPE BASE-DATA-TYPE=\"A_INT32\"/>", "dt=0 radix=2 prec=0"},
        {"<PHYSICAL-TYPE BASE-DATA-TYPE=\"A_FLOAT32\"/>", "dt=2 radix=2 prec=0"},
        {"<PHYSICAL-TYPE BASE-DATA-TYPE=\"A_FLOAT64\"><PRECISION>3</PRECISION></PHYSICAL-TYPE>", "dt=3 radix=2 prec=3"},
        // The 8-bit string types are no physical types.
        {"<PHYSICAL-TYPE BASE-DATA-TYPE=\"A_ASCIISTRING\"/>", "dt=-1 radix=2 prec=0"},
        {"<PHYSICAL-TYPE BASE-DATA-TYPE=\"A_UTF8STRING\"/>", "dt=-1 radix=2 prec=0"},
        {"<PHYSICAL-TYPE BASE-DATA-TYPE=\"A_UNICODE2STRING\"/>", "dt=6 radix=2 prec=0"},
        {"<PHYSICAL-TYPE BASE-DATA-TYPE=\"A_BYTEFIELD\" DISPLAY-RADIX=\"HEX\"/>", "dt=7 radix=1 prec=0"},
        {"<PHYSICAL-TYPE BASE-DATA-TYPE=\"A_UINT32\" DISPLAY-RADIX=\"BIN\"/>", "dt=1 radix=3 prec=0"},
        {"<PHYSICAL-TYPE BASE-DATA-TYPE=\"A_UINT32\" DISPLAY-RADIX=\"OCT\"/>", "dt=1 radix=4 prec=0"},
        {"<PHYSICAL-TYPE BASE-DATA-TYPE=\"A_UINT32\" DISPLAY-RADIX=\"DEC\"/>", "dt=1 radix=2 prec=0"},
        {"<PHYSICAL-TYPE BASE-DATA-TYPE=\"A_UINT32\" DISPLAY-RADIX=\"hex\"/>", "dt=1 radix=2 prec=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        Loaded loaded = Load(c.fragment);
        ASSERT_EQ(loaded.code, 0u);
        EXPECT_EQ(Describe(loaded.Holder().physicalType.Get()), c.expected);
    }
}

// Separates XML that is well-formed but has unusable content, which gives ODX_E_VALIDATION, from
// text that is not well-formed, which gives ODX_E_SAX_PARSE.
TEST(LoadCodedType, MalformedFragmentsEndThePassWithTheirCode) {
    // Number texts get no trimming and no sign: " 8", "8 " and "+8" are all refused. 4294967296 is
    // one more than 32 bits can hold and must fail rather than wrap round to 0. A mask takes hex
    // digits alone, so the x in "0x0F" and the space in "F F" are errors. Attributes are required
    // too: TERMINATION may hold an unknown word, but it may not be absent.
    const struct {
        std::string fragment;
        uint32_t code;
    } cases[] = {
        {Standard(""), ODX_E_VALIDATION},  // BASE-DATA-TYPE is required
        {"<DIAG-CODED-TYPE xsi:type=\"MIN-MAX-LENGTH-TYPE\" BASE-DATA-TYPE=\"A_BYTEFIELD\"/>", ODX_E_VALIDATION},
        {"<DIAG-CODED-TYPE xsi:type=\"PARAM-LENGTH-INFO-TYPE\" BASE-DATA-TYPE=\"A_BYTEFIELD\"><LENGTH-KEY-REF/>"
         "</DIAG-CODED-TYPE>",
         ODX_E_VALIDATION},
        {"<PHYSICAL-TYPE DISPLAY-RADIX=\"HEX\"/>", ODX_E_VALIDATION},
        // Integer texts are digits only.
        {Standard("BASE-DATA-TYPE=\"A_UINT32\"", "<BIT-LENGTH> 8</BIT-LENGTH>"), ODX_E_VALIDATION},
        {Standard("BASE-DATA-TYPE=\"A_UINT32\"", "<BIT-LENGTH>8 </BIT-LENGTH>"), ODX_E_VALIDATION},
        {Standard("BASE-DATA-TYPE=\"A_UINT32\"", "<BIT-LENGTH>8\n</BIT-LENGTH>"), ODX_E_VALIDATION},
        {Standard("BASE-DATA-TYPE=\"A_UINT32\"", "<BIT-LENGTH>+8</BIT-LENGTH>"), ODX_E_VALIDATION},
        {Standard("BASE-DATA-TYPE=\"A_UINT32\"", "<BIT-LENGTH>4294967296</BIT-LENGTH>"), ODX_E_VALIDATION},
        {"<DIAG-CODED-TYPE xsi:type=\"MIN-MAX-LENGTH-TYPE\" BASE-DATA-TYPE=\"A_BYTEFIELD\" TERMINATION=\"ZERO\">"
         "<MIN-LENGTH>x</MIN-LENGTH></DIAG-CODED-TYPE>",
         ODX_E_VALIDATION},
        {"<DIAG-CODED-TYPE xsi:type=\"MIN-MAX-LENGTH-TYPE\" BASE-DATA-TYPE=\"A_BYTEFIELD\" TERMINATION=\"ZERO\">"
         "<MAX-LENGTH>-1</MAX-LENGTH></DIAG-CODED-TYPE>",
         ODX_E_VALIDATION},
        {"<PHYSICAL-TYPE BASE-DATA-TYPE=\"A_FLOAT64\"><PRECISION>1.5</PRECISION></PHYSICAL-TYPE>", ODX_E_VALIDATION},
        {Standard("BASE-DATA-TYPE=\"A_UINT32\"", "<BIT-MASK>G1</BIT-MASK>"), ODX_E_VALIDATION},
        {Standard("BASE-DATA-TYPE=\"A_UINT32\"", "<BIT-MASK>0x0F</BIT-MASK>"), ODX_E_VALIDATION},
        {Standard("BASE-DATA-TYPE=\"A_UINT32\"", "<BIT-MASK>F F</BIT-MASK>"), ODX_E_VALIDATION},
        // A BIT-LENGTH whose element takes one: checked; the holder takes bit lengths.
        {"<BIT-LENGTH>x</BIT-LENGTH>", ODX_E_VALIDATION},
        // Not well-formed.
        {Standard("BASE-DATA-TYPE=\"A_UINT32\"", "<BIT-LENGTH>8</BIT-MASK>"), ODX_E_SAX_PARSE},
        {"<DIAG-CODED-TYPE xsi:type=\"STANDARD-LENGTH-TYPE\" BASE-DATA-TYPE=\"A_UINT32\"", ODX_E_SAX_PARSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        // Just the code is compared; what was loaded before the error is not looked at.
        EXPECT_EQ(Load(c.fragment).code, c.code);
    }
}

// A coded type whose kind cannot be told is passed over together with its children, and the load
// goes on with what follows.
TEST(LoadCodedType, AnUnknownOrMissingTypeSkipsTheCodedTypeOnly) {
    // An unknown word, a known word in the wrong case, and no attribute at all must behave alike.
    for (const std::string type : {"xsi:type=\"STANDARD-LENGTH\"", "xsi:type=\"standard-length-type\"", ""}) {
        SCOPED_TRACE(type);
        // Its content is not read (the malformed bit length raises nothing); the next sibling is.
        Loaded loaded = Load("<DIAG-CODED-TYPE " + type + " BASE-DATA-TYPE=\"A_UINT32\"><BIT-LENGTH>x</BIT-LENGTH>"
                             "</DIAG-CODED-TYPE><PHYSICAL-TYPE BASE-DATA-TYPE=\"A_UINT32\"/><BIT-LENGTH>4</BIT-LENGTH>");
        ASSERT_EQ(loaded.code, 0u);
        EXPECT_FALSE(loaded.Holder().codedType);
        EXPECT_TRUE(loaded.Holder().physicalType);
        // The 4 comes from the BIT-LENGTH after the skipped element. It shows that the skipping
        // ends at the right closing tag and that the holder takes values again.
        EXPECT_EQ(loaded.Holder().bitLength, 4u);
        // No coded type was even created, which is more than its not being attached to the holder.
        EXPECT_TRUE(loaded.handler->CreatedOf<CZovODXDiagCodedType>().empty());
        EXPECT_EQ(loaded.handler->GetObjectStackDepth(), 0u);
        EXPECT_EQ(loaded.handler->GetIntStackDepth(), 0u);
    }
}

// BARE stands for a parent that can take neither coded types nor physical types nor bit lengths.
// The children are still built, as their own content must be handled, but they have nowhere to go.
TEST(LoadCodedType, UnderAnElementWithoutTheInterfaceItIsReadButNotAttached) {
    // Also: a malformed number in an element whose object cannot take it is not even parsed.
    Loaded loaded = Load("<BARE>" + Standard("BASE-DATA-TYPE=\"A_INT32\"", "<BIT-LENGTH>12</BIT-LENGTH>") +
                         "<PHYSICAL-TYPE BASE-DATA-TYPE=\"A_UINT32\"/><BIT-LENGTH>x</BIT-LENGTH></BARE>");
    ASSERT_EQ(loaded.code, 0u);
    EXPECT_FALSE(loaded.Holder().codedType);
    EXPECT_FALSE(loaded.Holder().physicalType);
    // The "x" inside BARE raises no error because nothing there accepts a bit length; the same
    // element directly under the holder ends the load with ODX_E_VALIDATION.
    EXPECT_FALSE(loaded.Holder().bitLength);
    // CreatedOf lists the objects the handler has made, attached or not, which is the one way to
    // inspect this coded type.
    const auto codedTypes = loaded.handler->CreatedOf<CZovODXDiagCodedType>();
    ASSERT_EQ(codedTypes.size(), 1u);
    // The length 12 did arrive, because the parent of that BIT-LENGTH is the coded type itself and
    // not BARE.
    EXPECT_EQ(Describe(codedTypes[0]), "STANDARD dt=0 enc=3 hl=1 bits=12 mask=");
    EXPECT_EQ(loaded.handler->CreatedOf<CZovODXPhysicalType>().size(), 1u);
}

// Numbers are given in the order in which ids are first met, even under a parent that attaches
// nothing. Here k2 is met first and gets 1, then k1 gets 2.
TEST(LoadCodedType, ReferencesAreNumberedWhateverComesFirst) {
    // The same ID-REF twice gives one number; a different ID the next one.
    Loaded loaded = Load("<BARE><DIAG-CODED-TYPE xsi:type=\"PARAM-LENGTH-INFO-TYPE\" BASE-DATA-TYPE=\"A_BYTEFIELD\">"
                         "<LENGTH-KEY-REF ID-REF=\"k2\"/></DIAG-CODED-TYPE></BARE>" +
                         std::string("<DIAG-CODED-TYPE xsi:type=\"PARAM-LENGTH-INFO-TYPE\" BASE-DATA-TYPE=\"A_BYTEFIELD\">"
                                     "<LENGTH-KEY-REF ID-REF=\"k1\"/><LENGTH-KEY-REF ID-REF=\"k2\"/></DIAG-CODED-TYPE>"));
    ASSERT_EQ(loaded.code, 0u);
    // The second coded type has two key references. k1 sets the key to 2, then k2 sets it to 1
    // again, so the last one stays.
    EXPECT_EQ(Describe(loaded.Holder().codedType.Get()), "PARAM dt=7 enc=-1 hl=1 key=1");
    // Looking up a known id returns the number it already has, so this reads the registry without
    // changing it.
    EXPECT_EQ(loaded.ids->Lookup(u"k1"), 2u);
    // Without an ID registry a reference cannot be numbered.
    EXPECT_EQ(Load("<DIAG-CODED-TYPE xsi:type=\"PARAM-LENGTH-INFO-TYPE\" BASE-DATA-TYPE=\"A_BYTEFIELD\">"
                   "<LENGTH-KEY-REF ID-REF=\"k1\"/></DIAG-CODED-TYPE>",
                   false)
                  .code,
              ODX_E_VALIDATION);
}

}  // namespace
}  // namespace DdTest
