// A scratch directory for one test, created fresh and removed with everything in it on
// destruction.
#ifndef BRAXEL_TESTS_SUPPORT_TEMP_DIR_H_
#define BRAXEL_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <string_view>

namespace braxel::testing {

// Made with mkdtemp under $TMPDIR (or /tmp when unset or empty). Names passed to the member
// functions are relative to the directory and may contain subdirectories.
class TempDir {
 public:
  // Throws std::system_error when the directory cannot be created.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const;

  // Creates or replaces the file, creating missing parent directories; throws on failure.
  void write(std::string_view name, std::string_view bytes) const;
  // Whole file contents; throws std::system_error when it cannot be read.
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace braxel::testing

#endif  // BRAXEL_TESTS_SUPPORT_TEMP_DIR_H_
