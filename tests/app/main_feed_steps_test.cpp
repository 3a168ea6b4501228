// The steps of one feed against servers on 127.0.0.1 (nginx, and the canned server
// for what nginx will not do): a download that fails, an endless response, the
// channel image on a slow server or of too many pixels, a failure while the feed is
// saved, an unsubscription during a relocation, another request while a feed is
// downloaded, waits for its channel image or has its pages built, and the
// enclosure's tag download (behind a relocation, and ended when the tab or the feed
// changes).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Main.h"
#include "html/ProfDHTMLEdit.h"
#include "image/views/dadirav.h"
#include "net/HttpProt.h"
#include "platform/ole/Com.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/SimHooks.h"
#include "platform/shell/SimHooks.h"
#include "platform/sim/Dialogs.h"
#include "platform/sim/Faults.h"
#include "platform/sim/Screen.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Timer.h"
#include "platform/win/MessageBox.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/support/CannedServer.h"
#include "tests/support/HttpPeers.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"

namespace {

// What Pillow prints of an image file it has read as `im` (the value of the Python
// expression what; "" when it cannot read the file).
std::string StepsPillow(const std::string& path, const std::string& what) {
  int code = -1;
  std::string out = larktest::RunCommand(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]); im.load()\nprint(" + what + ")", path},
      &code);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return code == 0 ? out : std::string();
}
// Width and height ("640x480"), the colour at (x, y) ("r,g,b") and the mode.
std::string StepsImageSize(const std::string& path) { return StepsPillow(path, "'%dx%d' % im.size"); }
std::string StepsImagePixel(const std::string& path, int x, int y) {
  return StepsPillow(path, "'%d,%d,%d' % im.convert('RGB').getpixel((" + std::to_string(x) + ", " +
                               std::to_string(y) + "))");
}
std::string StepsImageMode(const std::string& path) { return StepsPillow(path, "im.mode"); }

// A message box whose text holds part was shown since the log was cleared.
bool StepsMessageShown(const std::string& part) {
  for (const sim::DialogRecord& record : sim::DialogLog())
    if (record.Text.find(part) != std::string::npos) return true;
  return false;
}

// Counts the lines of an nginx access log that hold part.
size_t StepsLogLines(const std::string& log, const std::string& part) {
  size_t lines = 0;
  for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++lines;
  return lines;
}

class MainFeedSteps : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    sim::ClearDialogs();
  }

  // The window, shown, with its progress bar and its page controls started.
  std::unique_ptr<TMn> OpenShown() {
    auto mn = std::make_unique<TMn>(nullptr);
    // Shared with the handlers, which outlive this call: a control that starts only
    // after the wait below has given up still counts into live memory.
    auto creates = std::make_shared<int>(0);
    for (int page = 0; page <= kShowFilePage; ++page)
      mn->PageControl(page)->OnCreate = [creates, raw = mn.get()](TObject* sender) {
        ++*creates;
        raw->htmlCreate(sender);
      };
    mn->Show();
    EXPECT_TRUE(
        larktest::PumpUntil([&] { return mn->ProgressBar != nullptr && *creates == kShowFilePage + 1; }, 60000));
    EXPECT_TRUE(larktest::PumpUntilIdle());
    return mn;
  }
  std::string Panel(TMn& mn) { return mn.StatusBar->GetPanels()->GetItem(2)->GetText(); }
  // Until the status bar no longer shows a download (at most limitMs): answers
  // whether it came to that.
  bool WaitEnded(TMn& mn, uint32_t limitMs = 30000) {
    const bool ended = larktest::PumpUntil([&] { return Panel(mn).empty(); }, limitMs);
    EXPECT_TRUE(larktest::PumpUntilIdle(20000));
    return ended;
  }
  void StartAddFeed(TMn& mn, const std::string& address) {
    sim::QueueDialogAnswer("Add Subscription", IDOK, address);
    mn.miAddFeed->Click();
  }
  using MainWindowFixture::Open;
  void Open(TMn& mn, int index) {
    mn.lvSubscriptions->GetItems()->GetItem(index)->SetSelected(true);
    mn.lvSubscriptionsClick(mn.lvSubscriptions);
  }
  std::string Ini() { return larktest::ReadFileBytes(Path("Larkspool.ini")); }

  // A feed of `items` items whose channel image is at imageUrl (none when empty) and
  // whose latest item's enclosure is at enclosureUrl (none when empty).
  static std::string Feed(const std::string& title, const std::string& imageUrl,
                          const std::string& enclosureUrl = {}, int items = 1) {
    std::string feed = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>" + title +
                       "</title><link>http://example.test/</link><description>About " + title +
                       ".</description>";
    if (!imageUrl.empty()) feed += "<image><url>" + imageUrl + "</url></image>";
    for (int i = 0; i < items; ++i) {
      feed += "<item><title>" + title + " item " + std::to_string(i) +
              "</title><pubDate>Mon, 0" + std::to_string(8 - i) + " Jan 2024 10:00:00 GMT</pubDate>";
      if (i == 0 && !enclosureUrl.empty())
        feed += "<enclosure url=\"" + enclosureUrl + "\" length=\"1\" type=\"audio/mpeg\"/>";
      feed += "</item>";
    }
    return feed + "</channel></rss>\n";
  }

  larktest::NginxServer nginx_;
};

// A download that fails ends as a finished one ends: the address leaves the status
// bar, the progress bar goes back to 0, and the status says so; nothing is
// subscribed.
TEST_F(MainFeedSteps, AFailedDownloadResetsTheStatusBar) {
  ASSERT_TRUE(nginx_.Start("location = /loop.xml { return 302 /loop.xml; }\n"));
  nginx_.WriteFile("empty.xml", "");
  const larktest::RefusingPort refusing;
  const std::string cases[] = {
      nginx_.Url("/empty.xml"),                                      // 200, empty body
      "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/x",  // nothing listens
      "http://no such host!/feed.xml",                                // no host
      nginx_.Url("/loop.xml"),                                        // endless relocations
  };
  auto mn = OpenShown();
  for (const std::string& address : cases) {
    SCOPED_TRACE(address);
    try {
      StartAddFeed(*mn, address);
    } catch (const Exception& e) {
      ADD_FAILURE() << "the request raised " << e.Message();
    }
    EXPECT_TRUE(WaitEnded(*mn)) << "the address stays in the status bar";
    EXPECT_EQ(mn->ProgressBar->GetPosition(), 0);
    EXPECT_FALSE(mn->FeedInProgress());
    EXPECT_NE(mn->GetStatusText().find("Could not download " + address), std::string::npos)
        << mn->GetStatusText();
    EXPECT_EQ(mn->FeedUrls->GetCount(), 0);
  }
}

// Why an Add Feed ended without a subscription stays in the status bar: every repaint
// of the bar (the one that emptying the address panel causes, an expose, a resize)
// draws it again, until a new status replaces it. A refused connection, a missing
// page, a web page and XML that is not RSS each say so; a quiet request (the
// browser poll's) says nothing and leaves the status as it was; the next Add Feed
// clears it.
TEST_F(MainFeedSteps, WhyAnAddFeedEndedWithoutASubscriptionStaysInTheStatusBar) {
  ASSERT_TRUE(nginx_.Start("types { text/html html; text/xml xml; }"));
  nginx_.WriteFile("page.html", "<html><body><p>A page about feeds, but no feed.</p></body></html>");
  nginx_.WriteFile("notrss.xml", "<?xml version=\"1.0\"?>\n<catalog><book>No feed here</book></catalog>\n");
  const larktest::RefusingPort refusing;
  const std::string refused = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/x.xml";
  const struct {
    std::string address;
    std::string status;
  } cases[] = {
      {refused, "Could not download " + refused},
      {nginx_.Url("/missing.xml"), "Not a feed (HTTP status 404): " + nginx_.Url("/missing.xml")},
      {nginx_.Url("/page.html"), "Not a feed: " + nginx_.Url("/page.html")},
      {nginx_.Url("/notrss.xml"), "Not a feed: " + nginx_.Url("/notrss.xml")},
  };
  auto mn = OpenShown();
  mn->ShowStatus("");
  EXPECT_EQ(RepaintedStatus(*mn).dark, 0) << "an empty status draws no text";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    StartAddFeed(*mn, c.address);
    ASSERT_TRUE(WaitEnded(*mn));
    EXPECT_EQ(mn->FeedUrls->GetCount(), 0);
    EXPECT_EQ(mn->GetStatusText(), c.status);
    const StatusPicture shown = RepaintedStatus(*mn);
    EXPECT_GT(shown.dark, 40) << "the status bar lost the text";
    if (&c == &cases[1]) sim::SaveWindowPng(mn->GetHandle(), LARK_TEST_BINARY_DIR "/app_status_not_a_feed.png");
    // A resize paints the bar again: the same text in the same place.
    mn->SetWidth(mn->GetWidth() + 30);
    ASSERT_TRUE(larktest::PumpUntilIdle());
    EXPECT_EQ(RepaintedStatus(*mn).print, shown.print);
    mn->SetWidth(mn->GetWidth() - 30);
    ASSERT_TRUE(larktest::PumpUntilIdle());
  }
  const AnsiString last = mn->GetStatusText();
  const StatusPicture before = RepaintedStatus(*mn);
  mn->FetchFeed(kFetchSubscribe, nginx_.Url("/page.html"), true);
  ASSERT_TRUE(WaitEnded(*mn));
  EXPECT_EQ(mn->GetStatusText(), last);
  EXPECT_EQ(RepaintedStatus(*mn).print, before.print);
  // The next Add Feed that subscribes leaves no word of the earlier failure.
  nginx_.WriteFile("good.xml", Feed("Good Feed", ""));
  StartAddFeed(*mn, nginx_.Url("/good.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  EXPECT_EQ(mn->FeedUrls->GetCount(), 1);
  EXPECT_EQ(mn->GetStatusText(), "");
  EXPECT_EQ(RepaintedStatus(*mn).dark, 0);
}

// A subscription made while its channel image could not be had shows the program
// picture; when an opening of it brings the image, the list shows the new thumbnail
// at once, with nothing else asking the list to paint. The image is stored in its
// own colours.
TEST_F(MainFeedSteps, AChannelImageThatArrivesLaterShowsInTheListAtOnce) {
  ASSERT_TRUE(nginx_.Start());
  nginx_.WriteFile("later.xml", Feed("Picture Later", nginx_.Url("/later.png")));
  auto mn = OpenShown();
  StartAddFeed(*mn, nginx_.Url("/later.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  ASSERT_EQ(mn->FeedUrls->GetCount(), 1);
  EXPECT_FALSE(FileExists(Path("feed1.bmp")));
  const TRect cell = mn->lvSubscriptions->GetItems()->GetItem(0)->DisplayRect();
  const Integer edge = mn->ImageList->GetWidth();
  const Integer x = cell.left + (cell.right - cell.left - edge) / 2 + edge / 2;
  const Integer y = cell.top + 4 + edge / 2;
  const COLORREF before = SeenPixel(mn->lvSubscriptions, x, y);

  int code = -1;
  larktest::RunCommand(larktest::MagickConvert({"-size", "64x64", "xc:#C03020", nginx_.Root() + "later.png"}), &code);
  ASSERT_EQ(code, 0);
  Open(*mn, 0);
  ASSERT_TRUE(WaitEnded(*mn));
  ASSERT_TRUE(FileExists(Path("feed1.bmp")));
  TBitmap thumbnail;
  ASSERT_TRUE(mn->ImageList->GetBitmap(0, &thumbnail));
  const COLORREF wanted = static_cast<COLORREF>(ColorToRGB(thumbnail.GetCanvas()->GetPixel(edge / 2, edge / 2)));
  EXPECT_NE(wanted, before) << "the thumbnail was not replaced";
  EXPECT_EQ(SeenPixel(mn->lvSubscriptions, x, y), wanted) << "the list still shows the program picture";
  sim::SaveWindowPng(mn->GetHandle(), LARK_TEST_BINARY_DIR "/app_thumbnail_refreshed.png");

  // The image (a PNG of one colour in a 1-bit colour map) is stored in its colour, so
  // the page and a restart show it as it came.
  EXPECT_EQ(StepsImagePixel(Path("feed1.bmp"), 10, 10), "192,48,32");
  EXPECT_EQ(StepsImagePixel(Path("temp.bmp"), 10, 10), "192,48,32");
  mn.reset();
  mn = OpenShown();
  ASSERT_EQ(mn->ImageList->GetCount(), 1);
  EXPECT_EQ(SeenPixel(mn->lvSubscriptions, x, y), wanted) << "the stored image lost its colour";
  // Nor does a later feed's program picture take the depth of the image before it.
  nginx_.WriteFile("plain.xml", Feed("No Picture", ""));
  StartAddFeed(*mn, nginx_.Url("/plain.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  ASSERT_EQ(mn->FeedUrls->GetCount(), 2);
  EXPECT_EQ(StepsImageMode(Path("temp.bmp")), "RGB");
}

// A GIF channel image that lost its last two bytes (its frame's terminator and the
// trailer), as a cut download or a careless writer leaves it, still gives the
// subscription its picture, in its own colours.
TEST_F(MainFeedSteps, AGifChannelImageWithoutItsLastBytesShowsWhole) {
  ASSERT_TRUE(nginx_.Start());
  int code = -1;
  const std::string whole = nginx_.Root() + "whole.gif";
  larktest::RunCommand(
      larktest::MagickConvert({"-size", "64x32", "xc:#C03020", "-size", "64x32", "xc:#2040C0", "-append", whole}),
      &code);
  ASSERT_EQ(code, 0);
  const std::string bytes = larktest::ReadFileBytes(whole);
  ASSERT_EQ(bytes.substr(bytes.size() - 2), std::string("\0;", 2));
  nginx_.WriteFile("cut.gif", bytes.substr(0, bytes.size() - 2));
  nginx_.WriteFile("cut.xml", Feed("Cut Picture", nginx_.Url("/cut.gif")));
  auto mn = OpenShown();
  StartAddFeed(*mn, nginx_.Url("/cut.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  ASSERT_EQ(mn->FeedUrls->GetCount(), 1);
  ASSERT_TRUE(FileExists(Path("feed1.bmp"))) << "the program picture stood in";
  EXPECT_EQ(StepsImageSize(Path("feed1.bmp")), "64x64");
  EXPECT_EQ(StepsImagePixel(Path("feed1.bmp"), 32, 2), "192,48,32");
  EXPECT_EQ(StepsImagePixel(Path("feed1.bmp"), 32, 61), "32,64,192");
  sim::SaveWindowPng(mn->GetHandle(), LARK_TEST_BINARY_DIR "/app_thumbnail_cut_gif.png");
}

// An endless response of NUL bytes keeps no text at all: the download still ends at
// the feed's own limit of 32 MiB received, not at the client's 2 GiB.
TEST_F(MainFeedSteps, AnEndlessResponseEndsAtTheFeedsLimit) {
  larktest::CannedServer server;
  const std::string nuls(4096, 0);
  std::string block;
  for (char c : nuls) block += c == 0 ? "\\0" : std::string(1, c);
  ASSERT_EQ(server.LoadCaseText("--- connection\n>>> expect\n<<< send\n"
                                "HTTP/1.0 200 OK\\r\\nContent-Type: text/xml\\r\\n\\r\\n\n"
                                "<<< fill 16384 " + block + "\n=== close\n"),
            "");
  ASSERT_TRUE(server.Start());
  auto mn = OpenShown();
  Integer most = 0;
  const TDocDataEvent handler = mn->httpFeed->OnDocData;
  mn->httpFeed->OnDocData = [&](TObject* sender, const void* buffer, Integer len) {
    most = std::max(most, mn->httpFeed->GetRcvdCount());
    handler(sender, buffer, len);
  };
  StartAddFeed(*mn, server.Url("/endless.xml"));
  EXPECT_TRUE(WaitEnded(*mn, 120000));
  EXPECT_GT(most, static_cast<Integer>(kMaxFeedText) - 512 * 1024);
  EXPECT_LE(most, static_cast<Integer>(kMaxFeedText) + THttpCli::kBodyBlockSize);
  EXPECT_EQ(mn->ProgressBar->GetPosition(), 0);
  EXPECT_TRUE(mn->GetFeedText().empty());
  EXPECT_EQ(mn->FeedUrls->GetCount(), 0);
  server.Stop();
}

// A server that sends the channel image a byte every 400 ms: the window goes on
// meanwhile (a timer of its loop keeps ticking), and the feed is subscribed with the
// program picture once the image's time is up.
TEST_F(MainFeedSteps, ASlowImageServerNeitherFreezesTheWindowNorHoldsTheFeed) {
  larktest::CannedServer images;
  ASSERT_EQ(images.LoadCaseText("--- connection\n>>> expect\n<<< send\n"
                                "HTTP/1.0 200 OK\\r\\nContent-Type: image/jpeg\\r\\nContent-Length: 100\\r\\n\\r\\n\n"
                                "<<< send slowly 1 400\n\\xFF\\xD8\\xFF\\xE0\\0\\x10JFIF\\0\\x01\\x01\\0\\0\\x01"
                                "\\0\\x01\\0\\0abcdefghijklmnopqrstuvwxyz\n"),
            "");
  ASSERT_TRUE(images.Start());
  ASSERT_TRUE(nginx_.Start());
  nginx_.WriteFile("slow.xml", Feed("Slow Image", images.Url("/cover.jpg")));
  auto mn = OpenShown();
  mn->ChannelImageTimeLimit = 2000;
  int ticks = 0;
  TTimer ticker(nullptr);
  ticker.SetInterval(100);
  ticker.SetOnTimer([&](TObject*) { ++ticks; });
  ticker.SetEnabled(true);

  const auto start = std::chrono::steady_clock::now();
  StartAddFeed(*mn, nginx_.Url("/slow.xml"));
  // The loop runs while the image comes.
  EXPECT_TRUE(larktest::PumpUntil([&] { return ticks >= 5; }, 1500)) << ticks;
  EXPECT_TRUE(mn->FeedInProgress());
  EXPECT_TRUE(larktest::PumpUntil([&] { return mn->FeedUrls->GetCount() == 1; }, 10000));
  const auto took = std::chrono::steady_clock::now() - start;
  ticker.SetEnabled(false);
  EXPECT_LT(took, std::chrono::seconds(8));
  EXPECT_TRUE(WaitEnded(*mn));
  EXPECT_EQ(StepsImageSize(Path("temp.bmp")), "41x41");
  EXPECT_FALSE(FileExists(Path("feed1.bmp")));
  EXPECT_EQ(mn->lvSubscriptions->GetItems()->GetItem(0)->GetCaption(), "Slow Image");
  images.Stop();
}

// A channel image of more pixels than a thumbnail could ever use is not decoded:
// the program picture stands in. One of 3000 x 2000 is taken.
TEST_F(MainFeedSteps, AChannelImageOfTooManyPixelsIsNotDecoded) {
  ASSERT_TRUE(nginx_.Start());
  int code = -1;
  larktest::RunCommand(larktest::MagickConvert({"-size", "6000x5000", "xc:#3060C0", nginx_.Root() + "huge.png"}),
                       &code);
  ASSERT_EQ(code, 0);
  larktest::RunCommand(larktest::MagickConvert({"-size", "3000x2000", "xc:#3060C0", nginx_.Root() + "large.png"}),
                       &code);
  ASSERT_EQ(code, 0);
  nginx_.WriteFile("huge.xml", Feed("Huge Image", nginx_.Url("/huge.png")));
  nginx_.WriteFile("large.xml", Feed("Large Image", nginx_.Url("/large.png")));
  auto mn = OpenShown();
  StartAddFeed(*mn, nginx_.Url("/huge.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  ASSERT_EQ(mn->FeedUrls->GetCount(), 1);
  EXPECT_FALSE(FileExists(Path("feed1.bmp")));
  EXPECT_EQ(StepsImageSize(Path("temp.bmp")), "41x41");
  StartAddFeed(*mn, nginx_.Url("/large.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  ASSERT_EQ(mn->FeedUrls->GetCount(), 2);
  EXPECT_EQ(StepsImageSize(Path("feed2.bmp")), "300x200");
}

// The program folder cannot be written (the first file made there fails): Add Feed
// says so, subscribes nothing and resets the status bar.
TEST_F(MainFeedSteps, AFeedThatCannotBeSavedIsReported) {
  ASSERT_TRUE(nginx_.Start());
  larktest::MakeJpeg(nginx_.Root() + "cover.jpg", "64x48", false);
  nginx_.WriteFile("one.xml", Feed("Unsaved", nginx_.Url("/cover.jpg")));
  auto mn = OpenShown();
  const std::string ini = Ini();
  sim::FailNext(sim::Fault::FileCreate);
  StartAddFeed(*mn, nginx_.Url("/one.xml"));
  EXPECT_TRUE(WaitEnded(*mn)) << "the address stays in the status bar";
  sim::ClearFaults();
  EXPECT_TRUE(StepsMessageShown("Cannot subscribe to " + nginx_.Url("/one.xml"))) << "no message";
  EXPECT_EQ(mn->ProgressBar->GetPosition(), 0);
  EXPECT_EQ(mn->FeedUrls->GetCount(), 0);
  EXPECT_EQ(Ini(), ini);
  // The next try, with the folder writable again, subscribes it.
  StartAddFeed(*mn, nginx_.Url("/one.xml"));
  EXPECT_TRUE(WaitEnded(*mn));
  EXPECT_EQ(mn->FeedUrls->GetCount(), 1);
}

// Each file operation of an Add Feed fails in turn (the channel image's files, the
// ini's backup and rewrite): the window then says what the ini holds. Either the
// feed is in the file, listed and announced by the balloon, or it is in none of
// them, no image file of it is left, and the person is told.
TEST_F(MainFeedSteps, AnAddFeedThatCannotBeSavedIsNeitherListedNorAnnounced) {
  ASSERT_TRUE(nginx_.Start());
  larktest::MakeJpeg(nginx_.Root() + "cover.jpg", "64x48", false);
  nginx_.WriteFile("new.xml", Feed("New Show", nginx_.Url("/cover.jpg")));
  const std::string address = nginx_.Url("/new.xml");
  const std::string ini = "[Subscriptions]\r\nFeed1=http://feeds.test/one\r\nTitle1=Show 1\r\n";
  auto listed = [](TMn& mn) {
    std::vector<std::string> entries;
    for (Integer i = 0; i < mn.FeedUrls->GetCount(); ++i)
      entries.push_back(mn.FeedUrls->Strings(i) + " " + mn.lvSubscriptions->GetItems()->GetItem(i)->GetCaption());
    return entries;
  };
  int failures = 0;
  bool ranThrough = false;
  for (int skip = 0; skip < 400 && !ranThrough; ++skip) {
    SCOPED_TRACE("file operation " + std::to_string(skip + 1) + " fails");
    std::ofstream(Path("Larkspool.ini"), std::ios::binary) << ini;
    for (const char* name : {"Larkspool.~ini", "feed2.bmp", "temp.bmp"}) std::remove(Path(name).c_str());
    auto mn = Open();
    sim::ClearDialogs();
    const size_t balloons = sim::ShownBalloons().size();
    sim::FailNext({sim::Fault::FileCreate, sim::Fault::FileWrite, sim::Fault::FileRename, sim::Fault::FileDelete},
                  skip);
    StartAddFeed(*mn, address);
    EXPECT_TRUE(WaitEnded(*mn));
    ranThrough = sim::PendingFaults() > 0;
    sim::ClearFaults();

    const bool saved = Ini().find(address) != std::string::npos;
    EXPECT_EQ(mn->FeedUrls->IndexOf(address) >= 0, saved);
    EXPECT_EQ(mn->lvSubscriptions->GetItems()->GetCount(), mn->FeedUrls->GetCount());
    EXPECT_EQ(mn->ImageList->GetCount(), mn->FeedUrls->GetCount());
    EXPECT_EQ(sim::ShownBalloons().size() > balloons, saved) << "the balloon must say what the ini holds";
    EXPECT_EQ(StepsMessageShown("Cannot subscribe to " + address), !saved);
    if (!saved) {
      ++failures;
      EXPECT_EQ(Ini(), ini);
      EXPECT_FALSE(FileExists(Path("feed2.bmp")));
    }
    // The list as the next start reads it.
    auto again = Open();
    EXPECT_EQ(listed(*again), listed(*mn));
  }
  EXPECT_TRUE(ranThrough);
  EXPECT_GT(failures, 0);
}

// Unsubscribing a feed while its download follows a relocation: the relocated
// request that the client goes on with does not subscribe it again.
TEST_F(MainFeedSteps, UnsubscribingDuringARelocationDoesNotBringTheFeedBack) {
  ASSERT_TRUE(nginx_.Start("location = /moved.xml { return 302 /feed.xml; }\n"));
  nginx_.WriteFile("feed.xml", Feed("Moved Show", ""));
  auto mn = OpenShown();
  StartAddFeed(*mn, nginx_.Url("/moved.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  ASSERT_EQ(mn->FeedUrls->GetCount(), 1);
  const size_t fetched = StepsLogLines(nginx_.AccessLog(), "GET /feed.xml");

  // The person unsubscribes as the relocation starts.
  int relocations = 0;
  mn->httpFeed->OnLocationChange = [&](TObject*) {
    if (relocations++ > 0) return;
    sim::QueueDialogAnswer("Unsubscribe?", IDYES);
    mn->pmiUnsubscribeClick(mn->pmiUnsubscribe);
  };
  Open(*mn, 0);
  EXPECT_TRUE(WaitEnded(*mn));
  ASSERT_EQ(relocations, 1);
  // Until the relocated request has reached the server and its answer is over.
  ASSERT_TRUE(larktest::PumpUntil([&] { return StepsLogLines(nginx_.AccessLog(), "GET /feed.xml") > fetched; },
                                  10000));
  ASSERT_TRUE(larktest::PumpUntilIdle(20000));
  EXPECT_EQ(mn->FeedUrls->GetCount(), 0);
  EXPECT_EQ(mn->lvSubscriptions->GetItems()->GetCount(), 0);
  EXPECT_EQ(Ini().find("Feed1="), std::string::npos) << Ini();
  EXPECT_EQ(mn->GetPageSource(kShowFilePage), "");
}

// Clicking another subscription while one loads: the last click wins, and the status
// bar names the download that was dropped for it.
TEST_F(MainFeedSteps, ClickingAnotherSubscriptionWhileOneLoads) {
  larktest::CannedServer images;
  // Two requests for A's image, neither ever ends: the one of A's subscription (its
  // time runs out), and the one of the click that is dropped.
  const std::string never = "--- connection\n>>> expect\n<<< send\n"
                            "HTTP/1.0 200 OK\\r\\nContent-Type: image/jpeg\\r\\n\\r\\n\\xFF\\xD8\n";
  ASSERT_EQ(images.LoadCaseText(never + never), "");
  ASSERT_TRUE(images.Start());
  ASSERT_TRUE(nginx_.Start());
  nginx_.WriteFile("a.xml", Feed("Show A", images.Url("/a.jpg"), "", 5));
  nginx_.WriteFile("b.xml", Feed("Show B", "", "", 2));
  auto mn = OpenShown();
  StartAddFeed(*mn, nginx_.Url("/b.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  mn->ChannelImageTimeLimit = 1000;
  StartAddFeed(*mn, nginx_.Url("/a.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  ASSERT_EQ(mn->FeedUrls->GetCount(), 2);
  mn->ChannelImageTimeLimit = 60000;

  // A's download and then its image (which never ends) are dropped by a click on B.
  for (bool waitForImage : {false, true}) {
    SCOPED_TRACE(waitForImage ? "during the image" : "during the download");
    Open(*mn, 1);
    if (waitForImage) {
      ASSERT_TRUE(larktest::PumpUntil([&] { return mn->httpImage->GetState() == httpWaitingBody; }, 10000));
    }
    sim::ClearDialogs();
    Open(*mn, 0);
    EXPECT_EQ(mn->GetStatusText(), "Dropped the download of " + nginx_.Url("/a.xml"));
    EXPECT_TRUE(sim::DialogLog().empty()) << "nothing was lost: no message box";
    ASSERT_TRUE(WaitEnded(*mn));
    EXPECT_NE(mn->GetPageSource(kShowFilePage).find("Show B"), std::string::npos);
    EXPECT_EQ(mn->GetPageSource(kShowFilePage).find("Show A"), std::string::npos);
    for (int k = 0; k < kItemTabs; ++k) EXPECT_EQ(mn->tsItem[k]->GetTabVisible(), k < 2) << k;
    EXPECT_EQ(mn->httpImage->GetState(), httpReady);
    EXPECT_EQ(mn->FeedUrls->GetCount(), 2);
  }
  images.Stop();
}

// A new subscription waiting for its channel image (which never comes) is not lost
// to the request that follows: a click on another subscription, another Add Feed or
// an unsubscription subscribes it first, with the program picture, announced by its
// balloon, and then does what was asked.
TEST_F(MainFeedSteps, ANewSubscriptionWaitingForItsImageIsSubscribedBeforeTheNextRequest) {
  larktest::CannedServer images;
  const std::string never = "--- connection\n>>> expect\n<<< send\n"
                            "HTTP/1.0 200 OK\\r\\nContent-Type: image/jpeg\\r\\n\\r\\n\\xFF\\xD8\n";
  ASSERT_EQ(images.LoadCaseText(never + never + never), "");
  ASSERT_TRUE(images.Start());
  ASSERT_TRUE(nginx_.Start());
  nginx_.WriteFile("b.xml", Feed("Show B", "", "", 2));
  nginx_.WriteFile("c.xml", Feed("Show C", ""));
  auto mn = OpenShown();
  StartAddFeed(*mn, nginx_.Url("/b.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  mn->ChannelImageTimeLimit = 60000;
  const struct {
    const char* what;
    std::function<void()> request;
    std::function<void()> check;
  } requests[] = {
      {"a click on another subscription", [&] { Open(*mn, 0); },
       [&] { EXPECT_NE(mn->GetPageSource(kShowFilePage).find("Show B"), std::string::npos); }},
      {"another Add Feed", [&] { StartAddFeed(*mn, nginx_.Url("/c.xml")); },
       [&] { EXPECT_GE(mn->FeedUrls->IndexOf(nginx_.Url("/c.xml")), 0); }},
      {"an unsubscription", [&] {
         mn->lvSubscriptions->GetItems()->GetItem(0)->SetSelected(true);
         sim::QueueDialogAnswer("Unsubscribe?", IDYES);
         mn->pmiUnsubscribeClick(mn->pmiUnsubscribe);
       },
       [&] { EXPECT_EQ(mn->FeedUrls->IndexOf(nginx_.Url("/b.xml")), -1); }},
  };
  int n = 0;
  for (const auto& r : requests) {
    SCOPED_TRACE(r.what);
    const std::string title = "New " + std::to_string(++n);
    const std::string address = nginx_.Url("/new" + std::to_string(n) + ".xml");
    nginx_.WriteFile("new" + std::to_string(n) + ".xml", Feed(title, images.Url("/cover.jpg")));
    sim::ClearDialogs();
    const size_t balloons = sim::ShownBalloons().size();
    StartAddFeed(*mn, address);
    ASSERT_TRUE(larktest::PumpUntil([&] { return mn->httpImage->GetState() == httpWaitingBody; }, 10000));
    r.request();
    ASSERT_TRUE(WaitEnded(*mn));
    const Integer i = mn->FeedUrls->IndexOf(address);
    ASSERT_GE(i, 0) << "the new subscription was lost";
    EXPECT_EQ(mn->lvSubscriptions->GetItems()->GetItem(i)->GetCaption(), title);
    EXPECT_NE(Ini().find(address), std::string::npos);
    EXPECT_FALSE(FileExists(Path("feed" + std::to_string(i + 1) + ".bmp")));
    const auto shown = sim::ShownBalloons();
    ASSERT_GT(shown.size(), balloons);
    EXPECT_EQ(shown[balloons].balloonTitle, title);
    EXPECT_FALSE(StepsMessageShown("add it again"));
    EXPECT_EQ(mn->httpImage->GetState(), httpReady);
    r.check();
  }
  images.Stop();
}

// An Add Feed whose download is dropped for a click on a subscription before its
// feed has arrived cannot be subscribed: the person is told so in a message box,
// which stays until read. A page the browser poll was trying is dropped without one.
TEST_F(MainFeedSteps, AnAddFeedDroppedBeforeItsFeedArrivedIsToldInAMessage) {
  larktest::CannedServer feeds;
  const std::string never = "--- connection\n>>> expect\n<<< send\n"
                            "HTTP/1.0 200 OK\\r\\nContent-Type: text/xml\\r\\n\\r\\n<?xml version=\"1.0\"?><rss\n";
  ASSERT_EQ(feeds.LoadCaseText(never + never), "");
  ASSERT_TRUE(feeds.Start());
  ASSERT_TRUE(nginx_.Start());
  nginx_.WriteFile("b.xml", Feed("Show B", ""));
  auto mn = OpenShown();
  StartAddFeed(*mn, nginx_.Url("/b.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "the browser poll's" : "an Add Feed");
    const std::string address = feeds.Url(quiet ? "/polled.xml" : "/added.xml");
    sim::ClearDialogs();
    if (quiet)
      mn->FetchFeed(kFetchSubscribe, address, true);
    else
      StartAddFeed(*mn, address);
    ASSERT_TRUE(larktest::PumpUntil([&] { return !mn->GetFeedText().empty(); }, 10000));
    Open(*mn, 0);
    EXPECT_EQ(StepsMessageShown("The subscription to " + address + " was not made"), !quiet);
    ASSERT_TRUE(WaitEnded(*mn));
    EXPECT_NE(mn->GetPageSource(kShowFilePage).find("Show B"), std::string::npos);
    EXPECT_EQ(mn->FeedUrls->GetCount(), 1);
  }
  feeds.Stop();
}

// Another download started while a feed's page is being shown (the page control
// pumps messages): the feed shown keeps its own address, so no feed is subscribed
// under another's title.
TEST_F(MainFeedSteps, ARequestWhileAPageIsShownLeavesEachFeedItsOwnTitle) {
  ASSERT_TRUE(nginx_.Start());
  nginx_.WriteFile("a.xml", Feed("Show A", "", "", 3));
  nginx_.WriteFile("b.xml", Feed("Show B", ""));
  auto mn = OpenShown();
  StartAddFeed(*mn, nginx_.Url("/a.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  int shown = 0;
  mn->htmlShowFile->OnSetSource = [&](TObject*) {
    if (shown++ == 0) mn->FetchFeed(kFetchSubscribe, nginx_.Url("/b.xml"));
  };
  Open(*mn, 0);
  ASSERT_TRUE(WaitEnded(*mn));
  ASSERT_TRUE(larktest::PumpUntil([&] { return mn->FeedUrls->GetCount() == 2; }, 10000));
  ASSERT_TRUE(WaitEnded(*mn));
  EXPECT_EQ(mn->FeedUrls->Strings(0), nginx_.Url("/a.xml"));
  EXPECT_EQ(mn->FeedUrls->Strings(1), nginx_.Url("/b.xml"));
  EXPECT_EQ(mn->lvSubscriptions->GetItems()->GetItem(0)->GetCaption(), "Show A");
  EXPECT_EQ(mn->lvSubscriptions->GetItems()->GetItem(1)->GetCaption(), "Show B");
}

// Another feed opened while the pages of one are being built, and downloaded before
// they are: its pages wait until those are done, then replace them. The tabs are the
// last feed's alone.
TEST_F(MainFeedSteps, AFeedOpenedWhilePagesAreBuiltShowsOnlyItsOwnTabs) {
  ASSERT_TRUE(nginx_.Start());
  nginx_.WriteFile("a.xml", Feed("Show A", "", "http://127.0.0.1:9/a.mp3", 8));
  nginx_.WriteFile("c.xml", Feed("Show C", "", "", 3));
  auto mn = OpenShown();
  StartAddFeed(*mn, nginx_.Url("/a.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  StartAddFeed(*mn, nginx_.Url("/c.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  int shown = 0;
  mn->htmlShowFile->OnSetSource = [&](TObject*) {
    if (shown++ > 0) return;
    // Inside the page of A: C is opened, and its download ends right here.
    mn->lvSubscriptions->GetItems()->GetItem(1)->SetSelected(true);
    mn->lvSubscriptionsClick(mn->lvSubscriptions);
    EXPECT_TRUE(larktest::PumpUntil([&] { return StepsLogLines(nginx_.AccessLog(), "GET /c.xml") == 2; }, 10000));
    larktest::PumpUntilIdle(5000);
  };
  Open(*mn, 0);
  ASSERT_TRUE(WaitEnded(*mn));
  EXPECT_EQ(shown, 2);
  EXPECT_NE(mn->GetPageSource(kShowFilePage).find("Show C"), std::string::npos);
  for (int k = 0; k < kItemTabs; ++k) {
    EXPECT_EQ(mn->tsItem[k]->GetTabVisible(), k < 3) << k;
    EXPECT_EQ(mn->EnclosureUrls[k], "") << k;
  }
  EXPECT_NE(mn->GetPageSource(0).find("Show C item 0"), std::string::npos);
  EXPECT_EQ(mn->FeedUrls->GetCount(), 2);
}

// The enclosure's tag and cover come from the ID3v2 tag of an MP3 file served slowly.
class MainFeedCovers : public MainFeedSteps {
 protected:
  void MakeShow(const std::string& mp3Location, const std::string& extraConfig = {}) {
    ASSERT_TRUE(nginx_.Start(extraConfig));
    const std::string media = folder_.Path() + "media/";
    ASSERT_TRUE(ForceDirectories(media));
    larktest::MakeToneWav(media + "tone.wav", "1", "8000");
    larktest::MakeMp3(media + "tone.wav", media + "plain.mp3");
    TagShow("cover.jpg", "150x120", {});
    nginx_.WriteFile("tone.xml", Feed("Tone Show", "", nginx_.Url(mp3Location), 2));
    nginx_.WriteFile("other.xml", Feed("Other Show", ""));
  }
  // Serves the show tagged anew: its cover written by ImageMagick as coverName tells
  // (JPEG or PNG), the tag by mutagen with the encoder "Lark Studio" and the given
  // options (which may name another encoder, a type text, a description).
  void TagShow(const std::string& coverName, const std::string& size, const std::vector<std::string>& tagOptions) {
    const std::string media = folder_.Path() + "media/";
    larktest::MakeJpeg(media + coverName, size, true);
    cover_ = larktest::ReadFileBytes(media + coverName);
    std::vector<std::string> options = {"--version", "3", "--encoder", "Lark Studio", "--cover", media + coverName};
    options.insert(options.end(), tagOptions.begin(), tagOptions.end());
    const std::string tagged = larktest::TagMp3(media + "plain.mp3", media + "show.mp3", options);
    ASSERT_FALSE(tagged.empty());
    nginx_.WriteFile("show.mp3", tagged);
    nginx_.WriteFile("slow/show.mp3", tagged);
  }
  std::string cover_;
};

// An MP3 enclosure behind a relocation: its tag is read from the file itself, not
// from the server's notice.
TEST_F(MainFeedCovers, TheCoverOfAnEnclosureBehindARelocation) {
  MakeShow("/moved.mp3", "location = /moved.mp3 { return 302 /show.mp3; }\n");
  auto mn = OpenShown();
  StartAddFeed(*mn, nginx_.Url("/tone.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  Open(*mn, 0);
  ASSERT_TRUE(WaitEnded(*mn));
  EXPECT_TRUE(larktest::PumpUntil([&] { return mn->EncodedBy1->GetCaption() == "Encoded By: Lark Studio"; },
                                  15000))
      << mn->EncodedBy1->GetCaption();
  EXPECT_EQ(larktest::ReadFileBytes(Path("i0.jpg")), cover_);
  EXPECT_EQ(mn->imPlayer->GetFBitmap()->GetWidth(), 150);
}

// Covers as taggers often write them show in the player picture: "image/jpg" with a
// description in UTF-16, and a PNG (loaded from a file of its own extension).
TEST_F(MainFeedCovers, ACoverWithItsTypeTextAndDescriptionShows) {
  MakeShow("/show.mp3");
  auto mn = OpenShown();
  StartAddFeed(*mn, nginx_.Url("/tone.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  const struct Case {
    const char* encoder;
    const char* cover;
    int width, height;
    std::vector<std::string> options;
    const char* written;
  } cases[] = {
      {"described jpg",
       "described.jpg",
       150,
       120,
       {"--mime", "image/jpg", "--description", "Album:Cover Art", "--utf16"},
       "i0.jpg"},
      {"png", "cover.png", 90, 60, {"--mime", "image/png", "--description", "Cover"}, "i0.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoder);
    std::vector<std::string> options = {"--encoder", c.encoder};
    options.insert(options.end(), c.options.begin(), c.options.end());
    TagShow(c.cover, std::to_string(c.width) + "x" + std::to_string(c.height), options);
    Open(*mn, 0);
    ASSERT_TRUE(WaitEnded(*mn));
    const std::string caption = std::string("Encoded By: ") + c.encoder;
    EXPECT_TRUE(larktest::PumpUntil([&] { return mn->EncodedBy1->GetCaption() == caption; }, 15000))
        << mn->EncodedBy1->GetCaption();
    EXPECT_EQ(larktest::ReadFileBytes(Path(c.written)), cover_);
    EXPECT_EQ(mn->imPlayer->GetFBitmap()->GetWidth(), c.width);
    EXPECT_EQ(mn->imPlayer->GetFBitmap()->GetHeight(), c.height);
    ASSERT_TRUE(larktest::PumpUntilIdle());
    EXPECT_TRUE(sim::SaveWindowPng(mn->GetHandle(), std::string(LARK_TEST_BINARY_DIR "/app_cover_") +
                                                        (c.written[3] == 'p' ? "png" : "jpg") + ".png"));
  }
}

// The cover download ends when another tab (one without an MP3 enclosure) or another
// feed is chosen: the first enclosure's cover never shows beside the second.
TEST_F(MainFeedCovers, TheCoverDownloadEndsWithItsTabAndItsFeed) {
  MakeShow("/slow/show.mp3", "location /slow/ { limit_rate 2k; }\n");
  auto mn = OpenShown();
  // Only the tag download talks to the server (the player would fetch the file too).
  mn->Wmp = nullptr;
  StartAddFeed(*mn, nginx_.Url("/tone.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  StartAddFeed(*mn, nginx_.Url("/other.xml"));
  ASSERT_TRUE(WaitEnded(*mn));
  for (bool otherFeed : {false, true}) {
    SCOPED_TRACE(otherFeed ? "another feed" : "another tab");
    DeleteFile(Path("i0.jpg"));
    const size_t before = StepsLogLines(nginx_.AccessLog(), "/slow/show.mp3");
    Open(*mn, 0);
    ASSERT_TRUE(WaitEnded(*mn));
    ASSERT_TRUE(larktest::PumpUntil([&] { return mn->httpDownload->GetState() == httpWaitingBody; }, 10000));
    if (otherFeed) {
      Open(*mn, 1);
      ASSERT_TRUE(WaitEnded(*mn));
    } else {
      mn->pcItems->SetActivePageIndex(1);
      mn->pcItemsChange(mn->pcItems);
    }
    // Until the server has ended that response, cut short or sent whole.
    ASSERT_TRUE(larktest::PumpUntil(
        [&] { return StepsLogLines(nginx_.AccessLog(), "/slow/show.mp3") > before; }, 30000));
    ASSERT_TRUE(larktest::PumpUntilIdle(20000));
    EXPECT_FALSE(FileExists(Path("i0.jpg")));
    EXPECT_NE(mn->EncodedBy1->GetCaption(), "Encoded By: Lark Studio");
    EXPECT_NE(mn->imPlayer->GetFBitmap()->GetWidth(), 150);
  }
}

}  // namespace
