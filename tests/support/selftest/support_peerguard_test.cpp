// The peer guard (PeerGuard.h): a copy of this program starts peers of every kind
// (plain ones, one that clears its environment, daemons in sessions of their own, a
// web server and an X server), writes down which processes they are, and is then
// killed as CTest's time limit kills a test program (SIGKILL to it and its children),
// or ends by itself; every one of those processes must go with it.
#include "tests/support/HttpPeers.h"
#include "tests/support/Main.h"
#include "tests/support/PeerGuard.h"
#include "tests/support/Peers.h"
#include "tests/support/XServer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {
namespace guardtest {

// Where the copy writes down its processes, and whether it then waits to be killed
// ("wait") or ends ("end").
constexpr char ListVariable[] = "LARK_GUARD_TEST_LIST";
constexpr char EndVariable[] = "LARK_GUARD_TEST_END";
constexpr char CopyTest[] = "PeerGuardCopy.DISABLED_StartsPeersAndWritesThemDown";

using Clock = std::chrono::steady_clock;

// A process as it was written down: its id, when it started (ticks after boot, from
// /proc/<pid>/stat) so that an id given to another process later is not taken for
// it, and what it is.
struct Seen {
  pid_t pid = 0;
  unsigned long long start = 0;
  std::string what;
};

// Fields 3 and on of /proc/<pid>/stat (state first); none when there is no such process.
std::vector<std::string> StatFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return {};
  const size_t end = line.rfind(") ");
  if (end == std::string::npos) return {};
  std::istringstream words(line.substr(end + 2));
  return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

unsigned long long StartOf(pid_t pid) {
  const std::vector<std::string> fields = StatFields(pid);
  return fields.size() > 19 ? std::stoull(fields[19]) : 0;
}

// True while the process runs: there, started when it was written down, no zombie.
bool Runs(const Seen& p) {
  const std::vector<std::string> fields = StatFields(p.pid);
  return fields.size() > 19 && fields[0] != "Z" && fields[0] != "X" && std::stoull(fields[19]) == p.start;
}

// As CTest's time limit ends a test program: stopped, so that it starts nothing more;
// its children killed, each as it is (their own children first); then the program.
void KillAsCTestDoes(pid_t pid) {
  kill(pid, SIGSTOP);
  std::vector<pid_t> children;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const pid_t child = std::atoi(entry->d_name);
      const std::vector<std::string> fields = child > 0 ? StatFields(child) : std::vector<std::string>();
      if (fields.size() > 1 && std::stoi(fields[1]) == pid) children.push_back(child);
    }
    closedir(proc);
  }
  for (pid_t child : children) KillAsCTestDoes(child);
  kill(pid, SIGKILL);
}

std::string Describe(const std::vector<Seen>& list) {
  std::string text;
  for (const Seen& p : list) text += "  " + std::to_string(p.pid) + " " + p.what + "\n";
  return text;
}

// Every process whose parent is this one, or whose process group is one of those.
std::vector<pid_t> ChildrenAndTheirGroups() {
  std::vector<std::pair<pid_t, std::vector<std::string>>> all;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const pid_t pid = std::atoi(entry->d_name);
      if (pid <= 0) continue;
      std::vector<std::string> fields = StatFields(pid);
      if (fields.size() > 19) all.emplace_back(pid, std::move(fields));
    }
    closedir(proc);
  }
  std::vector<pid_t> children;
  for (const auto& [pid, fields] : all)
    if (std::stoi(fields[1]) == getpid()) children.push_back(pid);
  std::vector<pid_t> result;
  for (const auto& [pid, fields] : all) {
    const pid_t group = std::stoi(fields[2]);
    bool take = false;
    for (pid_t child : children) take = take || pid == child || group == child;
    if (take) result.push_back(pid);
  }
  return result;
}

std::string Command(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}

// What the copy wrote down: "pid start what" lines (its guard's "what" is "guard"),
// "folder PATH" lines for the temporary folders of its peers, then "done".
struct CopyList {
  std::vector<Seen> processes;
  Seen guard;
  // Left behind by a copy that is killed: the test removes them.
  std::vector<std::string> folders;
};

// False when there is no "done" yet.
bool ReadList(const std::string& path, CopyList* list) {
  std::ifstream in(path);
  CopyList read;
  for (std::string line; std::getline(in, line);) {
    if (line == "done") {
      *list = read;
      return true;
    }
    if (line.rfind("folder ", 0) == 0) {
      read.folders.push_back(line.substr(7));
      continue;
    }
    std::istringstream words(line);
    Seen p;
    words >> p.pid >> p.start;
    std::getline(words >> std::ws, p.what);
    if (p.what == "guard")
      read.guard = p;
    else
      read.processes.push_back(p);
  }
  return false;
}

// The temporary folder (TempDir) that holds the file of pid's stdout, "" when it is
// not in one.
std::string LogFolder(pid_t pid) {
  std::error_code error;
  const std::string target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/1", error).string();
  const std::string prefix = "/tmp/larktest-";
  const size_t end = target.find('/', prefix.size());
  return target.rfind(prefix, 0) == 0 && end != std::string::npos ? target.substr(0, end + 1) : std::string();
}

// Polls until condition holds, limitMs at most.
template <typename Condition>
bool PollUntil(Condition condition, int limitMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Those of list that still run limitMs from now, or none once they have all gone.
std::vector<Seen> LeftAfter(const std::vector<Seen>& list, int limitMs) {
  std::vector<Seen> left;
  PollUntil(
      [&] {
        left.clear();
        for (const Seen& p : list)
          if (Runs(p)) left.push_back(p);
        return left.empty();
      },
      limitMs);
  return left;
}

// Kills, by id, those of list that still run: a failed test leaves nothing behind.
void KillLeftovers(const std::vector<Seen>& list) {
  for (const Seen& p : list)
    if (Runs(p)) kill(p.pid, SIGKILL);
}

// Starts the copy of this program, which writes its processes to list.
bool StartCopy(larktest::PeerProcess& copy, const std::string& list, const char* end) {
  // The copy runs its one test whatever shard of the suite this is, and writes no
  // report over this program's.
  return copy.Start({"/proc/self/exe", std::string("--gtest_filter=") + CopyTest, "--gtest_also_run_disabled_tests"},
                    {},
                    {{ListVariable, list},
                     {EndVariable, end},
                     {"GTEST_TOTAL_SHARDS", "1"},
                     {"GTEST_SHARD_INDEX", "0"},
                     {"GTEST_OUTPUT", ""}});
}

// Run by the tests below in a copy of this program, never in a run of the suite (its
// name starts with DISABLED_, and it needs the list's path).
TEST(PeerGuardCopy, DISABLED_StartsPeersAndWritesThemDown) {
  const char* listPath = std::getenv(ListVariable);
  const char* end = std::getenv(EndVariable);
  ASSERT_NE(listPath, nullptr);
  ASSERT_NE(end, nullptr);
  std::ostringstream list;
  const auto note = [&](pid_t pid, const std::string& what) {
    list << pid << " " << StartOf(pid) << " " << what << "\n";
  };

  // A plain one, in the process group PeerProcess makes for it.
  larktest::PeerProcess plain;
  ASSERT_TRUE(plain.Start({"sleep", "1000"}));
  // One that clears its environment, and a child of it: no mark, only their group.
  larktest::PeerProcess bare;
  ASSERT_TRUE(bare.Start({"env", "-i", "/bin/sh", "-c", "sleep 1000 & echo started; exec sleep 1000"}));
  ASSERT_TRUE(bare.WaitForOutput("started")) << bare.Log();
  // A daemon left by a peer with an environment of its own: a session of its own, its
  // parent gone; only the mark tells it is the run's.
  larktest::PeerProcess withEnv;
  ASSERT_TRUE(withEnv.Start({"/bin/sh", "-c",
                             "setsid sleep 1000 </dev/null >/dev/null 2>&1 & echo daemon $!; exec sleep 1000"},
                            {}, {{"HOME", "/nonexistent"}, {"LANG", "C"}}));
  ASSERT_TRUE(withEnv.WaitForOutput("\n")) << withEnv.Log();
  // The same left by a command, and, when the tests run as root, by one run as
  // another user (as sway and what it starts are).
  int code = -1;
  const std::string daemon = larktest::RunCommand(
      {"/bin/sh", "-c", "setsid sleep 1000 </dev/null >/dev/null 2>&1 & echo $!"}, &code);
  ASSERT_EQ(code, 0);
  std::string otherUser;
  if (geteuid() == 0) {
    const std::string setpriv = larktest::RequireProgram("setpriv");
    ASSERT_FALSE(setpriv.empty());
    otherUser = larktest::RunCommand({"/bin/sh", "-c",
                                      setpriv + " --reuid=65534 --regid=65534 --clear-groups -- setsid sleep 1000 "
                                                "</dev/null >/dev/null 2>&1 & echo $!"},
                                     &code);
    ASSERT_EQ(code, 0);
  }
  // Real peers: a web server and an X server.
  larktest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start());
  larktest::XvfbServer x;
  ASSERT_TRUE(x.Start(320, 240));

  for (pid_t pid : ChildrenAndTheirGroups()) {
    if (pid == larktest::PeerGuardPid()) continue;
    note(pid, Command(pid));
    const std::string folder = LogFolder(pid);
    if (!folder.empty()) list << "folder " << folder << "\n";
  }
  list << "folder " << nginx.Dir() << "\n";
  note(std::stoi(withEnv.Log().substr(withEnv.Log().find("daemon ") + 7)), "daemon of a peer");
  note(std::stoi(daemon), "daemon of a command");
  if (!otherUser.empty()) note(std::stoi(otherUser), "daemon of another user");
  note(larktest::PeerGuardPid(), "guard");
  list << "done\n";
  {
    std::ofstream out(std::string(listPath) + ".part");
    out << list.str();
  }
  std::rename((std::string(listPath) + ".part").c_str(), listPath);

  if (std::string(end) != "wait") return;
  // Killed by the test that started this copy, long before this ends.
  std::this_thread::sleep_for(std::chrono::seconds(120));
  FAIL() << "the copy was not killed";
}

// Waits for the copy to write its list down, and answers it.
CopyList CopyWritesDown(larktest::PeerProcess& copy, const std::string& path) {
  CopyList list;
  const bool written =
      PollUntil([&] { return ReadList(path, &list) || !copy.Running(); }, 60000) && ReadList(path, &list);
  EXPECT_TRUE(written) << "the copy did not write its processes down:\n" << copy.Log();
  return list;
}

// Removes what a killed copy could not: its peers' temporary folders.
void RemoveFolders(const CopyList& list) {
  for (const std::string& folder : list.folders) {
    std::error_code error;
    if (folder.rfind("/tmp/larktest-", 0) == 0) std::filesystem::remove_all(folder, error);
  }
}

TEST(PeerGuard, PeersGoWhenTheTestProgramIsKilled) {
  // This program's own peer: the copy's guard must leave it alone.
  larktest::PeerProcess mine;
  ASSERT_TRUE(mine.Start({"sleep", "1000"}));

  larktest::TempDir dir;
  const std::string path = dir.Path() + "list";
  larktest::PeerProcess copy;
  ASSERT_TRUE(StartCopy(copy, path, "wait"));
  const CopyList copied = CopyWritesDown(copy, path);
  const std::vector<Seen>& written = copied.processes;
  const Seen& guard = copied.guard;
  ASSERT_FALSE(written.empty());
  EXPECT_GT(guard.pid, 0) << "the copy has no peer guard";
  // What runs at the kill (something short-lived the copy's peers started may have
  // gone already): the plain sleep, the bare one and its child, the one with an
  // environment of its own and its daemon, the command's daemon, nginx, Xvfb.
  std::vector<Seen> list;
  for (const Seen& p : written)
    if (Runs(p)) list.push_back(p);
  EXPECT_GE(list.size(), 8u) << "running before the kill:\n" << Describe(list) << "written down:\n"
                             << Describe(written);

  // As CTest's time limit does: the program and its children.
  KillAsCTestDoes(copy.Pid());
  EXPECT_TRUE(PollUntil([&] { return !copy.Running(); }, 10000));

  const std::vector<Seen> left = LeftAfter(list, 20000);
  EXPECT_TRUE(left.empty()) << "still running 20 s after the test program was killed:\n" << Describe(left);
  KillLeftovers(list);
  RemoveFolders(copied);
  EXPECT_TRUE(PollUntil([&] { return !Runs(guard); }, 20000)) << "the guard is still there";
  EXPECT_TRUE(mine.Running()) << "the copy's guard killed a peer of the program that started the copy";
}

TEST(PeerGuard, DaemonsLeftBehindGoWhenTheTestProgramEnds) {
  larktest::TempDir dir;
  const std::string path = dir.Path() + "list";
  larktest::PeerProcess copy;
  ASSERT_TRUE(StartCopy(copy, path, "end"));
  const CopyList copied = CopyWritesDown(copy, path);
  const std::vector<Seen>& list = copied.processes;
  const Seen& guard = copied.guard;
  ASSERT_FALSE(list.empty());
  ASSERT_TRUE(PollUntil([&] { return !copy.Running(); }, 60000)) << copy.Log();
  EXPECT_TRUE(WIFEXITED(copy.Status()) && WEXITSTATUS(copy.Status()) == 0) << copy.Log();

  const std::vector<Seen> left = LeftAfter(list, 20000);
  EXPECT_TRUE(left.empty()) << "still running 20 s after the test program ended:\n" << Describe(left);
  KillLeftovers(list);
  EXPECT_TRUE(PollUntil([&] { return !Runs(guard); }, 20000)) << "the guard is still there";
}

// A program started as a peer keeps the mark of the test program that started it:
// what it starts is found by that program's guard.
TEST(PeerGuard, PeerEntryKeepsTheMarkOfItsTestProgram) {
  const char* mark = std::getenv(larktest::RunMarkVariable);
  ASSERT_NE(mark, nullptr);
  EXPECT_NE(std::string(mark).find(std::to_string(getpid()) + "."), std::string::npos) << mark;
  int code = -1;
  EXPECT_EQ(larktest::RunCommand(larktest::PeerCommand("PrintRunMark"), &code), std::string(mark) + "\n");
  EXPECT_EQ(code, 0);
}

}  // namespace guardtest
}  // namespace

LARK_PEER_ENTRY(PrintRunMark) {
  const char* mark = std::getenv(larktest::RunMarkVariable);
  std::printf("%s\n", mark != nullptr ? mark : "");
  return 0;
}
