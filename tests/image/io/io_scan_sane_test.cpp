// Scanning SANE's test device through the data source manager: the image Acquire
// delivers equals what scanimage reads from the same device with the same options,
// pixel for pixel. SANE_CONFIG_DIR points at a folder of the test's own whose
// dll.conf lists only the test backend, so no other scanner is looked for.
// scanimage itself has been seen, once on a loaded machine, to deadlock at its exit
// inside the test backend (its reader thread waiting for ever on the C library
// allocator's lock): it runs with RunCommandRetryingOnHang, once more after a hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "image/io/iemio.h"
#include "image/io/imscan.h"
#include "image/views/iemview.h"
#include "platform/sim/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "tests/support/Scanners.h"

namespace {

// A PNM image as scanimage writes it: P4, P5 or P6, maxval 255.
struct Pnm {
  char kind = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> data;
};

bool ParsePnm(const std::string& text, Pnm& pnm) {
  std::istringstream in(text);
  std::string magic;
  in >> magic;
  if (magic.size() != 2 || magic[0] != 'P') return false;
  pnm.kind = magic[1];
  auto number = [&in]() {
    int v = -1;
    while (in >> std::ws && in.peek() == '#') {
      std::string line;
      std::getline(in, line);
    }
    in >> v;
    return v;
  };
  pnm.width = number();
  pnm.height = number();
  if (pnm.kind != '4' && number() != 255) return false;
  in.get();
  pnm.data.assign(std::istreambuf_iterator<char>(in), {});
  return pnm.width > 0 && pnm.height > 0;
}

// The store as PNM pixels of the same kind: packed bits (1 = black), grey bytes or
// red-green-blue bytes.
std::vector<uint8_t> AsPnm(TIEBitmap& b, char kind) {
  std::vector<uint8_t> out;
  for (Integer y = 0; y < b.GetHeight(); ++y) {
    if (kind == '4') {
      std::vector<uint8_t> row(static_cast<size_t>((b.GetWidth() + 7) / 8), 0);
      for (Integer x = 0; x < b.GetWidth(); ++x)
        if (!b.GetPixels_ie1g(x, y)) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      out.insert(out.end(), row.begin(), row.end());
      continue;
    }
    for (Integer x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixels_ie24RGB(x, y);
      if (kind == '5') {
        out.push_back(c.r);
      } else {
        out.insert(out.end(), {c.r, c.g, c.b});
      }
    }
  }
  return out;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizedAllocator = true;
#else
constexpr bool kSanitizedAllocator = false;
#endif
#else
constexpr bool kSanitizedAllocator = false;
#endif

// Ends the program with a message naming the step when one step of a test has not
// ended within its limit: a thread stuck inside a backend cannot be got out of from
// the test, and the message says which test and which step hung.
class HangGuard {
 public:
  HangGuard(std::string test, std::chrono::seconds limit) : test_(std::move(test)), limit_(limit) {
    watcher_ = std::thread([this] { Watch(); });
  }
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    watcher_.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

  // A new step begins: it has the whole limit.
  void Step(std::string step) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      step_ = std::move(step);
      ++steps_;
    }
    changed_.notify_all();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      const int steps = steps_;
      if (changed_.wait_for(lock, limit_, [&] { return done_ || steps_ != steps; })) continue;
      std::fprintf(stderr, "[ HUNG     ] %s: %s has not ended within %lld s; ending the program\n", test_.c_str(),
                   step_.c_str(), static_cast<long long>(limit_.count()));
      std::fflush(stderr);
      std::_Exit(1);
    }
  }

  const std::string test_;
  const std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  int steps_ = 0;
  std::string step_ = "the start";
  std::thread watcher_;
};

class SaneScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scanimage = larktest::RequireProgram("scanimage");
    ASSERT_FALSE(scanimage.empty()) << "scanimage (sane-utils) is needed";
    // SANE reads where its configuration is once per process: one folder serves
    // every test of the program. The list is written beside and renamed over, so
    // that another copy of the program, or its scanimage, never reads it half-written.
    const std::string conf = std::string(LARK_TEST_BINARY_DIR) + "/sane-config";
    ::mkdir(conf.c_str(), 0700);
    const std::string list = conf + "/dll.conf", part = list + "." + std::to_string(::getpid());
    std::ofstream(part) << "test\n";
    ASSERT_EQ(std::rename(part.c_str(), list.c_str()), 0) << list;
    setenv("SANE_CONFIG_DIR", conf.c_str(), 1);
    sim::UseSaneSources(true);
    io.GetIEBitmap()->Allocate(5, 5, ie24RGB);
    TIETWainParams& tw = *io.GetTWainParams();
    ASSERT_GE(tw.GetSourceCount(), 1) << "the test backend lists its devices";
    ASSERT_TRUE(tw.SelectSourceByName("test:0"));
    tw.VisibleDialog = true;
  }
  void TearDown() override { unsetenv("SANE_CONFIG_DIR"); }

  // Scans with the source's dialog answered by settings, and reads the same device
  // with scanimage and the same options.
  void Compare(const std::string& settings, const std::vector<std::string>& options) {
    SCOPED_TRACE(settings);
    sim::QueueDialogAnswer("test:0", mrOk, settings);
    ASSERT_TRUE(io.Acquire());
    std::vector<std::string> argv = {scanimage, "-d", "test:0", "--format=pnm"};
    argv.insert(argv.end(), options.begin(), options.end());
    int code = -1;
    const std::string out = larktest::RunCommandRetryingOnHang(argv, &code);
    ASSERT_EQ(code, 0);
    Pnm pnm;
    ASSERT_TRUE(ParsePnm(out, pnm));
    TIEBitmap& b = *io.GetIEBitmap();
    ASSERT_EQ(b.GetWidth(), pnm.width);
    ASSERT_EQ(b.GetHeight(), pnm.height);
    EXPECT_EQ(b.GetPixelFormat(), pnm.kind == '4' ? ie1g : ie24RGB);
    if (pnm.kind == '4' && pnm.width % 8 != 0) {
      // The bits past the width in each row's last byte are whatever the device left.
      const size_t row = static_cast<size_t>((pnm.width + 7) / 8);
      const auto keep = static_cast<uint8_t>(0xFF << (8 - pnm.width % 8));
      for (size_t at = row - 1; at < pnm.data.size(); at += row) pnm.data[at] &= keep;
    }
    EXPECT_TRUE(AsPnm(b, pnm.kind) == pnm.data) << "pixels differ";
    // The description is the picture's, also where the device told the height only
    // at the page's end.
    EXPECT_EQ(io.GetParams()->Width, pnm.width);
    EXPECT_EQ(io.GetParams()->Height, pnm.height);
  }

  larktest::ScannerWorld world;
  std::string scanimage;
  TDadirAvIO io{nullptr};
};

TEST_F(SaneScanTest, ImagesEqualScanimagesForModesResolutionsAndAreas) {
  struct Case {
    std::string settings;
    std::vector<std::string> options;
  };
  // Areas in whole millimetres (the device's step), given to the dialog in inches.
  const auto area = [](int l, int t, int r, int b) {
    char text[128];
    std::snprintf(text, sizeof text, "area=%.9f,%.9f,%.9f,%.9f", l / 25.4, t / 25.4, r / 25.4, b / 25.4);
    return std::string(text);
  };
  const auto mm = [](int l, int t, int r, int b) {
    return std::vector<std::string>{"-l", std::to_string(l), "-t", std::to_string(t), "-x", std::to_string(r - l),
                                    "-y", std::to_string(b - t)};
  };
  struct Shape {
    const char* mode;
    const char* sane;
    const char* depth;
    int dpi;
    int l, t, r, b;
    const char* picture;
  };
  const Shape shapes[] = {
      {"Color", "Color", "8", 50, 0, 0, 51, 38, "Color pattern"}, {"Gray", "Gray", "8", 75, 13, 6, 64, 31, "Grid"},
      {"Lineart", "Gray", "1", 100, 0, 0, 38, 25, "Grid"},       {"Gray", "Gray", "8", 150, 0, 0, 25, 25, "Color pattern"},
      {"Color", "Color", "8", 33, 25, 25, 76, 63, "Grid"},        {"Lineart", "Gray", "1", 72, 3, 7, 45, 30, "Color pattern"},
  };
  std::vector<Case> cases;
  for (const Shape& s : shapes) {
    Case c;
    c.settings = std::string("mode=") + s.mode + ";resolution=" + std::to_string(s.dpi) + ";" + area(s.l, s.t, s.r, s.b) +
                 ";test-picture=" + s.picture;
    c.options = {"--mode", s.sane, "--depth", s.depth, "--resolution", std::to_string(s.dpi), "--test-picture", s.picture};
    const auto geometry = mm(s.l, s.t, s.r, s.b);
    c.options.insert(c.options.end(), geometry.begin(), geometry.end());
    cases.push_back(c);
  }
  for (bool memory : {true, false}) {
    io.GetTWainParams()->SetBufferedTransfer(memory);
    for (const Case& c : cases) Compare(c.settings, c.options);
  }
}

// Reads cut short by the device are gathered into whole strips.
TEST_F(SaneScanTest, ShortReadsAreGathered) {
  Compare("mode=Color;resolution=40;area=0,0,2,2;test-picture=Color pattern;read-limit=yes;read-limit-size=7",
          {"--mode", "Color", "--depth", "8", "--resolution", "40", "-l", "0", "-t", "0", "-x", "50.8", "-y", "50.8",
           "--test-picture", "Color pattern"});
}

// A hand-scanner does not know the page's length before it ends.
TEST_F(SaneScanTest, HandScannerPageOfUnknownLength) {
  for (bool memory : {true, false}) {
    SCOPED_TRACE(memory ? "memory transfer" : "native transfer");
    io.GetTWainParams()->SetBufferedTransfer(memory);
    Compare("mode=Gray;resolution=50;test-picture=Grid;hand-scanner=yes",
            {"--mode", "Gray", "--depth", "8", "--resolution", "50", "--test-picture", "Grid", "--hand-scanner=yes"});
  }
}

// A device that ends the page before its first row (its reads answer end of file
// at once): no transfer takes the empty page for a picture. Acquire fails as for a
// device error, and the store and its description stay as they were.
TEST_F(SaneScanTest, PageEndedBeforeItsLengthFails) {
  TIOParamsVals& params = *io.GetParams();
  params.Width = params.Height = 5;
  params.DpiX = params.DpiY = 77;
  const TRGB mark{1, 2, 3};
  io.GetIEBitmap()->SetPixels_ie24RGB(2, 3, mark);
  for (bool memory : {true, false}) {
    SCOPED_TRACE(memory ? "memory transfer" : "native transfer");
    io.GetTWainParams()->SetBufferedTransfer(memory);
    sim::QueueDialogAnswer("test:0", mrOk,
                           "mode=Gray;resolution=50;test-picture=Grid;hand-scanner=no;read-return-value=SANE_STATUS_EOF");
    EXPECT_FALSE(io.Acquire());
    EXPECT_TRUE(io.GetAborting());
    TIEBitmap& b = *io.GetIEBitmap();
    EXPECT_EQ(b.GetWidth(), 5);
    EXPECT_EQ(b.GetHeight(), 5);
    EXPECT_EQ(b.GetPixelFormat(), ie24RGB);
    const TRGB kept = b.GetPixels_ie24RGB(2, 3);
    EXPECT_TRUE(kept.r == mark.r && kept.g == mark.g && kept.b == mark.b) << "the store's pixels are kept";
    EXPECT_EQ(params.Width, 5);
    EXPECT_EQ(params.Height, 5);
    EXPECT_EQ(params.DpiX, 77);
  }
  // From the feeder: the first sheet fails and ends the feed, nothing is delivered.
  TIETWainParams& tw = *io.GetTWainParams();
  tw.FillCapabilities();
  tw.SetFeederEnabled(true);
  for (bool memory : {true, false}) {
    SCOPED_TRACE(memory ? "feeder, memory transfer" : "feeder, native transfer");
    tw.SetBufferedTransfer(memory);
    int delivered = 0;
    sim::QueueDialogAnswer("test:0", mrOk, "mode=Gray;resolution=50;read-return-value=SANE_STATUS_EOF");
    EXPECT_FALSE(IETW_Acquire(
        nullptr, true, [&](TIEBitmap*, TIOParamsVals*&) { ++delivered; }, &tw, nullptr, nullptr, tw.GetShared(), 0));
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(sim::QueuedDialogAnswers(), 0) << "the source's dialog was shown";
  }
  tw.SetFeederEnabled(false);
  // The device is still usable.
  sim::QueueDialogAnswer("test:0", mrOk, "read-return-value=Default");
  EXPECT_TRUE(io.Acquire());
  EXPECT_FALSE(io.GetAborting());
}

TEST_F(SaneScanTest, DeviceErrorEndsTheTransfer) {
  for (bool memory : {true, false}) {
    io.GetTWainParams()->SetBufferedTransfer(memory);
    sim::QueueDialogAnswer("test:0", mrOk, "mode=Gray;resolution=50;read-return-value=SANE_STATUS_IO_ERROR");
    EXPECT_FALSE(io.Acquire()) << memory;
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 5) << "the store is left as it was";
    // The device is still usable.
    sim::QueueDialogAnswer("test:0", mrOk, "read-return-value=Default");
    EXPECT_TRUE(io.Acquire()) << memory;
    io.GetIEBitmap()->Allocate(5, 5, ie24RGB);
  }
}

// The feeder's pages go one by one to the multi-page callback until it is empty.
TEST_F(SaneScanTest, FeederPagesUntilItRunsOut) {
  TIETWainParams& tw = *io.GetTWainParams();
  // The source's values are read first (a first read replaces the wishes).
  tw.FillCapabilities();
  tw.SetFeederEnabled(true);
  std::vector<std::pair<Integer, Integer>> pages;
  sim::QueueDialogAnswer("test:0", mrOk, "mode=Gray;resolution=25;area=0,0,1,1");
  const bool ok = IETW_Acquire(
      nullptr, true,
      [&](TIEBitmap* bitmap, TIOParamsVals*&) { pages.emplace_back(bitmap->GetWidth(), bitmap->GetHeight()); }, &tw,
      nullptr, nullptr, tw.GetShared(), 0);
  EXPECT_TRUE(ok);
  ASSERT_EQ(pages.size(), 10u) << "the test device's feeder holds ten sheets";
  for (const auto& p : pages) EXPECT_EQ(p, pages.front());
  EXPECT_GT(pages.front().first, 0);
}

// Hand-scanner sheets from the feeder: the description each page comes with has
// the height the page turned out to have.
TEST_F(SaneScanTest, FeederHandScannerPagesComeWithTheirHeight) {
  TIETWainParams& tw = *io.GetTWainParams();
  tw.FillCapabilities();
  tw.SetFeederEnabled(true);
  for (bool memory : {true, false}) {
    SCOPED_TRACE(memory ? "memory transfer" : "native transfer");
    tw.SetBufferedTransfer(memory);
    struct Page {
      Integer width, height, paramsWidth, paramsHeight;
    };
    std::vector<Page> pages;
    sim::QueueDialogAnswer("test:0", mrOk, "mode=Gray;resolution=25;test-picture=Grid;hand-scanner=yes");
    const bool ok = IETW_Acquire(
        nullptr, true,
        [&](TIEBitmap* bitmap, TIOParamsVals*& params) {
          pages.push_back({bitmap->GetWidth(), bitmap->GetHeight(), params != nullptr ? params->Width : -2,
                           params != nullptr ? params->Height : -2});
        },
        &tw, nullptr, nullptr, tw.GetShared(), 0);
    EXPECT_TRUE(ok);
    ASSERT_EQ(pages.size(), 10u) << "the test device's feeder holds ten sheets";
    for (const Page& p : pages) {
      EXPECT_GT(p.height, 0);
      EXPECT_EQ(p.paramsWidth, p.width);
      EXPECT_EQ(p.paramsHeight, p.height);
    }
  }
}

// A thumbnail grid's component scans the whole feeder: one image per sheet, each
// equal to what scanimage reads with the same options.
TEST_F(SaneScanTest, FeederSheetsBecomeGridImages) {
  TForm form(nullptr);
  form.SetBounds(10, 10, 300, 300);
  auto* grid = new TDadirAvMView(&form);
  grid->SetParent(&form);
  grid->SetBounds(0, 0, 260, 260);
  TDadirAvMIO* mio = grid->GetDadirAvMIO();
  TIETWainParams& tw = *mio->GetTWainParams();
  ASSERT_TRUE(tw.SelectSourceByName("test:0"));
  tw.FillCapabilities();
  tw.SetFeederEnabled(true);
  tw.VisibleDialog = true;
  // The device keeps its options between tests of the program: the hand-scanner mode
  // of another test is switched off.
  sim::QueueDialogAnswer("test:0", mrOk, "mode=Gray;resolution=50;area=0,0,1,1;test-picture=Grid;hand-scanner=no");
  ASSERT_TRUE(mio->Acquire());
  EXPECT_FALSE(mio->GetAborting());
  ASSERT_EQ(grid->GetImageCount(), 10) << "the test device's feeder holds ten sheets";
  ASSERT_EQ(mio->GetParamsCount(), 10);

  int code = -1;
  const std::string out = larktest::RunCommandRetryingOnHang(
      {scanimage, "-d", "test:0", "--format=pnm", "--mode", "Gray", "--depth", "8", "--resolution", "50", "-l", "0",
       "-t", "0", "-x", "25.4", "-y", "25.4", "--test-picture", "Grid"},
      &code);
  ASSERT_EQ(code, 0);
  Pnm pnm;
  ASSERT_TRUE(ParsePnm(out, pnm));
  for (Integer i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    TIEBitmap b;
    ASSERT_TRUE(grid->CopyToIEBitmap(i, &b));
    ASSERT_EQ(b.GetWidth(), pnm.width);
    ASSERT_EQ(b.GetHeight(), pnm.height);
    EXPECT_TRUE(AsPnm(b, pnm.kind) == pnm.data) << "pixels differ";
    EXPECT_EQ(mio->GetParams(i)->Width, pnm.width);
    EXPECT_EQ(mio->GetParams(i)->DpiX, 50);
  }
}

// Batch after batch from the feeder in one process, as a hand-scanner (pages of
// unknown length), by memory and by native transfer: every batch ends with its ten
// sheets. The device starts a thread of its own for each sheet and cancels it when
// the sheet ends; such a thread, cancelled at the wrong moment, once left the C
// library's allocator locked, and the program then hung for ever waiting for the
// next one: two runs in three of this test on a busy machine, anywhere from the
// first batches to the last. The sanitizers bring an allocator of their own and make
// each thread slow to start: there fewer batches check that scanning goes on.
TEST_F(SaneScanTest, FeederBatchesAllEnd) {
  TIETWainParams& tw = *io.GetTWainParams();
  tw.FillCapabilities();
  tw.SetFeederEnabled(true);
  // The options go to the device once, through its dialog; the later batches scan
  // without it. The device keeps the options of the tests before this one: reads
  // cut short, delayed or failing are switched off.
  sim::QueueDialogAnswer("test:0", mrOk,
                         "mode=Gray;resolution=25;area=0,0,1,1;test-picture=Grid;hand-scanner=yes;read-limit=no;"
                         "read-delay=no;read-return-value=Default");
  HangGuard guard("SaneScanTest.FeederBatchesAllEnd", std::chrono::seconds(60));
  const int kBatches = kSanitizedAllocator ? 100 : 2000;
  for (int batch = 0; batch < kBatches; ++batch) {
    const bool memory = batch % 2 == 0;
    guard.Step("batch " + std::to_string(batch + 1) + " of " + std::to_string(kBatches) +
               (memory ? " (memory transfer)" : " (native transfer)"));
    tw.SetBufferedTransfer(memory);
    int pages = 0;
    const bool ok = IETW_Acquire(
        nullptr, true, [&](TIEBitmap* bitmap, TIOParamsVals*&) { pages += bitmap->GetHeight() > 0 ? 1 : 0; }, &tw,
        nullptr, nullptr, tw.GetShared(), 0);
    ASSERT_TRUE(ok) << "batch " << batch + 1;
    ASSERT_EQ(pages, 10) << "batch " << batch + 1 << ": the test device's feeder holds ten sheets";
    tw.VisibleDialog = false;
  }
  EXPECT_EQ(sim::QueuedDialogAnswers(), 0) << "the source's dialog was shown";
  // The device keeps its options for the tests after this one: one more batch
  // switches the hand-scanner off again.
  guard.Step("the batch that switches the hand-scanner off");
  tw.VisibleDialog = true;
  sim::QueueDialogAnswer("test:0", mrOk, "hand-scanner=no");
  int pages = 0;
  EXPECT_TRUE(IETW_Acquire(
      nullptr, true, [&](TIEBitmap*, TIOParamsVals*&) { ++pages; }, &tw, nullptr, nullptr, tw.GetShared(), 0));
  EXPECT_EQ(pages, 10);
  EXPECT_EQ(sim::QueuedDialogAnswers(), 0) << "the source's dialog was shown";
}

}  // namespace
