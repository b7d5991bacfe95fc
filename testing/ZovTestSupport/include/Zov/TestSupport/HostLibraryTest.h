#pragma once
// The fixture of the tests that call a host-side protocol library (one that needs no CAN
// driver access object) directly: the library as the generic layer loads it, a temporary
// folder for the files it works on, and every handle closed after each test. Test programs
// only (GoogleTest).

#include "Zov/TestSupport/ProtocolLibraryUnderTest.h"
#include "Zov/TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Zov::TestSupport {

class HostLibraryTest : public ::testing::Test {
protected:
    // `library`: the library's full path; handles 1 to `lastHandle` are closed after each test.
    HostLibraryTest(const std::string& library, std::string_view folderPrefix, uint32_t lastHandle)
        : lib_(ProtocolLibraryUnderTest::Loaded(library)), temp_(folderPrefix), lastHandle_(lastHandle) {}

    void SetUp() override {
        ASSERT_TRUE(lib_.config && lib_.request && lib_.response && lib_.close) << lib_.LoadError();
    }
    void TearDown() override { lib_.CloseHandles(lastHandle_); }

    // The next piece of the handle's answer; a piece that breaks the interface's rules fails the test.
    ResponsePiece ReadPieceOf(uint32_t handle) const {
        ResponsePiece piece = lib_.ReadPiece(handle);
        EXPECT_EQ(piece.violation, "");
        return piece;
    }
    // The handle's whole answer, read piece by piece.
    std::vector<uint8_t> ReadAnswerOf(uint32_t handle) const {
        ResponseAnswer answer = lib_.ReadAnswer(handle);
        EXPECT_EQ(answer.violation, "");
        return std::move(answer.data);
    }

    const ProtocolLibraryUnderTest& lib_;
    const TempFolder temp_;
    const std::filesystem::path& folder_ = temp_.Path();

private:
    const uint32_t lastHandle_;
};

}  // namespace Zov::TestSupport
