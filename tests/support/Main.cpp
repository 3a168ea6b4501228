#include "tests/support/Main.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/sim/World.h"
#include "tests/support/PeerGuard.h"
#ifndef LARK_TEST_WORLD_CORE
#include "platform/start/PlatformModules.h"
#endif

namespace larktest {

namespace {

constexpr char kPeerFlag[] = "--lark-peer=";

std::map<std::string, PeerEntry>& Entries() {
  static std::map<std::string, PeerEntry> entries;
  return entries;
}

// Every test starts in a fresh world and must leave it clean.
class WorldListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& /*info*/) override { sim::ResetWorld(); }

  // Runs after the test's TearDown, while the test is still current, so a failure
  // added here is the test's own.
  void OnTestEnd(const ::testing::TestInfo& /*info*/) override {
    for (const std::string& left : sim::WorldLeftovers())
      ADD_FAILURE() << "The test left the simulated world changed: " << left;
    sim::ResetWorld();
  }
};

int RunPeer(const char* name) {
  const auto it = Entries().find(name);
  if (it == Entries().end()) {
    std::fprintf(stderr, "no peer entry named %s\n", name);
    return 2;
  }
  sim::ResetWorld();
  return it->second();
}

}  // namespace

bool RegisterPeerEntry(const char* name, PeerEntry entry) {
  Entries()[name] = entry;
  return true;
}

std::vector<std::string> PeerCommand(const std::string& name) {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return {n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("/proc/self/exe"),
          kPeerFlag + name};
}

}  // namespace larktest

// The leak checker's list of the outside libraries' own allocations is the program's
// too: platform/start/LeakSuppressions.cpp, linked into every test program.

// A local that something still refers to after its function has returned (a handler
// capturing it by reference, say) is reported where it is used: unoptimised code
// leaves such a frame alone, optimised code reuses it and crashes far away.
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=1"; }

int main(int argc, char** argv) {
  const bool peer =
      argc > 1 && std::strncmp(argv[1], larktest::kPeerFlag, sizeof larktest::kPeerFlag - 1) == 0;
  // First, while the program has no other thread: the guard is forked from it. A peer
  // is guarded by the test program that started it (tests/support/PeerGuard.h).
  if (!peer) larktest::StartPeerGuard();
#ifndef LARK_TEST_WORLD_CORE
  // The tests of the lowest folders link neither the modules nor the upper folders'
  // parts of the world (lark_test_main_core).
  RegisterPlatformModules();
  sim::AddPlatformWorldParts();
#endif
  if (peer) return larktest::RunPeer(argv[1] + sizeof larktest::kPeerFlag - 1);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new larktest::WorldListener);
  return RUN_ALL_TESTS();
}
