// ScopeGuard: its work runs once when the scope ends, also when an exception leaves
// it, and not at all once dismissed.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/rtl/ScopeGuard.h"

namespace {

TEST(ScopeGuard, RunsOnceOnEveryWayOutUnlessDismissed) {
  int runs = 0;
  {
    ScopeGuard guard([&] { ++runs; });
    EXPECT_EQ(runs, 0) << "not before the scope ends";
  }
  EXPECT_EQ(runs, 1);

  EXPECT_THROW(
      {
        ScopeGuard guard([&] { ++runs; });
        throw std::runtime_error("leaves the scope");
      },
      std::runtime_error);
  EXPECT_EQ(runs, 2) << "an exception leaving the scope runs it too";

  {
    ScopeGuard guard([&] { ++runs; });
    guard.Dismiss();
  }
  EXPECT_EQ(runs, 2) << "a dismissed guard does nothing";
}

}  // namespace
