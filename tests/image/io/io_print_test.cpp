// Printing the working store: the device rectangle of every size mode and position
// read on the spooled page as ImageMagick's trim box, the page preview's geometry,
// and the inputs that leave nothing to draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "image/io/dadiravio.h"
#include "platform/printer/Printer.h"
#include "platform/printer/SimHooks.h"
#include "platform/vcl/Printers.h"
#include "tests/image/allocation_watch.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Peers.h"

namespace fs = std::filesystem;
using larktest::RequireProgram;
using larktest::RunCommand;

namespace {

class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SetSpoolFolder(dir_.Path() + "spool");
    // A solid image: its trim box on a white page is exactly where it was drawn.
    io_.GetIEBitmap()->Allocate(300, 150, ie24RGB);
    for (Integer y = 0; y < 150; ++y)
      for (Integer x = 0; x < 300; ++x) io_.GetIEBitmap()->SetPixels_ie24RGB(x, y, TRGB{40, 20, 200});
    io_.GetParams()->DpiX = io_.GetParams()->DpiY = 100;
  }
  void Dpi(Integer dpi) {
    larkprint::PrinterSettings st;
    st.dpiX = st.dpiY = dpi;
    ASSERT_TRUE(larkprint::ApplySettings(st));
  }
  // The trim box ("WxH+X+Y") of every page of the last job.
  std::vector<std::string> TrimBoxes(size_t pages) {
    std::vector<std::string> argv = larktest::MagickIdentify({"-format", "%@\\n"});
    for (size_t i = 1; i <= pages; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "page%03zu.png", i);
      argv.push_back((fs::path(larkprint::LastJobFolder()) / name).string());
    }
    std::istringstream out(RunCommand(argv));
    std::vector<std::string> boxes;
    for (std::string line; std::getline(out, line);) boxes.push_back(line);
    return boxes;
  }

  larktest::TempDir dir_;
  TDadirAvIO io_{nullptr};
};

std::string Box(double x, double y, double w, double h, int dpi) {
  auto t = [dpi](double v) { return static_cast<long>(v * dpi); };
  return std::to_string(t(w)) + "x" + std::to_string(t(h)) + "+" + std::to_string(t(x)) + "+" + std::to_string(t(y));
}

// Letter page, margins of 1 inch: the area is 6.5 x 9 inches. The image is 300 x 150
// pixels at 100 DPI (3 x 1.5 inches at its own size); at 150 DPI on the device it
// is 2 x 1 inches, so fitting scales it by 3.25 to 6.5 x 3.25.
TEST_F(PrintTest, EverySizeModeAtTheNinePositions) {
  Dpi(150);
  struct Mode {
    TIESize size;
    double w, h;
  } modes[] = {{iesNORMAL, 3, 1.5}, {iesFITTOPAGE, 6.5, 3.25}, {iesFITTOPAGESTRETCH, 6.5, 9}, {iesSPECIFIEDSIZE, 6, 4}};
  std::vector<std::string> expected;
  Printer()->BeginDoc();
  Printer()->SetTitle("layout");
  bool first = true;
  for (const Mode& m : modes)
    for (TIEVerticalPos v : {ievpTOP, ievpCENTER, ievpBOTTOM})
      for (TIEHorizontalPos hp : {iehpLEFT, iehpCENTER, iehpRIGHT}) {
        if (!first) Printer()->NewPage();
        first = false;
        io_.PrintImage(nullptr, 1, 1, 1, 1, v, hp, m.size, 6, 4, 1);
        const double x = hp == iehpLEFT ? 1 : hp == iehpCENTER ? 1 + (6.5 - m.w) / 2 : 1 + 6.5 - m.w;
        const double y = v == ievpTOP ? 1 : v == ievpCENTER ? 1 + (9 - m.h) / 2 : 1 + 9 - m.h;
        expected.push_back(Box(x, y, m.w, m.h, 150));
      }
  Printer()->EndDoc();
  EXPECT_EQ(TrimBoxes(expected.size()), expected);
  // For a person to look at: the image fitted and centred (page 14).
  fs::copy_file(fs::path(larkprint::LastJobFolder()) / "page014.png",
                std::string(LARK_TEST_BINARY_DIR) + "/print_page_fit_centre.png", fs::copy_options::overwrite_existing);
}

TEST_F(PrintTest, ImageAtItsOwnResolutionOnA600DpiPage) {
  // 300 x 200 pixels at 100 DPI, centred at the top: 3 x 2 inches at (2.75, 1).
  io_.GetIEBitmap()->Allocate(300, 200, ie24RGB);
  for (Integer y = 0; y < 200; ++y)
    for (Integer x = 0; x < 300; ++x) io_.GetIEBitmap()->SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
  Dpi(600);
  Printer()->BeginDoc();
  io_.PrintImage(nullptr, 1, 1, 1, 1, ievpTOP, iehpCENTER, iesNORMAL, 0, 0, 1);
  Printer()->EndDoc();
  EXPECT_EQ(TrimBoxes(1), std::vector<std::string>{"1800x1200+1650+600"});
}

TEST_F(PrintTest, APictureFarLargerThanThePagePrintsThePartOnIt) {
  // A 4000 x 3000 photograph at 72 DPI at its own size on a 600 DPI page is 33333 x
  // 25000 device pixels; the page shows its top middle. The left half of the
  // photograph is red and the right half blue, so the page's middle column is where
  // they meet.
  Dpi(600);
  TIEBitmap* photo = io_.GetIEBitmap();
  photo->Allocate(4000, 3000, ie24RGB);
  for (Integer y = 0; y < 3000; ++y)
    for (Integer x = 0; x < 4000; ++x) photo->SetPixels_ie24RGB(x, y, x < 2000 ? TRGB{0, 0, 255} : TRGB{255, 0, 0});
  io_.GetParams()->DpiX = io_.GetParams()->DpiY = 72;
  Printer()->BeginDoc();
  io_.PrintImage(nullptr, 1, 1, 1, 1, ievpTOP, iehpCENTER, iesNORMAL, 0, 0, 1);
  Printer()->EndDoc();
  // Letter at 600 DPI is 5100 x 6600; the picture covers it below the top margin.
  EXPECT_EQ(TrimBoxes(1), std::vector<std::string>{"5100x6000+0+600"});
  const std::string page = (fs::path(larkprint::LastJobFolder()) / "page001.png").string();
  auto at = [&](int x, int y) {
    return RunCommand(larktest::MagickConvert(
        {page, "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "txt:"}));
  };
  EXPECT_NE(at(2540, 3000).find("#FF0000"), std::string::npos) << at(2540, 3000);
  EXPECT_NE(at(2560, 3000).find("#0000FF"), std::string::npos) << at(2560, 3000);
  EXPECT_NE(at(0, 6599).find("#FF0000"), std::string::npos) << at(0, 6599);
  EXPECT_NE(at(5099, 600).find("#0000FF"), std::string::npos) << at(5099, 600);
}

// Sizes no store could hold print the part the canvas shows, and a band of device
// pixels never grows with the picture's size in inches: the largest block allocated
// while printing stays within what the canvas shows, or a band's budget of 32 MB
// (and the rows' padding) on a page (watched in the sanitizer builds). The pictures'
// left halves are one colour and their right halves another, so a small canvas that
// shows a picture's middle columns is split where the halves meet.
TEST_F(PrintTest, AbsurdSizesPrintWhatTheCanvasShowsInBoundedBands) {
  struct Case {
    const char* what;
    Integer pictureWidth, pictureHeight;
    Integer canvasWidth, canvasHeight;  // 0: a letter page of the printer
    Integer dpi;
    TIESize size;  // PrintImageEx with this size, centred; iesNORMAL: PrintImagePosEx at 0, 0
    double width, height;
  } cases[] = {
      {"a 1200 x 3 picture 999,999.5 inches high", 1200, 3, 400, 80, 10, iesNORMAL, 40, 999999.5},
      {"1e7 x 1e7 inches, centred on a small canvas", 300, 150, 400, 80, 10, iesSPECIFIEDSIZE, 1e7, 1e7},
      {"a picture stretched over a page at 600 DPI", 1500, 1000, 0, 0, 600, iesFITTOPAGESTRETCH, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIEBitmap* picture = io_.GetIEBitmap();
    picture->Allocate(c.pictureWidth, c.pictureHeight, ie24RGB);
    std::vector<TRGB> row(static_cast<size_t>(c.pictureWidth), TRGB{40, 20, 200});
    std::fill(row.begin() + c.pictureWidth / 2, row.end(), TRGB{200, 20, 40});
    for (Integer y = 0; y < c.pictureHeight; ++y) std::memcpy(picture->GetScanLine(y), row.data(), row.size() * 3);
    TBitmap canvasBitmap;
    TCanvas* canvas = nullptr;
    if (c.canvasWidth > 0) {
      canvasBitmap.SetPixelFormat(pf24bit);
      canvasBitmap.SetSize(c.canvasWidth, c.canvasHeight);
      canvas = canvasBitmap.GetCanvas();
    } else {
      Dpi(c.dpi);
      Printer()->BeginDoc();
      canvas = Printer()->GetCanvas();
    }
    const double pageWidth = c.canvasWidth > 0 ? static_cast<double>(c.canvasWidth) / c.dpi : 8.5;
    const double pageHeight = c.canvasWidth > 0 ? static_cast<double>(c.canvasHeight) / c.dpi : 11;
    const double margin = c.canvasWidth > 0 ? 0 : 1;
    size_t largest = 0;
    {
      allocwatch::AllocationWatch watch;
      EXPECT_NO_THROW({
        if (c.size == iesNORMAL)
          io_.PrintImagePosEx(canvas, c.dpi, c.dpi, 0, 0, c.width, c.height, 1);
        else
          io_.PrintImageEx(canvas, c.dpi, c.dpi, pageWidth, pageHeight, margin, margin, margin, margin, ievpCENTER,
                           iehpCENTER, c.size, c.width, c.height, 1);
      });
      largest = watch.Largest();
    }
    // A small canvas: about its own pixels; a page: a band.
    EXPECT_LE(largest, c.canvasWidth > 0 ? size_t{2} * 3 * c.canvasWidth * c.canvasHeight : size_t{33} << 20);
    if (c.canvasWidth > 0) {
      for (Integer y : {0, c.canvasHeight - 1})
        for (Integer x : {0, 150, 250, 399})
          EXPECT_EQ(ColorToRGB(canvas->GetPixel(x, y)), x < 200 ? 0x2814C8 : 0xC81428) << x << "," << y;
    } else {
      // The area inside margins of an inch: 3900 x 5400 from (600, 600), white
      // around it. The page is read on the canvas; nothing is spooled.
      for (auto [x, y, inside] : {std::tuple{600, 600, true}, {4499, 5999, true}, {599, 600, false},
                                  {600, 599, false}, {4500, 5999, false}, {4499, 6000, false}})
        EXPECT_EQ(ColorToRGB(canvas->GetPixel(x, y)) != 0xFFFFFF, inside) << x << "," << y;
      Printer()->Abort();
    }
  }
}

TEST_F(PrintTest, NothingDrawnWhenThereIsNothingToScale) {
  Dpi(150);
  TIEBitmap empty;
  TDadirAvIO emptyIO(nullptr);
  Printer()->BeginDoc();
  // An empty image in every mode, a zero resolution, a zero-size page.
  for (TIESize s : {iesNORMAL, iesFITTOPAGE, iesFITTOPAGESTRETCH, iesSPECIFIEDSIZE})
    emptyIO.PrintImage(nullptr, 1, 1, 1, 1, ievpCENTER, iehpCENTER, s, 6, 4, 1);
  io_.PrintImageEx(Printer()->GetCanvas(), 0, 0, 8.5, 11, 1, 1, 1, 1, ievpTOP, iehpLEFT, iesFITTOPAGE, 1, 1, 1);
  io_.PrintImageEx(Printer()->GetCanvas(), 150, 150, 0, 0, 0, 0, 0, 0, ievpTOP, iehpLEFT, iesFITTOPAGE, 1, 1, 1);
  io_.PrintImagePosEx(Printer()->GetCanvas(), 150, 150, 1, 1, 0, 2, 1);
  Printer()->EndDoc();
  // A white page has no trim box of its own: ImageMagick answers the whole page.
  const std::string page = (fs::path(larkprint::LastJobFolder()) / "page001.png").string();
  EXPECT_EQ(RunCommand(larktest::MagickIdentify({"-format", "%k", page})), "1");
}

TEST_F(PrintTest, GammaAtOrBelowZeroPrintsUncorrected) {
  Dpi(150);
  Printer()->BeginDoc();
  io_.PrintImagePos(Printer()->GetCanvas(), 1, 1, 1, 1, 1);
  Printer()->NewPage();
  io_.PrintImagePos(Printer()->GetCanvas(), 1, 1, 1, 1, 0);
  Printer()->NewPage();
  io_.PrintImagePos(Printer()->GetCanvas(), 1, 1, 1, 1, -2);
  Printer()->EndDoc();
  const fs::path job = larkprint::LastJobFolder();
  const std::string reference = RunCommand(larktest::MagickIdentify({"-format", "%#", (job / "page001.png").string()}));
  EXPECT_EQ(RunCommand(larktest::MagickIdentify({"-format", "%#", (job / "page002.png").string()})), reference);
  EXPECT_EQ(RunCommand(larktest::MagickIdentify({"-format", "%#", (job / "page003.png").string()})), reference);
}

TEST_F(PrintTest, PreviewGeometryAndItsLimits) {
  Dpi(600);  // a 5100 x 6600 page
  TBitmap preview;
  io_.PreviewPrintImage(&preview, 400, 400, nullptr, 1, 1, 1, 1, ievpCENTER, iehpCENTER, iesFITTOPAGE, 0, 0, 1);
  // The height limits: 395 / 66 % of the page, the preview ends 5 pixels short.
  EXPECT_EQ(preview.GetWidth(), 305);
  EXPECT_GE(preview.GetHeight(), 394);
  EXPECT_LE(preview.GetHeight(), 395);
  EXPECT_EQ(preview.GetPixelFormat(), pf24bit);
  // The margin frame is drawn inverted on white (black), an inch (about 35 pixels)
  // inside the edge; the corners outside it stay white.
  EXPECT_EQ(ColorToRGB(preview.GetCanvas()->GetPixel(0, 0)), 0xFFFFFF);
  int black = 0;
  for (Integer x = 35; x < 270; ++x) black += ColorToRGB(preview.GetCanvas()->GetPixel(x, 35)) == 0;
  EXPECT_GT(black, 60);
  // The image fitted across the area between the margins.
  EXPECT_EQ(ColorToRGB(preview.GetCanvas()->GetPixel(152, 150)), 0x2814C8);

  // A preview area of 5 pixels or less is left as it was.
  TBitmap tiny;
  tiny.SetSize(7, 7);
  for (Integer side : {0, 5, -3}) {
    io_.PreviewPrintImage(&tiny, side, 400, nullptr, 1, 1, 1, 1, ievpCENTER, iehpCENTER, iesFITTOPAGE, 0, 0, 1);
    io_.PreviewPrintImage(&tiny, 400, side, nullptr, 1, 1, 1, 1, ievpCENTER, iehpCENTER, iesFITTOPAGE, 0, 0, 1);
  }
  EXPECT_EQ(tiny.GetWidth(), 7);
  // 6 pixels: a 1-pixel page with no scale to lay out at; white, nothing else.
  io_.PreviewPrintImage(&tiny, 6, 6, nullptr, 1, 1, 1, 1, ievpCENTER, iehpCENTER, iesFITTOPAGE, 0, 0, 1);
  EXPECT_LE(tiny.GetWidth(), 1);
}

}  // namespace
