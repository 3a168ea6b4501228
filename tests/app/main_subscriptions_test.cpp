// The subscription list without a network: loading the ini file (with gaps in its
// keys), unsubscribing with the renumbering of the image files, the thumbnail sizes
// and the enabling of "Unsubscribe".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/Main.h"
#include "image/views/dadirav.h"
#include "net/HttpProt.h"
#include "platform/ole/Com.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/SimHooks.h"
#include "platform/sim/Dialogs.h"
#include "platform/sim/Faults.h"
#include "platform/sim/Screen.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Menus.h"
#include "platform/win/MessageBox.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Main.h"
#include "tests/support/Peers.h"
#include "tests/support/Ppm.h"
#include "tests/support/Pump.h"
#include "tests/support/Sweep.h"

namespace {

std::string ReadFileOrMissing(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "(missing)";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// True when a message box whose text holds `part` was shown since the log was cleared.
bool MessageShown(const std::string& part) {
  for (const sim::DialogRecord& record : sim::DialogLog())
    if (record.Text.find(part) != std::string::npos) return true;
  return false;
}

// The files in folder whose names start as a rewrite's temporary files do.
std::vector<std::string> RewriteLeftovers(const std::string& folder) {
  std::vector<std::string> left;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("Larkspool.ini.~", 0) == 0 || name.rfind("Larkspool.~ini.~", 0) == 0) left.push_back(name);
  }
  return left;
}

// The crash peer's settings (see the peer entry at the end of this file).
constexpr char kCrashFolderEnv[] = "LARK_TEST_CRASH_FOLDER";
constexpr char kCrashAtEnv[] = "LARK_TEST_CRASH_AT";
constexpr char kCrashActionEnv[] = "LARK_TEST_CRASH_ACTION";
constexpr int kCrashedExit = 3;

class MainSubscriptions : public MainWindowFixture {
 protected:

  std::string Ini() { return ReadFileOrMissing(Path("Larkspool.ini")); }
  // Image files stand for themselves here: each holds its own name as text.
  void WriteImages(std::initializer_list<int> numbers) {
    for (int n : numbers) WriteFile(Path("feed" + std::to_string(n) + ".bmp"), "image " + std::to_string(n));
  }
  std::vector<std::string> Images(int upTo) {
    std::vector<std::string> images;
    for (int n = 1; n <= upTo; ++n) images.push_back(ReadFileOrMissing(Path("feed" + std::to_string(n) + ".bmp")));
    return images;
  }
  static std::string IniOf(const std::vector<int>& keys, const char* tail = "ThumbnailSize=1\r\n") {
    std::string ini = "[Subscriptions]\r\n";
    for (int k : keys)
      ini += "Feed" + std::to_string(k) + "=http://feeds.test/" + std::to_string(k) + "\r\nTitle" +
             std::to_string(k) + "=Show " + std::to_string(k) + "\r\n";
    return ini + tail;
  }
  std::vector<std::string> Captions(TMn& mn) {
    std::vector<std::string> captions;
    for (Integer i = 0; i < mn.lvSubscriptions->GetItems()->GetCount(); ++i) {
      captions.push_back(mn.lvSubscriptions->GetItems()->GetItem(i)->GetCaption());
      EXPECT_EQ(mn.lvSubscriptions->GetItems()->GetItem(i)->GetImageIndex(), i);
    }
    EXPECT_EQ(static_cast<Integer>(captions.size()), mn.FeedUrls->GetCount());
    return captions;
  }

};

TEST_F(MainSubscriptions, NoIniFileGivesAnEmptyListAndTheMiddleSize) {
  TMn mn(nullptr);
  EXPECT_TRUE(Captions(mn).empty());
  EXPECT_EQ(mn.ThumbnailSizeIndex(), 1);
  EXPECT_TRUE(mn.miSize75->GetChecked());
  EXPECT_EQ(Ini(), "(missing)");
}

TEST_F(MainSubscriptions, AGapInTheKeysRenumbersKeysAndImageFiles) {
  // Feed3 is missing; feed3.bmp belongs to no entry.
  const std::string gapped = IniOf({1, 2, 4}, "ThumbnailSize=0\r\n");
  WriteFile(Path("Larkspool.ini"), gapped);
  WriteImages({1, 2, 3, 4});
  TMn mn(nullptr);
  EXPECT_EQ(Captions(mn), (std::vector<std::string>{"Show 1", "Show 2", "Show 4"}));
  EXPECT_EQ(mn.FeedUrls->Strings(2), "http://feeds.test/4");
  EXPECT_EQ(Images(4), (std::vector<std::string>{"image 1", "image 2", "image 4", "(missing)"}));
  EXPECT_EQ(Ini(),
            "[Subscriptions]\r\nFeed1=http://feeds.test/1\r\nTitle1=Show 1\r\n"
            "Feed2=http://feeds.test/2\r\nTitle2=Show 2\r\n"
            "Feed3=http://feeds.test/4\r\nTitle3=Show 4\r\nThumbnailSize=0\r\n");
  EXPECT_EQ(ReadFileOrMissing(Path("Larkspool.~ini")), gapped);

  // A new subscription takes the next number without touching the third's image.
  EXPECT_EQ(mn.SubscribeFeed("http://feeds.test/new", "New", false), 3);
  EXPECT_EQ(Images(3)[2], "image 4");
  EXPECT_NE(Ini().find("Feed4=http://feeds.test/new\r\nTitle4=New\r\n"), std::string::npos);
}

// A gapped ini whose renumbering could not be written at the start (its backup's
// place is taken by a folder) leaves the image files under the ini's numbers. What
// the window does next keeps each image with its own entry: the moves wait for the
// next rewrite that succeeds, and none is made over a file still waiting.
TEST_F(MainSubscriptions, ImagesOfAGappedIniNotYetRenumberedStayWithTheirEntries) {
  const std::string gapped = IniOf({1, 3});
  const std::string blocked = Path("Larkspool.~ini");
  struct Case {
    const char* what;
    bool stillBlocked;  // the backup's place stays taken, so every rewrite fails
    bool subscribe;     // else Show 1 is unsubscribed
    std::vector<std::string> captions;
    std::vector<std::string> images;  // feed1.bmp..feed3.bmp afterwards
  };
  const Case cases[] = {
      {"a subscription once the ini can be written", false, true, {"Show 1", "Show 3", "New"},
       {"image 1", "image 3", "(new)"}},
      {"a subscription whose rewrite fails", true, true, {"Show 1", "Show 3"},
       {"image 1", "(missing)", "image 3"}},
      {"an unsubscription once the ini can be written", false, false, {"Show 3"},
       {"image 3", "(missing)", "(missing)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path("Larkspool.ini"), gapped);
    for (const char* name : {"feed1.bmp", "feed2.bmp", "feed3.bmp"}) std::remove(Path(name).c_str());
    WriteImages({1, 3});
    std::filesystem::create_directory(blocked);
    sim::ClearDialogs();
    TMn mn(nullptr);
    ASSERT_TRUE(MessageShown("could not be renumbered"));
    ASSERT_EQ(Ini(), gapped);
    if (!c.stillBlocked) std::filesystem::remove(blocked);

    if (c.subscribe) {
      // With a channel image loaded, so that a file is written for it.
      mn.im300x300->Assign(mn.imIcon->GetPicture()->GetBitmap());
      if (c.stillBlocked)
        EXPECT_ANY_THROW(mn.SubscribeFeed("http://feeds.test/new", "New", true));
      else
        EXPECT_EQ(mn.SubscribeFeed("http://feeds.test/new", "New", true), 2);
    } else {
      mn.lvSubscriptions->GetItems()->GetItem(0)->SetSelected(true);
      sim::QueueDialogAnswer("Unsubscribe?", IDYES);
      mn.pmiUnsubscribe->Click();
    }
    EXPECT_EQ(Captions(mn), c.captions);
    std::vector<std::string> images = Images(3);
    for (std::string& image : images)
      if (image.rfind("BM", 0) == 0) image = "(new)";  // the bitmap written for New
    EXPECT_EQ(images, c.images);
    // The next start reads the same list, each entry with its image.
    TMn again(nullptr);
    EXPECT_EQ(Captions(again), c.captions);
    std::filesystem::remove_all(blocked);
  }
}

TEST_F(MainSubscriptions, OnlyTheFirstHundredKeysAreRead) {
  std::vector<int> keys;
  for (int k = 1; k <= 101; ++k) keys.push_back(k);
  WriteFile(Path("Larkspool.ini"), IniOf(keys));
  TMn mn(nullptr);
  EXPECT_EQ(mn.FeedUrls->GetCount(), kMaxStoredFeeds);
}

TEST_F(MainSubscriptions, UnsubscribeRenumbersTheImageFiles) {
  const std::string five = IniOf({1, 2, 3, 4, 5});
  WriteFile(Path("Larkspool.ini"), five);
  WriteImages({1, 2, 3, 4, 5});
  TMn mn(nullptr);
  ASSERT_EQ(Captions(mn).size(), 5u);

  // Nothing selected: the item is disabled.
  mn.miSubscriptions->Click();
  EXPECT_FALSE(mn.miUnsubscribe->GetEnabled());
  mn.pmSubscriptionsPopup(mn.pmSubscriptions);
  EXPECT_FALSE(mn.pmiUnsubscribe->GetEnabled());

  mn.lvSubscriptions->GetItems()->GetItem(1)->SetSelected(true);
  mn.miSubscriptions->Click();
  EXPECT_TRUE(mn.miUnsubscribe->GetEnabled());

  // No: nothing changes.
  sim::ClearDialogs();
  sim::QueueDialogAnswer("Unsubscribe?", IDNO);
  mn.miUnsubscribe->Click();
  ASSERT_EQ(sim::DialogLog().size(), 1u);
  EXPECT_EQ(sim::DialogLog()[0].Text, "Unsubscribe from Show 2?");
  EXPECT_EQ(Captions(mn).size(), 5u);
  EXPECT_EQ(Ini(), five);

  sim::QueueDialogAnswer("Unsubscribe?", IDYES);
  mn.miUnsubscribe->Click();
  EXPECT_EQ(Captions(mn), (std::vector<std::string>{"Show 1", "Show 3", "Show 4", "Show 5"}));
  EXPECT_EQ(Images(5),
            (std::vector<std::string>{"image 1", "image 3", "image 4", "image 5", "(missing)"}));
  EXPECT_EQ(Ini(),
            "[Subscriptions]\r\nFeed1=http://feeds.test/1\r\nTitle1=Show 1\r\n"
            "Feed2=http://feeds.test/3\r\nTitle2=Show 3\r\n"
            "Feed3=http://feeds.test/4\r\nTitle3=Show 4\r\n"
            "Feed4=http://feeds.test/5\r\nTitle4=Show 5\r\nThumbnailSize=1\r\n");
  EXPECT_EQ(ReadFileOrMissing(Path("Larkspool.~ini")), five);
  EXPECT_TRUE(mn.miSubscriptions->GetEnabled());

  // The last entry: its file goes, the others stay.
  mn.lvSubscriptions->GetItems()->GetItem(3)->SetSelected(true);
  mn.pmSubscriptionsPopup(mn.pmSubscriptions);
  ASSERT_TRUE(mn.pmiUnsubscribe->GetEnabled());
  sim::QueueDialogAnswer("Unsubscribe?", IDYES);
  mn.pmiUnsubscribe->Click();
  EXPECT_EQ(Captions(mn), (std::vector<std::string>{"Show 1", "Show 3", "Show 4"}));
  EXPECT_EQ(Images(4), (std::vector<std::string>{"image 1", "image 3", "image 4", "(missing)"}));

  // The list as the next start reads it.
  TMn again(nullptr);
  EXPECT_EQ(Captions(again), (std::vector<std::string>{"Show 1", "Show 3", "Show 4"}));
}

TEST_F(MainSubscriptions, AFailedRewriteLosesNoSubscription) {
  const std::string three = IniOf({1, 2, 3});
  // Each file operation of the rewrite fails in turn.
  int failures = 0;
  for (int skip = 0;; ++skip) {
    SCOPED_TRACE(skip);
    WriteFile(Path("Larkspool.ini"), three);
    std::remove(Path("Larkspool.~ini").c_str());
    TMn mn(nullptr);
    sim::FailNext({sim::Fault::FileCreate, sim::Fault::FileWrite, sim::Fault::FileRename,
                   sim::Fault::FileDelete},
                  skip);
    bool failed = false;
    try {
      mn.SubscribeFeed("http://feeds.test/new", "New", false);
    } catch (const Exception&) {
      failed = true;
    }
    const bool faultUsed = sim::PendingFaults() == 0;
    sim::ClearFaults();
    TMn again(nullptr);
    const auto captions = Captions(again);
    if (failed) {
      ++failures;
      EXPECT_EQ(Ini(), three);
    } else {
      EXPECT_EQ(captions, (std::vector<std::string>{"Show 1", "Show 2", "Show 3", "New"}));
    }
    EXPECT_GE(captions.size(), 3u);
    if (!faultUsed) break;
  }
  EXPECT_GT(failures, 0);
}

TEST_F(MainSubscriptions, ThumbnailSizesAreRadioItemsAndKeptWithTheList) {
  WriteFile(Path("Larkspool.ini"), IniOf({1, 2}, "ThumbnailSize=5\r\n"));
  TMn mn(nullptr);
  // An unknown size checks none of the three, which counts as the largest.
  EXPECT_FALSE(mn.miSize50->GetChecked() || mn.miSize75->GetChecked() || mn.miSize100->GetChecked());
  EXPECT_EQ(mn.ThumbnailSizeIndex(), 2);

  mn.miSize50->Click();
  EXPECT_EQ(mn.ThumbnailSizeIndex(), 0);
  EXPECT_EQ(Captions(mn).size(), 2u);
  mn.miSize75->Click();
  EXPECT_EQ(mn.ThumbnailSizeIndex(), 1);
  EXPECT_FALSE(mn.miSize50->GetChecked());
  // A click on the checked item leaves none checked.
  mn.miSize75->Click();
  EXPECT_EQ(mn.ThumbnailSizeIndex(), 2);
  mn.miSize50->Click();
  EXPECT_EQ(Captions(mn).size(), 2u);

  // The next rewrite keeps the size with the list.
  mn.SaveSubscriptions();
  EXPECT_EQ(Ini(), IniOf({1, 2}, "ThumbnailSize=0\r\n"));
  TMn again(nullptr);
  EXPECT_EQ(again.ThumbnailSizeIndex(), 0);
}

// The thumbnail size means pixels of a 96-DPI screen, as the window's layout does: at
// 192 DPI the thumbnails and the list's cells are twice their 96-DPI size at each of
// the three sizes, and the ini keeps the size's index. A channel image is resampled
// from its image file to the thumbnail's size, not drawn at the 96-DPI size and
// enlarged: rings finer than a 75-pixel thumbnail can show keep their contrast in a
// 150-pixel one, as in ImageMagick's 150-pixel resampling of the file.
TEST_F(MainSubscriptions, ThumbnailsAreDrawnAtTheInterfacesScale) {
  struct DpiBack {
    ~DpiBack() { sim::SetScreenDpi(96, 96); }
  } dpiBack;
  // A channel image of rings 6 pixels apart, as large as a fitted one (300 x 300),
  // and ImageMagick's 150 x 150 picture of it (each pixel the average of the four it
  // covers, as the program shrinks images).
  int code = -1;
  larktest::RunCommand(larktest::MagickConvert({"-size", "300x300", "xc:", "-fx", "0.5+0.5*sin(hypot(i-149.5,j-149.5))",
                                                "-type", "TrueColor", "BMP3:" + Path("feed1.bmp")}),
                       &code);
  ASSERT_EQ(code, 0) << "ImageMagick made no channel image";
  larktest::RunCommand(larktest::MagickConvert({Path("feed1.bmp"), "-scale", "150x150", Path("reference.ppm")}), &code);
  ASSERT_EQ(code, 0);
  const larktest::RgbPicture reference = larktest::ReadPpm(Path("reference.ppm"));
  ASSERT_EQ(reference.width, 150);
  // The contrast of a grey picture: the standard deviation of its red channel.
  const auto contrast = [](int width, int height, const std::function<int(int, int)>& red) {
    double sum = 0, squares = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const double v = red(x, y);
        sum += v;
        squares += v * v;
      }
    const double n = static_cast<double>(width) * height, mean = sum / n;
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
  };
  const double referenceContrast =
      contrast(150, 150, [&](int x, int y) { return static_cast<int>(reference.At(x, y) >> 16); });

  struct Look {
    Integer edge = 0, cellWidth = 0, cellHeight = 0;
    double contrast = 0;  // of the rings' thumbnail
  };
  std::vector<Look> looks[2];
  for (const int dpi : {96, 192}) {
    SCOPED_TRACE(std::to_string(dpi) + " DPI");
    sim::SetScreenDpi(dpi, dpi);
    WriteFile(Path("Larkspool.ini"), IniOf({1, 2}, "ThumbnailSize=0\r\n"));
    auto mn = Open();
    for (Integer index = 0; index < 3; ++index) {
      // 50x50, then 75x75, then a click on it again, which leaves none checked (100).
      if (index > 0) mn->miSize75->Click();
      ASSERT_EQ(mn->ThumbnailSizeIndex(), index);
      TListItems* items = mn->lvSubscriptions->GetItems();
      ASSERT_EQ(items->GetCount(), 2);
      const TRect first = items->GetItem(0)->DisplayRect(), second = items->GetItem(1)->DisplayRect();
      Look look{mn->ImageList->GetWidth(), second.left - first.left, first.bottom - first.top};
      EXPECT_EQ(mn->ImageList->GetHeight(), look.edge);
      TBitmap thumbnail;
      for (Integer i = 0; i < 2; ++i) {
        ASSERT_TRUE(mn->ImageList->GetBitmap(i, &thumbnail));
        EXPECT_EQ(thumbnail.GetWidth(), look.edge);
        EXPECT_EQ(thumbnail.GetHeight(), look.edge);
      }
      ASSERT_TRUE(mn->ImageList->GetBitmap(0, &thumbnail));
      look.contrast = contrast(look.edge, look.edge, [&](int x, int y) {
        return static_cast<int>(thumbnail.GetCanvas()->GetPixel(x, y) & 0xFF);
      });
      if (index == 1) {
        sim::SaveBitmapPng(thumbnail.GetHandle(),
                           std::string(LARK_TEST_BINARY_DIR) + "/thumbnail_" + std::to_string(dpi) + "dpi.png");
      }
      looks[dpi / 192].push_back(look);
    }
    mn->SaveSubscriptions();
    EXPECT_EQ(Ini(), IniOf({1, 2}, "ThumbnailSize=2\r\n"));
    mn.reset();
    larktest::PumpUntilIdle();
  }
  ASSERT_EQ(looks[0].size(), 3u);
  ASSERT_EQ(looks[1].size(), 3u);
  for (Integer index = 0; index < 3; ++index) {
    SCOPED_TRACE("size index " + std::to_string(index));
    const Look& at96 = looks[0][static_cast<size_t>(index)];
    const Look& at192 = looks[1][static_cast<size_t>(index)];
    EXPECT_EQ(at96.edge, 50 + 25 * index);
    EXPECT_EQ(at192.edge, 2 * at96.edge);
    EXPECT_EQ(at192.cellWidth, 2 * at96.cellWidth);
    EXPECT_NEAR(at192.cellHeight, 2 * at96.cellHeight, 2);
  }
  // At 75 x 75 (150 at 192 DPI): the rings' contrast near that of ImageMagick's
  // picture (the program's resampling blends a little more), well above the 96-DPI
  // thumbnail's, which cannot hold them (a copy of it enlarged has its contrast).
  EXPECT_GT(looks[1][1].contrast, 0.7 * referenceContrast);
  EXPECT_GT(looks[1][1].contrast, 1.6 * looks[0][1].contrast) << "the thumbnail is its 96-DPI one enlarged";
}

TEST_F(MainSubscriptions, OpeningNeedsASelection) {
  WriteFile(Path("Larkspool.ini"), IniOf({1}));
  TMn mn(nullptr);
  mn.lvSubscriptionsClick(mn.lvSubscriptions);
  EXPECT_EQ(mn.StatusBar->GetPanels()->GetItem(2)->GetText(), "");
  char other = 'a';
  mn.lvSubscriptions->GetItems()->GetItem(0)->SetSelected(true);
  mn.lvSubscriptionsKeyPress(mn.lvSubscriptions, other);
  EXPECT_EQ(mn.StatusBar->GetPanels()->GetItem(2)->GetText(), "");
  char enter = '\r';
  mn.lvSubscriptionsKeyPress(mn.lvSubscriptions, enter);
  EXPECT_EQ(mn.StatusBar->GetPanels()->GetItem(2)->GetText(), "http://feeds.test/1");
  EXPECT_EQ(mn.httpFeed->GetTag(), kFetchShow);
}

TEST_F(MainSubscriptions, AddFeedTakesFeedAddressesAndIgnoresCancel) {
  TMn mn(nullptr);
  struct Case {
    int answer;
    const char* typed;
    const char* fetched;  // "" when nothing starts
  } cases[] = {
      {IDCANCEL, "http://x.test/a", ""},
      {IDOK, "", ""},
      {IDOK, "feed://http://x.test/b.xml", "http://x.test/b.xml"},
      {IDOK, "feed://x.test/c.xml", "x.test/c.xml"},
      {IDOK, "http://x.test/d.xml", "http://x.test/d.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    mn.StatusBar->GetPanels()->GetItem(2)->SetText("");
    mn.httpFeed->SetURL("");
    sim::QueueDialogAnswer("Add Subscription", c.answer, c.typed);
    mn.miAddFeed->Click();
    EXPECT_EQ(mn.StatusBar->GetPanels()->GetItem(2)->GetText(), c.fetched);
    EXPECT_EQ(mn.httpFeed->GetURL(), c.fetched);
    if (*c.fetched) {
      EXPECT_EQ(mn.httpFeed->GetTag(), kFetchSubscribe);
    }
  }
}

// A rewrite keeps what the list does not own: other sections, other keys of its own
// section, comments, and keys beyond the hundred that are read.
TEST_F(MainSubscriptions, TheRewriteKeepsTheRestOfTheIni) {
  const std::string extra = "; kept by hand\r\n[Window]\r\nLeft=10\r\n\r\n";
  WriteFile(Path("Larkspool.ini"),
            extra +
                "[Subscriptions]\r\nFeed1=http://feeds.test/1\r\nTitle1=Show 1\r\n"
                "Mine=yes\r\nFeed150=http://feeds.test/150\r\nThumbnailSize=2\r\n");
  TMn mn(nullptr);
  ASSERT_EQ(Captions(mn), (std::vector<std::string>{"Show 1"}));
  mn.SubscribeFeed("http://feeds.test/new", "New", false);
  EXPECT_EQ(Ini(), extra +
                       "[Subscriptions]\r\nMine=yes\r\nFeed150=http://feeds.test/150\r\n"
                       "Feed1=http://feeds.test/1\r\nTitle1=Show 1\r\n"
                       "Feed2=http://feeds.test/new\r\nTitle2=New\r\nThumbnailSize=2\r\n");
}

// The rewrite is stopped dead before each of its file operations in turn (a peer
// process ends there); the next start finds the old list or the new one, complete.
TEST_F(MainSubscriptions, ACrashAtAnyStepOfARewriteLosesNoSubscription) {
  const struct {
    const char* action;
    std::vector<std::string> after;
  } cases[] = {
      {"subscribe", {"Show 1", "Show 2", "Show 3", "New"}},
      {"unsubscribe", {"Show 1", "Show 3"}},
  };
  const std::vector<std::string> before{"Show 1", "Show 2", "Show 3"};
  for (const auto& c : cases) {
    bool ranThrough = false;
    for (int step = 0; step < 200 && !ranThrough; ++step) {
      SCOPED_TRACE(std::string(c.action) + ", ended before file operation " +
                   std::to_string(step + 1));
      WriteFile(Path("Larkspool.ini"), IniOf({1, 2, 3}));
      std::remove(Path("Larkspool.~ini").c_str());
      larktest::PeerProcess peer;
      ASSERT_TRUE(peer.Start(larktest::PeerCommand("SubscriptionCrash"), {},
                             {{kCrashFolderEnv, folder_.Path()},
                              {kCrashAtEnv, std::to_string(step)},
                              {kCrashActionEnv, c.action},
                              {"LARK_DISPLAY", "headless"}}));
      ASSERT_TRUE(larktest::PumpUntil([&] { return !peer.Running(); }, 120000)) << peer.Log();
      ASSERT_TRUE(WIFEXITED(peer.Status())) << peer.Log();
      const int code = WEXITSTATUS(peer.Status());
      ASSERT_TRUE(code == 0 || code == kCrashedExit) << peer.Log();
      ranThrough = code == 0;

      TMn next(nullptr);
      // Whatever the ended rewrite left beside the ini is gone after the start.
      EXPECT_EQ(RewriteLeftovers(folder_.Path()), std::vector<std::string>{});
      const auto captions = Captions(next);
      if (ranThrough) {
        EXPECT_EQ(captions, c.after);
      } else {
        EXPECT_TRUE(captions == before || captions == c.after)
            << ::testing::PrintToString(captions);
      }
    }
    EXPECT_TRUE(ranThrough);
  }
}

// A start removes the temporary files of rewrites that were killed halfway (of the
// ini and of its backup), and nothing else: not a name of another pattern, not one
// of another file.
TEST_F(MainSubscriptions, AStartRemovesWhatKilledRewritesLeft) {
  WriteFile(Path("Larkspool.ini"), IniOf({1}));
  const std::vector<std::string> stale = {"Larkspool.ini.~abc12345", "Larkspool.~ini.~0z9y8x7w"};
  const std::vector<std::string> kept = {"Larkspool.ini.~ABC12345", "Larkspool.ini.~abc1234",
                                         "Larkspool.ini.~abc123456", "Other.ini.~abc12345",
                                         "Larkspool.ini~abc12345", "Larkspool.bmp.~abc12345"};
  for (const std::string& name : stale) WriteFile(Path(name), "[Subscriptions]\r\n");
  for (const std::string& name : kept) WriteFile(Path(name), "kept");
  TMn mn(nullptr);
  EXPECT_EQ(Captions(mn), std::vector<std::string>{"Show 1"});
  for (const std::string& name : stale) EXPECT_FALSE(FileExists(Path(name))) << name;
  for (const std::string& name : kept) EXPECT_TRUE(FileExists(Path(name))) << name;
}

// Two file operations of one rewrite fail (any two, in turn): the list is the old
// one or the new one, complete, the failure is told, and nothing is left beside the
// ini.
TEST_F(MainSubscriptions, TwoFaultsInOneRewriteLoseNoSubscription) {
  const std::string three = IniOf({1, 2, 3});
  const auto kinds = {sim::Fault::FileCreate, sim::Fault::FileWrite, sim::Fault::FileRename,
                      sim::Fault::FileDelete};
  for (const char* action : {"subscribe", "unsubscribe"}) {
    int failures = 0;
    bool ranThrough = false;
    for (int first = 0; first < 20 && !ranThrough; ++first) {
      for (int second = first; second < 20; ++second) {
        SCOPED_TRACE(std::string(action) + ": operations " + std::to_string(first + 1) + " and " +
                     std::to_string(second + 2) + " fail");
        WriteFile(Path("Larkspool.ini"), three);
        std::remove(Path("Larkspool.~ini").c_str());
        TMn mn(nullptr);
        sim::ClearDialogs();
        sim::FailNext(kinds, first);
        sim::FailNext(kinds, second);
        bool failed = false;
        try {
          if (std::string(action) == "subscribe") {
            mn.SubscribeFeed("http://feeds.test/new", "New", false);
          } else {
            mn.lvSubscriptions->GetItems()->GetItem(1)->SetSelected(true);
            sim::QueueDialogAnswer("Unsubscribe?", IDYES);
            mn.pmiUnsubscribeClick(mn.pmiUnsubscribe);
            failed = MessageShown("Cannot unsubscribe");
          }
        } catch (const Exception&) {
          failed = true;
        }
        const int pending = sim::PendingFaults();
        sim::ClearFaults();
        EXPECT_TRUE(mn.miSubscriptions->GetEnabled());
        EXPECT_EQ(RewriteLeftovers(folder_.Path()), std::vector<std::string>{});
        TMn again(nullptr);
        const auto captions = Captions(again);
        if (failed) {
          ++failures;
          EXPECT_EQ(Ini(), three);
          EXPECT_EQ(captions, (std::vector<std::string>{"Show 1", "Show 2", "Show 3"}));
        } else if (std::string(action) == "subscribe") {
          EXPECT_EQ(captions, (std::vector<std::string>{"Show 1", "Show 2", "Show 3", "New"}));
        } else {
          EXPECT_EQ(captions, (std::vector<std::string>{"Show 1", "Show 3"}));
        }
        // The second fault was not met: nor is it with a later second; neither was
        // met: the rewrite ran through before the first.
        if (pending > 0) {
          ranThrough = pending == 2;
          break;
        }
      }
    }
    EXPECT_TRUE(ranThrough) << action;
    EXPECT_GT(failures, 0) << action;
  }
}

// A start with no ini but the backup a rewrite left takes the backup back and is no
// first run: the image files stay and the window goes to the tray. Only a start with
// neither file is the first run, with or without defaults beside the program.
TEST_F(MainSubscriptions, OnlyAStartWithNeitherIniNorBackupIsTheFirstRun) {
  const std::string two = IniOf({1, 2});
  const struct {
    const char* name;
    bool ini;
    bool backup;
    bool defaults;
    bool firstRun;
    std::vector<std::string> captions;
  } cases[] = {
      {"the ini", true, false, true, false, {"Show 1", "Show 2"}},
      {"the ini and its backup", true, true, true, false, {"Show 1", "Show 2"}},
      {"the backup alone", false, true, true, false, {"Show 1", "Show 2"}},
      {"the backup alone, no defaults", false, true, false, false, {"Show 1", "Show 2"}},
      {"neither, with defaults", false, false, true, true, {"Default A"}},
      {"neither, no defaults", false, false, false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Path("Larkspool.ini").c_str());
    std::remove(Path("Larkspool.~ini").c_str());
    std::remove(Path("Default/Larkspool.ini").c_str());
    if (c.ini) WriteFile(Path("Larkspool.ini"), two);
    if (c.backup) WriteFile(Path("Larkspool.~ini"), c.ini ? IniOf({1}) : two);
    if (c.defaults) {
      ASSERT_TRUE(ForceDirectories(Path("Default")));
      WriteFile(Path("Default/Larkspool.ini"),
                IniOf({1}).replace(IniOf({1}).find("Show 1"), 6, "Default A"));
    }
    WriteImages({1, 2});
    TMn mn(nullptr);
    EXPECT_EQ(Captions(mn), c.captions);
    EXPECT_EQ(mn.StartHidden, !c.firstRun);
    if (!c.firstRun) {
      EXPECT_EQ(Images(2), (std::vector<std::string>{"image 1", "image 2"}));
      EXPECT_EQ(Ini(), two);
      // The backup was taken back by a rename; one beside a sound ini stays.
      EXPECT_EQ(FileExists(Path("Larkspool.~ini")), c.ini && c.backup);
    }
  }
}

// The thumbnail size written as the window goes away changes that line alone; an ini
// deleted or emptied while the program ran is written whole from the list the window
// holds, not as the size alone. The next start shows the same list, and asks nothing.
TEST_F(MainSubscriptions, TheEndNeverLeavesAnIniWithoutTheListItShowed) {
  const std::string two = IniOf({1, 2});
  const std::string odd = IniOf({1, 2}, "ThumbnailSize = 1\r\n");
  const std::string one = IniOf({1});
  const struct {
    const char* what;
    const char* ini;  // what the ini is made while the window runs; null: deleted
    bool small;       // the 50 x 50 size chosen before the end
    std::string after;
    std::string backupAfter;
  } cases[] = {
      {"deleted", nullptr, false, two, one},
      {"deleted, another size", nullptr, true, IniOf({1, 2}, "ThumbnailSize=0\r\n"), one},
      {"emptied", "", false, two, one},
      {"in place", "keep", true, IniOf({1, 2}, "ThumbnailSize=0\r\n"), one},
      {"in place, the size as it was", "odd", false, odd, one},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string start = c.ini != nullptr && std::string(c.ini) == "odd" ? odd : two;
    WriteFile(Path("Larkspool.ini"), start);
    WriteFile(Path("Larkspool.~ini"), one);
    WriteImages({1, 2});
    {
      TMn mn(nullptr);
      ASSERT_EQ(Captions(mn), (std::vector<std::string>{"Show 1", "Show 2"}));
      if (c.small) mn.miSize50->Click();
      if (c.ini == nullptr)
        std::remove(Path("Larkspool.ini").c_str());
      else if (*c.ini == '\0')
        WriteFile(Path("Larkspool.ini"), "");
    }
    EXPECT_EQ(Ini(), c.after);
    EXPECT_EQ(ReadFileOrMissing(Path("Larkspool.~ini")), c.backupAfter);
    EXPECT_EQ(Images(2), (std::vector<std::string>{"image 1", "image 2"}));
    sim::ClearDialogs();
    TMn next(nullptr);
    EXPECT_EQ(Captions(next), (std::vector<std::string>{"Show 1", "Show 2"}));
    EXPECT_EQ(next.ThumbnailSizeIndex(), c.small ? 0 : 1);
    EXPECT_TRUE(sim::DialogLog().empty());
  }
}

// A start that finds an ini without subscriptions beside a backup that lists some
// asks whether to take them back: Yes does, No keeps the list empty and the backup
// becomes its copy, so that the question never comes again. Nothing else asks.
TEST_F(MainSubscriptions, AStartAsksToTakeBackTheSubscriptionsOfTheBackup) {
  const std::string none = "[Subscriptions]\r\nThumbnailSize=0\r\n";
  const std::string two = IniOf({1, 2});
  const std::string own = "[Subscriptions]\r\nFeed1=http://feeds.test/3\r\nTitle1=Show 3\r\nThumbnailSize=1\r\n";
  const struct {
    const char* what;
    std::string ini;
    const char* backup;  // null: none
    int answer;          // 0: no question
    std::vector<std::string> captions;
    std::string iniAfter;
    std::string backupAfter;
  } cases[] = {
      {"no subscriptions, Yes", none, "two", IDYES, {"Show 1", "Show 2"}, two, two},
      {"no subscriptions, No", none, "two", IDNO, {}, none, none},
      {"an empty file, Yes", "", "two", IDYES, {"Show 1", "Show 2"}, two, two},
      {"garbage, No", "\x01\xff[[=\n\x7f", "two", IDNO, {}, "\x01\xff[[=\n\x7f", "\x01\xff[[=\n\x7f"},
      {"subscriptions of its own", own, "two", 0, {"Show 3"}, own, two},
      {"a backup without subscriptions", none, "none", 0, {}, none, none},
      {"no backup", none, nullptr, 0, {}, none, "(missing)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path("Larkspool.ini"), c.ini);
    std::remove(Path("Larkspool.~ini").c_str());
    if (c.backup != nullptr) WriteFile(Path("Larkspool.~ini"), std::string(c.backup) == "two" ? two : none);
    WriteImages({1, 2, 3});
    sim::ClearDialogs();
    if (c.answer != 0) sim::QueueDialogAnswer(kTakeBackCaption, c.answer);
    {
      TMn mn(nullptr);
      ASSERT_EQ(sim::DialogLog().size(), c.answer != 0 ? 1u : 0u);
      if (c.answer != 0) {
        EXPECT_EQ(sim::DialogLog()[0].Text,
                  "Larkspool.ini lists no subscriptions, but its backup Larkspool.~ini lists 2. Take them back "
                  "from the backup? No keeps the list empty and makes the backup a copy of it.");
      }
      EXPECT_EQ(Captions(mn), c.captions);
      EXPECT_TRUE(mn.StartHidden);
      EXPECT_EQ(Ini(), c.iniAfter);
      EXPECT_EQ(ReadFileOrMissing(Path("Larkspool.~ini")), c.backupAfter);
      // Two files of their own: an edit of one in place leaves the other.
      struct stat ini {};
      struct stat backup {};
      if (stat(Path("Larkspool.ini").c_str(), &ini) == 0 && stat(Path("Larkspool.~ini").c_str(), &backup) == 0) {
        EXPECT_NE(ini.st_ino, backup.st_ino);
      }
    }
    // The next start asks nothing and shows the same list.
    sim::ClearDialogs();
    TMn next(nullptr);
    EXPECT_EQ(Captions(next), c.captions);
    EXPECT_TRUE(sim::DialogLog().empty());
  }
}

// The answer cannot be carried out (the folder takes no new name): Yes says so, and
// either way both files stay as they were, so that the next start asks again.
TEST_F(MainSubscriptions, AnAnswerThatCannotBeCarriedOutChangesNoFile) {
  const std::string none = "[Subscriptions]\r\nThumbnailSize=1\r\n";
  const std::string two = IniOf({1, 2});
  for (const int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    WriteFile(Path("Larkspool.ini"), none);
    WriteFile(Path("Larkspool.~ini"), two);
    sim::ClearDialogs();
    sim::QueueDialogAnswer(kTakeBackCaption, answer);
    sim::FailNext(sim::Fault::FileRename);
    {
      TMn mn(nullptr);
      sim::ClearFaults();
      EXPECT_TRUE(Captions(mn).empty());
      EXPECT_EQ(MessageShown("could not be taken back"), answer == IDYES);
      EXPECT_EQ(Ini(), none);
      EXPECT_EQ(ReadFileOrMissing(Path("Larkspool.~ini")), two);
      EXPECT_EQ(RewriteLeftovers(folder_.Path()), std::vector<std::string>{});
    }
    sim::ClearDialogs();
    sim::QueueDialogAnswer(kTakeBackCaption, IDYES);
    TMn next(nullptr);
    EXPECT_EQ(sim::QueuedDialogAnswers(), 0);
    EXPECT_EQ(Captions(next), (std::vector<std::string>{"Show 1", "Show 2"}));
  }
}

// Every subscription unsubscribed on purpose: the next start asks (the backup still
// lists the last one) and, answered No, brings none back, then or later.
TEST_F(MainSubscriptions, AListEmptiedOnPurposeComesBackOnlyWhenThePersonSaysSo) {
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    WriteFile(Path("Larkspool.ini"), IniOf({1}));
    std::remove(Path("Larkspool.~ini").c_str());
    {
      TMn mn(nullptr);
      mn.lvSubscriptions->GetItems()->GetItem(0)->SetSelected(true);
      sim::QueueDialogAnswer("Unsubscribe?", IDYES);
      mn.pmiUnsubscribe->Click();
      ASSERT_TRUE(Captions(mn).empty());
    }
    sim::ClearDialogs();
    sim::QueueDialogAnswer(kTakeBackCaption, answer);
    {
      TMn mn(nullptr);
      EXPECT_EQ(sim::QueuedDialogAnswers(), 0);
      EXPECT_EQ(Captions(mn), answer == IDYES ? std::vector<std::string>{"Show 1"} : std::vector<std::string>{});
    }
    sim::ClearDialogs();
    TMn again(nullptr);
    EXPECT_EQ(Captions(again), answer == IDYES ? std::vector<std::string>{"Show 1"} : std::vector<std::string>{});
    EXPECT_TRUE(sim::DialogLog().empty());
  }
}

// The renumbering after a gap rewrites the ini first and moves the image files only
// once it is in place; a rewrite that fails is reported (the window is still made),
// and the next start does it again with no subscription lost.
TEST_F(MainSubscriptions, AFailedRenumberingIsReportedAndLosesNoImage) {
  const std::string gapped = IniOf({1, 2, 4});
  int reported = 0;
  for (int skip = 0;; ++skip) {
    SCOPED_TRACE(skip);
    WriteFile(Path("Larkspool.ini"), gapped);
    std::remove(Path("Larkspool.~ini").c_str());
    std::remove(Path("feed3.bmp").c_str());
    std::remove(Path("feed4.bmp").c_str());
    WriteImages({1, 2, 4});
    sim::ClearDialogs();
    sim::FailNext({sim::Fault::FileCreate, sim::Fault::FileWrite, sim::Fault::FileRename,
                   sim::Fault::FileDelete},
                  skip);
    std::unique_ptr<TMn> mn;
    EXPECT_NO_THROW(mn = std::make_unique<TMn>(nullptr));
    const bool reached = larktest::FaultReached();
    if (mn) {
      EXPECT_EQ(Captions(*mn), (std::vector<std::string>{"Show 1", "Show 2", "Show 4"}));
    }
    if (MessageShown("could not be renumbered")) ++reported;
    mn.reset();
    TMn next(nullptr);
    EXPECT_EQ(Captions(next), (std::vector<std::string>{"Show 1", "Show 2", "Show 4"}));
    // A move of a file that failed after the rewrite leaves that entry without its
    // image (fetched again with its feed), never with another entry's.
    const std::vector<std::string> own{"image 1", "image 2", "image 4"};
    const auto images = Images(3);
    for (size_t k = 0; k < own.size(); ++k)
      EXPECT_TRUE(images[k] == own[k] || images[k] == "(missing)") << k << ": " << images[k];
    if (!reached) {
      EXPECT_EQ(images, own);
      break;
    }
  }
  EXPECT_GT(reported, 0);
}

// An unsubscription whose rewrite fails says so, keeps the list as the ini has it,
// with the image files, and gives the Subscriptions menu back.
TEST_F(MainSubscriptions, AFailedUnsubscriptionIsReportedAndChangesNothing) {
  const std::string three = IniOf({1, 2, 3});
  int reported = 0;
  for (int skip = 0;; ++skip) {
    SCOPED_TRACE(skip);
    WriteFile(Path("Larkspool.ini"), three);
    std::remove(Path("Larkspool.~ini").c_str());
    std::remove(Path("feed3.bmp").c_str());
    WriteImages({1, 2, 3});
    TMn mn(nullptr);
    mn.lvSubscriptions->GetItems()->GetItem(1)->SetSelected(true);
    sim::ClearDialogs();
    sim::QueueDialogAnswer("Unsubscribe?", IDYES);
    sim::FailNext({sim::Fault::FileCreate, sim::Fault::FileWrite, sim::Fault::FileRename,
                   sim::Fault::FileDelete},
                  skip);
    EXPECT_NO_THROW(mn.pmiUnsubscribe->Click());
    const bool reached = larktest::FaultReached();
    EXPECT_TRUE(mn.miSubscriptions->GetEnabled());
    const bool failed = MessageShown("Cannot unsubscribe");
    if (failed) {
      ++reported;
      EXPECT_EQ(Ini(), three);
      EXPECT_EQ(Captions(mn), (std::vector<std::string>{"Show 1", "Show 2", "Show 3"}));
      EXPECT_EQ(Images(3), (std::vector<std::string>{"image 1", "image 2", "image 3"}));
    } else {
      EXPECT_EQ(Captions(mn), (std::vector<std::string>{"Show 1", "Show 3"}));
    }
    TMn next(nullptr);
    EXPECT_EQ(Captions(next), Captions(mn));
    if (!reached) break;
  }
  EXPECT_GT(reported, 0);
}

// The list holds at most a hundred subscriptions: the 101st is refused with a
// message, and keys beyond the hundred in an ini edited by hand are neither loaded
// nor erased by a rewrite.
TEST_F(MainSubscriptions, TheHundredAndFirstSubscriptionIsRefused) {
  std::vector<int> keys;
  for (int k = 1; k <= 100; ++k) keys.push_back(k);
  const std::string beyond =
      "Feed101=http://feeds.test/101\r\nTitle101=Show 101\r\nFeed150=http://feeds.test/150\r\n";
  WriteFile(Path("Larkspool.ini"), IniOf(keys, "") + beyond + "ThumbnailSize=1\r\n");
  TMn mn(nullptr);
  ASSERT_EQ(mn.FeedUrls->GetCount(), kMaxStoredFeeds);
  const std::string full = Ini();
  sim::ClearDialogs();
  EXPECT_EQ(mn.SubscribeFeed("http://feeds.test/new", "New", true), -1);
  EXPECT_TRUE(MessageShown("At most 100 subscriptions"));
  EXPECT_EQ(mn.FeedUrls->GetCount(), kMaxStoredFeeds);
  EXPECT_EQ(mn.lvSubscriptions->GetItems()->GetCount(), kMaxStoredFeeds);
  EXPECT_EQ(Ini(), full);
  EXPECT_FALSE(FileExists(Path("feed101.bmp")));

  // A rewrite after an unsubscription keeps the keys beyond the hundred.
  mn.lvSubscriptions->GetItems()->GetItem(0)->SetSelected(true);
  sim::QueueDialogAnswer("Unsubscribe?", IDYES);
  mn.pmiUnsubscribe->Click();
  EXPECT_EQ(mn.FeedUrls->GetCount(), kMaxStoredFeeds - 1);
  EXPECT_NE(Ini().find(beyond), std::string::npos) << Ini();
  EXPECT_EQ(Ini().find("Feed100="), std::string::npos);
  TMn next(nullptr);
  EXPECT_EQ(next.FeedUrls->GetCount(), kMaxStoredFeeds - 1);
  EXPECT_EQ(next.FeedUrls->Strings(0), "http://feeds.test/2");
}
}  // namespace

// Peer side of MainSubscriptions.ACrashAtAnyStepOfARewriteLosesNoSubscription: loads
// the list beside the test's folder, then subscribes or unsubscribes with the process
// ending at once before file operation LARK_TEST_CRASH_AT + 1 (counted from 0).
namespace {

int gCrashAt = -1;

bool CrashBeforeOperation(sim::Fault fault) {
  if (fault == sim::Fault::FileCreate || fault == sim::Fault::FileWrite ||
      fault == sim::Fault::FileRename || fault == sim::Fault::FileDelete) {
    if (gCrashAt-- == 0) _exit(kCrashedExit);
  }
  return false;
}

}  // namespace

LARK_PEER_ENTRY(SubscriptionCrash) {
  const char* folder = std::getenv(kCrashFolderEnv);
  const char* at = std::getenv(kCrashAtEnv);
  const char* action = std::getenv(kCrashActionEnv);
  if (folder == nullptr || at == nullptr || action == nullptr) return 2;
  if (!SUCCEEDED(OleInitialize(nullptr))) return 2;
  sim::SetProgramPath(std::string(folder) + "Larkspool");
  {
    TMn mn(nullptr);
    gCrashAt = std::atoi(at);
    if (std::string(action) == "subscribe") {
      sim::SetFaultCheck(&CrashBeforeOperation);
      mn.SubscribeFeed("http://feeds.test/new", "New", false);
    } else {
      mn.lvSubscriptions->GetItems()->GetItem(1)->SetSelected(true);
      sim::QueueDialogAnswer("Unsubscribe?", IDYES);
      sim::SetFaultCheck(&CrashBeforeOperation);
      mn.pmiUnsubscribe->Click();
    }
    sim::SetFaultCheck(nullptr);
  }
  OleUninitialize();
  return 0;
}
