// What the tests of the main window share: OLE on the thread (the pages' HTML
// controls need it), the program's folder, and a window made in it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/Main.h"
#include "platform/ole/Com.h"
#include "platform/rtl/SimHooks.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"

class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    sim::SetProgramPath(folder_.Path() + "Larkspool");
  }
  void TearDown() override {
    sim::SetProgramPath("");
    larktest::PumpUntilIdle();
    OleUninitialize();
  }

  std::unique_ptr<TMn> Open() { return std::make_unique<TMn>(nullptr); }
  // A file of the program's folder.
  std::string Path(const std::string& name) { return folder_.Path() + name; }

  larktest::TempDir folder_;
};
