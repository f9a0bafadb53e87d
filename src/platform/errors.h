#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace braxel {

// Error numbers of the fatal error stop.
inline constexpr int kErrInvalidCall = 5;
inline constexpr int kErrNoMemory = 7;
inline constexpr int kErrInternal = 51;
inline constexpr int kErrFileNotFound = 53;
inline constexpr int kErrDeviceIo = 57;
inline constexpr int kErrDiskFull = 61;
inline constexpr int kErrPastEnd = 62;
inline constexpr int kErrBadFileName = 64;
inline constexpr int kErrTooManyFiles = 67;
inline constexpr int kErrAccessDenied = 75;
inline constexpr int kErrPathNotFound = 76;

// Location numbers: each operation that can fail has its own, so the error line says where the
// program stopped. A file opened at location L reports its reads and writes at L + 1 and its
// closing at L + 2.
inline constexpr int kLocLogFile = 100;
inline constexpr int kLocReportFile = 200;
inline constexpr int kLocTimingFile = 210;
inline constexpr int kLocPrinterStart = 300;
inline constexpr int kLocPrinterWrite = 301;
inline constexpr int kLocPrinterEnd = 302;
inline constexpr int kLocLookupInput = 400;   // "wqday.dat", first time
inline constexpr int kLocLookupEmpty = 410;   // "wqday.dat", second time
inline constexpr int kLocLookupOutput = 420;  // "braxel.tmp", first reading
inline constexpr int kLocLookupResult = 430;  // "braxel.tmp", second reading
inline constexpr int kLocCommandRun = 440;
inline constexpr int kLocTempDelete = 450;
// The report mode: a log named on its command line, and the report it writes.
inline constexpr int kLocLogStream = 500;
inline constexpr int kLocReportOutput = 510;

// The fatal error stop: thrown where the platform fails, caught once where the program ends.
// `detail` says what failed and why in the system's words ("LOG.0: No such file or directory"),
// for a message to a script; it may be empty.
class FatalError : public std::exception {
 public:
  FatalError(int errorNumber, int location, std::string detail = {})
      : errorNumber_(errorNumber), location_(location), detail_(std::move(detail)) {}
  int errorNumber() const { return errorNumber_; }
  int location() const { return location_; }
  const std::string& detail() const { return detail_; }
  const char* what() const noexcept override { return "fatal error stop"; }

 private:
  int errorNumber_;
  int location_;
  std::string detail_;
};

// Ends the program as menu choice 9 does: thrown on Ctrl-C, SIGTERM, SIGHUP or end of input.
struct ProgramEnd {};

// The system's own words for errno `err`: "No such file or directory".
std::string systemReason(int err);

// Maps an errno value from an operation on `path` to the program's error number.
int errorNumberFor(int err, std::string_view path);

// Throws the fatal error for errno `err` from an operation on `path`; its detail names both.
[[noreturn]] void throwFileError(int err, std::string_view path, int location);

}  // namespace braxel
