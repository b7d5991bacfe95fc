// The runtime writes its error log into the current folder. Every test of this program runs
// with the current folder set to a temporary folder of its own, so no test writes into the
// build or source tree.

#include "Zov/TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

class TempWorkingFolder : public ::testing::Environment {
public:
    void SetUp() override {
        m_previous = std::filesystem::current_path();
        m_folder = std::make_unique<Zov::TestSupport::TempFolder>();
        ASSERT_FALSE(m_folder->Path().empty());
        std::filesystem::current_path(m_folder->Path());
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::current_path(m_previous, ec);
        // Removing the folder under the open process-wide log is fine: a later line finds
        // the file gone, cannot recreate it and turns the log off.
        m_folder.reset();
    }

private:
    std::filesystem::path m_previous;
    std::unique_ptr<Zov::TestSupport::TempFolder> m_folder;
};

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new TempWorkingFolder);

}  // namespace

