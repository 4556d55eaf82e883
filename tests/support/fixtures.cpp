#include "support/fixtures.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace dztest {

std::string fixturesDir() { return DZ_FIXTURES_DIR; }

bool haveFixtures() { return fs::is_directory(fixturesDir()); }

std::string fixturePath(const std::string& relative) { return fixturesDir() + "/" + relative; }

std::vector<std::string> fixtureFiles(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fixturesDir() + "/" + folder, ec)) {
    const std::string path = entry.path().string();
    if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
      files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string tempPath(const std::string& name) {
  const std::string dir = std::string(DZ_TEST_TMP_DIR) + "/" + std::to_string(getpid());
  fs::create_directories(dir);
  return dir + "/" + name;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int runCommand(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    if (out) out->append(chunk, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveTool(const std::string& name) {
  return runCommand("command -v " + name + " >/dev/null 2>&1") == 0;
}

}  // namespace dztest
