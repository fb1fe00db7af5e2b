// The debug log: which paths printdebug takes, the banner, and WriteLog's entries.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "core/instance.h"
#include "odbcapi/ansi_text.h"
#include "support/sessions.h"

using namespace marlix;
using marlix::testing::LogFile;
using marlix::testing::readFile;
using marlix::testing::TempFolder;
using marlix::testing::u16;

namespace {

String pathIn(const TempFolder& folder, const std::string& name) { return u16((folder / name).string()); }

// Runs `body` in a forked child process and answers its exit status (-1 when it did not exit).
int exitStatusOfChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// What a FIFO holds for a reader that does not wait: the bytes written into it so far.
std::string drain(int fd) {
  std::string bytes;
  char chunk[256];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(n));
  return bytes;
}

}  // namespace

TEST(DebugLog, NewObjectHasTheLogOff) {
  ODBC db;
  EXPECT_EQ(db.printdebug(), Variant(String()));
}

TEST(DebugLog, AcceptedPathCreatesTheFileWithBannerAndEmptyLine) {
  TempFolder folder;
  ODBC db;
  String path = pathIn(folder, "trace.log");
  db.printdebug(path);
  EXPECT_EQ(db.printdebug(), Variant(path));
  EXPECT_EQ(readFile(folder / "trace.log"), LogFile::kBanner);
}

TEST(DebugLog, ExistingFileIsAppendedToAndTheSamePathTwiceWritesTwoBanners) {
  TempFolder folder;
  marlix::testing::writeFile(folder / "trace.log", "earlier\r\n");
  ODBC db;
  db.printdebug(pathIn(folder, "trace.log"));
  db.printdebug(pathIn(folder, "trace.log"));
  EXPECT_EQ(readFile(folder / "trace.log"), "earlier\r\n" + LogFile::kBanner + LogFile::kBanner);
}

TEST(DebugLog, RefusedValuesLeaveTheSettingAsItWasAndTouchNothing) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "sub");
  const std::string dir = folder.path().string();
  const Variant refused[] = {
      String(),                             // empty
      String(u"plain.log"),                 // no directory part
      String(u"/rooted.log"),               // the only "/" is the first character
      u16(dir + "/"),                       // no file name
      u16(dir + "/."),
      u16(dir + "/.."),
      u16(dir + "/missing/x.log"),          // directory that does not exist
      u16("back\\slash.log"),               // a backslash separates nothing here
      u16(dir + "/sub/on.log") + u'\0' + u"/x.log",  // a NUL (before it, a file the log would go to)
      Variant(int16_t{1}), Variant(3.5), Variant(Empty{}), Variant(Null{}),
  };
  for (const String& before : {String(), u16(dir + "/sub/on.log")}) {
    ODBC db;
    if (!before.empty()) db.printdebug(before);
    for (const Variant& value : refused) {
      db.printdebug(value);
      EXPECT_EQ(db.printdebug(), Variant(before)) << vartype(value);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);  // only "sub"
}

TEST(DebugLog, PathsThatNameSomethingOtherThanAFileAreRefusedWithoutWaiting) {
  namespace fs = std::filesystem;
  TempFolder folder;
  fs::create_directory(folder / "folder");
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  fs::create_directory_symlink(folder / "folder", folder / "to-folder");
  fs::create_symlink(folder / "fifo", folder / "to-fifo");
  const fs::path refused[] = {folder / "folder", folder / "to-folder", folder / "fifo", folder / "to-fifo", "/dev/null"};
  for (const String& before : {String(), pathIn(folder, "on.log")}) {
    ODBC db;
    if (!before.empty()) db.printdebug(before);
    for (const fs::path& path : refused) {
      db.printdebug(u16(path.string()));  // a FIFO without a reader must not hold the call up
      EXPECT_EQ(db.printdebug(), Variant(before)) << path;
    }
    // A FIFO with a reader waiting is refused too, and receives nothing.
    int reader = open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    db.printdebug(pathIn(folder, "fifo"));
    EXPECT_EQ(db.printdebug(), Variant(before));
    EXPECT_EQ(drain(reader), "");
    close(reader);
  }
}

TEST(DebugLog, SymbolicLinkToAFileIsFollowed) {
  TempFolder folder;
  marlix::testing::writeFile(folder / "real.log", "earlier\r\n");
  std::filesystem::create_symlink(folder / "real.log", folder / "link.log");
  ODBC db;
  db.printdebug(pathIn(folder, "link.log"));
  EXPECT_EQ(db.printdebug(), Variant(pathIn(folder, "link.log")));
  detail::instanceOf(db).WriteLog(u"entry");
  EXPECT_EQ(readFile(folder / "real.log"), "earlier\r\n" + LogFile::kBanner + "entry\r\n");
}

TEST(DebugLog, WriteLogWritesIntoNothingButAFile) {
  TempFolder folder;
  ODBC db;
  db.printdebug(pathIn(folder, "trace.log"));
  std::filesystem::remove(folder / "trace.log");
  ASSERT_EQ(mkfifo((folder / "trace.log").c_str(), 0600), 0);
  detail::instanceOf(db).WriteLog(u"nobody reads");  // returns at once, the entry is lost
  int reader = open((folder / "trace.log").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  detail::instanceOf(db).WriteLog(u"somebody reads");
  EXPECT_EQ(drain(reader), "");
  close(reader);
}

TEST(DebugLog, RelativePathIsTakenFromTheCurrentFolderAndStoredUnchanged) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "logs");
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  ODBC db;
  db.printdebug(String(u"logs/run.log"));
  std::filesystem::current_path(previous);
  EXPECT_EQ(db.printdebug(), Variant(String(u"logs/run.log")));
  EXPECT_EQ(readFile(folder / "logs" / "run.log"), LogFile::kBanner);
}

TEST(DebugLog, PathIsTakenEvenWhenTheBannerCannotBeWritten) {
  TempFolder folder;
  marlix::testing::writeFile(folder / "plainfile", "x");  // an ordinary file passes the folder test
  ODBC db;
  String path = pathIn(folder, "plainfile/trace.log");
  db.printdebug(path);
  EXPECT_EQ(db.printdebug(), Variant(path));
  detail::instanceOf(db).WriteLog(u"lost");  // cannot open: the entry is lost, nothing fails
  EXPECT_EQ(db.printdebug(), Variant(path));
  EXPECT_EQ(readFile(folder / "plainfile"), "x");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no file was made";
}

TEST(DebugLog, WriteLogAppendsEntriesAndRecreatesADeletedFileWithoutBanner) {
  TempFolder folder;
  ODBC db;
  detail::Instance& state = detail::instanceOf(db);
  state.WriteLog(u"before the log is on");  // off: nothing is written anywhere
  db.printdebug(pathIn(folder, "trace.log"));
  state.WriteLog(u"一行目");
  state.WriteLog(u"two\r\n");
  EXPECT_EQ(readFile(folder / "trace.log"), LogFile::kBanner + "一行目\r\ntwo\r\n\r\n");
  std::filesystem::remove(folder / "trace.log");
  state.WriteLog(u"after");
  EXPECT_EQ(readFile(folder / "trace.log"), "after\r\n");
}

TEST(DebugLog, EntriesAreWrittenInTheAnsiCodePage) {
  TempFolder folder;
  detail::ScopedAnsiCharset eucjp("EUC-JP");
  ODBC db;
  db.printdebug(pathIn(folder, "trace.log"));
  detail::instanceOf(db).WriteLog(u"接続");
  EXPECT_EQ(readFile(folder / "trace.log"), LogFile::kBanner + detail::AnsiCodec("EUC-JP").encode(u"接続") + "\r\n");
}

// A file size limit makes the kernel cut a write short (and then refuse the next one outright), as
// a full disk does: the entry after a cut one begins on a line of its own.
TEST(DebugLog, EntryAfterACutOneStartsOnALineOfItsOwn) {
  TempFolder folder;
  ODBC db;
  db.printdebug(pathIn(folder, "trace.log"));
  detail::Instance& state = detail::instanceOf(db);
  const std::string entry(100, 'x');
  int status = exitStatusOfChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit unlimited{};
    if (getrlimit(RLIMIT_FSIZE, &unlimited) != 0) return 1;
    rlimit small = unlimited;
    small.rlim_cur = LogFile::kBanner.size() + 10;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 2;
    state.WriteLog(u16(entry));  // cut after 10 bytes
    state.WriteLog(u"lost");     // the file is at its limit: nothing is written
    if (setrlimit(RLIMIT_FSIZE, &unlimited) != 0) return 3;
    state.WriteLog(u"next");
    state.WriteLog(u"last");
    return 0;
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(readFile(folder / "trace.log"), LogFile::kBanner + entry.substr(0, 10) + "\r\nnext\r\nlast\r\n");
}

// The same on a disk that really runs full: a small tmpfs (needs the right to mount one).
TEST(DebugLog, OnAFullDiskTheNextEntryStartsOnALineOfItsOwn) {
  namespace fs = std::filesystem;
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempFolder folder;
  const fs::path disk = folder / "disk";
  fs::create_directory(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct Unmount {
    const fs::path& path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};

  marlix::testing::writeFile(disk / "filler", std::string(32 * 1024, 'f'));
  ODBC db;
  db.printdebug(u16((disk / "trace.log").string()));
  const std::string entry(48 * 1024, 'x');  // more than the disk has left
  detail::instanceOf(db).WriteLog(u16(entry));
  fs::remove(disk / "filler");
  detail::instanceOf(db).WriteLog(u"next");

  const std::string log = readFile(disk / "trace.log");
  const std::string tail = "\r\nnext\r\n";
  ASSERT_GT(log.size(), LogFile::kBanner.size() + tail.size());
  ASSERT_LT(log.size(), LogFile::kBanner.size() + entry.size() + tail.size());
  EXPECT_EQ(log.substr(0, LogFile::kBanner.size()), LogFile::kBanner);
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
  const std::string cut = log.substr(LogFile::kBanner.size(), log.size() - LogFile::kBanner.size() - tail.size());
  EXPECT_EQ(cut.find_first_not_of('x'), std::string::npos) << "the cut entry holds more than its own bytes";
}

// Two objects on two threads append 20 KB entries to one file: every entry arrives whole.
TEST(DebugLog, EntriesOfTwoObjectsSharingAFileStayWhole) {
  TempFolder folder;
  const String path = pathIn(folder, "shared.log");
  constexpr int kEntries = 1000;
  constexpr size_t kEntrySize = 20 * 1024;
  auto writer = [&](char16_t letter) {
    ODBC db;
    db.printdebug(path);
    const String entry(kEntrySize, letter);
    for (int i = 0; i < kEntries; ++i) detail::instanceOf(db).WriteLog(entry);
  };
  std::thread a(writer, u'a'), b(writer, u'b');
  a.join();
  b.join();

  std::map<std::string, int> lines;  // the kinds of line in the file, counted
  const std::string log = readFile(folder / "shared.log");
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    if (line.empty() || line == "ZadorizadEDAZ print debug mode on.")
      ++lines[line];
    else if (line == std::string(kEntrySize, line[0]))
      ++lines[std::string("entry ") + line[0]];
    else
      ++lines["broken line of " + std::to_string(line.size()) + " bytes"];
    at = end + 2;
  }
  EXPECT_EQ(lines, (std::map<std::string, int>{
                       {"", 2}, {"ZadorizadEDAZ print debug mode on.", 2}, {"entry a", kEntries}, {"entry b", kEntries}}));
}
