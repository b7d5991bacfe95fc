#pragma once
// Whether this test program runs under a sanitizer. A sanitizer reserves terabytes of address
// space for its shadow memory: such builds cannot run within an address-space limit.

namespace Zov::TestSupport {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

}  // namespace Zov::TestSupport
