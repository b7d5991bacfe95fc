// A DTC read from an ODX database and decoded from an answer: trouble codes use all 32 bits, so a
// code with its top bit set (as J1939 codes have) is found and described like any other.

#include "Coding/OdxCodingFixture.h"

#include "Zov/Platform/Text.h"
#include "Zov/TestSupport/TempFolder.h"

#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXFile.h>
#include <ZovKVTOdxReader/ZovODXResponse.h>
#include <ZovKVTOdxReader/ZovODXService.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace OdxCoding;

// One service whose answer carries a 32-bit DTC; the protocol is the sample database's.
constexpr char kDtcDatabase[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ODX xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" MODEL-VERSION="2.0.1">
  <DIAG-LAYER-CONTAINER ID="DLC_Dtcs">
    <SHORT-NAME>DLC_Dtcs</SHORT-NAME>
    <BASE-VARIANTS>
      <BASE-VARIANT ID="BV_Dtcs">
        <SHORT-NAME>Dtcs</SHORT-NAME>
        <DIAG-DATA-DICTIONARY-SPEC>
          <DTC-DOPS>
            <DTC-DOP ID="DOP_Dtc32">
              <SHORT-NAME>Dtc32</SHORT-NAME>
              <DIAG-CODED-TYPE BASE-DATA-TYPE="A_UINT32" xsi:type="STANDARD-LENGTH-TYPE"><BIT-LENGTH>32</BIT-LENGTH></DIAG-CODED-TYPE>
              <PHYSICAL-TYPE BASE-DATA-TYPE="A_UINT32"/>
              <COMPU-METHOD><CATEGORY>IDENTICAL</CATEGORY></COMPU-METHOD>
              <DTCS>
                <DTC ID="DTC_Low"><SHORT-NAME>Low</SHORT-NAME><TROUBLE-CODE>305419896</TROUBLE-CODE>
                  <DISPLAY-TROUBLE-CODE>L1</DISPLAY-TROUBLE-CODE><TEXT>Low</TEXT><LEVEL>1</LEVEL></DTC>
                <DTC ID="DTC_High"><SHORT-NAME>High</SHORT-NAME><TROUBLE-CODE>3221225472</TROUBLE-CODE>
                  <DISPLAY-TROUBLE-CODE>SPN-FMI</DISPLAY-TROUBLE-CODE><TEXT>Top bit set</TEXT><LEVEL>2</LEVEL></DTC>
              </DTCS>
            </DTC-DOP>
          </DTC-DOPS>
        </DIAG-DATA-DICTIONARY-SPEC>
        <DIAG-COMMS>
          <DIAG-SERVICE ID="DS_ReadDtc">
            <SHORT-NAME>ReadDtc</SHORT-NAME>
            <REQUEST-REF ID-REF="RQ_ReadDtc"/>
            <POS-RESPONSE-REFS><POS-RESPONSE-REF ID-REF="PR_ReadDtc"/></POS-RESPONSE-REFS>
          </DIAG-SERVICE>
        </DIAG-COMMS>
        <REQUESTS>
          <REQUEST ID="RQ_ReadDtc">
            <SHORT-NAME>RQ_ReadDtc</SHORT-NAME>
            <PARAMS>
              <PARAM SEMANTIC="SERVICE-ID" xsi:type="CODED-CONST">
                <SHORT-NAME>SID_RQ</SHORT-NAME><BYTE-POSITION>0</BYTE-POSITION><CODED-VALUE>25</CODED-VALUE>
                <DIAG-CODED-TYPE BASE-DATA-TYPE="A_UINT32" xsi:type="STANDARD-LENGTH-TYPE"><BIT-LENGTH>8</BIT-LENGTH></DIAG-CODED-TYPE>
              </PARAM>
            </PARAMS>
          </REQUEST>
        </REQUESTS>
        <POS-RESPONSES>
          <POS-RESPONSE ID="PR_ReadDtc">
            <SHORT-NAME>PR_ReadDtc</SHORT-NAME>
            <PARAMS>
              <PARAM SEMANTIC="SERVICE-ID" xsi:type="CODED-CONST">
                <SHORT-NAME>SID_PR</SHORT-NAME><BYTE-POSITION>0</BYTE-POSITION><CODED-VALUE>89</CODED-VALUE>
                <DIAG-CODED-TYPE BASE-DATA-TYPE="A_UINT32" xsi:type="STANDARD-LENGTH-TYPE"><BIT-LENGTH>8</BIT-LENGTH></DIAG-CODED-TYPE>
              </PARAM>
              <PARAM xsi:type="VALUE"><SHORT-NAME>Dtc</SHORT-NAME><BYTE-POSITION>1</BYTE-POSITION><DOP-REF ID-REF="DOP_Dtc32"/></PARAM>
            </PARAMS>
          </POS-RESPONSE>
        </POS-RESPONSES>
        <PARENT-REFS>
          <PARENT-REF ID-REF="PR_UDSOnCAN" DOCREF="DLC_UDS_PROT" DOCTYPE="CONTAINER" xsi:type="PROTOCOL-REF"/>
        </PARENT-REFS>
      </BASE-VARIANT>
    </BASE-VARIANTS>
  </DIAG-LAYER-CONTAINER>
</ODX>
)";

// Takes the database through the real reader instead of building it with the fixture's Model: the
// XML goes to disk, is loaded, and the service's one positive response decodes two answers. The
// pointers fetched below are raw and rely on the loaded file to keep their elements, so file must
// stay in scope until the last decode.
TEST(DtcDatabase, ATroubleCodeWithItsTopBitSetLoadsAndDecodes) {
    // Declared before file, so it is destroyed after it and the folder object outlives the loaded
    // database.
    const Zov::TestSupport::TempFolder folder("zov-dtc-database");
    folder.Write("Dtcs.odx", kDtcDatabase);
    CZovODXFile file;
    // The second path names the folder of the sample database, because the layer's PARENT-REF
    // points into DLC_UDS_PROT, which the written file does not contain. A result of 0 means
    // loaded; the rest makes no sense without it, hence ASSERT.
    ASSERT_EQ(file.Load(folder.U16("Dtcs.odx"), Zov::Platform::Utf8ToUtf16(std::string(ZOV_ODX_TEST_DATA) + "/uds-ecu"),
                        u"", false),
              0u);
    CZovODXDiagLayerContainer* container = file.GetDiagLayerContainer().Get();
    ASSERT_NE(container, nullptr);
    CZovODXService* service = container->GetServiceById(u"DS_ReadDtc").Get();
    ASSERT_NE(service, nullptr);
    // Checked before index 0 is taken, and it pins the service to the one POS-RESPONSE-REF in the
    // XML.
    ASSERT_EQ(service->GetPosResponseCount(), 1u);
    const CZovODXResponse* response = service->GetPosResponseByIndex(0).Get();

    // Each answer is the response id 0x59 (the coded 89) followed by the code, high byte first: C0
    // 00 00 00 is 3221225472 and 12 34 56 78 is 305419896. Read as a signed 32-bit number the
    // first would be -1073741824, so its expected text also pins the unsigned reading. The second
    // is the ordinary case, with its top bit clear.
    const struct {
        KVTByteArray answer;
        std::u16string code, display, text, level;
    } cases[] = {
        {{0x59, 0xC0, 0x00, 0x00, 0x00}, u"3221225472", u"SPN-FMI", u"Top bit set", u"2"},
        {{0x59, 0x12, 0x34, 0x56, 0x78}, u"305419896", u"L1", u"Low", u"1"},
    };
    for (const auto& c : cases) {
        // Copying char16_t to char one by one works here because the codes are plain digits.
        SCOPED_TRACE(std::string(c.code.begin(), c.code.end()));
        const DecodedResponse d = DecodeResponse({response}, c.answer, {0x19});
        ASSERT_EQ(d.matched, 0);
        EXPECT_EQ(d.result, 0);
        // The node's own text is the code, and the details are children whose names start with
        // "$". Find descends through structures, so the Dtc node has to be a structure that also
        // carries a value.
        EXPECT_EQ(TextAt(d.tree.get(), {u"Dtc"}), c.code);
        EXPECT_EQ(TextAt(d.tree.get(), {u"Dtc", u"$Trouble code"}), c.code);
        EXPECT_EQ(TextAt(d.tree.get(), {u"Dtc", u"$Display trouble code"}), c.display);
        EXPECT_EQ(TextAt(d.tree.get(), {u"Dtc", u"$Text"}), c.text);
        EXPECT_EQ(TextAt(d.tree.get(), {u"Dtc", u"$Level"}), c.level);
    }
}

}  // namespace
