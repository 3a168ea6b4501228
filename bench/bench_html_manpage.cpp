// The largest Debian manual page (sane-mfgs.html, about 1 MB and 33,000 elements)
// read from its file into the HTML editing engine's document, laid out at 800 pixels
// and its first 800 x 600 window painted: each phase by itself and the three together.
// Beside it, headless Chromium's time for the same file (its --dump-dom run less its
// run on an empty page, best of three each), and gumbo's bare parse of the same bytes
// as the floor of the parse.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "bench/html_bench_support.h"
#include "platform/mshtml/Layout.h"
#include "platform/win/Gdi.h"

namespace {

// LARK_BENCH_PAGE names another page; otherwise the manual page where Debian puts it.
std::string PagePath() {
  const char* env = std::getenv("LARK_BENCH_PAGE");
  return env != nullptr && *env != 0 ? env : "/usr/share/doc/libsane-common/sane-mfgs.html";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const std::string& Page() {
  static const std::string page = ReadFile(PagePath());
  return page;
}

bool Missing(benchmark::State& state) {
  if (!Page().empty()) return false;
  state.SkipWithError(("no page at " + PagePath()).c_str());
  return true;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
}

using Window = htmlbench::PaintSurface;

// The floor: gumbo parsing the bytes, nothing built from its tree.
void GumboParse(benchmark::State& state) {
  if (Missing(state)) return;
  for (auto _ : state) {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, Page().data(), Page().size());
    benchmark::DoNotOptimize(out);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
  SetBytes(state);
}

// Reading the file and building the document, as the control loads a page.
void Load(benchmark::State& state) {
  if (Missing(state)) return;
  for (auto _ : state) {
    mshtml::Document doc;
    doc.LoadBytes(ReadFile(PagePath()));
    benchmark::DoNotOptimize(doc.GetBody());
  }
  SetBytes(state);
}

void LayOut(benchmark::State& state) {
  if (Missing(state)) return;
  mshtml::Document doc;
  doc.LoadBytes(Page());
  for (auto _ : state) {
    mshtml::Layout layout(&doc);
    layout.SetViewport(800, 600);
    layout.Update();
    benchmark::DoNotOptimize(layout.GetScrollHeight());
  }
  SetBytes(state);
}

// One window of the page, the layout already made.
void Paint(benchmark::State& state) {
  if (Missing(state)) return;
  htmlbench::PaintLaidOutPage(state, Page());
}

// The three together: from the file to the first window on screen.
void LoadLayOutAndPaint(benchmark::State& state) {
  if (Missing(state)) return;
  Window w;
  for (auto _ : state) {
    mshtml::Document doc;
    doc.LoadBytes(ReadFile(PagePath()));
    mshtml::Layout layout(&doc);
    layout.SetViewport(800, 600);
    layout.Paint(w.dc, RECT{0, 0, 800, 600});
  }
  SetBytes(state);
}

// Wall seconds of one headless Chromium run dumping a file's DOM; 0 when it fails.
double ChromiumSeconds(const std::string& path) {
  const std::string command =
      "chromium --headless --no-sandbox --disable-gpu --dump-dom 'file://" + path + "' >/dev/null 2>&1";
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Chromium's load, style, layout and DOM dump of the page less its start-up (the same
// run on an empty page), best of three each; skipped where there is no chromium.
void Chromium(benchmark::State& state) {
  if (Missing(state)) return;
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) {
    state.SkipWithError("no chromium");
    return;
  }
  char dir[] = "/tmp/bench_html_manpage_XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string empty = std::string(dir) + "/empty.html";
  std::ofstream(empty) << "<html><body></body></html>";
  double page = 0, start = 0;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      const double p = ChromiumSeconds(PagePath());
      const double s = ChromiumSeconds(empty);
      if (p > 0 && (page == 0 || p < page)) page = p;
      if (s > 0 && (start == 0 || s < start)) start = s;
    }
    state.SetIterationTime(page - start);
  }
  std::remove(empty.c_str());
  rmdir(dir);
  if (page == 0 || start == 0) {
    state.SkipWithError("chromium failed");
    return;
  }
  state.counters["page_ms"] = page * 1000;
  state.counters["startup_ms"] = start * 1000;
}

}  // namespace

BENCHMARK(GumboParse)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Load)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(LayOut)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Paint)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(LoadLayOutAndPaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Chromium)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_MAIN();
