// The in-process host hands the hosted runtime the client's version text whole, whatever its
// characters: the runtime reports it back on its status port.
#include "InProcessRuntime.h"

#include <Zov_DC/InProcessHost.h>

#include <Zov/DataCollectionProxy/ZovDataCollectionProxy.h>
#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/KVT/CommLayer/ResponseReader.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace DcTest {
namespace {

using namespace Zov::KVT::CommLayer;

struct HostUser {
    ~HostUser() { Zov::DC::InProcessHost::Stop(); }
};

TEST(InProcessHostVersion, ACharacterBeyondTheBasicPlaneReachesTheRuntimeWhole) {
    InProcessRuntime settings;  // the runtime's registry and sample folders; started below, by the host
    const std::u16string version = u"2.\U0001F600";  // a surrogate pair
    ASSERT_TRUE(Zov::DC::InProcessHost::Start(version, 7, InProcessRuntime::kBasePort));
    const HostUser user;
    Zov::DC::CMemSocketFactory factory;
    ClientSession client(factory);
    ASSERT_NO_FATAL_FAILURE(client.Open(false));

    std::unique_ptr<Zov::Socket::CMemSocket> status(fn_ZovKVTClient_CreateSocket());
    ASSERT_NE(status->Connect(u"localhost", InProcessRuntime::kBasePort + 4, 5), 0);
    auto send = [&status](const std::vector<uint8_t>& message) {
        return status->Send(message.data(), int(message.size()), 0, 5) == int(message.size());
    };
    PullSource in([&status](uint8_t* out, size_t n) { return status->ReceiveForceLength(out, int(n), 0, 5) == int(n); },
                  kServerToClient, 4096);
    ASSERT_TRUE(send(EncodeIdValue(kClientToServer, MessageId::DataSessionStartEx, client.session)));
    EXPECT_EQ(in.Int64(), MessageId::DataSessionStart);
    ASSERT_TRUE(send(EncodeIdOnly(kClientToServer, MessageId::IdentityRequest)));
    EXPECT_EQ(in.Int64(), MessageId::IdentityResponse);
    EXPECT_EQ(in.Int64(), 7);
    std::u16string reported;
    in.Text(in.Int64(), reported, MessageId::IdentityResponse);
    ASSERT_TRUE(in.Ok());
    EXPECT_EQ(reported, version);
    status->Close();
}

// The launcher's folder is the text before its last separator, whatever its characters.
TEST(InProcessHostFolder, LauncherFolderOfAnyCharacters) {
    EXPECT_EQ(Zov::DC::InProcessHost::LauncherFolder(u"/opt/zov/Pr\u00FCfstand/KVT_DC"), "/opt/zov/Pr\xC3\xBC" "fstand");
    EXPECT_EQ(Zov::DC::InProcessHost::LauncherFolder(u"\\opt\\zov\\KVT_DC"), "/opt/zov");
    EXPECT_EQ(Zov::DC::InProcessHost::LauncherFolder(u"/KVT_DC"), "/");
    EXPECT_EQ(Zov::DC::InProcessHost::LauncherFolder(u"KVT_DC"), "");
    EXPECT_EQ(Zov::DC::InProcessHost::LauncherFolder(u"relative/KVT_DC"), "");
}

}  // namespace
}  // namespace DcTest
