// The simulated world as a whole: what a test runner does around each test.
#pragma once

#include <string>
#include <vector>

namespace sim {

// Puts the world back as a fresh process finds it (with the test responder answering
// dialogs): no pending faults, the real clock, no queued dialog answers and empty
// dialog, help and debug logs, echo on, every module loadable, the default screen and
// no pending input, the real program path and runtime folder, an empty registry in
// memory alone with every access allowed; then each part of the world added with
// AddWorldPart is put back too (AddPlatformWorldParts adds those of the platform's
// upper folders: the system's resolvers, COM undone with no class objects registered,
// the HTML engine's commands and component, an empty notification area and the
// shell's "open" recorded instead of run, the visual styles off, media players whose
// sound goes to a fake sink, the printer and the scanners).
void ResetWorld();

// What a test left behind that would change the next one: pending faults, an
// installed virtual clock, queued dialog answers, and what the parts report (class
// objects still registered, say). One sentence each; empty when clean.
std::vector<std::string> WorldLeftovers();

// A part of the world that a test program links: how ResetWorld puts it back, and
// what it has left behind (appended to the list; may be empty).
struct WorldPart {
  const char* Name;
  void (*Reset)();
  void (*Leftovers)(std::vector<std::string>& left);
};

// Adds a part, reset after those added before it; a part of the same name is added
// once.
void AddWorldPart(const WorldPart& part);

// The parts of the platform's folders above the system interface (winsock, ole,
// mshtml, shell, uxtheme, media, printer, twain), in lark_sim: a test program that
// links them calls this once at its start. Tests of the lowest folders link lark_sim_core
// alone, whose world is the runtime library's and the system interface's.
void AddPlatformWorldParts();

}  // namespace sim
