// The program on a high-resolution desktop (192 DPI, as a desktop set to 200 % has it:
// the server's -dpi and Xft.dpi in its resource database) under openbox: the whole
// interface at twice the scale of 96 DPI, read from the screen's pictures as a person
// reads it. The text of the window's caption, its menu bar and its menus stands as high
// as the dialogs' text; the Add Feed field, its buttons and the status bar hold their
// text, descenders included; a subscription's caption shows whole in the list; the
// page of its latest item draws its text twice as high as at 96 DPI. One start of the
// program under one manager reads them all.

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include "tests/app/ProgramFixture.h"
#include "tests/support/HttpPeers.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Peers.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XServer.h"

using namespace programtest;

namespace {

// A line of pixels: the first and last row (or column) that hold ink, -1 when none.
struct Span {
  int first = -1, last = -1;
  int Length() const { return first < 0 ? 0 : last - first + 1; }
};

class HighDpiDesktop : public Display {
 protected:
  // Xvfb at dpi (192 unless given) with Xft.dpi: dpi in its resource database (what
  // xrdb -merge writes), then the manager.
  void StartHighDpiDesktop(int width, int height, int dpi = 192) {
    ASSERT_TRUE(x_.Start(width, height, 24, dpi));
    screen_ = {0, 0, width, height};
    int code = -1;
    larktest::RunCommand(
        {larktest::RequireProgram("xprop"), "-display", x_.Display(), "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
         "RESOURCE_MANAGER", "Xft.dpi:\t" + std::to_string(dpi) + "\n"},
        &code);
    ASSERT_EQ(code, 0) << "the resource database was not set";
    ASSERT_TRUE(wm_.Start(x_, GetParam())) << wm_.Log();
  }

  // The screen's picture, taken now into this run's folder (a copy in the build's
  // tests folder for a person to look at).
  std::string TakeShot(const std::string& name) {
    ScreenPixels(x_, name, {});
    return folder_.Path() + name;
  }

  // The rows (rows: true) or columns of box in the picture that hold ink, in order:
  // text's dark pixels (every channel below 56: frames and shadows are lighter), or
  // with white the caption's white text. Ink answers the first and the last.
  std::vector<long long> InkLines(const std::string& shot, const Box& box, bool rows, bool white = false) {
    const std::string out = larktest::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom PIL import Image\n"
         "image = Image.open(sys.argv[1]).convert('RGB')\n"
         "l, t, w, h, rows, white = (int(v) for v in sys.argv[2:8])\n"
         "p = image.load()\n"
         "ink = (lambda c: min(c) > 230) if white else (lambda c: max(c) < 56)\n"
         "outer, inner = (range(t, t + h), range(l, l + w)) if rows else (range(l, l + w), range(t, t + h))\n"
         "at = lambda a, b: p[b, a] if rows else p[a, b]\n"
         "hits = [a for a in outer if 0 <= a < (image.height if rows else image.width) and any(\n"
         "    0 <= b < (image.width if rows else image.height) and ink(at(a, b)) for b in inner)]\n"
         "print(*hits)\n",
         shot, std::to_string(box.left), std::to_string(box.top), std::to_string(box.width), std::to_string(box.height),
         rows ? "1" : "0", white ? "1" : "0"});
    return Numbers(out);
  }
  Span Ink(const std::string& shot, const Box& box, bool rows, bool white = false) {
    const std::vector<long long> lines = InkLines(shot, box, rows, white);
    if (lines.empty()) return {};
    return {static_cast<int>(lines.front()), static_cast<int>(lines.back())};
  }
  // The runs of consecutive lines in lines (as InkLines answers them): the lines of
  // text from the top.
  static std::vector<Span> Runs(const std::vector<long long>& lines) {
    std::vector<Span> runs;
    for (size_t k = 0; k < lines.size(); ++k) {
      if (k == 0 || lines[k] != lines[k - 1] + 1) runs.push_back({static_cast<int>(lines[k]), 0});
      runs.back().last = static_cast<int>(lines[k]);
    }
    return runs;
  }

  // The rows of ink of text written black on white in a face at an em of size
  // pixels, as FreeType draws it with the face's hinting (as the window layer does)
  // and read as InkLines reads the screen: what 96 DPI shows of it.
  static int InkHeight(const std::string& face, int size, const std::string& text) {
    const std::string out = larktest::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys, subprocess\nfrom PIL import Image, ImageDraw, ImageFont\n"
         "face, size, text = sys.argv[1], int(sys.argv[2]), sys.argv[3]\n"
         "path = subprocess.run(['fc-match', '-f', '%{file}', face], capture_output=True, text=True,\n"
         "                      timeout=20).stdout\n"
         "image = Image.new('RGB', (size * (len(text) + 2), size * 3), 'white')\n"
         "ImageDraw.Draw(image).text((size, size), text, font=ImageFont.truetype(path, size), fill='black')\n"
         "p = image.load()\n"
         "rows = [y for y in range(image.height) if any(max(p[x, y]) < 56 for x in range(image.width))]\n"
         "print(rows[-1] - rows[0] + 1 if rows else 0)\n",
         face, std::to_string(size), text});
    const std::vector<long long> n = Numbers(out);
    return n.size() == 1 ? static_cast<int>(n[0]) : 0;
  }

  // The white inside of the one edit field in box: the rows that are mostly white,
  // and the longest white run of the first of them.
  Box WhiteField(const std::string& shot, const Box& box) {
    const std::string out = larktest::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom PIL import Image\n"
         "image = Image.open(sys.argv[1]).convert('RGB')\n"
         "l, t, w, h = (int(v) for v in sys.argv[2:6])\n"
         "p = image.load()\n"
         "rows = [y for y in range(t, t + h) if sum(p[x, y] == (255, 255, 255) for x in range(l, l + w)) > w // 2]\n"
         "runs, start = [], None\n"
         "for x in range(l, l + w + 1):\n"
         "  white = rows and x < l + w and p[x, rows[0]] == (255, 255, 255)\n"
         "  if white and start is None: start = x\n"
         "  if not white and start is not None: runs.append((x - start, start)); start = None\n"
         "if runs:\n"
         "  width, left = max(runs)\n"
         "  print(left, rows[0], width, rows[-1] - rows[0] + 1)\n",
         shot, std::to_string(box.left), std::to_string(box.top), std::to_string(box.width),
         std::to_string(box.height)});
    const std::vector<long long> n = Numbers(out);
    if (n.size() != 4) return {};
    return {static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2]), static_cast<int>(n[3])};
  }

  // The rows of box where the frames of the dialog's buttons run (their dark lines,
  // cl3DDkShadow), first and last.
  Span ButtonFrames(const std::string& shot, const Box& box) {
    const std::string out = larktest::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom PIL import Image\n"
         "image = Image.open(sys.argv[1]).convert('RGB')\n"
         "l, t, w, h = (int(v) for v in sys.argv[2:6])\n"
         "p = image.load()\n"
         "rows = [y for y in range(t, t + h) if sum(p[x, y] == (64, 64, 64) for x in range(l, l + w)) > 40]\n"
         "print(rows[0] if rows else -1, rows[-1] if rows else -1)\n",
         shot, std::to_string(box.left), std::to_string(box.top), std::to_string(box.width),
         std::to_string(box.height)});
    const std::vector<long long> n = Numbers(out);
    if (n.size() != 2) return {};
    return {static_cast<int>(n[0]), static_cast<int>(n[1])};
  }

  // A window of the program's other than those named, shown now ("" when none).
  std::string OtherWindow(const std::vector<std::string>& known) {
    const std::string shown = Xdotool(x_, {"search", "--onlyvisible", "--classname", "^larkspool$"}) + "\n";
    for (size_t at = 0, end; (end = shown.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string candidate = shown.substr(at, end - at);
      if (!candidate.empty() && std::find(known.begin(), known.end(), candidate) == known.end()) return candidate;
    }
    return {};
  }
  // A click on the menu bar at x of the window: the menu that opens ("" when none).
  std::string OpenMenuAt(larktest::PeerProcess& program, const std::string& window, int x, int barY) {
    std::string popup;
    ActUntil(
        [&] {
          Xdotool(x_, {"mousemove", "--window", window, std::to_string(x), std::to_string(barY), "click", "1"});
        },
        [&] { return !program.Running() || !(popup = OtherWindow({window})).empty(); });
    return popup;
  }
};

TEST_P(HighDpiDesktop, TheWholeInterfaceIsDrawnAtTheScreensScale) {
  // The subscription's feed, served on 127.0.0.1: one item, its title and its text in
  // capitals of flat tops and feet, whose ink is the face's capital height.
  larktest::NginxServer feeds;
  feeds.WriteFile("basic.xml",
                  "<rss version=\"2.0\"><channel><title>MILL</title><item><title>THE ELM</title>"
                  "<description>ELM HILL</description></item></channel></rss>");
  ASSERT_TRUE(feeds.Start());
  // A first start with the subscription beside the program: the window stays in view
  // with the feed's title in its list.
  std::filesystem::create_directories(folder_.Path() + "Default");
  std::ofstream(folder_.Path() + "Default/Larkspool.ini", std::ios::binary)
      << "[Subscriptions]\r\nFeed1=" << feeds.Url("/basic.xml") << "\r\nTitle1=Feed \"rss-basic\" & Co\r\n";
  StartHighDpiDesktop(2560, 1600);
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  // The main window of 984 x 720 at 96 DPI is twice as large, within the work area.
  Box box;
  const Box area = WorkArea();
  const int wantWidth = std::min(1968, area.width), wantHeight = std::min(1440, area.height);
  EXPECT_TRUE(WaitUntil([&] { return (box = WindowBox(window)).width == wantWidth && box.height == wantHeight; }))
      << box << " in the work area " << area;
  // Its frame, caption and menu bar at twice their 96-DPI sizes (4, 19 and 19).
  const int frame = 8, caption = 38, bar = 38;
  const std::string pixel = ActiveCaptionOnceAt("app_hidpi_main.png", box.left + 600, box.top + frame + 4);
  ASSERT_TRUE(ActiveCaption(pixel)) << pixel << "\n" << program.Log();
  std::string shot = TakeShot("app_hidpi_main.png");
  const Span captionText = Ink(shot, {box.left + frame, box.top + frame, 500, caption - 1}, true, true);
  const Span barText = Ink(shot, {box.left + frame, box.top + frame + caption, 500, bar}, true);
  // The list's caption below the feed's picture (150 pixels, at the top of its cell
  // of the list): `Feed "rss-basic"` above `& Co`, whole, not cut short with an
  // ellipsis. The list lies below the bevel (8) and the tabs.
  const Box list{box.left + frame, box.top + frame + caption + bar + 8 + 40, 400, 320};
  const std::vector<long long> rows = InkLines(shot, list, true);
  Span firstLine, secondLine;
  for (size_t k = 1; k < rows.size(); ++k) {
    if (rows[k] == rows[k - 1] + 1) continue;
    const int gap = static_cast<int>(rows[k - 1]) + 1;
    firstLine =
        Ink(shot, {list.left, static_cast<int>(rows.front()), list.width, gap - static_cast<int>(rows.front())}, false);
    secondLine = Ink(shot, {list.left, gap, list.width, static_cast<int>(rows.back()) - gap + 1}, false);
    break;
  }

  // Help, the menu bar's last title (at 130 at 96 DPI): its first item "Help".
  const int barY = frame + caption + bar / 2;
  const std::string help = OpenMenuAt(program, window, 260, barY);
  ASSERT_FALSE(help.empty()) << program.Log();
  const Box helpBox = WindowBox(help);
  shot = TakeShot("app_hidpi_menu.png");
  const int itemHeight = (helpBox.height - 2 * 6 - 18) / 2;  // two items and a separator
  const Span itemText = Ink(shot, {helpBox.left + 6, helpBox.top + 6, helpBox.width - 12, itemHeight}, true);
  ASSERT_TRUE(
      ActUntil([&] { PressKeyIn(x_, window, "Escape"); }, [&] { return !program.Running() || !Viewable(help); }))
      << program.Log();

  // Subscriptions > Add Feed, its first item, with an address that nothing answers.
  const std::string menu = OpenMenuAt(program, window, 90, barY);
  ASSERT_FALSE(menu.empty()) << program.Log();
  std::string ask;
  ASSERT_TRUE(ChooseItem(menu, 24, [&] {
    return !program.Running() || !(ask = ShownWindow("^Add Subscription$")).empty();
  })) << program.Log();
  ASSERT_FALSE(ask.empty()) << program.Log();
  TypeIn(ask, "http://127.0.0.1:9/gjpqy");
  const Box askBox = WindowBox(ask);
  Box field;
  ASSERT_TRUE(WaitUntil([&] {
    shot = TakeShot("app_hidpi_add_feed.png");
    field = WhiteField(shot, {askBox.left, askBox.top + 50, askBox.width, askBox.height - 50});
    // The whole address: some 24 characters of about 12 pixels.
    return field.width > 0 && Ink(shot, field, false).Length() > 200;
  })) << "the address typed does not show in the field";
  // "http:", the address's start (the caret stands at its end).
  const Span typed = Ink(shot, {field.left, field.top, 60, field.height}, true);
  const Box buttonRows{askBox.left + 6, field.top + field.height + 4, askBox.width - 12,
                       askBox.top + askBox.height - 6 - (field.top + field.height + 4)};
  const Span buttons = ButtonFrames(shot, buttonRows);
  const Span buttonText = Ink(shot, buttonRows, true);
  PressKeyIn(x_, ask, "Return");

  // The status bar (19 pixels at 96 DPI, above the frame's bottom) tells that the
  // feed could not be downloaded, in its first panel (400 pixels at 96 DPI) beside
  // the program's icon.
  const Box statusBar{box.left + frame, box.top + box.height - frame - 38, box.width - 2 * frame, 38};
  const Box firstPanel{statusBar.left + 40, statusBar.top, 700, statusBar.height};
  Span statusText;
  EXPECT_TRUE(WaitUntil([&] {
    if (!program.Running()) return true;
    statusText = Ink(TakeShot("app_hidpi_status.png"), firstPanel, true);
    return statusText.Length() > 0;
  })) << program.Log();

  // A click on the subscription's caption in the list downloads its feed and shows
  // the page of its latest item in the bottom panel (370 pixels at 96 DPI, above the
  // status bar), below its row of tabs (25 pixels at 96 DPI, the page's frame the
  // last of them): "MILL - THE ELM" in the page's headline size (24 pixels at 96
  // DPI) and "ELM HILL" in its text's (13), both black (the date and the links are
  // grey), each line a run of rows of ink.
  ASSERT_GT(firstLine.Length(), 0) << "no caption in the list";
  const int captionX = (firstLine.first + firstLine.last) / 2, captionY = static_cast<int>(rows.front()) + 4;
  ASSERT_TRUE(ActUntil(
      [&] {
        Xdotool(x_, {"mousemove", std::to_string(captionX), std::to_string(captionY), "click", "1"});
      },
      [&] { return !program.Running() || feeds.AccessLog().find("GET /basic.xml") != std::string::npos; }))
      << "the feed was not asked for\n"
      << feeds.AccessLog() << program.Log();
  const Box page{statusBar.left, statusBar.top - 740 + 50, statusBar.width, 740 - 50};
  // The page is read once two pictures in a row show the same lines: a picture taken
  // while the page is still being drawn holds part of a line.
  std::vector<Span> pageLines, before;
  const auto same = [](const std::vector<Span>& a, const std::vector<Span>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Span& x, const Span& y) {
             return x.first == y.first && x.last == y.last;
           });
  };
  EXPECT_TRUE(WaitUntil([&] {
    if (!program.Running()) return true;
    before = pageLines;
    pageLines = Runs(InkLines(TakeShot("app_hidpi_page.png"), page, true));
    return pageLines.size() >= 2 && same(pageLines, before);
  })) << "no item page shown\n"
      << program.Log();

  // The dialog's text (the address typed: "http", from the h's ascender to the p's
  // descender) stands at the screen's scale: 8 points of 192 DPI, twice the 10 or so
  // rows of 96 DPI. The field holds it whole, with white above and below it.
  EXPECT_GE(typed.Length(), 18) << "the dialog's text is not at the screen's scale: rows " << typed.first << " to "
                                << typed.last << " in the field " << field;
  EXPECT_GT(typed.first, field.top);
  EXPECT_LT(typed.last, field.top + field.height - 1);
  // The caption's, the menu bar's and the menu's text stand as high (from ascenders
  // to descenders too: "Larkspool", "File Subscriptions Help", "Help").
  EXPECT_NEAR(captionText.Length(), typed.Length(), 3);
  EXPECT_NEAR(barText.Length(), typed.Length(), 3);
  EXPECT_NEAR(itemText.Length(), typed.Length(), 3);
  // The captions of OK and Cancel lie inside their buttons' faces, clear of the
  // frames.
  ASSERT_GT(buttons.Length(), 0);
  EXPECT_GE(buttonText.first, buttons.first + 3);
  EXPECT_LE(buttonText.last, buttons.last - 3);
  // "Could not download http://127.0.0.1:9/gjpqy" whole, its descenders above the
  // bar's bottom edge.
  EXPECT_GE(statusText.Length(), typed.Length() - 1) << "the status bar cuts its text";
  EXPECT_LT(statusText.last, statusBar.top + statusBar.height - 1);
  EXPECT_LT(secondLine.Length() * 2, firstLine.Length()) << "the list's caption is cut";
  // The page's lines stand twice as high as the same text at 96 DPI, where Arial
  // draws as DejaVu Sans (the window layer's face for it): the headline's capitals
  // (bold beside plain, of one height) and the text's.
  ASSERT_EQ(pageLines.size(), 2u) << "the page's lines of black text";
  EXPECT_NEAR(pageLines[0].Length(), 2 * InkHeight("DejaVu Sans:bold", 24, "MILL - THE ELM"), 2)
      << "the page's headline is not at the screen's scale: rows " << pageLines[0].first << " to " << pageLines[0].last;
  EXPECT_NEAR(pageLines[1].Length(), 2 * InkHeight("DejaVu Sans", 13, "ELM HILL"), 2)
      << "the page's text is not at the screen's scale: rows " << pageLines[1].first << " to " << pageLines[1].last;

  program.Stop(kProgramEndMs);
  EXPECT_EQ(program.Log().find("X error"), std::string::npos) << program.Log();
}

// The first start on the screens people have, at the scales they use: 100 %, 175 % and
// 200 % of a laptop's 1920 x 1080, and 400 % of 3840 x 2160; on a bare server and under
// openbox, whose work area is its _NET_WORKAREA. The main window (984 x 720 at 96 DPI)
// is made to fit the work area whole where its scaled size would not, frame and caption
// included, and lies in it. The subscriptions' thumbnails (75 x 75 pixels of 96 DPI)
// stand at the screen's scale, as the list's cells do: a channel image of rings, from
// red to yellow, and the program's blue badge for the subscription that has none. A
// picture of each screen is kept: app_hidpi_first_start_<dpi>_<manager>.png.
class HighDpiFirstStart : public HighDpiDesktop {
 protected:
  // The first subscription's channel image, 300 x 300 as a fitted one is at most, made
  // by ImageMagick: rings of red to yellow.
  void MakeChannelImage() {
    std::filesystem::create_directories(folder_.Path() + "Default");
    int code = -1;
    larktest::RunCommand(
        larktest::MagickConvert({"-size", "300x300", "xc:", "-fx", "0.5+0.5*sin(hypot(i-149.5,j-149.5)/3)",
                                 "+level-colors", "red,yellow", "-type", "TrueColor",
                                 "BMP3:" + folder_.Path() + "Default/feed1.bmp"}),
        &code);
    ASSERT_EQ(code, 0) << "ImageMagick made no channel image";
  }

  // Where the thumbnails show in the picture, inside box: the rings' and the badge's
  // bounding boxes (all 0 where they do not show).
  std::pair<Box, Box> Thumbnails(const std::string& shot, const Box& box) {
    const std::string out = larktest::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom PIL import Image\n"
         "image = Image.open(sys.argv[1]).convert('RGB')\n"
         "l, t, w, h = (int(v) for v in sys.argv[2:6])\n"
         "p = image.load()\n"
         "rings = lambda c: c[0] > 200 and c[2] < 60\n"
         "badge = lambda c: c[2] > c[0] + 60 and c[2] > 100\n"
         "for test in (rings, badge):\n"
         "  xs, ys = [], []\n"
         "  for y in range(t, t + h):\n"
         "    for x in range(l, l + w):\n"
         "      if test(p[x, y]): xs.append(x); ys.append(y)\n"
         "  print(*((min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1) if xs else (0, 0, 0, 0)))\n",
         shot, std::to_string(box.left), std::to_string(box.top), std::to_string(box.width),
         std::to_string(box.height)});
    const std::vector<long long> n = Numbers(out);
    if (n.size() != 8) return {};
    const auto at = [&](size_t k) { return static_cast<int>(n[k]); };
    return {Box{at(0), at(1), at(2), at(3)}, Box{at(4), at(5), at(6), at(7)}};
  }
};

TEST_P(HighDpiFirstStart, TheWindowFitsTheWorkAreaAndTheThumbnailsStandAtTheScale) {
  MakeChannelImage();
  if (HasFatalFailure()) return;
  const struct {
    int width, height, dpi;
  } screens[] = {{1920, 1080, 96}, {1920, 1080, 168}, {1920, 1080, 192}, {3840, 2160, 384}};
  for (const auto& screen : screens) {
    const std::string name = std::to_string(screen.width) + "x" + std::to_string(screen.height) + " at " +
                             std::to_string(screen.dpi) + " DPI";
    SCOPED_TRACE(name);
    const auto scaled = [&](int length) { return (length * screen.dpi + 48) / 96; };
    // A first start each time: the defaults beside the program and no ini of its own.
    std::filesystem::remove(folder_.Path() + "Larkspool.ini");
    std::filesystem::remove(folder_.Path() + "Larkspool.~ini");
    std::ofstream(folder_.Path() + "Default/Larkspool.ini", std::ios::binary)
        << "[Subscriptions]\r\nFeed1=http://127.0.0.1:9/rings.xml\r\nTitle1=Rings\r\n"
        << "Feed2=http://127.0.0.1:9/plain.xml\r\nTitle2=Plain\r\nThumbnailSize=1\r\n";
    StartHighDpiDesktop(screen.width, screen.height, screen.dpi);
    larktest::PeerProcess program;
    StartRunning(program, x_.Display());
    const std::string window = WaitForMainWindow(x_, program);
    ASSERT_FALSE(window.empty());

    // The window, frame and caption included, inside the work area: as large as its
    // scaled size, or as the work area where that is smaller.
    const Box area = WorkArea();
    const int wantWidth = std::min(scaled(984), area.width), wantHeight = std::min(scaled(720), area.height);
    Box box;
    EXPECT_TRUE(WaitUntil([&] {
      box = WindowBox(window);
      return box.width == wantWidth && box.height == wantHeight && Intersection(box, area) == box;
    })) << box
        << " in the work area " << area;

    // The thumbnails, in the list below the caption and the menu bar (whose frame,
    // caption and bar are 4, 19 and 19 pixels at 96 DPI; the active caption is blue
    // too) and the bevel, above the bottom panel (370 pixels at 96 DPI) and the status
    // bar (19): as large as the 96-DPI ones at the screen's scale, a cell apart (99
    // pixels at 96 DPI).
    const std::string shotName =
        "app_hidpi_first_start_" + std::to_string(screen.dpi) + "_" + larktest::WindowManagerName(GetParam()) + ".png";
    const int top = scaled(4 + 19 + 19 + 4);
    const Box list{box.left, box.top + top, box.width, std::max(0, box.height - top - scaled(370 + 19))};
    std::pair<Box, Box> thumbnails;
    EXPECT_TRUE(WaitUntil([&] {
      if (!program.Running()) return true;
      thumbnails = Thumbnails(TakeShot(shotName), list);
      return thumbnails.first.width > 0 && thumbnails.second.width > 0;
    })) << "no thumbnails in the list\n"
        << program.Log();
    const Box& rings = thumbnails.first;
    const Box& badge = thumbnails.second;
    // (In a window fitted into the work area the bottom panel gives way first: the
    // list keeps its scaled height, whose top part the box holds.)
    EXPECT_EQ(rings.width, scaled(75)) << rings;
    EXPECT_NEAR(badge.width, scaled(75), 3) << badge;
    EXPECT_NEAR(badge.left - rings.left, scaled(99), 2);
    EXPECT_NEAR(badge.top, rings.top, 2);
    EXPECT_NEAR(badge.height, rings.height, 3);

    program.Stop(kProgramEndMs);
    EXPECT_EQ(program.Log().find("X error"), std::string::npos) << program.Log();
    wm_.Stop();
    x_.Stop();
  }
}

// A first start on a short screen (1366 x 400 at 96 DPI, as a netbook's or a
// tiling manager's row has it) under openbox: the window, fitted to the work area,
// shows its caption drawn across as the active window's, its menu bar with the face
// of a menu bar on either side of its titles (no band of black over either), and the
// list with both thumbnails and their titles whole beneath them; the manager is told
// the window's least size. A picture is kept:
// app_short_screen_<manager>.png.
TEST_P(HighDpiFirstStart, OnAShortScreenTheCaptionTheMenuBarAndTheListsTitlesShow) {
  if (!Managed()) GTEST_SKIP() << "the short screen is read under openbox";
  MakeChannelImage();
  if (HasFatalFailure()) return;
  std::ofstream(folder_.Path() + "Default/Larkspool.ini", std::ios::binary)
      << "[Subscriptions]\r\nFeed1=http://127.0.0.1:9/rings.xml\r\nTitle1=Rings\r\n"
      << "Feed2=http://127.0.0.1:9/plain.xml\r\nTitle2=Plain\r\nThumbnailSize=1\r\n";
  StartHighDpiDesktop(1366, 400, 96);
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  const Box area = WorkArea();
  Box box;
  EXPECT_TRUE(WaitUntil([&] {
    box = WindowBox(window);
    return box.width == 984 && box.height == std::min(720, area.height) && Intersection(box, area) == box;
  })) << box
      << " in the work area " << area;

  // The manager is told the least size at which the window is usable: 320 pixels wide,
  // and as high as the caption, the menu bar, a row of the list and the status bar.
  const std::string hints = WindowProperty(window, "WM_NORMAL_HINTS");
  const size_t least = hints.find("minimum size:");
  ASSERT_NE(least, std::string::npos) << hints;
  const std::vector<long long> minimum = Numbers(hints.substr(least, hints.find('\n', least) - least));
  ASSERT_EQ(minimum.size(), 2u) << hints;
  EXPECT_EQ(minimum[0], 320) << hints;
  EXPECT_GT(minimum[1], 4 + 19 + 19 + 4 + 75 + 19) << hints;
  EXPECT_LT(minimum[1], box.height) << hints;

  const std::string name = Shot("short_screen");
  std::string pixels;
  EXPECT_TRUE(ActiveCaptionAcross(name, box, &pixels)) << pixels << ": the caption is not drawn across";
  // Both thumbnails in the list, below the menu bar and the bevel, and each one's
  // title beneath it: a line of ink, then the list's white again before the list ends.
  const int top = 4 + 19 + 19 + 4;
  const Box list{box.left, box.top + top, box.width, box.height - top - 19};
  std::pair<Box, Box> thumbnails;
  EXPECT_TRUE(WaitUntil([&] {
    if (!program.Running()) return true;
    thumbnails = Thumbnails(TakeShot(name), list);
    return thumbnails.first.width > 0 && thumbnails.second.width > 0;
  })) << "no thumbnails in the list\n"
      << program.Log();
  const std::string shot = TakeShot(name);
  // The menu bar's face left of File and right of Help, on the bar's middle row.
  const int barY = box.top + kMenuBarY;
  const std::vector<std::string> bar =
      PixelsOf(shot, {{box.left + 5, barY}, {box.left + box.width - 30, barY}, {box.left + box.width - 10, barY}});
  for (const std::string& pixel : bar) {
    const std::vector<long long> rgb = Numbers(pixel);
    ASSERT_EQ(rgb.size(), 3u);
    EXPECT_GT(rgb[0] + rgb[1] + rgb[2], 3 * 150) << pixel << ": the menu bar's face is not there";
    EXPECT_EQ(pixel, bar.back());
  }
  for (const Box& thumbnail : {thumbnails.first, thumbnails.second}) {
    EXPECT_NEAR(thumbnail.width, 75, 3) << thumbnail;
    EXPECT_NEAR(thumbnail.height, 75, 3) << thumbnail << ": the whole thumbnail";
    const Box below{thumbnail.left - 10, thumbnail.top + thumbnail.height + 1, thumbnail.width + 20, 40};
    const std::vector<Span> lines = Runs(InkLines(shot, below, true));
    ASSERT_FALSE(lines.empty()) << "no title below the thumbnail at " << thumbnail;
    EXPECT_GE(lines.front().Length(), 6) << "the title's line of text";
    const std::vector<std::string> after =
        PixelsOf(shot, {{thumbnail.left + thumbnail.width / 2, lines.front().last + 2},
                        {thumbnail.left + thumbnail.width / 2, lines.front().last + 3}});
    for (const std::string& pixel : after) EXPECT_EQ(pixel, "255,255,255") << "the list's white below the title";
  }

  program.Stop(kProgramEndMs);
  EXPECT_EQ(program.Log().find("X error"), std::string::npos) << program.Log();
}

INSTANTIATE_TEST_SUITE_P(Program, HighDpiFirstStart,
                         ::testing::Values(larktest::WindowManagerKind::NoManager,
                                           larktest::WindowManagerKind::Openbox),
                         [](const ::testing::TestParamInfo<larktest::WindowManagerKind>& info) {
                           return std::string(larktest::WindowManagerName(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(Program, HighDpiDesktop, ::testing::Values(larktest::WindowManagerKind::Openbox),
                         [](const ::testing::TestParamInfo<larktest::WindowManagerKind>& info) {
                           return std::string(larktest::WindowManagerName(info.param));
                         });

}  // namespace
