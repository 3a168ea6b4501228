// The virtual printer: pages are 32-bit top-down DIB sections whose rows are laid out
// as cairo's RGB24 image format, so cairo writes them as PNG files and paints them on
// the PDF's pages without a copy.
#include "platform/printer/Printer.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/printer/SimHooks.h"
#include "platform/rtl/NoDestructor.h"

namespace larkprint {
namespace fs = std::filesystem;

namespace {

// One print job. The page bitmap is selected into dc, bits points at its pixels (width * 4 bytes
// per row), and the job also holds the PDF surface and the staging folder. failed records any
// write error and makes EndJob discard the job.
struct Job {
  std::string title;
  fs::path staging;          // the job's files until it ends
  HDC dc = 0;
  HBITMAP page = 0;
  HGDIOBJ oldBitmap = 0;
  void* bits = nullptr;
  Integer width = 0;
  Integer height = 0;
  Integer pages = 0;         // pages written so far
  cairo_surface_t* pdf = nullptr;
  bool failed = false;
};

// Process-wide printer state behind a recursive mutex, so functions that lock it can call each
// other (BeginJob calls SpoolFolder and PageSizePixels, ResetPrinter calls AbortJob). At most one
// job is open at a time.
struct State {
  std::recursive_mutex lock;
  PrinterSettings settings;
  bool noPrinter = false;
  std::string spoolOverride;
  std::string lastFolder;
  std::unique_ptr<Job> job;
  // Numbers the staging folders so that each job of this process gets a new name.
  unsigned serial = 0;
};

State& S() {
  static NoDestructor<State> s;  // used until the process ends, from any thread
  return *s;
}

// Whitens the page by setting every byte to 0xFF, including the unused fourth byte of each pixel.
void ClearPage(Job& j) {
  std::memset(j.bits, 0xFF, static_cast<size_t>(j.width) * 4 * static_cast<size_t>(j.height));
}

// Writes the current page: a PNG file and a page of the PDF.
void FlushPage(Job& j, const PrinterSettings& settings) {
  // Pages are numbered from 1 in file names, so the first flush writes page001.png. The image
  // surface wraps the DIB's bits without copying them.
  ++j.pages;
  cairo_surface_t* image = cairo_image_surface_create_for_data(
      static_cast<unsigned char*>(j.bits), CAIRO_FORMAT_RGB24, j.width, j.height, j.width * 4);
  char name[32];
  std::snprintf(name, sizeof name, "page%03d.png", static_cast<int>(j.pages));
  if (cairo_surface_write_to_png(image, (j.staging / name).c_str()) != CAIRO_STATUS_SUCCESS)
    j.failed = true;
  if (j.pdf) {
    // Page size in points comes from pixels and dpi: e.g. 2550 pixels at 300 dpi is 612 points.
    // The scale then maps each pixel to 72/dpi points.
    const double wPt = j.width * 72.0 / settings.dpiX;
    const double hPt = j.height * 72.0 / settings.dpiY;
    cairo_pdf_surface_set_size(j.pdf, wPt, hPt);
    cairo_t* cr = cairo_create(j.pdf);
    cairo_scale(cr, 72.0 / settings.dpiX, 72.0 / settings.dpiY);
    cairo_set_source_surface(cr, image, 0, 0);
    // The page's pixels as they are: no smoothing between them when viewed larger.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_show_page(cr);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) j.failed = true;
    cairo_destroy(cr);
  }
  cairo_surface_destroy(image);
}

// Releases cairo, GDI and the Job itself but leaves the staging folder, so callers decide whether
// to keep or delete it. The old bitmap is selected back before the DC is deleted.
void CloseJob(State& s) {
  if (!s.job) return;
  Job& j = *s.job;
  if (j.pdf) cairo_surface_destroy(j.pdf);
  if (j.dc) {
    ::SelectObject(j.dc, j.oldBitmap);
    ::DeleteDC(j.dc);
  }
  if (j.page) ::DeleteObject(j.page);
  s.job.reset();
}

// Makes a title usable as one folder name: control characters and slashes become '_', an empty
// title becomes "Untitled", "." and ".." become "_", and the name is cut to 200 bytes.
std::string FolderName(const std::string& title) {
  std::string name;
  for (unsigned char c : title) name += (c < 32 || c == 127 || c == '/' || c == '\\') ? '_' : static_cast<char>(c);
  if (name.empty()) name = "Untitled";
  if (name == "." || name == "..") name = "_";
  if (name.size() > 200) name.resize(200);
  return name;
}

}  // namespace

const char* PaperName(PaperSize paper) {
  switch (paper) {
    case PaperSize::Letter: return "Letter";
    case PaperSize::Legal: return "Legal";
    case PaperSize::A4: return "A4";
    case PaperSize::A5: return "A5";
  }
  // Reached only for a value outside the enumerators.
  return "Letter";
}

bool PaperFromName(const std::string& name, PaperSize* paper) {
  for (PaperSize p : {PaperSize::Letter, PaperSize::Legal, PaperSize::A4, PaperSize::A5})
    if (name == PaperName(p)) {
      *paper = p;
      return true;
    }
  return false;
}

void PaperSizeTenthsMm(PaperSize paper, Integer* width, Integer* height) {
  // The outputs are left unchanged for a value outside the enumerators.
  switch (paper) {
    case PaperSize::Letter: *width = 2159; *height = 2794; return;
    case PaperSize::Legal: *width = 2159; *height = 3556; return;
    case PaperSize::A4: *width = 2100; *height = 2970; return;
    case PaperSize::A5: *width = 1480; *height = 2100; return;
  }
}

bool PrinterInstalled() {
  State& s = S();
  std::lock_guard lock(s.lock);
  return !s.noPrinter;
}

PrinterSettings CurrentSettings() {
  State& s = S();
  std::lock_guard lock(s.lock);
  return s.settings;
}

bool ApplySettings(const PrinterSettings& settings) {
  State& s = S();
  std::lock_guard lock(s.lock);
  // Settings cannot change during a job, because the page bitmap and the PDF were sized from them.
  if (s.job) return false;
  if (settings.dpiX < kMinDpi || settings.dpiX > kMaxDpi || settings.dpiY < kMinDpi ||
      settings.dpiY > kMaxDpi)
    return false;
  s.settings = settings;
  return true;
}

void PageSizePixels(Integer* width, Integer* height) {
  const PrinterSettings st = CurrentSettings();
  Integer w = 0, h = 0;
  PaperSizeTenthsMm(st.paper, &w, &h);
  // Inches are 254 tenths of a millimetre; rounded to the nearest pixel.
  Integer pw = static_cast<Integer>((static_cast<int64_t>(w) * st.dpiX * 2 + 254) / 508);
  Integer ph = static_cast<Integer>((static_cast<int64_t>(h) * st.dpiY * 2 + 254) / 508);
  // Landscape swaps which side of the paper each axis uses; each axis is still scaled by its own
  // dpi.
  if (st.orientation == PageOrientation::Landscape) {
    pw = static_cast<Integer>((static_cast<int64_t>(h) * st.dpiX * 2 + 254) / 508);
    ph = static_cast<Integer>((static_cast<int64_t>(w) * st.dpiY * 2 + 254) / 508);
  }
  *width = pw;
  *height = ph;
}

std::string SpoolFolder() {
  State& s = S();
  {
    std::lock_guard lock(s.lock);
    // A folder set through sim::SetSpoolFolder wins over the environment.
    if (!s.spoolOverride.empty()) return s.spoolOverride;
  }
  // XDG_DATA_HOME counts only when it is absolute; otherwise HOME is used, or /tmp when HOME is
  // unset or empty.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
    return std::string(data) + "/larkspool/spool";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/larkspool/spool";
}

bool BeginJob(const std::string& title, std::string* why) {
  auto fail = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  State& s = S();
  std::lock_guard lock(s.lock);
  if (s.noPrinter) return fail("There is no default printer currently selected");
  if (s.job) return fail("Printing in progress");
  const std::string spool = SpoolFolder();
  auto job = std::make_unique<Job>();
  job->title = title;
  PageSizePixels(&job->width, &job->height);
  std::error_code ec;
  fs::create_directories(spool, ec);
  if (ec) return fail("The spool folder \"" + spool + "\" could not be made (" + ec.message() + ")");
  // The staging name carries the process id and a serial so that concurrent processes and
  // successive jobs do not collide. A leftover folder of that name is removed first, and
  // create_directories must then report the folder as new.
  job->staging = fs::path(spool) / (".printing-" + std::to_string(::getpid()) + "-" + std::to_string(++s.serial));
  fs::remove_all(job->staging, ec);
  if (!fs::create_directories(job->staging, ec))
    return fail("The spool folder \"" + spool + "\" cannot be written (" +
                (ec ? ec.message() : std::string("the job's folder is there already")) + ")");

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = job->width;
  // A negative height makes the DIB top-down, so row 0 is the top row, as cairo's layout has it.
  info.bmiHeader.biHeight = -job->height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  job->page = ::CreateDIBSection(0, &info, DIB_RGB_COLORS, &job->bits, 0, 0);
  job->dc = ::CreatePrinterDC(job->width, job->height, s.settings.dpiX, s.settings.dpiY);
  // On failure everything made so far is undone, including the staging folder.
  if (!job->page || !job->bits || !job->dc) {
    if (job->page) ::DeleteObject(job->page);
    if (job->dc) ::DeleteDC(job->dc);
    fs::remove_all(job->staging, ec);
    return fail("A page of " + std::to_string(job->width) + " x " + std::to_string(job->height) +
                " pixels could not be made");
  }
  job->oldBitmap = ::SelectObject(job->dc, job->page);
  ClearPage(*job);
  const fs::path pdfPath = job->staging / "job.pdf";
  job->pdf = cairo_pdf_surface_create(pdfPath.c_str(), job->width * 72.0 / s.settings.dpiX,
                                      job->height * 72.0 / s.settings.dpiY);
  // A PDF that cannot be opened does not stop the job: pages are still drawn, but failed makes
  // EndJob discard the output.
  if (cairo_surface_status(job->pdf) != CAIRO_STATUS_SUCCESS) job->failed = true;
  s.job = std::move(job);
  return true;
}

bool JobOpen() {
  State& s = S();
  std::lock_guard lock(s.lock);
  return s.job != nullptr;
}

void SetJobTitle(const std::string& title) {
  State& s = S();
  std::lock_guard lock(s.lock);
  if (s.job) s.job->title = title;
}

HDC JobDC() {
  State& s = S();
  std::lock_guard lock(s.lock);
  return s.job ? s.job->dc : 0;
}

bool NewPage() {
  State& s = S();
  std::lock_guard lock(s.lock);
  if (!s.job) return false;
  // The current page is written, then the bitmap is whitened for the next one, so the DC keeps
  // drawing into the same bitmap.
  FlushPage(*s.job, s.settings);
  ClearPage(*s.job);
  return true;
}

Integer JobPageCount() {
  State& s = S();
  std::lock_guard lock(s.lock);
  // Counts the page being drawn too: 0 pages flushed gives 1.
  return s.job ? s.job->pages + 1 : 0;
}

std::string EndJob() {
  State& s = S();
  std::lock_guard lock(s.lock);
  if (!s.job) return {};
  Job& j = *s.job;
  // The last page is always flushed, so every finished job has at least one page.
  FlushPage(j, s.settings);
  if (j.pdf) {
    cairo_pdf_surface_set_metadata(j.pdf, CAIRO_PDF_METADATA_TITLE, j.title.c_str());
    cairo_surface_finish(j.pdf);
    if (cairo_surface_status(j.pdf) != CAIRO_STATUS_SUCCESS) j.failed = true;
  }
  std::error_code ec;
  const fs::path staging = j.staging;
  const std::string name = FolderName(j.title);
  bool failed = j.failed;
  // The staging path and the failure flag are taken before CloseJob frees the Job.
  CloseJob(s);
  fs::path target;
  if (!failed) {
    fs::rename(staging / "job.pdf", staging / (name + ".pdf"), ec);
    failed = static_cast<bool>(ec);
  }
  if (!failed) {
    const fs::path spool = staging.parent_path();
    target = spool / name;
    // Picks the first free name: "Report", then "Report (2)", "Report (3)" and so on.
    for (int n = 2; fs::exists(target, ec); ++n) target = spool / (name + " (" + std::to_string(n) + ")");
    fs::rename(staging, target, ec);
    failed = static_cast<bool>(ec);
  }
  // A failure removes the staging folder and answers an empty string; lastFolder keeps the
  // previous job's folder.
  if (failed) {
    fs::remove_all(staging, ec);
    return {};
  }
  s.lastFolder = target.string();
  return s.lastFolder;
}

void AbortJob() {
  State& s = S();
  std::lock_guard lock(s.lock);
  if (!s.job) return;
  const fs::path staging = s.job->staging;
  CloseJob(s);
  std::error_code ec;
  fs::remove_all(staging, ec);
}

std::string LastJobFolder() {
  State& s = S();
  std::lock_guard lock(s.lock);
  return s.lastFolder;
}

}  // namespace larkprint

namespace sim {

void SetNoPrinter(bool none) {
  larkprint::State& s = larkprint::S();
  std::lock_guard lock(s.lock);
  s.noPrinter = none;
}

void SetSpoolFolder(const std::string& path) {
  larkprint::State& s = larkprint::S();
  std::lock_guard lock(s.lock);
  s.spoolOverride = path;
}

void ResetPrinter() {
  larkprint::State& s = larkprint::S();
  std::lock_guard lock(s.lock);
  // AbortJob locks the same mutex again, which the recursive mutex allows.
  larkprint::AbortJob();
  s.settings = larkprint::PrinterSettings{};
  s.noPrinter = false;
  s.spoolOverride.clear();
  s.lastFolder.clear();
}

}  // namespace sim
