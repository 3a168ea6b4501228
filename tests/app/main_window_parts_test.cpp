// Details of the main window that a person sees: the progress bar as a feed arrives
// and its place in the status bar, a web page opened as a feed, channel images fitted
// without enlarging and their thumbnails, the message when QuickTime is missing, the
// icons arranged after a resize, an item page without links, and the item tabs,
// which scroll and show a subscription opened from its first tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Main.h"
#include "image/views/dadirav.h"
#include "net/HttpProt.h"
#include "platform/media/MediaPlayers.h"
#include "platform/media/SimHooks.h"
#include "platform/ole/Com.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/SimHooks.h"
#include "platform/sim/Dialogs.h"
#include "platform/sim/Input.h"
#include "platform/sim/Screen.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menus.h"
#include "platform/win/Input.h"
#include "platform/win/Gdi.h"
#include "platform/win/Window.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/support/HttpPeers.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"

namespace {

// Width and height of an image file as Pillow reads it ("" when it cannot).
std::string PartsPillowSize(const std::string& path) {
  int code = -1;
  std::string out = larktest::RunCommand(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]); im.load()\n"
       "print('%dx%d' % im.size)",
       path},
      &code);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return code == 0 ? out : std::string();
}

// An RSS 2.0 feed of one item; the channel image at imageAddress when not empty.
std::string PartsFeed(const std::string& title, const std::string& imageAddress, const std::string& padding = {}) {
  std::string feed = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>" + title +
                     "</title><link>http://example.test/</link><description>A show.</description>";
  if (!imageAddress.empty()) feed += "<image><url>" + imageAddress + "</url></image>";
  return feed + "<item><title>One</title><pubDate>Mon, 01 Jan 2024 10:00:00 GMT</pubDate>"
                "<description>The first." + padding + "</description></item></channel></rss>\n";
}

class MainParts : public MainWindowFixture {
 protected:

  // Shown, with the progress bar that comes with the status bar's first paint.
  std::unique_ptr<TMn> OpenShown() {
    auto mn = Open();
    mn->Show();
    EXPECT_TRUE(larktest::PumpUntil([&] { return mn->ProgressBar != nullptr; }));
    return mn;
  }
  // A feed's steps (download, channel image, pages) end by emptying panel 2, however
  // they end.
  void WaitForDownload(TMn& mn) {
    ASSERT_TRUE(larktest::PumpUntil([&] { return mn.StatusBar->GetPanels()->GetItem(2)->GetText().empty(); },
                                    60000))
        << nginx_.AccessLog();
    ASSERT_TRUE(larktest::PumpUntilIdle(20000));
  }
  void Fetch(TMn& mn, int mode, const std::string& address) {
    mn.FetchFeed(mode, address);
    WaitForDownload(mn);
  }

  larktest::NginxServer nginx_;
};

// The bar moves with the bytes received: received x 50 / length, both capped at
// 100,000 (a response without a length counts as 100,000 long). 40,000 bytes end the
// arrival at 50; 30,000 bytes without a length at 15. At the end it is back at 0.
TEST_F(MainParts, TheProgressBarFollowsTheBytesReceived) {
  // Server-side includes drop the length: that response ends when the connection does.
  ASSERT_TRUE(nginx_.Start("location /nolength/ { ssi on; ssi_types text/xml; }"));
  const struct {
    const char* path;
    size_t size;
    bool length;  // whether the response says its length
    Integer lastPosition;
  } cases[] = {
      {"/length.xml", 40000, true, 50},
      {"/nolength/feed.xml", 30000, false, 15},
      {"/big.xml", 250000, true, 20},
  };
  auto mn = OpenShown();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string feed = PartsFeed("Long", "");
    feed = PartsFeed("Long", "", std::string(c.size - feed.size(), 'x'));
    ASSERT_EQ(feed.size(), c.size);
    nginx_.WriteFile(std::string(c.path).substr(1), feed);

    struct Seen {
      Integer received, length, position;
    };
    std::vector<Seen> seen;
    const TDocDataEvent handler = mn->httpFeed->OnDocData;
    mn->httpFeed->OnDocData = [&](TObject* sender, const void* buffer, Integer len) {
      handler(sender, buffer, len);
      seen.push_back({mn->httpFeed->GetRcvdCount(), mn->httpFeed->GetContentLength(),
                      mn->ProgressBar->GetPosition()});
    };
    mn->FetchFeed(kFetchSubscribe, nginx_.Url(c.path));
    EXPECT_EQ(mn->ProgressBar->GetPosition(), 1);
    WaitForDownload(*mn);
    mn->httpFeed->OnDocData = handler;

    ASSERT_FALSE(seen.empty());
    for (const Seen& s : seen) {
      const Integer length = s.length <= 0 ? 100000 : s.length;
      EXPECT_EQ(s.position, std::min<Integer>(s.received, 100000) * 50 / length)
          << s.received << " of " << s.length;
    }
    EXPECT_EQ(seen.back().received, static_cast<Integer>(c.size));
    EXPECT_EQ(seen.back().position, c.lastPosition);
    EXPECT_EQ(seen.back().length, c.length ? static_cast<Integer>(c.size) : -1);
    EXPECT_EQ(mn->ProgressBar->GetPosition(), 0);
  }
}

// A feed address that answers with a web page, opened in show mode: dropped after its
// first chunk, no page changes, the bar back at 0, panel 2 empty and "Ready".
TEST_F(MainParts, AWebPageOpenedAsAFeedChangesNoPageAndSaysReady) {
  ASSERT_TRUE(nginx_.Start("types { text/html html; text/xml xml; }"));
  nginx_.WriteFile("show.xml", PartsFeed("Shown", ""));
  nginx_.WriteFile("page.html", PartsFeed("Page", "", std::string(2 * 1024 * 1024, 'p')));
  auto mn = OpenShown();
  Fetch(*mn, kFetchShow, nginx_.Url("/show.xml"));
  const AnsiString channel = mn->GetPageSource(kShowFilePage);
  const AnsiString item = mn->GetPageSource(0);
  ASSERT_NE(channel.find("Shown"), AnsiString::npos);

  mn->ShowStatus("");
  Fetch(*mn, kFetchShow, nginx_.Url("/page.html"));
  EXPECT_EQ(mn->GetPageSource(kShowFilePage), channel);
  EXPECT_EQ(mn->GetPageSource(0), item);
  EXPECT_EQ(mn->ProgressBar->GetPosition(), 0);
  EXPECT_EQ(mn->StatusBar->GetPanels()->GetItem(2)->GetText(), "");
  EXPECT_EQ(mn->GetStatusText(), "Ready");
}

// Channel images are fitted into 300 x 300 without enlarging; the thumbnail takes the
// longer side to the thumbnail size, enlarging or not, centred on white.
TEST_F(MainParts, ChannelImagesAreNotEnlargedButTheirThumbnailsAre) {
  ASSERT_TRUE(nginx_.Start());
  const struct {
    const char* image;
    Integer sizeIndex;  // ThumbnailSize in the ini
    const char* fitted;
    TRect drawn;        // where the thumbnail shows the image
  } cases[] = {
      {"150x150", 1, "150x150", Rect(0, 0, 75, 75)},
      {"20x10", 2, "20x10", Rect(0, 25, 100, 75)},
      {"10x20", 0, "10x20", Rect(12, 0, 37, 50)},
      {"600x200", 2, "300x100", Rect(0, 33, 100, 66)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    DeleteFile(Path("Larkspool.ini"));
    DeleteFile(Path("feed1.bmp"));
    std::ofstream(Path("Larkspool.ini"))
        << "[Subscriptions]\r\nThumbnailSize=" << c.sizeIndex << "\r\n";
    const std::string name = std::string("image") + c.image;
    larktest::MakeJpeg(nginx_.Root() + "/" + name + ".jpg", c.image, false);
    nginx_.WriteFile(name + ".xml", PartsFeed("Image " + std::string(c.image), nginx_.Url("/" + name + ".jpg")));

    auto mn = Open();
    Fetch(*mn, kFetchSubscribe, nginx_.Url("/" + name + ".xml"));
    ASSERT_EQ(mn->FeedUrls->GetCount(), 1);
    EXPECT_EQ(PartsPillowSize(Path("temp.bmp")), c.fitted);
    EXPECT_EQ(PartsPillowSize(Path("feed1.bmp")), c.fitted);

    const Integer edge = 50 + 25 * c.sizeIndex;
    ASSERT_EQ(mn->ImageList->GetWidth(), edge);
    TBitmap thumbnail;
    ASSERT_TRUE(mn->ImageList->GetBitmap(0, &thumbnail));
    ASSERT_EQ(thumbnail.GetWidth(), edge);
    // Inside the drawn rectangle the gradient, outside it white (one pixel inside the
    // edges, where resampling may blend).
    TCanvas* canvas = thumbnail.GetCanvas();
    const TRect& d = c.drawn;
    const TColor white = 0xFFFFFF;
    EXPECT_NE(canvas->GetPixel(d.left + 1, d.top + 1), white);
    EXPECT_NE(canvas->GetPixel(d.right - 2, d.bottom - 2), white);
    EXPECT_NE(canvas->GetPixel((d.left + d.right) / 2, (d.top + d.bottom) / 2), white);
    if (d.top > 0) {
      EXPECT_EQ(canvas->GetPixel(edge / 2, d.top - 1), white);
      EXPECT_EQ(canvas->GetPixel(edge / 2, d.bottom), white);
    }
    if (d.left > 0) {
      EXPECT_EQ(canvas->GetPixel(d.left - 1, edge / 2), white);
      EXPECT_EQ(canvas->GetPixel(d.right, edge / 2), white);
    }
    mn.reset();
    larktest::PumpUntilIdle();
  }
}

// A QuickTime enclosure without a player to make: the message, the QuickTime panel
// shown empty, no player.
TEST_F(MainParts, AQuickTimeEnclosureWithoutAPlayerSaysSo) {
  sim::HideMediaElement("playbin");
  auto mn = Open();
  for (const char* file : {"a.mov", "b.m4a", "c.m4v"}) {
    SCOPED_TRACE(file);
    sim::ClearDialogs();
    mn->EnclosureUrls[0] = std::string("http://127.0.0.1:9/") + file;
    mn->pcItems->SetActivePageIndex(0);
    mn->pcItemsChange(mn->pcItems);
    const auto dialogs = sim::DialogLog();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Text, "Cannot play this file: QuickTime 7 not (properly) installed.");
    EXPECT_EQ(mn->QtPlayer, nullptr);
    EXPECT_TRUE(mn->pnlPlayers->GetVisible());
    EXPECT_EQ(mn->pnlPlayers->GetWidth(), 326);
    EXPECT_TRUE(mn->pnlQt->GetVisible());
    EXPECT_FALSE(mn->pnlWmp->GetVisible());
    EXPECT_FALSE(mn->pnlWmpVideo->GetVisible());
  }
}

// The progress bar sits in panel 1 of the status bar (one pixel down, 4 narrower and
// 2 lower than the panel), also after the window changed its size; a resize arranges
// the subscription icons in rows that fit the list.
TEST_F(MainParts, AfterAResizeTheIconsFitAndTheProgressBarStaysInItsPanel) {
  std::ofstream ini(Path("Larkspool.ini"));
  ini << "[Subscriptions]\r\n";
  for (int n = 1; n <= 12; ++n) ini << "Feed" << n << "=http://feeds.test/" << n << "\r\nTitle" << n << "=Show " << n << "\r\n";
  ini.close();
  auto mn = OpenShown();
  ASSERT_EQ(mn->lvSubscriptions->GetItems()->GetCount(), 12);
  mn->PageControl1->SetActivePage(mn->tsSubscriptions);
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(larktest::PumpUntilIdle());
    const TRect panel = mn->StatusBar->PanelRect(1);
    EXPECT_EQ(mn->ProgressBar->GetLeft(), panel.left);
    EXPECT_EQ(mn->ProgressBar->GetTop(), panel.top + 1);
    EXPECT_EQ(mn->ProgressBar->GetWidth(), panel.right - panel.left - 4);
    EXPECT_EQ(mn->ProgressBar->GetHeight(), panel.bottom - panel.top - 2);
    EXPECT_EQ(mn->ProgressBar->GetParent(), mn->StatusBar);
    const Integer width = mn->lvSubscriptions->GetClientWidth();
    TListItems* items = mn->lvSubscriptions->GetItems();
    for (Integer i = 0; i < items->GetCount(); ++i) {
      const TRect r = items->GetItem(i)->DisplayRect();
      EXPECT_LE(r.right, width) << i;
      EXPECT_GE(r.left, 0) << i;
    }
  };
  check("at the start");
  const TRect before = mn->lvSubscriptions->GetItems()->GetItem(11)->DisplayRect();
  mn->SetBounds(mn->GetLeft(), mn->GetTop(), 520, 600);
  check("narrower");
  const TRect after = mn->lvSubscriptions->GetItems()->GetItem(11)->DisplayRect();
  EXPECT_GT(after.top, before.top) << "the icons went into more rows";
  mn->SetBounds(mn->GetLeft(), mn->GetTop(), 984, 720);
  check("wide again");
  EXPECT_EQ(mn->lvSubscriptions->GetItems()->GetItem(11)->DisplayRect().top, before.top);
}

// The window at the sizes people give it, from a large screen's down to a tiling
// manager's tile on a short screen, read in window coordinates: the caption and the
// menu bar at the top, drawn and never covered; the list below them with a row of
// thumbnails and their titles whole; the bottom panel of pages below the list; the
// status bar at the bottom. From the designed 984 x 720 up the pages keep their 370
// pixels and the list takes the rest; below it the pages give way first (the list
// keeps its designed height), then the list's rows below the first. Beside the pages,
// an MP3 episode's transport bar stays whole in view while they have room for it (the
// cover above it gives way).
TEST_F(MainParts, AtEverySizeTheCaptionMenuBarARowOfTheListAndTheStatusBarShow) {
  std::ofstream(Path("Larkspool.ini"))
      << "[Subscriptions]\r\nFeed1=http://feeds.test/1\r\nTitle1=Show 1\r\nFeed2=http://feeds.test/2\r\n"
      << "Title2=Show 2\r\nThumbnailSize=1\r\n";
  ASSERT_TRUE(sim::SetScreenSize(1600, 1000));
  auto mn = OpenShown();
  ASSERT_EQ(mn->lvSubscriptions->GetItems()->GetCount(), 2);
  ASSERT_NE(mn->Wmp, nullptr) << "the media framework is missing";
  mn->pnlPlayers->SetVisible(true);  // as an MP3 episode shows it
  const HWND window = mn->GetHandle();
  const Integer frame = GetSystemMetrics(SM_CYFRAME), caption = GetSystemMetrics(SM_CYCAPTION);
  const Integer menuBar = GetSystemMetrics(SM_CYMENU);
  const Integer cell = mn->lvSubscriptions->CellSize().cy;
  // Where a control lies in the window: its top and bottom edges.
  const auto span = [&](TWinControl* control) {
    RECT window{}, r{};
    GetWindowRect(mn->GetHandle(), &window);
    GetWindowRect(control->GetHandle(), &r);
    return std::pair<Integer, Integer>{r.top - window.top, r.bottom - window.top};
  };
  enum class Pages { Designed, Fewer };
  struct Size {
    Integer width, height;
    Pages pages;
  };
  const Size sizes[] = {{1280, 800, Pages::Designed}, {984, 720, Pages::Designed}, {984, 600, Pages::Fewer},
                        {800, 500, Pages::Fewer},     {800, 480, Pages::Fewer},     {700, 450, Pages::Fewer},
                        {683, 384, Pages::Fewer},     {640, 400, Pages::Fewer},     {640, 360, Pages::Fewer},
                        {520, 360, Pages::Fewer},     {640, 300, Pages::Fewer}};
  Integer designedList = 0;
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    mn->SetBounds(0, 0, size.width, size.height);
    ASSERT_TRUE(larktest::PumpUntilIdle());
    ASSERT_EQ(mn->GetHeight(), size.height);
    // The caption and the menu bar where the desktop finds them, and drawn there: the
    // caption's colour at its left end, the bar's face at its right end.
    RECT box{};
    GetWindowRect(window, &box);
    const Integer middle = box.left + size.width / 2;
    EXPECT_EQ(SendMessage(window, WM_NCHITTEST, 0, MAKELPARAM(middle, box.top + frame + caption / 2)), HTCAPTION);
    EXPECT_EQ(SendMessage(window, WM_NCHITTEST, 0, MAKELPARAM(box.left + size.width - frame - 3,
                                                               box.top + frame + caption + menuBar / 2)),
              HTMENU);
    for (Integer y = frame; y < frame + caption - 1; ++y) {
      const COLORREF seen = sim::FramePixel(window, frame, y);
      EXPECT_TRUE(seen == GetSysColor(COLOR_ACTIVECAPTION) || seen == GetSysColor(COLOR_INACTIVECAPTION))
          << "the caption at row " << y;
    }
    for (Integer y = frame + caption; y < frame + caption + menuBar - 1; ++y)
      EXPECT_EQ(sim::FramePixel(window, size.width - frame - 3, y), GetSysColor(COLOR_MENU)) << "the menu bar at row " << y;
    // From the top down: the client area, the list, the pages, the status bar.
    POINT client{0, 0};
    ClientToScreen(window, &client);
    const Integer clientTop = client.y - box.top, clientBottom = clientTop + mn->GetClientHeight();
    EXPECT_EQ(clientTop, frame + caption + menuBar) << "a menu bar of one line";
    const auto list = span(mn->PageControl1), pages = span(mn->pnlBottom), status = span(mn->StatusBar);
    EXPECT_EQ(list.first, clientTop + mn->Bevel1->GetHeight());
    EXPECT_EQ(pages.first, list.second);
    EXPECT_EQ(status.first, pages.second);
    EXPECT_EQ(status.second, clientBottom);
    EXPECT_GT(status.second - status.first, 0);
    // A row of thumbnails with their titles whole: both items in the first row.
    EXPECT_GE(mn->lvSubscriptions->GetClientHeight(), cell);
    for (Integer i = 0; i < 2; ++i) {
      const TRect r = mn->lvSubscriptions->GetItems()->GetItem(i)->DisplayRect();
      EXPECT_EQ(r.top, 0) << i;
      EXPECT_LE(r.bottom, mn->lvSubscriptions->GetClientHeight()) << i;
    }
    if (pages.second - pages.first >= mn->Panel2->GetHeight() + mn->Wmp->GetHeight() + 2) {
      const auto bar = span(mn->Wmp);
      EXPECT_GE(bar.first, pages.first + mn->Panel2->GetHeight());
      EXPECT_LE(bar.second, pages.second);
      // (The designed panel holds the cover's 304 pixels and the bar's 45 in 348.)
      if (size.pages == Pages::Fewer) {
        EXPECT_LE(span(mn->imPlayer).second, bar.first) << "the cover lies over the bar";
      }
    }
    const Integer room = clientBottom - clientTop - mn->Bevel1->GetHeight() - (status.second - status.first);
    if (size.pages == Pages::Designed) {
      EXPECT_EQ(pages.second - pages.first, 370);
      if (size.height == 720) designedList = list.second - list.first;
    } else {
      // The pages give way first: the list keeps its designed height while it can.
      EXPECT_LT(pages.second - pages.first, 370);
      EXPECT_EQ(list.second - list.first, std::min(room, designedList));
    }
  }
  EXPECT_GT(designedList, 0);
  mn.reset();
  ASSERT_TRUE(sim::SetScreenSize(1024, 768));
}

// An item page ends with "Link to " and the links there are: none for an item with
// neither link nor enclosure in a channel without a link.
TEST_F(MainParts, AnItemPageWithoutLinksEndsWithLinkTo) {
  auto mn = Open();
  const struct {
    const char* channelLink;
    const char* link;
    const char* enclosure;
    const char* end;
  } cases[] = {
      {"", "", "", "<p><font size='0' color='#808080'>Link to "},
      {"http://c.test/", "", "", "Link to \r\n<a href=http://c.test/><font color='#808080'>site</font></a> "},
      {"", "http://i.test/", "", "Link to \r\n<a href=http://i.test/><font color='#808080'>item</a> "},
      {"", "", "http://e.test/a.mp3", "Link to \r\n<a href=http://e.test/a.mp3><font color='#808080'>file</a>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.channelLink) + c.link + c.enclosure);
    TFeedItem item;
    item.Title = "No links";
    item.Date = "Mon, 01 Jan 2024";
    item.Description = "Nothing to follow.";
    item.Link = c.link;
    item.Enclosure = c.enclosure;
    mn->ShowItemPage(0, "Channel", c.channelLink, item, true);
    const std::string page = mn->GetPageSource(0);
    const std::string end = c.end;
    ASSERT_GE(page.size(), end.size());
    EXPECT_EQ(page.substr(page.size() - end.size()), end) << page;
    EXPECT_EQ(mn->EnclosureUrls[0], c.enclosure);
  }
}

// Eight items and the channel page make more tabs than the item area beside the
// player is wide: the row scrolls with its arrows, and each tab chosen shows whole,
// ShowFile too.
TEST_F(MainParts, WithEightItemsEveryTabCanBeReached) {
  ASSERT_TRUE(nginx_.Start());
  std::string feed = "<rss version=\"2.0\"><channel><title>Eight</title><link>http://example.test/</link>";
  for (int i = 0; i < 8; ++i)
    feed += "<item><title>Item " + std::to_string(i) + "</title><pubDate>Mon, 0" + std::to_string(8 - i) +
            " Jan 2024 10:00:00 GMT</pubDate><description>Item.</description>"
            "<enclosure url=\"http://127.0.0.1:9/item" + std::to_string(i) + ".mp3\"/></item>";
  nginx_.WriteFile("eight.xml", feed + "</channel></rss>");
  auto mn = OpenShown();
  Fetch(*mn, kFetchShow, nginx_.Url("/eight.xml"));
  ASSERT_TRUE(mn->tsShowFile->GetTabVisible());
  ASSERT_TRUE(mn->tsItem[7]->GetTabVisible());
  ASSERT_TRUE(mn->pnlPlayers->GetVisible());
  TPageControl* tabs = mn->pcItems;
  const Integer room = tabs->GetClientWidth() - 2 * kTabScrollButtonWidth;
  ASSERT_GT(tabs->TabRect(mn->tsShowFile->GetTabIndex()).right, tabs->GetClientWidth())
      << "the tabs must be too wide for the item area";
  EXPECT_TRUE(sim::SaveWindowPng(mn->GetHandle(), LARK_TEST_BINARY_DIR "/app_main_eight_tabs.png"));
  for (TTabSheet* sheet : {mn->tsShowFile, mn->tsItem[7], mn->tsLatestItem, mn->tsItem[4]}) {
    SCOPED_TRACE(sheet->GetCaption());
    tabs->SetActivePage(sheet);
    const TRect r = tabs->TabRect(sheet->GetTabIndex());
    EXPECT_GE(r.left, 0);
    EXPECT_LE(r.right, room);
    EXPECT_EQ(tabs->IndexOfTabAt((r.left + r.right) / 2, (r.top + r.bottom) / 2), sheet->GetTabIndex());
  }
  tabs->SetActivePage(mn->tsShowFile);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_TRUE(sim::SaveWindowPng(mn->GetHandle(), LARK_TEST_BINARY_DIR "/app_main_showfile_tab.png"));
}


// A feed of eight items, each with an MP3 enclosure (so the player takes its room
// beside the tabs), titled title.
std::string EightItemFeed(const std::string& title) {
  std::string feed = "<rss version=\"2.0\"><channel><title>" + title + "</title><link>http://example.test/</link>";
  for (int i = 0; i < 8; ++i)
    feed += "<item><title>" + title + " item " + std::to_string(i) + "</title><pubDate>Mon, 0" +
            std::to_string(8 - i) + " Jan 2024 10:00:00 GMT</pubDate><description>Item.</description>"
            "<enclosure url=\"http://127.0.0.1:9/item" + std::to_string(i) + ".mp3\"/></item>";
  return feed + "</channel></rss>";
}

// The person walks the tab row of one subscription to its end (by the keys, which
// turn the pages, or by the row's arrows, which only scroll it), then opens another:
// the row shows it from its first tab, selected, and a click on the first tab shown
// opens the latest item.
TEST_F(MainParts, OpeningASubscriptionShowsItsTabsFromTheFirst) {
  ASSERT_TRUE(nginx_.Start());
  nginx_.WriteFile("a.xml", EightItemFeed("Show A"));
  nginx_.WriteFile("b.xml", EightItemFeed("Show B"));
  auto mn = OpenShown();
  TPageControl* tabs = mn->pcItems;
  const Integer tabHeight = tabs->GetTabHeight();
  auto pump = [] { ASSERT_TRUE(larktest::PumpUntilIdle(20000)); };
  auto clickTab = [&](Integer tabIndex) {
    const TRect r = tabs->TabRect(tabIndex);
    sim::Click(tabs->GetHandle(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    pump();
  };
  for (const char* walk : {"keys", "arrows"}) {
    SCOPED_TRACE(walk);
    Fetch(*mn, kFetchShow, nginx_.Url("/a.xml"));
    ASSERT_TRUE(mn->pnlPlayers->GetVisible());
    ASSERT_EQ(tabs->GetActivePage(), mn->tsLatestItem);
    ASSERT_EQ(tabs->GetFirstShownTab(), 0);
    clickTab(0);
    ASSERT_TRUE(tabs->Focused());
    const Integer last = mn->tsShowFile->GetTabIndex();
    if (std::string(walk) == "keys") {
      for (int step = 0; step < last; ++step) {
        sim::PressKey(VK_RIGHT);
        pump();
      }
      ASSERT_EQ(tabs->GetActivePage(), mn->tsShowFile);
      // The channel page has no enclosure: the player gives its room back.
      ASSERT_FALSE(mn->pnlPlayers->GetVisible());
    } else {
      for (int step = 0; step < last; ++step) {
        sim::Click(tabs->GetHandle(), tabs->GetClientWidth() - kTabScrollButtonWidth / 2, tabHeight / 2);
        pump();
      }
      ASSERT_GT(tabs->GetFirstShownTab(), 0) << "the row must have scrolled";
      ASSERT_EQ(tabs->GetActivePage(), mn->tsLatestItem);
    }
    EXPECT_TRUE(sim::SaveWindowPng(mn->GetHandle(),
                                   LARK_TEST_BINARY_DIR "/app_main_tabs_walked_" + std::string(walk) + ".png"));

    Fetch(*mn, kFetchShow, nginx_.Url("/b.xml"));
    EXPECT_TRUE(sim::SaveWindowPng(mn->GetHandle(),
                                   LARK_TEST_BINARY_DIR "/app_main_tabs_reopened_" + std::string(walk) + ".png"));
    ASSERT_TRUE(mn->pnlPlayers->GetVisible());
    ASSERT_GT(tabs->TabRect(last).right - tabs->TabRect(0).left, tabs->GetClientWidth())
        << "the tabs must be too wide for the item area";
    EXPECT_NE(mn->GetPageSource(0).find("Show B item 0"), std::string::npos);
    EXPECT_EQ(tabs->GetActivePage(), mn->tsLatestItem);
    EXPECT_EQ(tabs->GetFirstShownTab(), 0);
    EXPECT_EQ(tabs->TabRect(0).left, 2);
    // The first tab shown is the latest item's, and a click on it keeps that item.
    clickTab(tabs->GetFirstShownTab());
    EXPECT_EQ(tabs->GetActivePage(), mn->tsLatestItem);
  }
}

// At twice the resolution, as at the designed one: in a window too short for the pages'
// whole height the players' transport bars stay in view wherever the pages have room
// for a bar.
TEST_F(MainParts, AtTwiceTheResolutionTheBarsStayInViewInShortWindows) {
  sim::SetScreenDpi(192, 192);
  std::ofstream(Path("Larkspool.ini"))
      << "[Subscriptions]\r\nFeed1=http://feeds.test/1\r\nTitle1=Show 1\r\nThumbnailSize=1\r\n";
  ASSERT_TRUE(sim::SetScreenSize(3200, 2000));
  auto mn = OpenShown();
  ASSERT_NE(mn->Wmp, nullptr) << "the media framework is missing";
  mn->pnlPlayers->SetVisible(true);  // as an MP3 episode shows it
  const auto span = [&](TWinControl* control) {
    RECT window{}, r{};
    GetWindowRect(mn->GetHandle(), &window);
    GetWindowRect(control->GetHandle(), &r);
    return std::pair<Integer, Integer>{r.top - window.top, r.bottom - window.top};
  };
  for (const auto& [width, height] : std::vector<std::pair<Integer, Integer>>{
           {2560, 1600}, {1968, 1440}, {1968, 1200}, {1400, 800}, {1280, 760}, {1280, 700}, {1000, 760}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    mn->SetBounds(0, 0, width, height);
    ASSERT_TRUE(larktest::PumpUntilIdle());
    const auto pages = span(mn->pnlBottom), bar = span(mn->Wmp);
    EXPECT_EQ(mn->Wmp->GetHeight(), 90);
    if (pages.second - pages.first >= mn->Panel2->GetHeight() + mn->Wmp->GetHeight() + 4) {
      EXPECT_GE(bar.first, pages.first + mn->Panel2->GetHeight());
      EXPECT_LE(bar.second, pages.second);
      // (The designed panel holds the cover's 608 pixels and the bar's 90 in 696.)
      if (pages.second - pages.first < 740) {
        EXPECT_LE(span(mn->imPlayer).second, bar.first) << "the cover lies over the bar";
      }
    }
  }
  mn.reset();
  sim::SetScreenDpi(96, 96);
  ASSERT_TRUE(sim::SetScreenSize(1024, 768));
}

// A player panel shown after the window became short (the episode chosen there) fits
// the pages as one shown before does, and takes its designed height back when the window
// grows: the QuickTime picture lies within the pages, above the status bar.
TEST_F(MainParts, APlayerShownInAShortWindowFitsThePagesAndGrowsBack) {
  std::ofstream(Path("Larkspool.ini"))
      << "[Subscriptions]\r\nFeed1=http://feeds.test/1\r\nTitle1=Show 1\r\nThumbnailSize=1\r\n";
  ASSERT_TRUE(sim::SetScreenSize(1600, 1000));
  auto mn = OpenShown();
  ASSERT_NE(mn->Wmp, nullptr) << "the media framework is missing";
  const auto span = [&](TWinControl* control) {
    RECT window{}, r{};
    GetWindowRect(mn->GetHandle(), &window);
    GetWindowRect(control->GetHandle(), &r);
    return std::pair<Integer, Integer>{r.top - window.top, r.bottom - window.top};
  };
  // Nothing answers there: the player is chosen, nothing plays.
  for (AnsiString& url : mn->EnclosureUrls) url = "";
  const auto choose = [&](const AnsiString& url) {
    mn->EnclosureUrls[0] = url;
    mn->pcItems->SetActivePageIndex(0);
    mn->pcItemsChange(mn->pcItems);
    return larktest::PumpUntilIdle();
  };
  for (const auto& [width, height] : std::vector<std::pair<Integer, Integer>>{{400, 520}, {984, 720}, {640, 400}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    mn->SetBounds(0, 0, width, height);
    ASSERT_TRUE(choose(""));
    ASSERT_TRUE(choose("http://127.0.0.1:9/f.m4v"));
    ASSERT_NE(mn->QtPlayer, nullptr);
    const auto pages = span(mn->pnlBottom), panel = span(mn->pnlQt);
    EXPECT_LE(panel.second, pages.second);
    EXPECT_EQ(panel.second - panel.first, std::min<Integer>(350, pages.second - panel.first));
    RECT window{};
    GetWindowRect(mn->GetHandle(), &window);
    const TRect picture = mn->QtPlayer->GetPictureRect();
    POINT foot{picture.left, picture.bottom};
    ClientToScreen(mn->QtPlayer->GetHandle(), &foot);
    EXPECT_LE(foot.y - window.top, pages.second) << "the picture goes on below the pages";
    EXPECT_LE(pages.second, span(mn->StatusBar).first);
    ASSERT_TRUE(choose("http://127.0.0.1:9/v.wmv"));
    const auto video = span(mn->pnlWmpVideo);
    EXPECT_EQ(video.second - video.first, std::min<Integer>(348, pages.second - video.first));
  }
  mn.reset();
  ASSERT_TRUE(sim::SetScreenSize(1024, 768));
}

}  // namespace
