// The parts of the simulated world that belong to the platform's upper folders, each
// put back by ResetWorld once AddPlatformWorldParts has added them.
#include <string>
#include <vector>

#include "platform/media/SimHooks.h"
#include "platform/mshtml/CommandSimHooks.h"
#include "platform/mshtml/SimHooks.h"
#include "platform/ole/SimHooks.h"
#include "platform/printer/SimHooks.h"
#include "platform/shell/SimHooks.h"
#include "platform/sim/World.h"
#include "platform/twain/SimHooks.h"
#include "platform/uxtheme/SimHooks.h"
#include "platform/winsock/SimHooks.h"

namespace sim {

// Each part is added by name, so a second call adds nothing new.
void AddPlatformWorldParts() {
  // Winsock's reset installs empty name and address resolvers; the part has no leftovers check.
  AddWorldPart({"winsock",
                [] {
                  SetNameResolver({});
                  SetAddressResolver({});
                },
                nullptr});
  // OLE resets COM, and reports class objects registered with COM that a test never revoked.
  AddWorldPart({"ole", [] { ResetCom(); },
                [](std::vector<std::string>& left) {
                  if (const int objects = RegisteredClassObjects(); objects > 0)
                    left.push_back(std::to_string(objects) + " class object(s) registered and never revoked");
                }});
  // The HTML engine resets its commands and edit component, and reports dialog answers queued for
  // HTML commands but never used.
  AddWorldPart({"mshtml",
                [] {
                  ResetHtmlCommands();
                  ResetEditComponent();
                },
                [](std::vector<std::string>& left) {
                  if (const int answers = QueuedHtmlDialogAnswers(); answers > 0)
                    left.push_back(std::to_string(answers) + " HTML command dialog answer(s) queued and never used");
                }});
  // RecordShellExecute(true) comes before ClearShellExecuteCalls, so the next test starts
  // recording shell calls with an empty list.
  AddWorldPart({"shell",
                [] {
                  ResetNotificationArea();
                  RecordShellExecute(true);
                  ClearShellExecuteCalls();
                },
                nullptr});
  AddWorldPart({"uxtheme", [] { ResetTheme(); }, nullptr});
  // Media reset uses fake sinks, shows media elements and resets loudness; no leftovers are
  // checked.
  AddWorldPart({"media",
                [] {
                  UseFakeMediaSinks();
                  ShowMediaElements();
                  ResetMediaLoudness();
                },
                nullptr});
  AddWorldPart({"printer", [] { ResetPrinter(); }, nullptr});
  // TWAIN resets the scanner state and reports scanner faults armed but never triggered.
  AddWorldPart({"twain", [] { ResetTwain(); },
                [](std::vector<std::string>& left) {
                  if (const int faults = PendingTwainFaults(); faults > 0)
                    left.push_back(std::to_string(faults) + " scanner fault(s) asked for and never used");
                }});
}

}  // namespace sim
