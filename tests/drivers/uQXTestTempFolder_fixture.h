// A folder of a test's own under the temporary folder, removed with everything in it: for the
// driver tests that lay out files (client libraries, homes, configuration files) around a test.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace QuonixTest {

class TQXTestTempFolder {
 public:
  // APrefix names the folder ("qxoci" gives /tmp/qxociXXXXXX); throws when none can be made.
  explicit TQXTestTempFolder(const std::string& APrefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (APrefix + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("no temporary folder for " + APrefix);
    FPath = tmpl;
  }
  ~TQXTestTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TQXTestTempFolder(const TQXTestTempFolder&) = delete;
  TQXTestTempFolder& operator=(const TQXTestTempFolder&) = delete;

  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

}  // namespace QuonixTest
