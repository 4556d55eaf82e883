// Paths to the real-world images beside the project and to a scratch folder for test files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dztest {

std::string fixturesDir();                      // ../shared/fixtures of the project
bool haveFixtures();
std::string fixturePath(const std::string& relative);  // e.g. "jpeg/flower.jpg"
std::vector<std::string> fixtureFiles(const std::string& folder, const std::string& suffix);
std::string tempPath(const std::string& name);  // unique per test program
std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Runs a shell command; its exit status, with standard output in *out when given.
int runCommand(const std::string& command, std::string* out = nullptr);
bool haveTool(const std::string& name);

}  // namespace dztest

// Skips the current test, with a message, where the shared fixtures are absent.
#define DZ_REQUIRE_FIXTURES()                                                        \
  do {                                                                               \
    if (!::dztest::haveFixtures())                                                   \
      GTEST_SKIP() << "shared fixtures not found at " << ::dztest::fixturesDir();    \
  } while (0)

#define DZ_REQUIRE_TOOL(name)                                                        \
  do {                                                                               \
    if (!::dztest::haveTool(name)) GTEST_SKIP() << name << " is not installed";      \
  } while (0)
