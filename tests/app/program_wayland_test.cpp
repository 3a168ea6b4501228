// The program on a Wayland desktop: sway (headless) manages its main window through
// XWayland and tiles it. The output's scale set to 2 and back to 1 shrinks and grows
// XWayland's screen (RandR) while sway gives the window its tile at each scale, the
// tile's configure coming before or after the screen's change. Each time the window
// takes the tile sway gives it, and the program asks for no size or place of its own
// (the server records its requests, tests/tools/configure_recorder.py); in the end the
// window is drawn where X has it (sway draws a window smaller than its tile in the
// tile's middle, while X keeps it at the tile's corner) and a click on a menu title
// opens its menu under the title. sway refuses to run as root: run by root, the
// session and the program are the user nobody's, as a person's desktop and programs
// are one user's.
//
// Keys typed through the compositor's virtual keyboard (wtype, as Wayland's input tools
// type) give each character a key of its own, capitals without Shift: the program
// types what X looks up for each key, capitals included.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/app/ProgramFixture.h"
#include "tests/support/HttpPeers.h"
#include "tests/support/Peers.h"
#include "tests/support/Sway.h"

using namespace programtest;

namespace {

class UnderSway : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    const std::string why = sway_.Start(1280, 800);
    ASSERT_FALSE(HasFailure()) << why;
    if (!why.empty()) GTEST_SKIP() << why;
    MakeFirstStart();
    // The recorder beside the program, where the session's user reaches it (the source
    // tree may lie where that user cannot read).
    std::error_code error;
    std::filesystem::copy_file(LARK_TEST_DATA "/../tools/configure_recorder.py", folder_.Path() + "recorder.py", error);
    ASSERT_FALSE(error) << error.message();
    sway_.GiveToUser(folder_.Path());
    sway_.GiveToUser(runtime_.Path());
    chmod(runtime_.Path().c_str(), 0700);
  }
  void TearDown() override {
    recorder_.Stop();
    program_.Stop();
    sway_.Stop();
  }

  std::string Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {larktest::RequireProgram("xdotool")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out = sway_.Run(argv);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // Where X has the window, as xdotool reports it.
  Box Geometry(const std::string& window) { return XdotoolGeometry(Xdotool({"getwindowgeometry", window})); }
  // The X window that sway's seat gives the keyboard ("" when none of X's has it).
  std::string SeatFocus() {
    return larktest::RunCommand({"/usr/bin/python3", "-c",
                                 "import json, sys\n"
                                 "def find(node):\n"
                                 "  if node.get('focused') and node.get('window'):\n"
                                 "    return str(node['window'])\n"
                                 "  for child in node.get('nodes', []) + node.get('floating_nodes', []):\n"
                                 "    found = find(child)\n"
                                 "    if found:\n"
                                 "      return found\n"
                                 "print(find(json.loads(sys.argv[1])) or '', end='')\n",
                                 sway_.Swaymsg({"-t", "get_tree"})});
  }
  // The size of XWayland's screen ("1280 800").
  std::string ScreenSize() { return Xdotool({"getdisplaygeometry"}); }
  // The window's tile as sway has it: its container's content.
  Box Tile(const std::string& window) {
    const std::string tree = sway_.Swaymsg({"-t", "get_tree"});
    const std::vector<long long> n =
        Numbers(larktest::RunCommand({"/usr/bin/python3", "-c",
                                      "import json, sys\n"
                                      "def find(node):\n"
                                      "  if node.get('window') == int(sys.argv[2]):\n"
                                      "    r, w = node['rect'], node['window_rect']\n"
                                      "    return [r['x'] + w['x'], r['y'] + w['y'], w['width'], w['height']]\n"
                                      "  for child in node.get('nodes', []) + node.get('floating_nodes', []):\n"
                                      "    found = find(child)\n"
                                      "    if found:\n"
                                      "      return found\n"
                                      "print(*(find(json.loads(sys.argv[1])) or []))\n",
                                      tree, window}));
    if (n.size() != 4) return {};
    return {static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2]), static_cast<int>(n[3])};
  }
  // The session's picture (grim), with the pixels at points as "r,g,b"; a copy goes to
  // the build's tests folder for a person to look at.
  std::vector<std::string> PicturePixels(const std::vector<std::pair<int, int>>& points) {
    const std::string shot = folder_.Path() + "sway.png";
    int code = -1;
    sway_.Run({larktest::RequireProgram("grim"), shot}, &code);
    EXPECT_EQ(code, 0) << "grim took no picture";
    std::vector<std::string> pixels = PixelsOf(shot, points);
    std::error_code error;
    std::filesystem::copy_file(shot, LARK_TEST_BINARY_DIR "/app_sway.png",
                               std::filesystem::copy_options::overwrite_existing, error);
    return pixels;
  }
  // The menu of the program's shown just below the title, "" when there is none.
  std::string MenuBelow(const std::string& window, const MenuTitle& title) {
    return MenuBelowTitle(Xdotool({"search", "--onlyvisible", "--classname", "^larkspool$"}), window, title,
                          [&](const std::string& shown) { return Geometry(shown); });
  }
  // Sets the output's scale and waits until XWayland's screen has the size screen
  // ("W H") and X has the window in the tile sway gives it.
  bool ScaleTo(const std::string& scale, const std::string& screen, const std::string& window, Box* shown) {
    sway_.Swaymsg({"output", larktest::SwaySession::kOutput, "scale", scale});
    Box tile;
    const bool followed = WaitUntil(
        [&] {
          if (!program_.Running()) return true;
          *shown = Geometry(window);
          tile = Tile(window);
          return ScreenSize() == screen && tile.width > 0 && *shown == tile;
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(followed && program_.Running())
        << "at scale " << scale << " X has the window at " << *shown << " in a tile of " << tile << " on a screen of "
        << ScreenSize() << "\n"
        << (program_.Running() ? sway_.Log() : Ending(program_));
    return followed && program_.Running();
  }

  // Starts the program and waits for its main window, tiled by sway: answers its X id.
  // The window first shows where the program puts it and is tiled a moment later; a
  // click meant for it waits for that (else the menu it opens stays where the window
  // was).
  std::string StartProgram(Box* tile = nullptr) {
    if (!program_.Start(sway_.AsUser({ProgramPath()}, {{"XDG_RUNTIME_DIR", runtime_.Path()}}), folder_.Path())) {
      return {};
    }
    if (!WaitUntil([&] { return !program_.Running() || BlocksSigterm(program_.Pid()); }) || !program_.Running()) {
      ADD_FAILURE() << Ending(program_);
      return {};
    }
    std::string window;
    WaitUntil([&] {
      if (!program_.Running()) return true;
      window = Xdotool({"search", "--onlyvisible", "--name", "^Larkspool$"});
      window = window.substr(0, window.find('\n'));
      return !window.empty();
    });
    if (window.empty()) {
      ADD_FAILURE() << "no main window\n" << Ending(program_);
      return window;
    }
    Box tiled;
    if (!WaitUntil(
            [&] { return !program_.Running() || ((tiled = Tile(window)).width > 0 && Geometry(window) == tiled); }) ||
        !program_.Running()) {
      ADD_FAILURE() << "X has the window at " << Geometry(window) << ", sway's tile is " << tiled << "\n"
                    << sway_.Log() << Ending(program_);
      return {};
    }
    if (tile != nullptr) *tile = tiled;
    return window;
  }

  larktest::SwaySession sway_;
  larktest::PeerProcess program_;
  larktest::PeerProcess recorder_;
};

TEST_F(UnderSway, TheWindowKeepsItsTileAsTheScaleGoesTo2AndBack) {
  Box tile;
  const std::string window = StartProgram(&tile);
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(ScreenSize(), "1280 800");

  ASSERT_TRUE(recorder_.Start(sway_.AsUser({"/usr/bin/python3", folder_.Path() + "recorder.py", window})));
  ASSERT_TRUE(recorder_.WaitForOutput("recording\n", 30000)) << recorder_.Log();
  // Which of the two reaches the program first, sway's configure or the screen's
  // change, varies from one change to the next: a few rounds meet both.
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Box shown;
    ASSERT_TRUE(ScaleTo("2", "640 400", window, &shown));
    EXPECT_LT(shown.width, 640);
    ASSERT_TRUE(ScaleTo("1", "1280 800", window, &shown));
    EXPECT_EQ(shown, tile);
  }
  kill(recorder_.Pid(), SIGUSR1);
  ASSERT_TRUE(recorder_.WaitForOutput("mark 1\n", 30000)) << recorder_.Log();
  EXPECT_EQ(recorder_.Log().find("configure " + window + " "), std::string::npos)
      << "the program asked to move or size its window:\n"
      << recorder_.Log();

  // Drawn where X has it: the caption across the tile's top, at both its ends (once the
  // program has drawn it at its new size).
  const Box shown = Geometry(window);
  EXPECT_EQ(shown, tile);
  std::vector<std::string> ends;
  EXPECT_TRUE(WaitUntil(
      [&] {
        ends = PicturePixels({{shown.left + 180, shown.top + 8}, {shown.left + shown.width - 120, shown.top + 8}});
        return ActiveCaption(ends[0]) && ActiveCaption(ends[1]);
      },
      std::chrono::seconds(30)))
      << "the caption's ends show " << ends[0] << " and " << ends[1] << " (see app_sway.png)";
  // A click on File opens its menu under the title, which is drawn chosen just above it.
  std::string menu;
  EXPECT_TRUE(ActUntil(
      [&] {
        Xdotool({"mousemove", "--window", window, std::to_string(kFile.x), std::to_string(kMenuBarY), "click", "1"});
      },
      [&] { return !program_.Running() || !(menu = MenuBelow(window, kFile)).empty(); }));
  ASSERT_FALSE(menu.empty()) << Ending(program_);
  const Box popup = Geometry(menu);
  std::string title;
  EXPECT_TRUE(WaitUntil(
      [&] {
        return ActiveCaption(title = PicturePixels({{popup.left + 3, popup.top - 4}}).front());
      },
      std::chrono::seconds(30)))
      << "the File title above its menu shows " << title << " (see app_sway.png)";
  EXPECT_TRUE(program_.Running()) << Ending(program_);
}

// sway changes the window's state and the output under it, in the order that once
// left the program with the full screen's rectangle while X and sway had the window
// in its tile: full screen, tiled again, the output's scale to 1.5, its mode set again;
// before and after them the caption's double click, a maximise or restore that sway,
// which keeps the window in its tile, does not carry out (it answers a request to move
// or size a window it tiles with nothing). The program has the window where X has
// it: after the first change and the last, a click on File opens its menu under the
// title.
TEST_F(UnderSway, AfterFullScreenTiledScaleAndModeTheMenusOpenWhereTheWindowIs) {
  const std::string window = StartProgram();
  ASSERT_FALSE(window.empty());
  const std::string criteria = "[id=" + window + "]";
  const auto swaymsg = [&](std::vector<std::string> command) { return [this, command] { sway_.Swaymsg(command); }; };
  struct Change {
    const char* name;
    std::function<void()> act;
    bool scaled;  // XWayland's screen is smaller than the output after it
  };
  const auto doubleClick = [&] {
    Xdotool({"mousemove", "--window", window, "300", "10", "click", "--repeat", "2", "--delay", "60", "1"});
  };
  const std::vector<Change> changes = {
      {"the caption's double click", doubleClick, false},
      {"full screen", swaymsg({criteria, "fullscreen", "enable"}), false},
      {"tiled", swaymsg({criteria, "fullscreen", "disable"}), false},
      {"scale 1.5", swaymsg({"output", larktest::SwaySession::kOutput, "scale", "1.5"}), true},
      {"mode 1280x800", swaymsg({"output", larktest::SwaySession::kOutput, "mode", "1280x800"}), true},
      {"the caption's double click again", doubleClick, true},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.act();
    // Where sway wants it: its tile, or the whole output.
    Box shown, wanted;
    EXPECT_TRUE(WaitUntil(
        [&] {
          if (!program_.Running()) return true;
          shown = Geometry(window);
          wanted = Tile(window);
          return (ScreenSize() != "1280 800") == change.scaled && wanted.width > 0 && shown == wanted;
        },
        std::chrono::seconds(20)))
        << "X has the window at " << shown << ", sway at " << wanted << " on a screen of " << ScreenSize() << "\n"
        << sway_.Log();
    ASSERT_TRUE(program_.Running()) << Ending(program_);
    // After the first change and the last, File's menu (closed again with Escape).
    if (&change != &changes.front() && &change != &changes.back()) continue;
    std::string menu;
    EXPECT_TRUE(ActUntil(
        [&] {
          Xdotool({"mousemove", "--window", window, std::to_string(kFile.x), std::to_string(kMenuBarY), "click", "1"});
        },
        [&] { return !program_.Running() || !(menu = MenuBelow(window, kFile)).empty(); }))
        << "no menu under File of the window at " << Geometry(window);
    ASSERT_TRUE(program_.Running()) << Ending(program_);
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(WaitUntil([&] { return !program_.Running() || MenuBelow(window, kFile).empty(); },
                          std::chrono::seconds(15)));
  }
}

// An address typed through the compositor's virtual keyboard into Add Feed arrives as
// typed, capitals and all: the feed is asked for by its exact path and query, and
// subscribed under the address typed.
TEST_F(UnderSway, AnAddressTypedThroughTheVirtualKeyboardArrivesAsTyped) {
  larktest::NginxServer feeds;
  feeds.WriteFile("Feeds/Harbour.xml", "<rss version=\"2.0\"><channel><title>Harbour Lights</title></channel></rss>");
  ASSERT_TRUE(feeds.Start());
  const std::string window = StartProgram();
  ASSERT_FALSE(window.empty());
  // Subscriptions > Add Feed, its first item.
  std::string menu;
  ASSERT_TRUE(ActUntil(
      [&] {
        Xdotool({"mousemove", "--window", window, std::to_string(kSubscriptions.x), std::to_string(kMenuBarY), "click",
                 "1"});
      },
      [&] { return !program_.Running() || !(menu = MenuBelow(window, kSubscriptions)).empty(); }))
      << Ending(program_);
  ASSERT_FALSE(menu.empty()) << Ending(program_);
  std::string ask;
  const auto findAsk = [&] {
    ask = Xdotool({"search", "--onlyvisible", "--name", "^Add Subscription$"});
    ask = ask.substr(0, ask.find('\n'));
    return !program_.Running() || !ask.empty();
  };
  ASSERT_TRUE(ActUntil([&] { Xdotool({"mousemove", "--window", menu, "20", "12", "click", "1"}); }, findAsk))
      << Ending(program_);
  ASSERT_FALSE(ask.empty()) << Ending(program_);
  // sway gives the box the keyboard as it floats: its seat's focus, where the virtual
  // keyboard's keys go, and X's.
  ASSERT_TRUE(WaitUntil([&] { return SeatFocus() == ask && Xdotool({"getwindowfocus"}) == ask; },
                        std::chrono::seconds(20)))
      << "the box never had the keyboard: sway's focus " << SeatFocus() << ", X's " << Xdotool({"getwindowfocus"});
  const std::string address = feeds.Url("/Feeds/Harbour.xml?Src=Wayland&Id=7");
  // In one go, after End: XWayland may hand the first key of a new virtual keyboard to
  // X as its release alone (xev beside the program reads no press either), and a key
  // that wtype presses by itself is that first key. End in an empty field does nothing.
  int code = -1;
  sway_.Run({larktest::RequireProgram("wtype"), "-k", "End", address, "-k", "Return"}, &code);
  ASSERT_EQ(code, 0) << "wtype typed nothing";
  const std::string subscribed = "Feed1=" + address + "\r\n";
  EXPECT_TRUE(WaitUntil([&] { return !program_.Running() || Ini().find(subscribed) != std::string::npos; },
                        std::chrono::seconds(30)))
      << Ini() << "\n" << feeds.AccessLog() << Ending(program_);

  EXPECT_NE(feeds.AccessLog().find("\"GET /Feeds/Harbour.xml?Src=Wayland&Id=7 HTTP/"), std::string::npos)
      << feeds.AccessLog();
  EXPECT_TRUE(program_.Running()) << Ending(program_);
}

}  // namespace
