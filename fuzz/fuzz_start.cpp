// What every fuzz target does once before its first input: the platform's modules its
// code uses are registered, as a program's start registers them. Each target names
// those modules in fuzz/CMakeLists.txt (lark_fuzz_target's MODULES), which defines
// LARK_FUZZ_START_<module> for it and links the module; a target that names none links
// none of them. libFuzzer calls this entry point itself; the corpus replay
// (replay_main.cpp) calls it first.
#ifdef LARK_FUZZ_START_WINSOCK
#include "platform/winsock/Winsock.h"
#endif
#ifdef LARK_FUZZ_START_WININET
#include "platform/wininet/WinInet.h"
#endif
#ifdef LARK_FUZZ_START_UXTHEME
#include "platform/uxtheme/ThemeApi.h"
#endif
#ifdef LARK_FUZZ_START_TWAIN
#include "platform/twain/Twain.h"
#endif
#ifdef LARK_FUZZ_START_MSHTML
#include "platform/mshtml/EditComponent.h"
#endif

// In the order of RegisterPlatformModules.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
#ifdef LARK_FUZZ_START_WINSOCK
  RegisterWinsockModule();
#endif
#ifdef LARK_FUZZ_START_WININET
  RegisterWinInetModule();
#endif
#ifdef LARK_FUZZ_START_UXTHEME
  RegisterThemeModule();
#endif
#ifdef LARK_FUZZ_START_TWAIN
  RegisterTwainManagerModule();
#endif
#ifdef LARK_FUZZ_START_MSHTML
  RegisterHtmlEngineClasses();
#endif
  return 0;
}
