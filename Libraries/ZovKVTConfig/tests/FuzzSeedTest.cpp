// The fuzz target's seeds are valid parameter trees: each loads completely.
#include <ZovKVTConfig/CZovKVTConfigParamStruct.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <Zov/Platform/Archive.h>

TEST(FuzzSeeds, EverySeedLoadsAParameterTree) {
    size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ZOV_KVTCONFIG_FUZZ_SEEDS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        // The first byte picks the entry point below and is not archive data, so the archive
        // starts at the second; with an empty file, begin() + 1 would run past the end.
        Zov::Platform::Archive ar(std::vector<uint8_t>(bytes.begin() + 1, bytes.end()));
        std::unique_ptr<CZovKVTConfigParamBase> node;
        // Odd: a bare struct body with no class tag. Even: a tagged object whose class comes from
        // the data.
        if (bytes[0] & 1) {
            auto root = std::make_unique<CZovKVTConfigParamStruct>();
            root->Serialize(ar);
            node = std::move(root);
        } else {
            node = ar.ReadObjectOf<CZovKVTConfigParamBase>();
        }
        EXPECT_NE(node, nullptr) << entry.path();
        EXPECT_EQ(ar.Remaining(), 0u) << entry.path();
        ++seeds;
    }
    // Keeps an empty directory from passing.
    EXPECT_GE(seeds, 3u);
}
