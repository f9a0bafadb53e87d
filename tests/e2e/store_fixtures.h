// Pieces shared by the end-to-end tests of the store of history: a mailbox that writes log lines
// as time goes on, the test's own count of the connection lines a store must hold, and the
// runs of `braxel ingest` and `braxel report --store` in a test's directory.
#ifndef BRAXEL_TESTS_E2E_STORE_FIXTURES_H_
#define BRAXEL_TESTS_E2E_STORE_FIXTURES_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

extern char** environ;

namespace braxel::testing::e2e {

// The days since 1 January 1970 of a calendar date, and back.
inline std::int64_t daysOf(int year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}
struct CivilDate {
  int year, month, day;
};
inline CivilDate civilOf(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yearOfEra + era * 400 + (month <= 2)), month, day};
}

inline std::string twoDigits(int n) {
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}
inline std::string isoDate(std::int64_t days) {
  const CivilDate d = civilOf(days);
  return std::to_string(d.year) + "-" + twoDigits(d.month) + "-" + twoDigits(d.day);
}

// A mailbox writing its log: every line a connection one second to an hour after the one
// before, in or out, with a callsign of a small set, and every seventh line the line before it
// again (two connections of one station in one second are two lines, two connections).
class Mailbox {
 public:
  explicit Mailbox(std::uint32_t seed = 1, std::int64_t startDay = daysOf(1993, 3, 1))
      : random_(seed), seconds_(startDay * 86400) {}

  // The next line starts a new log, and is no line again (a test that is not about the same
  // line ending one log and beginning the next).
  void startLog() { last_.clear(); }

  std::vector<std::string> lines(int n) {
    static const char* const kCalls[] = {"G4ABC", "GB7XYZ", "G4AXY", "M0KDE", "GB7AB",
                                         "G8AAA", "2E0ABC", "g4abc", "PA3X"};
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i, ++count_) {
      if (count_ % 7 == 6 && !last_.empty()) {
        out.push_back(last_);
        continue;
      }
      seconds_ += std::uniform_int_distribution<int>(1, 3600)(random_);
      const std::int64_t day = seconds_ / 86400;
      const int second = static_cast<int>(seconds_ % 86400);
      const CivilDate d = civilOf(day);
      std::string line = twoDigits(d.year % 100) + twoDigits(d.month) + twoDigits(d.day) + " " +
                         twoDigits(second / 3600) + ":" + twoDigits(second / 60 % 60) + ":" +
                         twoDigits(second % 60) + "  ";
      std::string call = kCalls[std::uniform_int_distribution<int>(0, 8)(random_)];
      call.resize(8, ' ');
      line += call + "Connected ";
      line += std::uniform_int_distribution<int>(0, 2)(random_) == 0 ? "CO" : "CI";
      last_ = line;
      out.push_back(line);
    }
    return out;
  }

 private:
  std::mt19937 random_;
  std::int64_t seconds_;
  std::int64_t count_ = 0;
  std::string last_;
};

// Lines that record no connection, as the mailbox writes them when it starts.
inline std::vector<std::string> banner() {
  return {"*** VANTOR mailbox log ***", "", "Node started, ports 1 2", "Log opened by sysop"};
}

// The test's own count, by the log format's rules, of the connection lines among `lines`: the
// report of `braxel report -x dates -d in -d out -f csv` over them. A line is a connection line
// when it ends in CI (in) or CO (out); its date is columns 1 to 6 as yymmdd (the lines here
// hold valid dates). The dates run from the first to the last one counted, every date a row.
inline std::string expectedDateTotals(const std::vector<std::string>& lines) {
  std::map<std::int64_t, std::pair<long, long>> byDay;
  for (const std::string& line : lines) {
    if (line.size() < 6) continue;
    const std::string_view end = std::string_view(line).substr(line.size() - 2);
    if (end != "CI" && end != "CO") continue;
    const int yy = std::stoi(line.substr(0, 2));
    const std::int64_t day = daysOf(yy >= 80 ? 1900 + yy : 2000 + yy, std::stoi(line.substr(2, 2)),
                                    std::stoi(line.substr(4, 2)));
    (end == "CI" ? byDay[day].first : byDay[day].second) += 1;
  }
  std::string csv = "date,in ALL,out ALL\n";
  if (byDay.empty()) return csv;
  for (std::int64_t day = byDay.begin()->first; day <= byDay.rbegin()->first; ++day) {
    const auto found = byDay.find(day);
    const std::pair<long, long> counts = found == byDay.end() ? std::pair{0L, 0L} : found->second;
    csv += isoDate(day) + "," + std::to_string(counts.first) + "," + std::to_string(counts.second) +
           "\n";
  }
  return csv;
}

// The counts of a CSV of expectedDateTotals' form: the date of each row, in and out.
inline std::map<std::string, std::pair<long, long>> dateRows(const std::string& csv) {
  std::map<std::string, std::pair<long, long>> rows;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const std::size_t a = line.find(','), b = line.find(',', a + 1);
    rows[line.substr(0, a)] = {std::stol(line.substr(a + 1, b - a - 1)),
                               std::stol(line.substr(b + 1))};
  }
  return rows;
}

// Every connection of such a CSV.
inline long connectionsIn(const std::string& csv) {
  long sum = 0;
  for (const auto& [date, counts] : dateRows(csv)) sum += counts.first + counts.second;
  return sum;
}

// Whether every date's counts of `got` (a CSV of expectedDateTotals' form) are at most those of
// `most`: a store that holds part of what it was given, but nothing twice.
inline bool noMoreThan(const std::string& got, const std::string& most) {
  if (!got.starts_with("date,in ALL,out ALL\n")) return false;
  const std::map<std::string, std::pair<long, long>> limit = dateRows(most);
  for (const auto& [date, counts] : dateRows(got)) {
    const auto found = limit.find(date);
    const std::pair<long, long> top = found == limit.end() ? std::pair{0L, 0L} : found->second;
    if (counts.first > top.first || counts.second > top.second) return false;
  }
  return true;
}

// Compares two CSVs of expectedDateTotals' form, and names the dates whose counts differ.
inline ::testing::AssertionResult sameTotals(const std::string& got, const std::string& expected) {
  if (got == expected) return ::testing::AssertionSuccess();
  const std::map<std::string, std::pair<long, long>> a = dateRows(got), b = dateRows(expected);
  std::map<std::string, std::pair<std::pair<long, long>, std::pair<long, long>>> rows;
  for (const auto& [date, counts] : a) rows[date].first = counts;
  for (const auto& [date, counts] : b) rows[date].second = counts;
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "in, out connections: got " << connectionsIn(got) << " in all, expected "
          << connectionsIn(expected) << (a.size() != b.size() ? "; the dates differ" : "") << "\n";
  int shown = 0;
  for (const auto& [date, pair] : rows) {
    if (pair.first == pair.second) continue;
    if (++shown > 12) {
      failure << "  ...\n";
      break;
    }
    failure << "  " << date << ": got " << pair.first.first << ", " << pair.first.second
            << "; expected " << pair.second.first << ", " << pair.second.second << "\n";
  }
  if (!got.starts_with("date,in ALL,out ALL\n")) failure << "got: " << got.substr(0, 300);
  return failure;
}

inline std::string crlf(const std::vector<std::string>& lines) { return joinLines(lines, "\r\n"); }

inline std::vector<std::string> slice(const std::vector<std::string>& lines, std::size_t from,
                                      std::size_t to) {
  return {lines.begin() + static_cast<std::ptrdiff_t>(from),
          lines.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Adds bytes at the end of a file, which stays the same file (the same inode).
inline void appendTo(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot append to " + path);
}

// Starts `braxel ARGS`, its output to /dev/null and its stderr to `errFile`.
inline pid_t spawnBraxel(const std::vector<std::string>& args, const std::string& errFile) {
  std::vector<std::string> argv = {kBraxel};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, kBraxel.c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn");
  return pid;
}

// Waits for the child to end, `limit` at most: past it, kills it with SIGKILL. Whether it ended
// by itself (its wait status in `status`).
inline bool endsWithin(pid_t pid, int& status, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended != 0) return ended == pid;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Whether to run the tests of the faults of the store not yet mended, which are skipped
// otherwise (BRAXEL_RUN_KNOWN_FAULTS set): to see whether a change mends them.
inline bool runKnownFaults() { return std::getenv("BRAXEL_RUN_KNOWN_FAULTS") != nullptr; }

// Runs the real binary in a test's directory with a store there, `history.db` unless named.
class StoreRuns {
 public:
  explicit StoreRuns(const TempDir& dir, std::string store = "history.db")
      : dir_(dir), store_(std::move(store)) {}

  const std::string& store() const { return store_; }

  // `braxel ARGS` in the directory; never a crash or a hang.
  PipeResult braxel(std::vector<std::string> args, const std::string& input = "",
                    const Environment& environment = {}) const {
    args.insert(args.begin(), kBraxel);
    PipeResult result = runPiped(args, input,
                                 {.workingDirectory = dir_.path(),
                                  .environment = environment,
                                  .timeout = std::chrono::seconds(60)});
    EXPECT_FALSE(result.timedOut) << args[1];
    EXPECT_LT(result.exitStatus, 128) << "killed by a signal: " << result.err;
    return result;
  }

  // `braxel ingest --store STORE LOGS`, checked for its exit status; a run that succeeds writes
  // nothing on stderr.
  PipeResult ingest(const std::vector<std::string>& logs, const std::string& input = "",
                    int status = 0) const {
    std::vector<std::string> args = {"ingest", "--store", store_};
    args.insert(args.end(), logs.begin(), logs.end());
    PipeResult result = braxel(args, input);
    EXPECT_EQ(result.exitStatus, status) << "ingest of " << logs.front() << ": " << result.err;
    if (status == 0) {
      EXPECT_EQ(result.err, "");
    }
    return result;
  }

  // `braxel report --store STORE ARGS`.
  PipeResult report(const std::vector<std::string>& args, const std::string& input = "") const {
    std::vector<std::string> all = {"report", "--store", store_};
    all.insert(all.end(), args.begin(), args.end());
    return braxel(all, input);
  }

  // The store's connections per date and direction, as expectedDateTotals gives them.
  std::string dateTotals() const {
    const PipeResult result = report({"-x", "dates", "-d", "in", "-d", "out", "-f", "csv"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result.out;
  }

 private:
  const TempDir& dir_;
  std::string store_;
};

}  // namespace braxel::testing::e2e

#endif  // BRAXEL_TESTS_E2E_STORE_FIXTURES_H_
