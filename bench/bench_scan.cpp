// Acquiring a 300 dpi colour page from SANE's test device by memory transfer through
// the data source manager (TDadirAvIO::Acquire), beside scanimage writing the same
// page in the same run. The test device's bed is 200 x 200 mm, a little smaller than
// a letter page: 2362 x 2362 pixels, about 16.7 MB of colour.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "image/io/dadiravio.h"
#include "platform/rtl/SimHooks.h"
#include "platform/start/PlatformModules.h"
#include "platform/twain/SimHooks.h"

namespace {

// Times two ways of acquiring the same 200 mm square colour page at 300 dpi from SANE's test
// device: a buffered acquisition through TDadirAvIO with no dialog, and scanimage run through the
// shell writing a PNM file. main calls Prepare before any benchmark runs, so the program path, the
// manager's library file and SANE_CONFIG_DIR are in place first. All files live in one temporary
// folder that Folder creates once and main deletes at the end. Each benchmark runs five real-time
// iterations and reports MB/s from the page's colour bytes.
constexpr double kInches = 200 / 25.4;
// 200 / 25.4 is 7.874 inches, and at 300 dots per inch that gives 2362.2, the 2362 pixels a side
// that BM_Scanimage counts.
constexpr int kDpi = 300;

std::string Folder() {
  // The static lambda runs only on the first call, so every caller gets the same folder. If
  // mkdtemp fails, the folder is /tmp.
  static std::string folder = [] {
    char pattern[] = "/tmp/bench_scan.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return folder;
}

// The manager's library in the program's "windows" folder, SANE's configuration
// listing only the test backend.
void Prepare() {
  sim::SetProgramPath(Folder() + "/larkspool");
  ::mkdir((Folder() + "/windows").c_str(), 0700);
  std::ofstream(Folder() + "/windows/TWAIN_32.DLL") << "data source manager\n";
  std::ofstream(Folder() + "/dll.conf") << "test\n";
  // Set before any acquisition, so that the manager and scanimage both read the dll.conf that
  // lists only the test backend. The final 1 replaces any value already set.
  setenv("SANE_CONFIG_DIR", Folder().c_str(), 1);
  sim::UseSaneSources(true);
}

bool Configure(TDadirAvIO& io) {
  TIETWainParams& tw = *io.GetTWainParams();
  tw.VisibleDialog = false;
  if (!tw.SelectSourceByName("test:0")) return false;
  tw.FillCapabilities();
  tw.GetPixelType()->SetCurrentValue(2);
  tw.GetXResolution()->SetCurrentValue(kDpi);
  tw.GetYResolution()->SetCurrentValue(kDpi);
  tw.SetAcquireFrameEnabled(true);
  tw.SetAcquireFrame(0, 0);
  tw.SetAcquireFrame(1, 0);
  // Corners at 0 and kInches cover the test bed's full 200 mm in each direction.
  tw.SetAcquireFrame(2, kInches);
  tw.SetAcquireFrame(3, kInches);
  tw.SetBufferedTransfer(true);
  return true;
}

double TimeCommand(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  // A nonzero exit status returns 0, and BM_Scanimage takes 0 as a failure.
  if (std::system(command.c_str()) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Count(benchmark::State& state, double bytes) {
  // kIsIterationInvariantRate multiplies by the iteration count and divides by the elapsed time,
  // so bytes is per page: 2362 × 2362 × 3 is about 16.74 MB.
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_AcquireOurs(benchmark::State& state) {
  TDadirAvIO io(nullptr);
  if (!Configure(io)) {
    state.SkipWithError("no SANE test device");
    return;
  }
  for (auto _ : state) {
    if (!io.Acquire()) {
      state.SkipWithError("the acquisition failed");
      return;
    }
  }
  TIEBitmap* b = io.GetIEBitmap();
  // Taken from the bitmap of the last acquisition; the byte count below assumes 3 bytes per pixel.
  state.counters["pixels"] = static_cast<double>(b->GetWidth()) * b->GetHeight();
  Count(state, static_cast<double>(b->GetWidth()) * b->GetHeight() * 3);
}

void BM_Scanimage(benchmark::State& state) {
  const std::string command = "scanimage -d test:0 --mode Color --depth 8 --resolution " + std::to_string(kDpi) +
                              " -l 0 -t 0 -x 200 -y 200 --format=pnm > " + Folder() + "/page.pnm 2>/dev/null";
  for (auto _ : state) {
    if (TimeCommand(command) == 0) {
      state.SkipWithError("scanimage failed");
      return;
    }
  }
  Count(state, 2362.0 * 2362.0 * 3);
}

BENCHMARK(BM_AcquireOurs)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Scanimage)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  RegisterPlatformModules();
  Prepare();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after Shutdown, so no benchmark still needs the folder.
  std::system(("rm -rf " + Folder()).c_str());
  return 0;
}
