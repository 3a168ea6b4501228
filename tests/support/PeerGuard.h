// The peers of a test program go with it, however it ends.
//
// The main of a test program starts a guard (StartPeerGuard): a small process of its
// own that waits for the test program to end, by itself, by a crash or by the SIGKILL
// of CTest's time limit, and then kills with SIGKILL whatever the program started,
// directly or not, that is still there. It is not the program's child (CTest's time
// limit kills those too) but was handed to init when it started.
// What it kills:
// - every process whose environment carries the run's mark: LARKTEST_RUN holds one
//   word per test program of the run, and every process started since inherits it,
//   daemons in sessions of their own included;
// - every process in the process group of a peer the program started and had not
//   reaped yet (PeerProcess, RunCommand: each leads a group of its own), which
//   reaches the peers that clear their environment, or overwrite it with their
//   process title as some servers do.
// A process that both clears its environment and leaves its peer's process group
// escapes. The guard scans again until no such process is left (10 s at most), then
// ends. At the normal end of a run every peer has been stopped already and the guard
// finds nothing, or the daemons a test left behind.
//
// A test program started by a test again (a death test, or a copy of itself) adds a
// word of its own to the mark and starts a guard of its own, which kills what that
// copy started when it ends; the outer guard still finds all of it. A program started
// as a peer (`--lark-peer=`, Main.h) starts no guard: it keeps the mark it inherited.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace larktest {

// The environment variable that holds the run's mark.
inline constexpr char RunMarkVariable[] = "LARKTEST_RUN";

// Adds this program's word to the mark and starts the guard. Called once by the main
// of a test program, before anything starts a thread. When the guard cannot be
// started it says so on stderr, and the run goes on without it.
void StartPeerGuard();

// The guard's process id; -1 when there is none.
pid_t PeerGuardPid();

// Tells the guard about a child just started in a process group of its own (pid leads
// it), to be killed with its group if this program ends before it has reaped it.
// Answers what ReleasePeerGroup takes back; 0 without a guard.
uint64_t GuardPeerGroup(pid_t pid);
// Tells the guard the child has been reaped: its group is no longer this program's
// concern (and its number may go to someone else's). Does nothing for 0.
void ReleasePeerGroup(pid_t pid, uint64_t guarded);

}  // namespace larktest
