// The file protocol library under the pass-through library and the generic protocol layer,
// loaded by name as the engine names it.

#include "PassThruFixture.h"

#include "FileCodes.h"

namespace {

using namespace Zov::File1;

class FileStackTest : public PassThruTest {};

TEST_F(FileStackTest, LocalTimeThroughThePassThruLibrary) {
    const uint32_t channel = Channel("ZovFile1.dll");
    std::vector<uint8_t> request(8, 0);
    Zov::Platform::StoreLE32(request.data(), Service::kLocalTime);
    ASSERT_EQ(Write(channel, request), 0u) << pt.LastError();
    PASSTHRU_MSG m{};
    uint32_t count = 1;
    ASSERT_EQ(pt.read(channel, &m, &count, 200), 0u);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(m.DataSize, 24u);
    EXPECT_EQ(Zov::Platform::LoadLE32(m.Data), Service::kLocalTime);
    EXPECT_GE(Zov::Platform::LoadLE16(m.Data + 4), 2024u);
}

}  // namespace
