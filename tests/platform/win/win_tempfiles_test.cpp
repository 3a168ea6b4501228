/*
 * Tests GetTempPath, which reads TMPDIR, and GetTempFileName, which either only forms a name from
 * a folder, a prefix and a given number, or picks a free number itself and creates an empty file
 * under that name. Each test runs in a fresh temporary folder from the TempFiles fixture.
 * ScopedEnv changes TMPDIR for a single case and puts it back. TempNumber reads the number back
 * out of a created name. Injected faults stand in for a file creation that fails, and TearDown
 * clears them between tests.
 */
#include "platform/win/TempFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "platform/sim/Faults.h"
#include "tests/support/Peers.h"

namespace {

// Sets or clears an environment variable for one test and puts it back after.
class ScopedEnv {
 public:
  // The old value is copied into old_ before setenv or unsetenv runs, so it outlives the change to
  // the environment.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // A variable that was unset before, which leaves old_ empty, is removed again rather than set to
  // an empty string.
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name passed in must outlive this object; every caller here
  // passes a literal.
  const char* name_;
  std::optional<std::string> old_;
};

class TempFiles : public ::testing::Test {
 protected:
  // A fault set with FailNext that no call used up would otherwise still be armed when the next
  // test starts.
  void TearDown() override { sim::ClearFaults(); }
  larktest::TempDir dir_;
};

TEST_F(TempFiles, GetTempPathComesFromTmpdirWithATrailingDelimiter) {
  struct Case {
    const char* tmpdir;
    const char* expected;
  };
  // An empty TMPDIR is treated the same as an unset one, and both give "/tmp/". A delimiter is
  // appended only when it is missing.
  for (const Case& c : {Case{"/var/tmp/lark", "/var/tmp/lark/"}, Case{"/var/tmp/lark/", "/var/tmp/lark/"},
                        Case{"", "/tmp/"}, Case{nullptr, "/tmp/"}}) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
    ScopedEnv env("TMPDIR", c.tmpdir);
    EXPECT_EQ(GetTempPathStr(), c.expected);
    char buffer[MAX_PATH];
    const DWORD length = static_cast<DWORD>(std::strlen(c.expected));
    // On success the returned count leaves out the terminator: 14 for "/var/tmp/lark/".
    EXPECT_EQ(GetTempPath(sizeof buffer, buffer), length);
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST_F(TempFiles, GetTempPathAsksForMoreRoomWithoutTouchingTheBuffer) {
  ScopedEnv env("TMPDIR", "/var/tmp/lark");  // 14 characters with the '/'
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  // If the buffer is too small, the call returns the size needed including the terminator (15) and
  // writes nothing into the buffer. The same happens for a size of 0 with a null buffer.
  EXPECT_EQ(GetTempPath(14, buffer), 15u);  // no room for the terminator
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(GetTempPath(0, nullptr), 15u);
  EXPECT_EQ(GetTempPath(15, buffer), 14u);
  EXPECT_STREQ(buffer, "/var/tmp/lark/");
}

TEST_F(TempFiles, GetTempFileNameWithAUniqueNumberOnlyFormsTheName) {
  struct Case {
    const char* path;
    const char* prefix;
    UINT unique;
    const char* expected;
  };
  // Only the first three characters of the prefix are used ("lark" becomes "lar"). The number is
  // written in upper-case hex from its low 16 bits only, so 0x12345 becomes "2345", and it is
  // written without leading zeros. A null prefix is treated like an empty one.
  for (const Case& c : {Case{"/data", "lark", 0x1A2B, "/data/lar1A2B.tmp"},
                        Case{"/data/", "x", 0xF, "/data/xF.tmp"},
                        Case{"/data", "", 0x12345, "/data/2345.tmp"},
                        Case{"/data", nullptr, 0x10, "/data/10.tmp"}}) {
    SCOPED_TRACE(c.expected);
    char name[MAX_PATH] = {};
    EXPECT_EQ(GetTempFileName(c.path, c.prefix, c.unique, name), c.unique);
    EXPECT_STREQ(name, c.expected);
  }
  char name[MAX_PATH] = {};
  // When a nonzero number is given, no file is created, even in a folder that exists.
  EXPECT_EQ(GetTempFileName(dir_.Path().c_str(), "abc", 7, name), 7u);
  EXPECT_FALSE(std::filesystem::exists(name));
}

// The number in a name <folder>lrk<one to four upper-case hex digits>.tmp, or -1 for
// any other name.
long TempNumber(const std::string& name, const std::string& folder) {
  // The folder is joined to "lrk" exactly as given, so it must end with the same delimiter that
  // GetTempFileName puts in the names it returns.
  const std::string head = folder + "lrk";
  const std::string tail = ".tmp";
  if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return -1;
  const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
  if (digits.size() > 4 || digits.find_first_not_of("0123456789ABCDEF") != std::string::npos) return -1;
  // For example, "<folder>lrk1F.tmp" gives 0x1F, which is 31. At most four digits are accepted,
  // matching the 16-bit range of the number.
  return std::stol(digits, nullptr, 16);
}

TEST_F(TempFiles, GetTempFileNameMakesANewEmptyFileEachTime) {
  std::set<std::string> names;
  for (int i = 0; i < 300; ++i) {
    char name[MAX_PATH] = {};
    // Only "lrk" from "lrkspool" ends up in each name.
    const UINT number = GetTempFileName(dir_.Path().c_str(), "lrkspool", 0, name);
    ASSERT_NE(number, 0u);
    EXPECT_EQ(TempNumber(name, dir_.Path()), static_cast<long>(number)) << name;
    EXPECT_TRUE(names.insert(name).second) << "repeated " << name;
    EXPECT_EQ(std::filesystem::file_size(name), 0u);
  }
  // The folder holds one file per call, so none of the 300 calls reused or removed an earlier
  // file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 300);
}

TEST_F(TempFiles, GetTempFileNameSkipsNamesThatAreTaken) {
  // Take the names right after the last one chosen; none of them may be reused.
  char name[MAX_PATH] = {};
  const UINT last = GetTempFileName(dir_.Path().c_str(), "tk", 0, name);
  ASSERT_NE(last, 0u);
  std::set<std::string> taken = {name};
  for (UINT n = last + 1; n <= last + 50; ++n) {
    char other[MAX_PATH] = {};
    // The given number only forms the name, so the ofstream on the next line is what actually
    // takes it.
    GetTempFileName(dir_.Path().c_str(), "tk", n, other);
    std::ofstream(other) << "taken";
    taken.insert(other);
  }
  const UINT number = GetTempFileName(dir_.Path().c_str(), "tk", 0, name);
  ASSERT_NE(number, 0u);
  EXPECT_EQ(taken.count(name), 0u) << name;
  int untouched = 0;
  for (const std::string& t : taken) {
    std::ifstream in(t);
    std::stringstream s;
    s << in.rdbuf();
    if (s.str() == "taken") ++untouched;
  }
  // Every taken file still holds "taken", so the automatic search never truncated or replaced one
  // of them.
  EXPECT_EQ(untouched, 50);
}

TEST_F(TempFiles, GetTempFileNameFailsWhereNoFileCanBeMade) {
  char name[MAX_PATH] = {};
  // The folder name has no trailing delimiter added, so it names a folder that does not exist.
  EXPECT_EQ(GetTempFileName((dir_.Path() + "missing").c_str(), "abc", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  sim::FailNext(sim::Fault::FileCreate);
  EXPECT_EQ(GetTempFileName(dir_.Path().c_str(), "abc", 0, name), 0u);
  // When creating the file fails, no partial file is left behind in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));

  const std::string tooLong(MAX_PATH, 'x');
  // With MAX_PATH characters in the folder alone, the full name cannot fit. The number 1 means no
  // file is made, so only the length check can fail.
  EXPECT_EQ(GetTempFileName(tooLong.c_str(), "abc", 1, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
