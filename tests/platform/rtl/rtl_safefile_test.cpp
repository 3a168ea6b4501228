#include "platform/rtl/SafeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Streams.h"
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

// The runtime library's writers of whole files: each replaces the file only with its
// complete new content. Every create, write and rename fails in turn: the old file
// stays as it was, nothing is left beside it, and the failure reaches the caller.
TEST_F(SafeFile, TheLibrarysFileWritersLeaveTheOldFileWhenAnyStepFails) {
  const std::string path = Path("saved.txt");
  std::string lines;
  for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i) + "\r\n";
  struct Case {
    const char* name;
    std::function<void()> save;
  };
  const Case cases[] = {
      {"TStrings::SaveToFile",
       [&] {
         TStringList list;
         list.SetText(lines);
         list.SaveToFile(path);
       }},
      {"TMemoryStream::SaveToFile",
       [&] {
         TMemoryStream stream;
         stream.WriteBuffer(lines.data(), static_cast<Integer>(lines.size()));
         stream.SaveToFile(path);
       }},
      {"SaveReplacingFile in pieces",
       [&] {
         SaveReplacingFile(path, [&](TStream* out) {
           for (size_t at = 0; at < lines.size(); at += 4096) {
             const auto n = static_cast<Integer>(std::min<size_t>(4096, lines.size() - at));
             out->WriteBuffer(lines.data() + at, n);
           }
         });
       }},
      {"TReplacingFile rewritten by name",
       [&] {
         TReplacingFile file(path);
         file.Stream()->WriteBuffer("x", 1);
         file.Close();
         if (!ReplaceFileContent(file.TempName(), lines)) throw EWriteError("not rewritten");
         AnsiString why;
         if (!file.Commit(&why)) throw EWriteError(why);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int operations = larktest::SweepFaults(
        {sim::Fault::FileCreate, sim::Fault::FileWrite, sim::Fault::FileRename}, [&](int) {
          WriteFile(path, "old content");
          bool raised = false;
          try {
            c.save();
          } catch (const EStreamError&) {
            raised = true;
          }
          const bool reached = larktest::FaultReached();
          EXPECT_EQ(raised, reached);
          EXPECT_TRUE(ReadFile(path) == (reached ? "old content" : lines));
          EXPECT_EQ(FolderEntries(dir_.Path()), Strings{"saved.txt"});
          return reached;
        });
    EXPECT_GE(operations, 3);  // create, write, rename at least
  }
}

// A file still being written is not seen under the target's name, and is gone when
// it is never committed.
TEST_F(SafeFile, AnUncommittedReplacementLeavesNothing) {
  const std::string path = Path("kept.txt");
  WriteFile(path, "kept");
  {
    TReplacingFile file(path);
    file.Stream()->WriteBuffer("new", 3);
    EXPECT_EQ(ReadFile(path), "kept");
    EXPECT_EQ(FolderEntries(dir_.Path()).size(), 2u);
  }
  EXPECT_EQ(ReadFile(path), "kept");
  EXPECT_EQ(FolderEntries(dir_.Path()), Strings{"kept.txt"});
  EXPECT_THROW(TReplacingFile(Path("missing/x.txt")), EFCreateError);
}

}  // namespace
