// A coded type's bit mask over the whole chain, as a client meets it: the project loaded over
// TCP, its ODX file read by the runtime with the session's customer code, the request encoded by
// the engine and the bytes the ECU simulator receives on the bus.

#include "EndToEnd/EndToEndFixture.h"
#include "EndToEnd/TcpFixture.h"

#include <Zov/TestSupport/RuntimeFolders.h>
#include <Zov/TestSupport/TempFolder.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;

// The sample's supply voltage (0.01 V steps) coded in 24 bits under the six-digit mask 1E00F3.
// Read in value order the mask keeps 0x1E00F3; a customer-code-2 project reads its entries
// reversed, entry k then keeping bit k: 0x8700FC.
class BitMaskOverTcp : public TcpEndToEnd {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folders.Path().empty());
        for (const char* sub : {"odx", "projects"})
            fs::copy(SamplesFolder() / sub, m_folders.Path() / sub, fs::copy_options::recursive);
        const fs::path odx = m_folders.Path() / "odx" / "DemoEcu.odx";
        std::string text = Zov::TestSupport::ReadFile(odx);
        const std::string plain = "<BIT-LENGTH>16</BIT-LENGTH></DIAG-CODED-TYPE>\n"
                                  "              <PHYSICAL-TYPE BASE-DATA-TYPE=\"A_FLOAT64\"><PRECISION>2</PRECISION>";
        const size_t at = text.find(plain);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(at, text.rfind(plain)) << "the supply voltage's coded type is not the only one of its kind";
        text.replace(at, plain.size(),
                     "<BIT-LENGTH>24</BIT-LENGTH><BIT-MASK>1E00F3</BIT-MASK></DIAG-CODED-TYPE>\n"
                     "              <PHYSICAL-TYPE BASE-DATA-TYPE=\"A_FLOAT64\"><PRECISION>2</PRECISION>");
        std::ofstream(odx, std::ios::binary | std::ios::trunc) << text;
        ASSERT_TRUE(Zov::TestSupport::SetRuntimeFolderPaths(m_folders.Path() / "odx", m_folders.Path() / "projects"));
        TcpEndToEnd::SetUp();
    }
    void TearDown() override {
        runtime.reset();
        Zov::TestSupport::SetRuntimeFolderPaths(SamplesFolder() / "odx", SamplesFolder() / "projects");
    }

private:
    Zov::TestSupport::TempFolder m_folders;
};

TEST_F(BitMaskOverTcp, ACustomerCodeTwoProjectSendsTheBitsItsLongMaskWasWrittenFor) {
    // 167772.15 V is raw 0xFFFFFF: exactly the kept bits go out set. The simulated ECU takes the
    // customer-code-2 bytes and refuses the value-order ones as out of range.
    const std::string rules = "2EF1A18700FC = 6EF1A1\n2EF1A11E00F3 = 7F2E31\n2EF1A1* = 7F2E13\n";
    const DataMessage allOnes = Param(1005102, u"167772.15");

    SampleSession codeTwo(*runtime, uint16_t(2));
    ASSERT_TRUE(codeTwo.Ready()) << codeTwo.Failure();
    ASSERT_NO_FATAL_FAILURE(StartEcu(rules + Hardware1Table(), codeTwo));
    const Outcome kept = codeTwo.Execute(ServiceId(5), {allOnes});
    ASSERT_TRUE(kept.ended) << Describe(kept);
    EXPECT_TRUE(kept.errors.empty()) << Describe(kept);
    EXPECT_EQ(kept.responses, std::vector<int64_t>{PositiveResponse(5)}) << Describe(kept);

    // The same project in a session of another customer code reads the mask in value order.
    SampleSession other(*runtime);
    ASSERT_TRUE(other.Ready()) << other.Failure();
    const Outcome valueOrder = other.Execute(ServiceId(5), {allOnes});
    ASSERT_TRUE(valueOrder.ended) << Describe(valueOrder);
    EXPECT_EQ(valueOrder.responses, std::vector<int64_t>{NegativeResponse(5)}) << Describe(valueOrder);
    EXPECT_EQ(valueOrder.Value(NegativeResponse(5) + 3), u"requestOutOfRange") << Describe(valueOrder);
}

}  // namespace
}  // namespace EndToEnd
