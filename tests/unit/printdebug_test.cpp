// The debug log: which paths printdebug takes, the banner, and WriteLog's entries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/instance.h"
#include "odbcapi/ansi_text.h"
#include "support/odbc_environment.h"

using namespace marlix;
using marlix::testing::readFile;
using marlix::testing::TempFolder;
using marlix::testing::u16;

namespace {

const std::string kBanner = "ZadorizadEDAZ print debug mode on.\r\n\r\n";

String pathIn(const TempFolder& folder, const std::string& name) { return u16((folder / name).string()); }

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
  EXPECT_EQ(readFile(folder / "trace.log"), kBanner);
}

TEST(DebugLog, ExistingFileIsAppendedToAndTheSamePathTwiceWritesTwoBanners) {
  TempFolder folder;
  marlix::testing::writeFile(folder / "trace.log", "earlier\r\n");
  ODBC db;
  db.printdebug(pathIn(folder, "trace.log"));
  db.printdebug(pathIn(folder, "trace.log"));
  EXPECT_EQ(readFile(folder / "trace.log"), "earlier\r\n" + kBanner + kBanner);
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

TEST(DebugLog, RelativePathIsTakenFromTheCurrentFolderAndStoredUnchanged) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "logs");
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  ODBC db;
  db.printdebug(String(u"logs/run.log"));
  std::filesystem::current_path(previous);
  EXPECT_EQ(db.printdebug(), Variant(String(u"logs/run.log")));
  EXPECT_EQ(readFile(folder / "logs" / "run.log"), kBanner);
}

TEST(DebugLog, PathIsTakenEvenWhenTheBannerCannotBeWritten) {
  TempFolder folder;
  marlix::testing::writeFile(folder / "plainfile", "x");  // an ordinary file passes the folder test
  ODBC db;
  String path = pathIn(folder, "plainfile/trace.log");
  db.printdebug(path);
  EXPECT_EQ(db.printdebug(), Variant(path));
  detail::instanceOf(db).WriteLog(u"lost");  // cannot open: the entry is lost, nothing fails
}

TEST(DebugLog, WriteLogAppendsEntriesAndRecreatesADeletedFileWithoutBanner) {
  TempFolder folder;
  ODBC db;
  detail::Instance& state = detail::instanceOf(db);
  state.WriteLog(u"before the log is on");  // off: nothing is written anywhere
  db.printdebug(pathIn(folder, "trace.log"));
  state.WriteLog(u"一行目");
  state.WriteLog(u"two\r\n");
  EXPECT_EQ(readFile(folder / "trace.log"), kBanner + "一行目\r\ntwo\r\n\r\n");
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
  EXPECT_EQ(readFile(folder / "trace.log"), kBanner + detail::AnsiCodec("EUC-JP").encode(u"接続") + "\r\n");
}
