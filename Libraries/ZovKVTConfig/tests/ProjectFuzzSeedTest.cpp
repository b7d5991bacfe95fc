// The project fuzz target's seeds are valid: each loads completely in the form its first byte
// names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "FuzzProjectForms.h"

// Takes the form from the first byte of each seed file and loads the rest in that form, expecting
// an object and no bytes left over. The count of remaining bytes starts at 1, so it must be set to
// pass. An empty directory fails the final checks.
TEST(ProjectFuzzSeeds, EverySeedLoadsCompletely) {
    size_t seeds = 0;
    std::set<int> forms;
    for (const auto& entry : std::filesystem::directory_iterator(ZOV_KVTCONFIG_PROJECT_SEEDS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        const auto form = ProjectFuzz::FormOf(bytes[0]);
        size_t remaining = 1;
        auto object = ProjectFuzz::Load(form, std::vector<uint8_t>(bytes.begin() + 1, bytes.end()), &remaining);
        EXPECT_NE(object, nullptr) << entry.path();
        EXPECT_EQ(remaining, 0u) << entry.path();
        forms.insert(int(form));
        ++seeds;
    }
    EXPECT_GE(seeds, 3u);
    EXPECT_EQ(forms.size(), 3u);
}
