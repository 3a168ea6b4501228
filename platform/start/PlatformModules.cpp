/*
 * Makes the platform's loadable modules and HTML classes known; std::call_once runs the five
 * registrations once, in this order, even when called repeatedly or from several threads.
 */
#include "platform/start/PlatformModules.h"

#include <mutex>

#include "platform/mshtml/EditComponent.h"
#include "platform/twain/Twain.h"
#include "platform/uxtheme/ThemeApi.h"
#include "platform/wininet/WinInet.h"
#include "platform/winsock/Winsock.h"

void RegisterPlatformModules() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterWinsockModule();
    RegisterWinInetModule();
    RegisterThemeModule();
    RegisterTwainManagerModule();
    RegisterHtmlEngineClasses();
  });
}
