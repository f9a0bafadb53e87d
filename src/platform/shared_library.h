#pragma once

#include <string>

namespace braxel {

// A shared library opened by its name when a feature first needs it, so that the runs that do
// not need it map none of it nor the libraries it brings. Never closed: what is found in it
// lives as long as the program.
class SharedLibrary {
 public:
  // `name` (a soname) stays the caller's: a literal.
  explicit SharedLibrary(const char* name);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Why the library, or a function asked of it, could not be had: the first failure, in the
  // system's words or "no FUNCTION in NAME"; empty while there is none.
  const std::string& failure() const { return failure_; }

  // Sets `function` to the library's function `symbol`: null, and a failure said, when the
  // library or the function is not there.
  template <typename Function>
  void find(const char* symbol, Function& function) {
    function = reinterpret_cast<Function>(address(symbol));
  }

 private:
  void* address(const char* symbol);

  const char* name_;
  void* handle_;
  std::string failure_;
};

}  // namespace braxel
