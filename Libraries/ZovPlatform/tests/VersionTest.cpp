/*
 * Checks that a program and a library it loads at run time each report their own version record,
 * and that a record's four numbers are printed as text joined by dots.
 */
#include <gtest/gtest.h>

#include "Zov/Platform/SharedLibrary.h"
#include "Zov/Platform/Version.h"

using namespace Zov::Platform;

TEST(VersionRecord, EveryModuleCarriesItsOwnRecord) {
    const VersionRecord& own = ThisModuleVersion();
    EXPECT_STREQ(own.moduleName, "ZovPlatformTests");
    EXPECT_STREQ(own.productName, "ZovDiagnostics");
    EXPECT_EQ(VersionText(own), std::to_string(own.major) + "." + std::to_string(own.minor) + "." +
                                    std::to_string(own.build) + "." + std::to_string(own.revision));

    SharedLibrary library;
    ASSERT_EQ(library.Load("ZovPlatformTestLibA.dll"), LibraryStatus::Success);
    // Asks the loaded module for its record. The differing module names prove that it is not the
    // test program's own, while the version numbers of the two must agree.
    const auto other = LibraryVersion(library);
    ASSERT_TRUE(other.has_value()) << library.LastError();
    EXPECT_STREQ(other->moduleName, "ZovPlatformTestLibA");
    EXPECT_STREQ(other->productName, "Zov platform test");
    EXPECT_EQ(VersionText(*other), VersionText(own));
}

TEST(VersionRecord, TextOfAKnownRecord) {
    const VersionRecord record{2, 10, 300, 4, "p", "m"};
    EXPECT_EQ(VersionText(record), "2.10.300.4");
}
