/*
 * Checks TIniFile and TMemIniFile against hand-written files, against files they wrote themselves
 * and against Python's configparser. TIniFile goes to the file on every call, so reads see other
 * writers' changes. Its writes replace the file, and fault injection with FolderEntries shows that
 * a failure at any step leaves the old file whole with nothing beside it. TMemIniFile reads the
 * file when constructed and changes it only at UpdateFile. Names match without regard to case, the
 * first spelling and the first duplicate win, and rewrites change only the lines concerned.
 */
#include "platform/rtl/IniFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Lists.h"
#include "platform/sim/Faults.h"
#include "tests/support/Sweep.h"
#include "tests/platform/rtl/rtl_test_util.h"
#include "tests/support/Peers.h"

namespace {

using rtltest::FolderEntries;
using rtltest::Items;
using rtltest::Python;
using rtltest::ReadFile;
using rtltest::Strings;
using rtltest::WriteFile;
using Entry = std::tuple<std::string, std::string, std::string>;  // section, key, value

// Two hex digits per byte, so "4142" gives "AB". An odd trailing digit is dropped, and an empty
// string gives an empty string.
std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

class IniFile : public ::testing::Test {
 protected:
  void TearDown() override { sim::ClearFaults(); }
  std::string Path(const std::string& name) const { return dir_.Path() + name; }

  // Every (section, key, value) of the file as Python's configparser reads it,
  // with the case of keys kept and no interpolation.
  std::vector<Entry> PythonRead(const std::string& iniPath) {
    const std::string script = Path("dump.py");
    // The file is decoded and each field re-encoded with the same code page, so bytes above 127
    // reach the comparison as written. Each field is printed as hex, so '|' or a line end inside
    // it cannot split the line.
    WriteFile(script,
              "import configparser, sys\n"
              "p = configparser.ConfigParser(interpolation=None)\n"
              "p.optionxform = str\n"
              "with open(sys.argv[1], encoding='cp1252') as f:\n"
              "    p.read_file(f)\n"
              "for s in p.sections():\n"
              "    for k, v in p.items(s, raw=True):\n"
              "        print('|'.join(x.encode('cp1252').hex() for x in (s, k, v)))\n");
    std::string program = larktest::RequireProgram(Python);
    // With no Python the result is empty.
    if (program.empty()) return {};
    int exitCode = -1;
    std::string out = larktest::RunCommand({program, script, iniPath}, &exitCode);
    EXPECT_EQ(exitCode, 0) << out;
    std::vector<Entry> entries;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      // The hex fields contain no '|', so the first two mark off the three fields.
      size_t a = line.find('|');
      size_t b = line.find('|', a + 1);
      entries.emplace_back(Unhex(line.substr(0, a)), Unhex(line.substr(a + 1, b - a - 1)),
                           Unhex(line.substr(b + 1)));
    }
    return entries;
  }

  larktest::TempDir dir_;
};

// Mixes CRLF and LF line ends and ends without one. It has a key before any section, a line
// without '=', a ';' line, a duplicate key and bytes above 127.
const char* const ReadFixture =
    "key0=before any section\r\n"
    "[Main]\r\n"
    "  Spaced Key   =   spaced value   \r\n"
    "Quoted=\"  keep inner  \"\r\n"
    "Single='x'\r\n"
    "Mismatch=\"x'\r\n"
    "Lone=\"\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    ";Commented=1\r\n"
    "Dup=first\r\n"
    "Dup=second\r\n"
    "Eq=a=b\r\n"
    "Latin=\xC9t\xE9\r\n"
    "[ Padded ]\n"
    "k=v";

TEST_F(IniFile, ReadsTrimmedUnquotedValuesWithoutRegardToCase) {
  WriteFile(Path("read.ini"), ReadFixture);
  TIniFile ini(Path("read.ini"));
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"main", "spaced key", "spaced value"},
      {"MAIN", "Quoted", "  keep inner  "},
      {"Main", "Single", "x"},
      {"Main", "Mismatch", "\"x'"},
      {"Main", "Lone", "\""},
      {"Main", "Empty", ""},
      {"Main", "NoEquals", "DEF"},
      {"Main", ";Commented", "DEF"},
      {"Main", "Dup", "first"},
      {"Main", "Eq", "a=b"},
      {"Main", "LATIN", "\xC9t\xE9"},
      {"padded", "K", "v"},
      {"", "key0", "DEF"},  // lines before the first section belong to none
      {"Missing", "k", "DEF"},
  };
  // Names match in any case, and keys and values are trimmed. Then one pair of matching quotes,
  // double or single, is removed with the inner spaces kept, while mismatched or lone quotes stay.
  // Only the first of duplicate keys counts, a value keeps any later '=', and lines without '=' or
  // starting with ';' are not keys.
  for (const Case& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "DEF"), c.expected) << c.section << "/" << c.key;

  TStringList list;
  ini.ReadSections(&list);
  // Section names come back trimmed, in file order.
  EXPECT_EQ(Items(list), (Strings{"Main", "Padded"}));
  ini.ReadSection("MAIN", &list);
  // Keys come in file order with their first spelling. Dup appears once, and the lines that are
  // not keys do not appear at all.
  EXPECT_EQ(Items(list), (Strings{"Spaced Key", "Quoted", "Single", "Mismatch", "Lone", "Empty",
                                  "Dup", "Eq", "Latin"}));
  ini.ReadSectionValues("Padded", &list);
  EXPECT_EQ(Items(list), (Strings{"k=v"}));
  ini.ReadSectionValues("Main", &list);
  // Each entry is key=value with the value as read.
  EXPECT_EQ(list.Strings(0), "Spaced Key=spaced value");
  EXPECT_EQ(list.Values("dup"), "first");
  ini.ReadSection("Missing", &list);
  // A missing section empties the list instead of leaving its previous contents.
  EXPECT_EQ(list.GetCount(), 0);

  EXPECT_TRUE(ini.SectionExists("padded"));
  EXPECT_FALSE(ini.SectionExists("Spaced Key"));
  EXPECT_TRUE(ini.ValueExists("main", "EMPTY"));
  // An empty value exists; a line without '=' does not.
  EXPECT_FALSE(ini.ValueExists("main", "NoEquals"));
  EXPECT_FALSE(ini.ValueExists("Missing", "k"));
}

TEST_F(IniFile, IntegersUseTheStrictConversionAndBoolsAreNonZero) {
  WriteFile(Path("n.ini"),
            "[N]\r\nA=42\r\nB= 42 \r\nC=$1F\r\nD=0x1f\r\nE=-5\r\nF=12abc\r\nG=\r\n"
            "H=99999999999\r\nI=\"7\"\r\nJ=4 2\r\nZero=0\r\nYes=yes\r\n");
  TIniFile ini(Path("n.ini"));
  struct Case {
    const char* key;
    Integer expected;
  } cases[] = {{"A", 42}, {"B", 42}, {"C", 31}, {"D", 31}, {"E", -5},  {"F", 9},
               {"G", 9},  {"H", 9},  {"I", 7},  {"J", 9}, {"Missing", 9}};
  // The whole trimmed, unquoted text must be a number. $1F and 0x1f are hex for 31 and -5 keeps
  // its sign, while 12abc, empty text, 4 2 and a value too large for Integer all give the default
  // 9.
  for (const Case& c : cases) EXPECT_EQ(ini.ReadInteger("n", c.key, 9), c.expected) << c.key;
  // ReadBool is true for any nonzero number. Text that is not a number, such as yes, returns the
  // default.
  EXPECT_TRUE(ini.ReadBool("N", "A", false));
  EXPECT_FALSE(ini.ReadBool("N", "Zero", true));
  EXPECT_TRUE(ini.ReadBool("N", "Yes", true));
  EXPECT_FALSE(ini.ReadBool("N", "Yes", false));

  // The smallest Integer survives the write and the read.
  ini.WriteInteger("N", "A", -2147483647 - 1);
  ini.WriteBool("N", "Zero", true);
  ini.WriteBool("N", "New", false);
  EXPECT_EQ(ini.ReadInteger("N", "A", 0), -2147483647 - 1);
  // Booleans are written as 1 and 0.
  EXPECT_EQ(ini.ReadString("N", "Zero", ""), "1");
  EXPECT_EQ(ini.ReadString("N", "New", ""), "0");
}

TEST_F(IniFile, CreatesTheFileAndSectionOnFirstWrite) {
  TIniFile ini(Path("new.ini"));
  EXPECT_EQ(ini.GetFileName(), Path("new.ini"));
  // Reads and removals of a missing file create nothing.
  EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
  ini.EraseSection("S");
  ini.DeleteKey("S", "K");
  EXPECT_EQ(FolderEntries(dir_.Path()), Strings{});

  ini.WriteString("Subscriptions", "Feed0", "http://a/");
  // The first write creates the file and the section, with CRLF line ends.
  EXPECT_EQ(ReadFile(Path("new.ini")), "[Subscriptions]\r\nFeed0=http://a/\r\n");
  ini.WriteString("Subscriptions", "Title0", "A");
  ini.WriteString("Other", "x", "1");
  EXPECT_EQ(ReadFile(Path("new.ini")),
            "[Subscriptions]\r\nFeed0=http://a/\r\nTitle0=A\r\n\r\n[Other]\r\nx=1\r\n");
  // UpdateFile on a TIniFile, whose writes have already reached the file, must not throw.
  ini.UpdateFile();
}

// A comment and a line before any section, a key with spaces around '=', a line without '=', a ';'
// line that contains '=', blank lines, an LF-only line, bytes above 127 and a last line with no
// line end.
const char* const RewriteFixture =
    "; Larkspool settings\r\n"
    "orphan line before sections\r\n"
    "\r\n"
    "[General]\r\n"
    "  Name =  Old Value  \r\n"
    "Other=1\r\n"
    "just text without equals\r\n"
    "; comment = not a key\r\n"
    "\r\n"
    "[Subscriptions]\n"
    "Feed0=http://a/\n"
    "Title0 = \xC9t\xE9\r\n"
    "[Empty]";

// The section "[Empty]" at the end has no line end, so adding a key first ends that line with
// CRLF. Erasing a section removes everything from its header to the end of its last line. Writing
// a value equal to the current one leaves the file alone.
TEST_F(IniFile, RewriteChangesOnlyTheLineConcerned) {
  const std::string path = Path("settings.ini");
  const std::string original = RewriteFixture;
  struct Case {
    std::function<void(TIniFile&)> op;
    std::string from;  // the part of the original that changes
    std::string to;
  } cases[] = {
      // In place: the key's spelling and the spacing before the value stay.
      {[](TIniFile& ini) { ini.WriteString("general", "NAME", "New"); },
       "  Name =  Old Value  \r\n", "  Name =  New\r\n"},
      // An LF-only line keeps its line end.
      {[](TIniFile& ini) { ini.WriteString("Subscriptions", "feed0", "http://b/"); },
       "Feed0=http://a/\n", "Feed0=http://b/\n"},
      // A new key goes after the section's last line that is not blank.
      {[](TIniFile& ini) { ini.WriteString("General", "Added", "x"); },
       "; comment = not a key\r\n", "; comment = not a key\r\nAdded=x\r\n"},
      {[](TIniFile& ini) { ini.WriteString("Empty", "K", "v"); }, "[Empty]",
       "[Empty]\r\nK=v\r\n"},
      {[](TIniFile& ini) { ini.WriteString("New", "A", "b"); }, "[Empty]",
       "[Empty]\r\n\r\n[New]\r\nA=b\r\n"},
      {[](TIniFile& ini) { ini.DeleteKey("GENERAL", "other"); }, "Other=1\r\n", ""},
      {[](TIniFile& ini) { ini.EraseSection("subscriptions"); },
       "[Subscriptions]\nFeed0=http://a/\nTitle0 = \xC9t\xE9\r\n", ""},
      // Nothing to do: the file is not touched.
      {[](TIniFile& ini) { ini.DeleteKey("General", "Missing"); }, "", ""},
      {[](TIniFile& ini) { ini.EraseSection("Missing"); }, "", ""},
      {[](TIniFile& ini) { ini.WriteString("General", "Other", "1"); }, "", ""},
  };
  // Each case starts from the fixture. Its expected text is the fixture with from replaced by to
  // once, and an empty from means the file must match byte for byte. The folder must hold only the
  // file, so no temporary file is left.
  for (const Case& c : cases) {
    WriteFile(path, original);
    TIniFile ini(path);
    c.op(ini);
    std::string expected = original;
    if (!c.from.empty()) {
      size_t at = expected.find(c.from);
      ASSERT_NE(at, std::string::npos) << c.from;
      expected.replace(at, c.from.size(), c.to);
    }
    EXPECT_EQ(ReadFile(path), expected) << "change of " << c.from;
    EXPECT_EQ(FolderEntries(dir_.Path()), Strings{"settings.ini"});
  }
}

TEST_F(IniFile, LineBreaksInValuesBecomeBlanks) {
  const std::string path = Path("breaks.ini");
  TIniFile ini(path);
  // CR and LF each become a space, so the value cannot start a line such as [Evil]. The trailing
  // space that is written is trimmed on reading.
  ini.WriteString("S", "K", "line1\r\n[Evil]\r\nx=y\rz\n");
  ini.WriteString("S", "After", "ok");
  EXPECT_EQ(ReadFile(path), "[S]\r\nK=line1  [Evil]  x=y z \r\nAfter=ok\r\n");
  EXPECT_EQ(ini.ReadString("S", "K", ""), "line1  [Evil]  x=y z");
  EXPECT_FALSE(ini.SectionExists("Evil"));
  // Names are cleaned the same way, so what was written can be read back.
  ini.WriteString("Two\nLines", "k\r", "v");
  // Two\nLines was stored as Two Lines, and k\r as k followed by a blank that reading trims.
  EXPECT_EQ(ini.ReadString("Two Lines", "k", ""), "v");
}

TEST_F(IniFile, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const std::string path = Path("settings.ini");
  // Each kind of fault, armed for the next operation, makes the write throw with the path in the
  // message.
  for (sim::Fault fault : {sim::Fault::FileCreate, sim::Fault::FileWrite, sim::Fault::FileRename}) {
    WriteFile(path, RewriteFixture);
    TIniFile ini(path);
    sim::FailNext(fault);
    try {
      ini.WriteString("General", "Name", "Changed");
      ADD_FAILURE() << "failure not reported, fault " << static_cast<int>(fault);
    } catch (const EIniFileException& e) {
      EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
    }
    // The old file is unchanged and nothing else is in the folder.
    EXPECT_EQ(ReadFile(path), RewriteFixture) << static_cast<int>(fault);
    EXPECT_EQ(FolderEntries(dir_.Path()), Strings{"settings.ini"}) << static_cast<int>(fault);
    // The next write goes through.
    ini.WriteString("General", "Name", "Changed");
    EXPECT_EQ(ini.ReadString("General", "Name", ""), "Changed");
  }

  // A file that did not exist still does not.
  const std::string fresh = Path("fresh.ini");
  sim::FailNext(sim::Fault::FileRename);
  // A failed final rename of a new file leaves no file at all.
  EXPECT_THROW(TIniFile(fresh).WriteString("S", "K", "V"), EIniFileException);
  EXPECT_EQ(FolderEntries(dir_.Path()), Strings{"settings.ini"});

  // A file that cannot be read is not replaced by one made from nothing.
  mkdir(Path("folder.ini").c_str(), 0755);
  // A folder in the file's place cannot be read, so the write throws instead of replacing it. A
  // missing parent folder makes it throw as well.
  EXPECT_THROW(TIniFile(Path("folder.ini")).WriteString("S", "K", "V"), EIniFileException);
  EXPECT_THROW(TIniFile(Path("nofolder/x.ini")).WriteString("S", "K", "V"), EIniFileException);
}

// Every file operation of a rewrite fails in turn: each failure is reported, the old
// file stays whole with nothing beside it, and the same object writes afterwards.
TEST_F(IniFile, RewriteSurvivesAFailureOfEachOfItsFileOperations) {
  const std::string path = Path("settings.ini");
  // Whichever operation the fault lands on, the body checks the same things and returns whether
  // the fault was reached; the index argument is not used.
  const int operations = larktest::SweepFaults(
      {sim::Fault::FileCreate, sim::Fault::FileWrite, sim::Fault::FileRename, sim::Fault::FileDelete},
      [&](int) {
        WriteFile(path, RewriteFixture);
        TIniFile ini(path);
        bool failed = false;
        try {
          ini.WriteString("General", "Name", "Changed");
        } catch (const EIniFileException&) {
          failed = true;
        }
        const bool reached = larktest::FaultReached();
        // A write fails exactly when the armed fault was reached.
        EXPECT_EQ(failed, reached);
        EXPECT_EQ(FolderEntries(dir_.Path()), Strings{"settings.ini"});
        if (failed) {
          EXPECT_EQ(ReadFile(path), RewriteFixture);
          // The object rereads the file, so a failed write leaves no trace in what it reads.
          EXPECT_NE(ini.ReadString("General", "Name", ""), "Changed");
        } else {
          EXPECT_EQ(ini.ReadString("General", "Name", ""), "Changed");
        }
        // The same object writes again afterwards, and a fresh reader sees the result.
        ini.WriteString("General", "Name", "Again");
        EXPECT_EQ(TIniFile(path).ReadString("General", "Name", ""), "Again");
        return reached;
      });
  EXPECT_GE(operations, 3);  // create, write, replace at least
}

// TMemIniFile changes its copy alone: the file changes only at UpdateFile, once, with
// TIniFile's rules for the lines it changes and every other line as it was.
TEST_F(IniFile, MemIniFileWritesEveryChangeInOneReplacement) {
  const std::string path = Path("settings.ini");
  const std::string before =
      "; comment\r\n[General]\r\nName = Old\r\nGone=1\r\n\r\n[Other]\r\nKeep=yes\n";
  WriteFile(path, before);
  TMemIniFile ini(path);
  // Reads match names without regard to case, as TIniFile does.
  EXPECT_EQ(ini.ReadString("general", "NAME", ""), "Old");
  ini.WriteString("General", "Name", "New");
  ini.DeleteKey("General", "Gone");
  ini.WriteInteger("General", "Count", 3);
  ini.WriteString("Added", "Key", "a\r\nb");
  EXPECT_EQ(ini.ReadString("General", "Name", ""), "New");
  EXPECT_EQ(ini.ReadInteger("General", "Count", 0), 3);
  EXPECT_EQ(ini.ReadString("General", "Gone", "none"), "none");
  // Line breaks become blanks here too.
  EXPECT_EQ(ini.ReadString("Added", "Key", ""), "a  b");
  // Every change so far is held in memory only.
  EXPECT_EQ(ReadFile(path), before);

  sim::FailNext(sim::Fault::FileWrite);
  // A failed UpdateFile keeps the pending changes, and the retry below writes them all.
  EXPECT_THROW(ini.UpdateFile(), EIniFileException);
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(FolderEntries(dir_.Path()), Strings{"settings.ini"});

  ini.UpdateFile();
  // Name changes in place and keeps its ' = '. Count goes after the section's last nonblank line,
  // now Name since Gone is deleted. Keep's LF ending stays, and the new section follows a blank
  // CRLF line.
  EXPECT_EQ(ReadFile(path),
            "; comment\r\n[General]\r\nName = New\r\nCount=3\r\n\r\n[Other]\r\nKeep=yes\n"
            "\r\n[Added]\r\nKey=a  b\r\n");
  EXPECT_EQ(TIniFile(path).ReadString("Other", "Keep", ""), "yes");

  EXPECT_FALSE(ini.Empty());

  // A missing file starts empty, as does a file of no bytes; one that cannot be read
  // is never replaced.
  TMemIniFile fresh(Path("fresh.ini"));
  // A missing file gives an empty object, and reads from it return the default.
  EXPECT_TRUE(fresh.Empty());
  EXPECT_EQ(fresh.ReadString("S", "K", "default"), "default");
  fresh.WriteString("S", "K", "V");
  EXPECT_FALSE(fresh.Empty());
  fresh.UpdateFile();
  WriteFile(Path("none.ini"), "");
  // A file of no bytes counts as empty.
  EXPECT_TRUE(TMemIniFile(Path("none.ini")).Empty());
  EXPECT_FALSE(TMemIniFile(Path("fresh.ini")).Empty());
  EXPECT_EQ(ReadFile(Path("fresh.ini")), "[S]\r\nK=V\r\n");
  mkdir(Path("folder.ini").c_str(), 0755);
  // Construction reads the file, so an unreadable path throws there.
  EXPECT_THROW(TMemIniFile(Path("folder.ini")), EIniFileException);
}

TEST_F(IniFile, RewriteKeepsThePermissions) {
  const std::string path = Path("private.ini");
  WriteFile(path, "[S]\r\nK=1\r\n");
  chmod(path.c_str(), 0600);
  // The file is rewritten, yet it keeps mode 0600.
  TIniFile(path).WriteString("S", "K", "2");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniFile, SeesChangesMadeByOthersBetweenCalls) {
  const std::string path = Path("shared.ini");
  WriteFile(path, "[S]\r\nK=1\r\n");
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("S", "K", ""), "1");
  // Written by another writer, with LF line ends and a new key.
  WriteFile(path, "[S]\nK=2\nL=3\n");
  EXPECT_EQ(ini.ReadString("S", "K", ""), "2");
  ini.WriteString("S", "M", "4");  // written over the other writer's version
  // The new line gets CRLF, while the other writer's LF lines stay as they are.
  EXPECT_EQ(ReadFile(path), "[S]\nK=2\nL=3\nM=4\r\n");
}

// A change that keeps the file's size, made within the step of its times, or with
// its modification time put back, is seen all the same.
TEST_F(IniFile, SeesChangesThatKeepTheSizeAndTheModificationTime) {
  const std::string path = Path("same-size.ini");
  WriteFile(path, "[S]\r\nK=1\r\n");
  struct stat first {};
  ASSERT_EQ(stat(path.c_str(), &first), 0);
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("S", "K", ""), "1");
  EXPECT_EQ(ini.ReadString("S", "K", ""), "1");
  // The same length as before, so a size check alone would miss the change.
  WriteFile(path, "[S]\r\nK=2\r\n");
  EXPECT_EQ(ini.ReadString("S", "K", ""), "2");

  // Put the times back to those of the first version, then change it again in place.
  const timespec times[2] = {first.st_atim, first.st_mtim};
  WriteFile(path, "[S]\r\nK=3\r\n");
  // The modification time is set back to that of the first version, so it cannot reveal the change
  // either.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(ini.ReadString("S", "K", ""), "3");
  EXPECT_TRUE(ini.ValueExists("s", "k"));

  // Gone, then back.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  // A removed file reads as missing, not from an old copy.
  EXPECT_EQ(ini.ReadString("S", "K", "none"), "none");
  EXPECT_FALSE(ini.SectionExists("S"));
  WriteFile(path, "[S]\r\nK=4\r\n");
  // Once the file is back, it is read again.
  EXPECT_EQ(ini.ReadString("S", "K", ""), "4");
}

// Thousands of sections and of keys in one section (the subscriptions are numbered
// keys): names repeated in another case count once, in their first spelling, and
// only the first section of a name is read.
TEST_F(IniFile, ManySectionsAndKeysReadWithTheirFirstSpelling) {
  // 20000 keys in one section, and 20000 further sections.
  const int count = 20000;
  std::string text = "[Subscriptions]\r\n";
  for (int i = 0; i < count; ++i) text += "Feed" + std::to_string(i) + "=http://example.org/" + std::to_string(i) + "\r\n";
  // Every even key is repeated in capitals, and must not replace the first value or spelling.
  for (int i = 0; i < count; i += 2) text += "FEED" + std::to_string(i) + "=later\r\n";
  for (int i = 0; i < count; ++i) text += "[Section " + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\n";
  // Every third section is repeated in capitals with an extra key, all of which is ignored.
  for (int i = 0; i < count; i += 3) text += "[SECTION " + std::to_string(i) + "]\r\nk=again\r\nextra=1\r\n";
  // A second Subscriptions section, in lower case, is ignored along with all its keys.
  text += "[subscriptions]\r\nFeed0=second section\r\nOther=1\r\n";
  const std::string path = Path("many.ini");
  WriteFile(path, text);
  TIniFile ini(path);

  TStringList sections;
  ini.ReadSections(&sections);
  // 20000 numbered sections plus Subscriptions, each listed once.
  ASSERT_EQ(sections.GetCount(), count + 1);
  EXPECT_EQ(sections.Strings(0), "Subscriptions");
  EXPECT_EQ(sections.Strings(1), "Section 0");
  EXPECT_EQ(sections.Strings(count), "Section " + std::to_string(count - 1));

  TStringList keys;
  ini.ReadSection("SUBSCRIPTIONS", &keys);
  ASSERT_EQ(keys.GetCount(), count);
  EXPECT_EQ(keys.Strings(0), "Feed0");
  EXPECT_EQ(keys.Strings(count - 1), "Feed" + std::to_string(count - 1));
  // ASSERT stops at the first wrong value instead of reporting thousands.
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(ini.ReadString("Subscriptions", "feed" + std::to_string(i), ""), "http://example.org/" + std::to_string(i));
  EXPECT_FALSE(ini.ValueExists("Subscriptions", "Other"));
  EXPECT_EQ(ini.ReadString("section 3", "K", ""), "3");
  EXPECT_FALSE(ini.ValueExists("Section 3", "extra"));

  TStringList values;
  ini.ReadSectionValues("Subscriptions", &values);
  ASSERT_EQ(values.GetCount(), count);
  // The entries keep the order and spelling of the first keys.
  EXPECT_EQ(values.Strings(2), "Feed2=http://example.org/2");
}

TEST_F(IniFile, FileWeWriteReadsTheSameInPythonConfigparser) {
  const std::string path = Path("ours.ini");
  TIniFile ini(path);
  ini.WriteString("Subscriptions", "Feed0", "http://example.org/feed?x=1&y=2");
  ini.WriteString("Subscriptions", "Title0", "Caf\xE9 \x80 Radio");
  ini.WriteInteger("Subscriptions", "Count", 2);
  ini.WriteBool("Window", "Maximized", true);
  // '%' passes because the script turns interpolation off, and ';' stays part of the value since
  // configparser has no inline comments by default.
  ini.WriteString("Window", "Percent", "100% sure; really");
  ini.WriteString("Window", "Empty", "");
  ini.WriteString("Window", "Spaces", "a  b");
  ini.WriteString("Other Section", "Key With Spaces", "v");
  // Updates Count in place, so it keeps its position and first spelling in the expected list.
  ini.WriteInteger("subscriptions", "COUNT", 3);  // updates "Count"
  const std::vector<Entry> expected = {
      {"Subscriptions", "Feed0", "http://example.org/feed?x=1&y=2"},
      {"Subscriptions", "Title0", "Caf\xE9 \x80 Radio"},
      {"Subscriptions", "Count", "3"},
      {"Window", "Maximized", "1"},
      {"Window", "Percent", "100% sure; really"},
      {"Window", "Empty", ""},
      {"Window", "Spaces", "a  b"},
      {"Other Section", "Key With Spaces", "v"},
  };
  // configparser must list exactly these entries, in this order.
  EXPECT_EQ(PythonRead(path), expected);
}

TEST_F(IniFile, ReadsAFileWrittenByPythonConfigparser) {
  // Made by tests/data/ini/make-python-ini.py.
  TIniFile ini(std::string(LARK_TEST_DATA) + "/ini/python-written.ini");
  EXPECT_EQ(ini.ReadInteger("Subscriptions", "Count", 0), 2);
  EXPECT_EQ(ini.ReadString("Subscriptions", "Feed0", ""), "http://example.org/feed.xml");
  EXPECT_EQ(ini.ReadString("Subscriptions", "Title0", ""), "Caf\xE9 Radio \x80");
  EXPECT_EQ(ini.ReadString("Subscriptions", "Feed1", ""), "https://example.net/a?b=c&d=e");
  EXPECT_EQ(ini.ReadString("Subscriptions", "Title1", ""), "50% off; today");
  EXPECT_EQ(ini.ReadInteger("Window", "Left", 0), -12);
  EXPECT_TRUE(ini.ReadBool("Window", "Maximized", false));
  EXPECT_EQ(ini.ReadInteger("Window", "Mask", 0), 31);
  EXPECT_EQ(ini.ReadString("Window", "Empty", "d"), "");
  TStringList list;
  ini.ReadSections(&list);
  EXPECT_EQ(Items(list), (Strings{"Subscriptions", "Window"}));
  ini.ReadSection("window", &list);
  // Keys come in file order with their written spelling, though the section was asked for in lower
  // case.
  EXPECT_EQ(Items(list), (Strings{"Left", "Maximized", "Mask", "Empty"}));

  // And what Python reads of it is what we read.
  for (const auto& [section, key, value] : PythonRead(ini.GetFileName()))
    EXPECT_EQ(ini.ReadString(section, key, "<missing>"), value) << section << "/" << key;
}

}  // namespace
