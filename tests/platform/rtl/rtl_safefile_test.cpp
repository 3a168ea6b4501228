#include "platform/rtl/SafeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/sim/Faults.h"
#include "tests/platform/rtl/rtl_test_util.h"
#include "tests/support/Peers.h"
#include "tests/support/Sweep.h"

namespace {

using rtltest::FolderEntries;
using rtltest::ReadFile;
using rtltest::Strings;
using rtltest::WriteFile;

class SafeFile : public ::testing::Test {
 protected:
  void TearDown() override { sim::ClearFaults(); }
  std::string Path(const std::string& name) const { return dir_.Path() + name; }
  larktest::TempDir dir_;
};

// Every file operation of a replacement fails in turn, of a file that exists and of
// one that does not: the target holds its old content or the new one, whole, nothing
// is left beside it, and a failure says why.
TEST_F(SafeFile, AReplacementThatFailsAnywhereLeavesTheOldContent) {
  const std::string path = Path("data.txt");
  const std::string bigger(200000, 'n');  // more than one write
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "an existing file" : "a new file");
    const int operations = larktest::SweepFaults(
        {sim::Fault::FileCreate, sim::Fault::FileWrite, sim::Fault::FileRename,
         sim::Fault::FileDelete},
        [&](int) {
          std::remove(path.c_str());
          if (existed) WriteFile(path, "old content");
          AnsiString why;
          const bool replaced = ReplaceFileContent(path, bigger, &why);
          const bool reached = larktest::FaultReached();
          EXPECT_EQ(replaced, !reached);
          EXPECT_EQ(why.empty(), replaced) << why;
          const Strings expected = replaced || existed ? Strings{"data.txt"} : Strings{};
          EXPECT_EQ(FolderEntries(dir_.Path()), expected);
          if (replaced) {
            EXPECT_EQ(ReadFile(path), bigger);
          } else if (existed) {
            EXPECT_EQ(ReadFile(path), "old content");
          }
          return reached;
        });
    EXPECT_GE(operations, 3);  // create, write, rename at least
  }
}

TEST_F(SafeFile, AReplacementKeepsThePermissionsAndFailsInAMissingFolder) {
  const std::string path = Path("private.txt");
  WriteFile(path, "1");
  chmod(path.c_str(), 0600);
  EXPECT_TRUE(ReplaceFileContent(path, "2"));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(path), "2");

  AnsiString why;
  EXPECT_FALSE(ReplaceFileContent(Path("missing/x.txt"), "x", &why));
  EXPECT_NE(why.find("temporary"), std::string::npos) << why;
}

// The copy replaces what was there in one step, keeps the original's content after
// the original is replaced, and leaves the old copy when it cannot be made.
TEST_F(SafeFile, ACopyReplacesItsTargetInOneStep) {
  const std::string original = Path("list.ini");
  const std::string copy = Path("list.~ini");
  WriteFile(original, "first");
  WriteFile(copy, "older");
  ASSERT_TRUE(ReplaceWithCopy(original, copy));
  EXPECT_EQ(ReadFile(copy), "first");
  ASSERT_TRUE(ReplaceFileContent(original, "second"));
  EXPECT_EQ(ReadFile(copy), "first");
  EXPECT_EQ(FolderEntries(dir_.Path()), (Strings{"list.ini", "list.~ini"}));

  sim::FailNext(sim::Fault::FileRename);
  EXPECT_FALSE(ReplaceWithCopy(original, copy));
  EXPECT_EQ(sim::PendingFaults(), 0);
  EXPECT_EQ(ReadFile(copy), "first");
  EXPECT_EQ(FolderEntries(dir_.Path()), (Strings{"list.ini", "list.~ini"}));

  EXPECT_FALSE(ReplaceWithCopy(Path("missing.ini"), copy));
  EXPECT_EQ(ReadFile(copy), "first");
}

}  // namespace
