#include "platform/posix_report_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/temp_dir.h"

namespace braxel {
namespace {

// A maker that hands the whole report over in one part.
ReportMaker whole(std::string report) {
  return [report = std::move(report)](const ReportPart& out) { out(report); };
}

std::set<std::string> entriesOf(const std::string& path) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
  }
  return names;
}

// The names that come into a directory and leave it, as inotify tells them: "+NAME" made,
// "<NAME" renamed away, ">NAME" renamed to, "-NAME" removed; a hidden temporary name's random
// letters as XXXXXX.
class DirectoryEvents {
 public:
  explicit DirectoryEvents(const std::string& path)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(
        ::inotify_add_watch(fd_, path.c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE),
        0);
  }
  ~DirectoryEvents() { ::close(fd_); }

  // The events so far (all of them: every call that made one has returned).
  std::vector<std::string> take() {
    std::vector<std::string> events;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        std::string name = event->name;
        if (name.starts_with('.') && name.size() > 6) name.replace(name.size() - 6, 6, "XXXXXX");
        const char kind = event->mask & IN_CREATE       ? '+'
                          : event->mask & IN_MOVED_FROM ? '<'
                          : event->mask & IN_MOVED_TO   ? '>'
                                                        : '-';
        events.push_back(kind + name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return events;
  }

 private:
  int fd_;
};

const char* nameOf(NewFiles way) {
  return way == NewFiles::kNamed ? "named" : "unnamed where possible";
}

TEST(PosixReportFileTest, TheNamesTheNewFileTakesInTheDirectory) {
  const std::string report(100000, 'r');
  const std::vector<std::string> hidden = {"+.out.csv.XXXXXX", "<.out.csv.XXXXXX", ">out.csv"};
  const struct {
    NewFiles way;
    bool old;  // a file to replace
    std::vector<std::string> events;
  } cases[] = {
      // Linked in under its name once whole: no other name is ever seen.
      {NewFiles::kUnnamedWherePossible, false, {"+out.csv"}},
      // Linked in under a hidden name and renamed over the old file, which cannot be linked over.
      {NewFiles::kUnnamedWherePossible, true, hidden},
      // Made under a hidden name, written, renamed.
      {NewFiles::kNamed, false, hidden},
      {NewFiles::kNamed, true, hidden},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(nameOf(c.way)) + (c.old ? ", replacing" : ", new"));
    testing::TempDir dir;
    const std::string path = dir.file("out.csv");
    if (c.old) {
      dir.write("out.csv", "the old report\n");
      ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    }
    DirectoryEvents events(dir.path());
    openPosixReport(path, {}, c.way)->commit(whole(report));
    EXPECT_EQ(events.take(), c.events);
    EXPECT_EQ(dir.read("out.csv"), report);
    EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"out.csv"});
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    if (c.old) {
      EXPECT_EQ(info.st_mode & 0777, 0640u);
    }
  }
}

TEST(PosixReportFileTest, AWriteThatFailsLeavesTheOldFileAndNothingBeside) {
  for (const NewFiles way : {NewFiles::kUnnamedWherePossible, NewFiles::kNamed}) {
    SCOPED_TRACE(nameOf(way));
    testing::TempDir dir;
    dir.write("out.csv", "the old report\n");
    const std::string path = dir.file("out.csv");
    const std::unique_ptr<ReportFile> file = openPosixReport(path, {}, way);
    // A file size limit of 512 bytes stops the write with EFBIG, for this call alone.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const rlimit limited{512, before.rlim_max};
    const sighandler_t signalBefore = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string error;
    try {
      file->commit(whole(std::string(2000, 'r')));
    } catch (const FatalError& e) {
      error = e.detail();
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, signalBefore);
    EXPECT_EQ(error, path + ": File too large");
    EXPECT_EQ(dir.read("out.csv"), "the old report\n");
    EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"out.csv"});
  }
}

}  // namespace
}  // namespace braxel
