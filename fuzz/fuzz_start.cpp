// What every fuzz target does once before its first input: the platform's modules its
// code uses are registered, as a program's start registers them. Each target names
// those modules in fuzz/CMakeLists.txt (lark_fuzz_target's MODULES), which defines
// LARK_FUZZ_START_<module> for it and links the module; a target that names none links
// none of them. libFuzzer calls LLVMFuzzerInitialize itself; the corpus replay, which
// links every target and so every module, registers those of the target it replays
// (replay_main.cpp).
#include "fuzz/fuzz_replay.h"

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
void RegisterFuzzModules([[maybe_unused]] unsigned modules) {
#ifdef LARK_FUZZ_START_WINSOCK
  if (modules & kFuzzStartWinsock) RegisterWinsockModule();
#endif
#ifdef LARK_FUZZ_START_WININET
  if (modules & kFuzzStartWininet) RegisterWinInetModule();
#endif
#ifdef LARK_FUZZ_START_UXTHEME
  if (modules & kFuzzStartUxtheme) RegisterThemeModule();
#endif
#ifdef LARK_FUZZ_START_TWAIN
  if (modules & kFuzzStartTwain) RegisterTwainManagerModule();
#endif
#ifdef LARK_FUZZ_START_MSHTML
  if (modules & kFuzzStartMshtml) RegisterHtmlEngineClasses();
#endif
}

#ifndef LARK_FUZZ_REPLAY
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterFuzzModules(~0u);
  return 0;
}
#endif
