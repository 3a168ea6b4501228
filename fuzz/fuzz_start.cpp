// What every fuzz target does once before its first input: the platform's modules
// and classes are registered, as a program's start registers them. libFuzzer calls
// this entry point itself; the corpus replay (replay_main.cpp) calls it first.
#include "platform/start/PlatformModules.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterPlatformModules();
  return 0;
}
