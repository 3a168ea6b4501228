/*
 * Puts the simulated world back between tests and reports what a test left behind. ResetWorld
 * resets the core services in a fixed order, then each part added through AddWorldPart in the
 * order added. WorldLeftovers gathers one sentence per leftover: core faults and clock first, then
 * what each part's Leftovers hook reports, then queued dialog answers. The part list is a
 * never-destroyed static.
 */
#include "platform/sim/World.h"

#include <cstring>

#include "platform/rtl/NoDestructor.h"
#include "platform/rtl/SimHooks.h"
#include "platform/sim/Clock.h"
#include "platform/sim/Dialogs.h"
#include "platform/sim/Faults.h"
#include "platform/sim/Input.h"
#include "platform/sim/Screen.h"
#include "platform/win/SimHooks.h"

namespace sim {

namespace {

std::vector<WorldPart>& Parts() {
  static NoDestructor<std::vector<WorldPart>> parts;
  return *parts;
}

}  // namespace

// Parts are told apart by Name alone: a later part with the same name is dropped, even if its
// functions differ.
void AddWorldPart(const WorldPart& part) {
  for (const WorldPart& added : Parts())
    if (std::strcmp(added.Name, part.Name) == 0) return;
  Parts().push_back(part);
}

void ResetWorld() {
  ClearFaults();
  UseRealClock();
  InstallDialogResponder();
  ClearDialogs();
  SetDialogEcho(true);
  ClearHelpLog();
  ClearDebugLines();
  ResetModuleFaults();
  ResetScreen();
  ResetInput();
  SetProgramPath({});
  SetRuntimeFolder({});
  UseMemoryRegistry();
  AllowRegistryAccess();
  // Parts are reset after all core services, in the order they were added.
  for (const WorldPart& part : Parts()) part.Reset();
}

std::vector<std::string> WorldLeftovers() {
  std::vector<std::string> left;
  if (const int faults = PendingFaults(); faults > 0)
    left.push_back(std::to_string(faults) + " fault(s) asked for and never used");
  if (IsVirtualClock()) left.push_back("the virtual clock is still installed");
  for (const WorldPart& part : Parts())
    if (part.Leftovers) part.Leftovers(left);
  if (const int answers = QueuedDialogAnswers(); answers > 0)
    left.push_back(std::to_string(answers) + " dialog answer(s) queued and never used");
  return left;
}

}  // namespace sim
