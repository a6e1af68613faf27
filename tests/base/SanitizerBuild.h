#pragma once

namespace tolvane::base::testing {

// True when this test program (and so anything it runs, built alike) has AddressSanitizer or
// ThreadSanitizer. Their allocators keep freed memory in quarantine and their speed tells
// nothing of the program's, so a test that checks a memory or speed figure skips in such a
// build once its other checks are done, and the test suite runs it again in an optimised
// build. gcc says so with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#else
inline constexpr bool kSanitizerBuild = false;
#endif

}  // namespace tolvane::base::testing

// For a test whose whole point is a memory or time bound over a large payload: it runs in the
// optimised build only. A sanitizer build can judge no bound and spends minutes on such a
// payload; the paths the payload takes are run under the sanitizers by smaller tests and by the
// fuzzers. Put it first in the test, before the payload is built.
#define TOLVANE_CHECK_BOUND_IN_OPTIMISED_BUILD_ONLY()                                           \
    do {                                                                                        \
        if (::tolvane::base::testing::kSanitizerBuild)                                          \
            GTEST_SKIP() << "a bound over a large payload is checked in the optimised build";   \
    } while (false)
