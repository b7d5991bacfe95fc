// The protocol libraries called without the CAN driver access object that the layer always adds:
// each answers its family's null-parameter code instead of calling through it. The tables the
// libraries share are made all the same, by the driver loaded for that one call.

#include "VirtualBusFixture.h"

#include "Zov/J2534/PassThruCodes.h"
#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/Platform/SharedLibrary.h"

#include <memory>
#include <vector>

namespace {

void NullObjectAnchor() {}

TEST_F(VirtualBusTest, ProtocolLibrariesCalledWithoutAnAccessObjectAnswerTheNullParameterCode) {
    struct Case {
        const char* library;
        uint32_t protocolId;
        uint32_t nullParameter;
    };
    const Case cases[] = {{"Zov15765", Zov::J2534::PROTOCOL_ISO15765, 0x30006},
                          {"ZovJ1939", Zov::J2534::PROTOCOL_J1939, 0x40006}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        // Loaded for the rest of the process, as in a program that uses them: their process-wide
        // tables are made to live until exit, not to be unloaded.
        static auto* const kept = new std::vector<std::unique_ptr<Zov::Platform::SharedLibrary>>;
        Zov::Platform::SharedLibrary& lib = *kept->emplace_back(std::make_unique<Zov::Platform::SharedLibrary>());
        ASSERT_EQ(lib.LoadBeside(c.library, reinterpret_cast<const void*>(&NullObjectAnchor)),
                  Zov::Platform::LibraryStatus::Success)
            << lib.LastError();
        const auto config = lib.FunctionNamed<PFN_PConfig>(kPConfigName);
        const auto close = lib.FunctionNamed<PFN_PClose>(kPCloseName);
        ASSERT_TRUE(config && close);
        uint32_t net[2] = {1, 500000};
        EXPECT_EQ(config(1, c.protocolId, kProtConfigNetBaudrate, net, nullptr, nullptr), c.nullParameter);
        if (c.protocolId == Zov::J2534::PROTOCOL_J1939) {  // its request sends through the object at once
            const auto request = lib.FunctionNamed<PFN_POnServiceRequest>(kPOnServiceRequestName);
            ASSERT_TRUE(request);
            uint8_t message[16] = {}, answer[16] = {};
            uint32_t length = sizeof answer;
            EXPECT_EQ(request(1, message, sizeof message, answer, &length, nullptr, nullptr, 100), c.nullParameter);
        }
        close(1, nullptr);
    }
}

}  // namespace
