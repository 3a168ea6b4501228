/*
 * Implements the printer object on top of the larkprint job functions. Every device call first
 * checks that a printer is installed, and job calls also check that a job is open. During a job
 * the canvas draws on the job's DC; outside one it uses a measuring DC that this object creates
 * and owns. The canvas is detached before each DC change or deletion, so it never holds a freed
 * handle.
 */
#include "platform/vcl/Printers.h"
#include "platform/rtl/NoDestructor.h"

#include <string>

namespace {

constexpr char kNoPrinter[] = "There is no default printer currently selected";
constexpr char kInProgress[] = "Printing in progress";
constexpr char kNotPrinting[] = "Printer is not currently printing";

}  // namespace

TPrinter::TPrinter() : canvas_(std::make_unique<TCanvas>()) {}

TPrinter::~TPrinter() {
  // Detach the canvas first so it does not keep the measuring DC after the DC is deleted.
  canvas_->SetHandle(0);
  if (measuringDC_) ::DeleteDC(measuringDC_);
}

void TPrinter::CheckInstalled() const {
  if (!larkprint::PrinterInstalled()) throw EPrinter(kNoPrinter);
}

void TPrinter::CheckPrinting() const {
  CheckInstalled();
  if (!larkprint::JobOpen()) throw EPrinter(kNotPrinting);
}

void TPrinter::SetTitle(const AnsiString& value) {
  title_ = value;
  larkprint::SetJobTitle(title_.c_str());
}

bool TPrinter::GetPrinting() const { return larkprint::JobOpen(); }

// A DC that answers the device's capabilities for the current settings.
void TPrinter::UseMeasuringDC() {
  Integer w = 0, h = 0;
  larkprint::PageSizePixels(&w, &h);
  const larkprint::PrinterSettings st = larkprint::CurrentSettings();
  // Each call builds a new DC from the current page size and resolution, so settings changed since
  // the last call take effect.
  canvas_->SetHandle(0);
  if (measuringDC_) ::DeleteDC(measuringDC_);
  measuringDC_ = ::CreatePrinterDC(w, h, st.dpiX, st.dpiY);
  canvas_->SetHandle(measuringDC_);
}

TCanvas* TPrinter::GetCanvas() {
  CheckInstalled();
  if (larkprint::JobOpen()) {
    const HDC dc = larkprint::JobDC();
    // Rebinds only when the canvas does not already hold the job's DC.
    if (!canvas_->HandleAllocated() || canvas_->GetHandle() != dc) canvas_->SetHandle(dc);
  } else {
    UseMeasuringDC();
  }
  return canvas_.get();
}

Integer TPrinter::GetPageWidth() {
  CheckInstalled();
  Integer w = 0, h = 0;
  larkprint::PageSizePixels(&w, &h);
  return w;
}

Integer TPrinter::GetPageHeight() {
  CheckInstalled();
  Integer w = 0, h = 0;
  larkprint::PageSizePixels(&w, &h);
  return h;
}

TPrinterOrientation TPrinter::GetOrientation() {
  CheckInstalled();
  return larkprint::CurrentSettings().orientation == larkprint::PageOrientation::Landscape ? poLandscape
                                                                                         : poPortrait;
}

void TPrinter::SetOrientation(TPrinterOrientation value) {
  CheckInstalled();
  // Orientation cannot change while a job is open; it applies from the next BeginDoc.
  if (larkprint::JobOpen()) throw EPrinter(kInProgress);
  larkprint::PrinterSettings st = larkprint::CurrentSettings();
  st.orientation = value == poLandscape ? larkprint::PageOrientation::Landscape
                                        : larkprint::PageOrientation::Portrait;
  larkprint::ApplySettings(st);
}

void TPrinter::BeginDoc() {
  CheckInstalled();
  if (larkprint::JobOpen()) throw EPrinter(kInProgress);
  canvas_->SetHandle(0);
  std::string why;
  // When the job fails with no reason given, the in-progress message is used.
  if (!larkprint::BeginJob(title_.c_str(), &why)) throw EPrinter(why.empty() ? kInProgress : why);
  aborted_ = false;
  // Pages count from 1 during a job; 0 means no job is open.
  pageNumber_ = 1;
  canvas_->SetHandle(larkprint::JobDC());
}

void TPrinter::NewPage() {
  CheckPrinting();
  canvas_->SetHandle(0);
  larkprint::NewPage();
  ++pageNumber_;
  // The job's DC is fetched again after the page change instead of reusing the earlier handle.
  canvas_->SetHandle(larkprint::JobDC());
}

void TPrinter::EndDoc() {
  CheckPrinting();
  canvas_->SetHandle(0);
  pageNumber_ = 0;
  // The page number is already reset, so it reads 0 even when this throws; an empty result from
  // EndJob means the job could not be written.
  if (larkprint::EndJob().empty()) throw EPrinter("The print job \"" + title_ + "\" could not be written");
}

void TPrinter::Abort() {
  CheckPrinting();
  canvas_->SetHandle(0);
  larkprint::AbortJob();
  pageNumber_ = 0;
  aborted_ = true;
}

TPrinter* Printer() {
  static NoDestructor<TPrinter> printer;  // the framework's printer lives as long as the process
  return printer.Get();
}
