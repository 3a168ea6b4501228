// The virtual printer: its device capabilities, the job's PNG pages and PDF read back
// by ImageMagick and poppler, the set-up dialog and the "no printer" mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/printer/Printer.h"
#include "platform/printer/SimHooks.h"
#include "platform/sim/Dialogs.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Printers.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Peers.h"

namespace fs = std::filesystem;
using larktest::RequireProgram;
using larktest::RunCommand;

namespace {

class PrinterTest : public ::testing::Test {
 protected:
  // Each test gets a spool folder inside its own temporary folder. SetUp only names it, so the
  // folder may not exist until a job is written, which the abort test allows for.
  void SetUp() override { sim::SetSpoolFolder(dir_.Path() + "spool"); }
  // Must build the same path as SetUp so that tests look where jobs were written.
  std::string Spool() const { return dir_.Path() + "spool"; }

  larktest::TempDir dir_;
};

// Strips trailing newlines and spaces only; PdfField skips the leading blanks itself.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// pdfinfo's "Pages:" and "Page size:" lines.
std::string PdfField(const std::string& pdf, const std::string& field) {
  const std::string out = RunCommand({RequireProgram("pdfinfo"), pdf});
  const size_t at = out.find(field + ":");
  if (at == std::string::npos) return "";
  // Skips the blanks pdfinfo pads after the colon, so "Pages:     2" gives "2"; a field missing
  // from the output gives an empty string.
  size_t from = out.find_first_not_of(' ', at + field.size() + 1);
  // If the value sits on a last line with no newline, the length passed to substr runs past the
  // end and substr stops at the end.
  return Trim(out.substr(from, out.find('\n', from) - from));
}

// Letter is 8.5 by 11 inches, so 150 dpi gives 1275 by 1650 pixels and landscape swaps them. A4 is
// 210 by 297 mm, which at 300 dpi is 2480.3 by 3507.9 pixels, read as 2480 by 3508.
TEST_F(PrinterTest, CanvasAnswersThePagesResolutionAndSize) {
  struct Case {
    larkprint::PaperSize paper;
    TPrinterOrientation orientation;
    Integer dpi, width, height;
  } cases[] = {
      {larkprint::PaperSize::Letter, poPortrait, 150, 1275, 1650},
      {larkprint::PaperSize::Letter, poLandscape, 150, 1650, 1275},
      {larkprint::PaperSize::Letter, poPortrait, 600, 5100, 6600},
      {larkprint::PaperSize::A4, poPortrait, 300, 2480, 3508},
  };
  for (const Case& c : cases) {
    larkprint::PrinterSettings st;
    st.paper = c.paper;
    st.dpiX = st.dpiY = c.dpi;
    ASSERT_TRUE(larkprint::ApplySettings(st));
    // Orientation is set on the printer after ApplySettings, and the canvas must already reflect
    // it.
    Printer()->SetOrientation(c.orientation);
    const HDC dc = Printer()->GetCanvas()->GetHandle();
    EXPECT_EQ(::GetDeviceCaps(dc, LOGPIXELSX), c.dpi);
    EXPECT_EQ(::GetDeviceCaps(dc, LOGPIXELSY), c.dpi);
    EXPECT_EQ(::GetDeviceCaps(dc, HORZRES), c.width);
    EXPECT_EQ(::GetDeviceCaps(dc, VERTRES), c.height);
    EXPECT_EQ(::GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(Printer()->GetPageWidth(), c.width);
    EXPECT_EQ(Printer()->GetPageHeight(), c.height);
  }
  // 1200 dpi is refused, and ApplySettings reports this by returning false, not by throwing.
  larkprint::PrinterSettings bad;
  bad.dpiX = bad.dpiY = 1200;
  EXPECT_FALSE(larkprint::ApplySettings(bad));
}

TEST_F(PrinterTest, JobWritesPngPagesAndAPdfTheToolsReadBack) {
  TPrinter* p = Printer();
  p->BeginDoc();
  p->SetTitle("Holiday photo");
  TCanvas* c = p->GetCanvas();
  c->GetBrush()->SetColor(static_cast<TColor>(0x0000FF));
  // A clear pen draws no outline, so the filled area is exactly the rectangle and the bounding box
  // checked below matches it.
  c->GetPen()->SetStyle(psClear);
  c->FillRect(Rect(150, 300, 450, 600));  // 2 x 2 inches at 1 inch, 2 inches
  p->NewPage();
  // A square half an inch on a side at the corner of the second page.
  p->GetCanvas()->FillRect(Rect(0, 0, 75, 75));
  p->EndDoc();

  // The title set after BeginDoc still names the job folder, and the PDF inside it takes the same
  // name.
  const fs::path job = fs::path(Spool()) / "Holiday photo";
  ASSERT_TRUE(fs::is_directory(job));
  EXPECT_EQ(larkprint::LastJobFolder(), job.string());
  const std::string page1 = (job / "page001.png").string(), page2 = (job / "page002.png").string();
  // %@ is the trim box, the extent of everything that differs from the border colour: 300x300 at
  // +150+300 is exactly the rectangle from (150, 300) to (450, 600).
  EXPECT_EQ(RunCommand(larktest::MagickIdentify({"-format", "%wx%h %@", page1})), "1275x1650 300x300+150+300");
  EXPECT_EQ(RunCommand(larktest::MagickIdentify({"-format", "%wx%h %@", page2})), "1275x1650 75x75+0+0");

  const std::string pdf = (job / "Holiday photo.pdf").string();
  EXPECT_EQ(PdfField(pdf, "Pages"), "2");
  // 612 x 792 points is 8.5 by 11 inches at 72 points an inch. Only the start is compared because
  // pdfinfo follows it with the paper name.
  EXPECT_EQ(PdfField(pdf, "Page size").substr(0, 18), "612 x 792 pts (let");
  EXPECT_EQ(PdfField(pdf, "Title"), "Holiday photo");

  // The PDF's first page rendered at the printer's resolution is the PNG page.
  const std::string out = dir_.Path() + "render";
  // -singlefile drops the page number from the output name, so the picture is the out path
  // followed by .png.
  RunCommand({RequireProgram("pdftoppm"), "-r", "150", "-f", "1", "-l", "1", "-png", "-singlefile", pdf, out});
  // ImageMagick reports the metric on standard error, as "RMSE (normalized RMSE)". A
  // normalized root mean square error of 1 % at most is 40 dB of PSNR or more. (The
  // PSNR itself reads "inf" for identical pictures in one release and "0" in another.)
  const std::string metric = RunCommand({"/bin/sh", "-c",
                                         larktest::MagickShell(larktest::MagickTool::Compare) + " -metric RMSE '" +
                                             page1 + "' '" + out + ".png' null: 2>&1"});
  // The shell merges standard error into the captured text and null: discards the difference
  // image. The number after the first parenthesis is the normalized error, which atof reads up to
  // the closing one.
  const size_t open = metric.find('(');
  ASSERT_NE(open, std::string::npos) << "RMSE " << metric;
  EXPECT_LE(std::atof(metric.c_str() + open + 1), 0.01) << "RMSE " << metric;
}

TEST_F(PrinterTest, TitlesBecomeFolderNamesWithoutOverwritingEarlierJobs) {
  const struct {
    const char* title;
    const char* folder;
  } cases[] = {{"a/b\\c", "a_b_c"}, {"", "Untitled"}, {"..", "_"}, {"a/b\\c", "a_b_c (2)"}};
  // Slash and backslash both become underscores, an empty title becomes Untitled and .. becomes a
  // single underscore. The fourth case repeats the first title in the same spool folder, so it
  // gets a numbered free name instead of overwriting.
  for (const auto& c : cases) {
    Printer()->BeginDoc();
    Printer()->SetTitle(c.title);
    Printer()->EndDoc();
    EXPECT_EQ(fs::path(larkprint::LastJobFolder()).filename().string(), c.folder);
    // A job with nothing drawn still writes one page.
    EXPECT_TRUE(fs::exists(fs::path(larkprint::LastJobFolder()) / "page001.png"));
  }
}

TEST_F(PrinterTest, AbortWritesNothingAndJobsDoNotNest) {
  Printer()->BeginDoc();
  EXPECT_THROW(Printer()->BeginDoc(), EPrinter);
  Printer()->Abort();
  EXPECT_TRUE(Printer()->GetAborted());
  EXPECT_FALSE(Printer()->GetPrinting());
  // Once aborted there is no job, so ending it or starting a page throws.
  EXPECT_THROW(Printer()->EndDoc(), EPrinter);
  EXPECT_THROW(Printer()->NewPage(), EPrinter);
  size_t entries = 0;
  // The spool folder may never have been created, which also counts as empty.
  if (fs::exists(Spool()))
    for ([[maybe_unused]] auto& e : fs::directory_iterator(Spool())) ++entries;
  EXPECT_EQ(entries, 0u);
}

TEST_F(PrinterTest, AJobThatCannotStartSaysWhatFailed) {
  { std::ofstream(dir_.Path() + "file") << "not a folder"; }
  const struct {
    const char* name;
    std::string spool;
  } cases[] = {
      {"a file where the folder's parent should be", dir_.Path() + "file/spool"},
      {"a file where the folder should be", dir_.Path() + "file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SetSpoolFolder(c.spool);
    try {
      Printer()->BeginDoc();
      ADD_FAILURE() << "no exception";
      // Reached only if BeginDoc succeeds, so that the next case does not meet an open job.
      Printer()->Abort();
    } catch (const EPrinter& e) {
      // The message quotes the failing spool path and must not be the open-job message.
      EXPECT_NE(e.Message().find("\"" + c.spool + "\""), std::string::npos) << e.Message();
      EXPECT_EQ(e.Message().find("in progress"), std::string::npos) << e.Message();
    }
    // A failed start leaves no job open.
    EXPECT_FALSE(Printer()->GetPrinting());
  }
  // A job already open is still what it says.
  sim::SetSpoolFolder(Spool());
  Printer()->BeginDoc();
  try {
    Printer()->BeginDoc();
    ADD_FAILURE() << "no exception";
  } catch (const EPrinter& e) {
    // The open-job message is exact, whereas the start-failure messages only have to contain the
    // path.
    EXPECT_EQ(e.Message(), "Printing in progress");
  }
  Printer()->Abort();
}

TEST_F(PrinterTest, NoPrinterRaisesAsTheFrameworkDoes) {
  // With no printer, BeginDoc, the canvas and the page size all throw, and so does the set-up
  // dialog, instead of returning false.
  sim::SetNoPrinter(true);
  EXPECT_THROW(Printer()->BeginDoc(), EPrinter);
  EXPECT_THROW(Printer()->GetCanvas(), EPrinter);
  EXPECT_THROW(Printer()->GetPageWidth(), EPrinter);
  TPrinterSetupDialog dialog(nullptr);
  try {
    dialog.Execute();
    ADD_FAILURE() << "no exception";
  } catch (const EPrinter& e) {
    EXPECT_EQ(e.Message(), "There is no default printer currently selected");
  }
  // Turning the mode off makes the printer answer again within the same process.
  sim::SetNoPrinter(false);
  EXPECT_NO_THROW(Printer()->GetPageWidth());
}

TEST_F(PrinterTest, SetupDialogEditsTheSettingsOnOkOnly) {
  TPrinterSetupDialog dialog(nullptr);
  // The queued answer is taken by the next dialog with this caption: its modal result and its
  // choices as semicolon-separated fields.
  sim::QueueDialogAnswer("Print Setup", mrCancel, "PDF/PNG;Paper=A4;Orientation=Landscape;Resolution=600");
  EXPECT_FALSE(dialog.Execute());
  // Cancel leaves the settings as they were: 150 dpi, not the queued 600.
  EXPECT_EQ(larkprint::CurrentSettings().dpiX, 150);
  sim::QueueDialogAnswer("Print Setup", mrOk, "PDF/PNG;Paper=A4;Orientation=Landscape;Resolution=300");
  EXPECT_TRUE(dialog.Execute());
  const larkprint::PrinterSettings st = larkprint::CurrentSettings();
  EXPECT_EQ(st.paper, larkprint::PaperSize::A4);
  EXPECT_EQ(st.orientation, larkprint::PageOrientation::Landscape);
  EXPECT_EQ(st.dpiX, 300);
  // Landscape A4 at 300 dpi makes the long side, 3508 pixels, the page width.
  EXPECT_EQ(Printer()->GetPageWidth(), 3508);
  // The last entry in the log holds the answer the dialog accepted.
  EXPECT_EQ(sim::DialogLog().back().Value, "PDF/PNG;Paper=A4;Orientation=Landscape;Resolution=300");
}

}  // namespace
