#include "tests/support/PeerGuard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_close_range
#define SYS_close_range 436
#endif

// The guard runs in a grandchild of the test program and never returns to it:
// it does its work with plain system calls and fixed buffers, no allocation and no
// library state of the program's.

namespace larktest {

// In a namespace of its own: these sources may be compiled as one (a unity build).
namespace peerguard {
namespace {

// The test program's end of the socket to its guard; -1 without a guard.
int guardSocket = -1;
pid_t guardPid = -1;

// One message to the guard: a peer group started (ended == 0) or reaped.
struct Note {
  int32_t ended;
  int32_t pid;
  uint64_t start;
};

// What the guard keeps of a peer group: its leader and when the leader started.
struct Group {
  pid_t pid;
  uint64_t start;
};
// Far more than a test has peers at a time; a group beyond that is left to the mark.
constexpr int MaxGroups = 4096;
Group groups[MaxGroups];
int groupCount = 0;

// This program's word in the mark, for the guard.
char token[64];

// The guard gives up on processes that do not go within this time.
constexpr long SweepLimitMs = 10000;

// Writes "/proc/<pid>/<leaf>" to out (room for 64 bytes).
void ProcPath(char* out, pid_t pid, const char* leaf) {
  char digits[16];
  int n = 0;
  for (unsigned long v = static_cast<unsigned long>(pid); n == 0 || v != 0; v /= 10) digits[n++] = char('0' + v % 10);
  char* at = out;
  for (const char* s = "/proc/"; *s != '\0'; ++s) *at++ = *s;
  while (n > 0) *at++ = digits[--n];
  *at++ = '/';
  for (const char* s = leaf; *s != '\0'; ++s) *at++ = *s;
  *at = '\0';
}

// What /proc/<pid>/stat tells of a process.
struct ProcStat {
  char state = 0;
  pid_t group = 0;
  // Clock ticks after boot: with the id, names the process across id reuse.
  uint64_t start = 0;
};

bool ReadStat(pid_t pid, ProcStat* out) {
  char path[64];
  ProcPath(path, pid, "stat");
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The command name is at most 64 bytes, the whole line some 350.
  char line[1024];
  ssize_t n;
  do {
    n = read(fd, line, sizeof line - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return false;
  line[n] = '\0';
  // The command name, in parentheses, may hold anything: the fields follow its last ')'.
  const char* at = strrchr(line, ')');
  if (at == nullptr || at[1] != ' ') return false;
  at += 2;
  // state (3) ppid (4) pgrp (5) ... starttime (22).
  for (int field = 3; field <= 22 && *at != '\0'; ++field) {
    if (field == 3) {
      out->state = *at;
    } else if (field == 5 || field == 22) {
      uint64_t v = 0;
      for (const char* d = at; *d >= '0' && *d <= '9'; ++d) v = v * 10 + uint64_t(*d - '0');
      if (field == 5) out->group = static_cast<pid_t>(v);
      if (field == 22) {
        out->start = v;
        return true;
      }
    }
    while (*at != ' ' && *at != '\0') ++at;
    if (*at == ' ') ++at;
  }
  return false;
}

// True when entry (NUL-terminated) is the mark with token among its words.
bool MarkHolds(const char* entry, const char* word) {
  const size_t nameLength = sizeof RunMarkVariable - 1;
  if (strncmp(entry, RunMarkVariable, nameLength) != 0 || entry[nameLength] != '=') return false;
  const size_t wordLength = strlen(word);
  for (const char* at = entry + nameLength + 1; *at != '\0';) {
    const char* end = at;
    while (*end != ' ' && *end != '\0') ++end;
    if (static_cast<size_t>(end - at) == wordLength && strncmp(at, word, wordLength) == 0) return true;
    at = *end == ' ' ? end + 1 : end;
  }
  return false;
}

// True when the environment pid was started with carries this program's word of the
// mark. An environment that cannot be read (another user's process, when the tests
// do not run as root; a process gone) carries nothing.
bool CarriesMark(pid_t pid) {
  char path[64];
  ProcPath(path, pid, "environ");
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Entries are read one at a time; a longer one than this is not the mark.
  static char chunk[65536];
  static char entry[8192];
  size_t length = 0;
  bool tooLong = false;
  bool found = false;
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !found; ++i) {
      if (chunk[i] == '\0') {
        entry[length] = '\0';
        found = !tooLong && MarkHolds(entry, token);
        length = 0;
        tooLong = false;
      } else if (length + 1 < sizeof entry) {
        entry[length++] = chunk[i];
      } else {
        tooLong = true;
      }
    }
    if (found) break;
  }
  if (!found && length > 0 && !tooLong) {
    entry[length] = '\0';
    found = MarkHolds(entry, token);
  }
  close(fd);
  return found;
}

long long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

void PauseMs(long ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

bool OneOfTheGroups(pid_t pid, const ProcStat& stat) {
  for (int i = 0; i < groupCount; ++i) {
    const Group& g = groups[i];
    if (pid == g.pid && stat.start == g.start) return true;
    // The members of a group start after its leader.
    if (stat.group == g.pid && stat.start >= g.start) return true;
  }
  return false;
}

// Kills what the test program left running, scan after scan, until a scan finds
// nothing (processes that a killed one started meanwhile show in the next scan).
void Sweep() {
  // A group whose leader's id now names another process is someone else's: the
  // leader was reaped (by init, after the program's end) and its group had emptied.
  for (int i = 0; i < groupCount;) {
    ProcStat stat;
    if (ReadStat(groups[i].pid, &stat) && stat.start != groups[i].start)
      groups[i] = groups[--groupCount];
    else
      ++i;
  }
  const pid_t self = getpid();
  const long long deadline = NowMs() + SweepLimitMs;
  static char entries[32768];
  for (;;) {
    int found = 0;
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return;
    for (;;) {
      const long n = syscall(SYS_getdents64, proc, entries, sizeof entries);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
        unsigned short length;
        memcpy(&length, entries + at + 16, sizeof length);
        const char* name = entries + at + 19;
        at += length;
        // The processes' folders: their ids, nothing but digits.
        long pid = 0;
        const char* d = name;
        for (; *d >= '0' && *d <= '9' && pid < 1000000000L; ++d) pid = pid * 10 + (*d - '0');
        if (d == name || *d != '\0' || pid == self) continue;
        ProcStat stat;
        // A zombie runs nothing any more; whoever it belongs to reaps it.
        if (!ReadStat(static_cast<pid_t>(pid), &stat) || stat.state == 'Z' || stat.state == 'X') continue;
        if (OneOfTheGroups(static_cast<pid_t>(pid), stat) || CarriesMark(static_cast<pid_t>(pid))) {
          kill(static_cast<pid_t>(pid), SIGKILL);
          ++found;
        }
      }
    }
    close(proc);
    if (found == 0 || NowMs() >= deadline) return;
    PauseMs(20);
  }
}

void Take(const Note& note) {
  if (note.ended == 0) {
    if (groupCount < MaxGroups) groups[groupCount++] = {note.pid, note.start};
    return;
  }
  for (int i = 0; i < groupCount; ++i) {
    if (groups[i].pid == note.pid && groups[i].start == note.start) {
      groups[i] = groups[--groupCount];
      return;
    }
  }
}

// Closes every descriptor but 0-2 and keep.
void CloseOthers(int keep) {
  bool closed = syscall(SYS_close_range, static_cast<unsigned>(keep) + 1, ~0u, 0u) == 0;
  if (closed && keep > 3) closed = syscall(SYS_close_range, 3u, static_cast<unsigned>(keep) - 1, 0u) == 0;
  if (closed) return;
  rlimit limit;
  const long last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                        ? static_cast<long>(limit.rlim_cur)
                        : 65536;
  for (long fd = 3; fd < last; ++fd)
    if (fd != keep) close(static_cast<int>(fd));
}

[[noreturn]] void Guard(int socket, pid_t program, uint64_t programStart) {
  // A group of its own: Ctrl-C in a terminal, or a kill of the program's group, ends
  // the program, not its guard.
  setpgid(0, 0);
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) signal(sig, SIG_IGN);
  // Nothing of the program's held open: CTest, or a death test's parent, waits for
  // the end of the program's output, which must not wait for the guard.
  int keep = fcntl(socket, F_DUPFD_CLOEXEC, 3);
  if (keep < 0) keep = socket;
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd <= 2; ++fd) {
    if (null >= 0 && fd != keep) dup2(null, fd);
  }
  CloseOthers(keep);

  // The program's end shows as the end of the socket, or through a pidfd when a
  // process the program forked still holds its end of the socket. Checked after the
  // pidfd is open: a program already gone (its id free, or another process's) counts
  // as gone.
  const int programFd = static_cast<int>(syscall(SYS_pidfd_open, program, 0u));
  ProcStat now;
  bool gone = !ReadStat(program, &now) || now.start != programStart || now.state == 'Z';
  while (!gone) {
    pollfd ready[2] = {{keep, POLLIN, 0}, {programFd, POLLIN, 0}};
    if (poll(ready, programFd >= 0 ? 2 : 1, -1) < 0) {
      // Nothing is swept while the program may still run.
      if (errno != EINTR) PauseMs(100);
      continue;
    }
    if (ready[0].revents != 0) {
      Note note;
      const ssize_t n = recv(keep, &note, sizeof note, MSG_DONTWAIT);
      if (n == static_cast<ssize_t>(sizeof note)) {
        Take(note);
        continue;  // every note is read before the program's end counts
      }
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) gone = true;
    }
    if (programFd >= 0 && (ready[1].revents & POLLIN) != 0) gone = true;
  }
  // Notes the program sent just before its end.
  for (Note note; recv(keep, &note, sizeof note, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof note);) Take(note);
  Sweep();
  _exit(0);
}

void Send(int32_t ended, pid_t pid, uint64_t start) {
  if (guardSocket < 0) return;
  const Note note{ended, static_cast<int32_t>(pid), start};
  while (send(guardSocket, &note, sizeof note, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

}  // namespace
}  // namespace peerguard

void StartPeerGuard() {
  using namespace peerguard;
  if (guardPid > 0) return;
  uint64_t random = 0;
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    random = static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
  }
  std::snprintf(token, sizeof token, "%d.%016llx", static_cast<int>(getpid()),
                static_cast<unsigned long long>(random));
  // Every process started from now on carries the word; an outer run's words stay,
  // so that its guard finds these processes too.
  const char* outer = std::getenv(RunMarkVariable);
  const std::string mark = outer != nullptr && *outer != '\0' ? std::string(outer) + " " + token : token;
  setenv(RunMarkVariable, mark.c_str(), 1);

  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    std::fprintf(stderr, "peer guard: socketpair: %s; peers may outlive this run\n", std::strerror(errno));
    return;
  }
  const pid_t program = getpid();
  ProcStat self;
  const uint64_t programStart = ReadStat(program, &self) ? self.start : 0;
  // The guard is not this program's child but its grandchild, handed to init (or the
  // nearest subreaper) as soon as the process between ends: CTest's time limit kills
  // the program's children with it, and the guard must outlive that.
  const pid_t middle = fork();
  if (middle < 0) {
    std::fprintf(stderr, "peer guard: fork: %s; peers may outlive this run\n", std::strerror(errno));
    close(ends[0]);
    close(ends[1]);
    return;
  }
  if (middle == 0) {
    close(ends[0]);
    const pid_t guard = fork();
    if (guard == 0) Guard(ends[1], program, programStart);
    // Tells the program which process guards it (-1: none).
    const int32_t id = guard > 0 ? guard : -1;
    while (send(ends[1], &id, sizeof id, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(ends[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int32_t id = -1;
  if (recv(ends[0], &id, sizeof id, MSG_DONTWAIT) != static_cast<ssize_t>(sizeof id) || id <= 0) {
    std::fprintf(stderr, "peer guard: not started; peers may outlive this run\n");
    close(ends[0]);
    return;
  }
  guardSocket = ends[0];
  guardPid = id;
}

pid_t PeerGuardPid() { return peerguard::guardPid; }

uint64_t GuardPeerGroup(pid_t pid) {
  if (peerguard::guardSocket < 0) return 0;
  // The child is not reaped yet: its entry is there even when it has ended.
  peerguard::ProcStat stat;
  if (!peerguard::ReadStat(pid, &stat) || stat.start == 0) return 0;
  peerguard::Send(0, pid, stat.start);
  return stat.start;
}

void ReleasePeerGroup(pid_t pid, uint64_t guarded) {
  if (guarded != 0) peerguard::Send(1, pid, guarded);
}

}  // namespace larktest
