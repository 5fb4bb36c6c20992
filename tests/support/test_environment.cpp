// Every test program knows where the repository and the build tree are, also when it runs
// outside ctest: the values configured at build time fill in what the environment lacks.
#include <cstdlib>

namespace {

struct TestEnvironment {
    TestEnvironment() {
        setenv("MERIDEL_SOURCE_DIR", MERIDEL_TEST_SOURCE_DIR, 0);
        setenv("MERIDEL_BINARY_DIR", MERIDEL_TEST_BINARY_DIR, 0);
    }
};
TestEnvironment environment;

} // namespace
