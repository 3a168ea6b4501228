// Typing into the HTML control: one character sent to the editing window as WM_CHAR
// (the key's event, the edit, the undo record, the layout of what changed and the
// paint of the window's damage) in a document of 100, 1,000 and 5,000 paragraphs,
// beside the same edit made by loading the edited document again (SetSource, then
// the layout and paint of the window). Afterwards the heap in use after loading
// each document and after 1,000 keys typed into it.
//
// Enter splitting the middle paragraph and Backspace joining it back are timed the
// same way, each key with the paint of what it changed.
//
// Goals: under 4 ms a key at 5,000 paragraphs, no more than twice the cost at 100;
// the heap after 1,000 keys within 10% of the heap after loading. The first key of a
// run of typing (which records the run's start for undo) is shown apart.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench/html_bench_support.h"
#include "bench/peer_timing.h"
#include "html/ProfDHTMLEdit.h"
#include "platform/mshtml/Document.h"
#include "platform/mshtml/TextRange.h"
#include "platform/start/PlatformModules.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

namespace {

constexpr int kSizes[] = {100, 1000, 5000};
constexpr int kMemoryKeys = 1000;

// Paragraphs of about 120 characters with some inline markup, as a long note reads.
std::string MakeDocument(int paragraphs, int edited = -1, const std::string& typed = {}) {
  std::string page = "<html><body>\r\n";
  for (int i = 0; i < paragraphs; ++i) {
    const std::string n = std::to_string(i);
    page += "<p>Paragraph " + n + " talks about <b>feeds</b> and <i>episodes</i>, the players people use and "
            "the notes they keep of it all" + (i == edited ? typed : std::string()) + "</p>\r\n";
  }
  page += "</body></html>";
  return page;
}

using htmlbench::Pump;

struct Scene : htmlbench::ControlScene {
  mshtml::Document* Doc() {
    THtmlDocument dom;
    return html->GetDOM(dom) && dom ? dom->GetDocument() : nullptr;
  }
  HWND DocWindow() {
    THtmlDocument dom;
    if (!html->GetDOM(dom) || !dom) return 0;
    ComPtr<IOleWindow> window;
    dom.As(&window);
    HWND w = 0;
    if (window) window->GetWindow(&w);
    return w;
  }
  // Loads the document, lays it out and paints the window.
  bool Load(const std::string& page) {
    html->SetSource(mshtml::Utf8ToWide(page));
    Pump();
    HWND w = DocWindow();
    if (!w || !Doc()) return false;
    UpdateWindow(w);
    return true;
  }
  // The caret at the end of the text of the middle paragraph (in edit mode).
  bool PlaceCaret(int paragraphs) {
    mshtml::Document* doc = Doc();
    if (doc->GetDesignMode() != u"On") doc->SetDesignMode(u"on");
    const mshtml::ElementList ps = doc->GetBody()->GetElementsByTagName(u"P");
    if (static_cast<int>(ps.size()) != paragraphs) return false;
    auto range = doc->CreateTextRange();
    range->MoveToElementText(ps[static_cast<size_t>(paragraphs / 2)]);
    range->Collapse(false);
    doc->GetSelection()->Select(*range);
    UpdateWindow(DocWindow());
    return true;
  }
  // One key as a person types it: the character message to the editing window, then
  // the paint of what it changed.
  void Type(HWND window, char16_t c) {
    SendMessage(window, WM_CHAR, c, 1);
    UpdateWindow(window);
  }
  // A key pressed and let go, then the paint of what it changed.
  void Press(HWND window, UINT vk) {
    SendMessage(window, WM_KEYDOWN, vk, 1);
    SendMessage(window, WM_KEYUP, vk, 1);
    UpdateWindow(window);
  }
  size_t MiddleLength(int paragraphs) {
    const mshtml::ElementList ps = Doc()->GetBody()->GetElementsByTagName(u"P");
    return ps.size() == static_cast<size_t>(paragraphs) ? ps[static_cast<size_t>(paragraphs / 2)]->GetInnerText().size()
                                                         : 0;
  }
};

std::unique_ptr<Scene> gScene;
double gKeySeconds[3] = {};
double gFirstKeySeconds[3] = {};
double gReloadSeconds[3] = {};
double gEnterSeconds[3] = {};
double gJoinSeconds[3] = {};
bool gFailed = false;

int SizeIndex(int paragraphs) { return paragraphs == 100 ? 0 : paragraphs == 1000 ? 1 : 2; }

// Loads a document of that many paragraphs with the caret in the middle one; false,
// with the run marked failed, when it does not load.
bool LoadWithCaret(benchmark::State& state, int paragraphs) {
  if (gScene->created && gScene->Load(MakeDocument(paragraphs)) && gScene->PlaceCaret(paragraphs)) return true;
  state.SkipWithError("the document did not load");
  gFailed = true;
  return false;
}

void BM_TypeKey(benchmark::State& state) {
  const int paragraphs = static_cast<int>(state.range(0));
  if (!LoadWithCaret(state, paragraphs)) return;
  HWND window = gScene->DocWindow();
  const size_t before = gScene->MiddleLength(paragraphs);
  // The first key of a run of typing records where the run starts (for undo); it is
  // timed apart from the keys that follow it.
  const auto first = std::chrono::steady_clock::now();
  gScene->Type(window, u'a');
  gFirstKeySeconds[SizeIndex(paragraphs)] = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
  size_t keys = 1;
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    gScene->Type(window, u'a' + static_cast<char16_t>(keys % 26));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++keys;
  }
  if (gScene->MiddleLength(paragraphs) != before + keys) {
    std::fprintf(stderr, "design mode %s, %zu characters before, %zu after %zu keys\n",
                 mshtml::WideToUtf8(gScene->Doc()->GetDesignMode()).c_str(), before, gScene->MiddleLength(paragraphs), keys);
    state.SkipWithError("the keys did not reach the paragraph");
    gFailed = true;
    return;
  }
  gKeySeconds[SizeIndex(paragraphs)] = total / static_cast<double>(keys - 1);
  state.counters["ms_per_key"] = 1e3 * total / static_cast<double>(keys - 1);
  state.counters["ms_first_key"] = 1e3 * gFirstKeySeconds[SizeIndex(paragraphs)];
}

// Enter in the middle of the middle paragraph, splitting it, then Backspace at the
// start of the new paragraph, joining the two again.
void BM_EnterJoin(benchmark::State& state) {
  const int paragraphs = static_cast<int>(state.range(0));
  if (!LoadWithCaret(state, paragraphs)) return;
  HWND window = gScene->DocWindow();
  const size_t before = gScene->MiddleLength(paragraphs);
  for (int i = 0; i < 40; ++i) gScene->Press(window, VK_LEFT);
  double enter = 0, join = 0;
  size_t rounds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    gScene->Press(window, VK_RETURN);
    const auto t1 = std::chrono::steady_clock::now();
    gScene->Press(window, VK_BACK);
    const auto t2 = std::chrono::steady_clock::now();
    enter += std::chrono::duration<double>(t1 - t0).count();
    join += std::chrono::duration<double>(t2 - t1).count();
    ++rounds;
  }
  if (rounds == 0 || gScene->MiddleLength(paragraphs) != before) {
    state.SkipWithError("the keys did not split and join the paragraph");
    gFailed = true;
    return;
  }
  gEnterSeconds[SizeIndex(paragraphs)] = enter / static_cast<double>(rounds);
  gJoinSeconds[SizeIndex(paragraphs)] = join / static_cast<double>(rounds);
  state.counters["ms_per_enter"] = 1e3 * enter / static_cast<double>(rounds);
  state.counters["ms_per_join"] = 1e3 * join / static_cast<double>(rounds);
}

// The peer: the edit made by loading the edited document and painting it.
void BM_Reload(benchmark::State& state) {
  const int paragraphs = static_cast<int>(state.range(0));
  int round = 0;
  double total = 0;
  for (auto _ : state) {
    const std::string page = MakeDocument(paragraphs, paragraphs / 2, std::string(static_cast<size_t>(++round), 'a'));
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = gScene->Load(page);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) {
      state.SkipWithError("the document did not load");
      gFailed = true;
      return;
    }
  }
  gReloadSeconds[SizeIndex(paragraphs)] = total / round;
  state.counters["ms_per_edit"] = 1e3 * total / round;
}

size_t HeapInUse() {
  malloc_trim(0);
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

long PeakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterPlatformModules();
  gScene = std::make_unique<Scene>();
  for (int n : kSizes) {
    const std::string name = "HtmlTyping/Key/" + std::to_string(n);
    benchmark::RegisterBenchmark(name.c_str(), BM_TypeKey)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(300)
        ->UseRealTime();
    const std::string split = "HtmlTyping/EnterJoin/" + std::to_string(n);
    benchmark::RegisterBenchmark(split.c_str(), BM_EnterJoin)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(50)
        ->UseRealTime();
    const std::string peer = "HtmlTyping/Reload/" + std::to_string(n);
    benchmark::RegisterBenchmark(peer.c_str(), BM_Reload)->Arg(n)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  }
  const int status = peertiming::RunRegistered(argc, argv);
  std::printf("\n%-12s %14s %14s %16s %10s\n", "paragraphs", "ms first key", "ms per key", "ms per reload", "ratio");
  for (int n : kSizes) {
    const int i = SizeIndex(n);
    if (gKeySeconds[i] <= 0) continue;
    std::printf("%-12d %14.3f %14.3f %16.2f %10.1f\n", n, gFirstKeySeconds[i] * 1e3, gKeySeconds[i] * 1e3,
                gReloadSeconds[i] * 1e3, gReloadSeconds[i] / gKeySeconds[i]);
  }
  std::printf("\n%-12s %14s %18s\n", "paragraphs", "ms per Enter", "ms per Backspace");
  for (int n : kSizes) {
    const int i = SizeIndex(n);
    if (gEnterSeconds[i] > 0) std::printf("%-12d %14.3f %18.3f\n", n, gEnterSeconds[i] * 1e3, gJoinSeconds[i] * 1e3);
  }
  if (gKeySeconds[0] > 0 && gKeySeconds[2] > 0)
    std::printf("key at 5,000 paragraphs / key at 100: %.2f\n", gKeySeconds[2] / gKeySeconds[0]);
  // Memory: the heap in use after loading, and after 1,000 keys into the same document.
  std::printf("\n%-12s %16s %18s %10s %12s\n", "paragraphs", "heap loaded kB", "heap 1,000 keys kB", "growth",
              "VmHWM kB");
  for (int n : kSizes) {
    if (!gScene->Load(MakeDocument(n)) || !gScene->PlaceCaret(n)) {
      gFailed = true;
      continue;
    }
    const size_t loaded = HeapInUse();
    HWND window = gScene->DocWindow();
    for (int k = 0; k < kMemoryKeys; ++k) gScene->Type(window, u'a' + static_cast<char16_t>(k % 26));
    const size_t typed = HeapInUse();
    std::printf("%-12d %16zu %18zu %9.1f%% %12ld\n", n, loaded / 1024, typed / 1024,
                100.0 * (static_cast<double>(typed) - static_cast<double>(loaded)) / static_cast<double>(loaded),
                PeakKb());
  }
  gScene.reset();
  return status != 0 || gFailed ? 1 : 0;
}
