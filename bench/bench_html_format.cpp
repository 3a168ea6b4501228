// The HTML control's source formatter writing a 100 KB item page that the engine
// loaded, with the default options and with none, beside the engine's own
// serialization of the same document, in the same run; prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/peer_timing.h"
#include "html/SourceFormatter.h"
#include "platform/mshtml/Document.h"
#include "platform/start/PlatformModules.h"

namespace {

// UTF-8 page, kept for its size in the KB/s counters and in the table's title.
std::string gPageUtf8;
// Points at the Document on main's stack, which outlives every case, since RunRegistered returns
// before main does.
mshtml::Document* gDocument = nullptr;
// Seconds from TimeBest: engine serialization, formatter with all options, formatter with none.
double gEngineSeconds = 0;
double gDefaultSeconds = 0;
double gPlainSeconds = 0;
bool gFailed = false;

// An item page as the application builds it, with a long description of the kind
// feeds carry: paragraphs, lists, links, pictures, a table, entities and accented
// text, FONTs left open.
std::string MakePage() {
  std::string page =
      "<font face=\"Arial\" size=\"2\" color=\"#000000\">\r\n"
      "<font size='5' color='#000000'><b>The Show</b> - Episode 412: a long one<br>\r\n"
      "<font size='1' color='#808080'>Mon, 01 Jan 2024 10:00:00 GMT<font size=\"2\" color=\"#000000\"><p>\r\n";
  int i = 0;
  // Appends blocks until the page reaches 102,400 bytes; the \xC3 escapes are the UTF-8 bytes of
  // accented letters, and each block also has an align attribute, a style attribute and an HTML
  // comment.
  while (page.size() < 100 * 1024) {
    const std::string n = std::to_string(i++);
    page += "<p align=center>In part " + n + " we talk about <b>things</b> &amp; <i>stuff</i>, with notes from "
            "<a href=http://example.org/notes/" + n + "?ref=feed&amp;x=1>the notes page</a> and "
            "<font color=#336699>a coloured remark</font> in caf\xC3\xA9s\r\n"
            "<ul><li>first point &mdash; na\xC3\xAFve<li>second point with <img src=http://img.example.org/" + n +
            ".png width=120 height=80 alt='picture " + n + "'></ul>\r\n"
            "<table border=1 cellpadding=2><tr><td>Time<td>Topic</tr><tr><td>00:" + n +
            "<td>Listener mail &lt;3</tr></table>\r\n"
            "<blockquote style=\"margin-left: 20px\">A passage with &quot;quotes&quot; and "
            "non-breaking&nbsp;spaces.<!-- note --></blockquote>\r\n";
  }
  page += "\r\n<p><font size='0' color='#808080'>Link to \r\n"
          "<a href=http://example.org/><font color='#808080'>site</font></a> \r\n"
          "<a href=http://example.org/412><font color='#808080'>item</a> \r\n"
          "<a href=http://example.org/412.mp3><font color='#808080'>file</a>";
  return page;
}

// Each call builds a fresh context and formatter over the one loaded document, so the formatter's
// setup is inside the time it is charged.
WideString Format(TSourceCodeOptions options) {
  TSourceFormatContext context;
  context.Document = gDocument;
  context.Options = options;
  return TSourceFormatter(context).GetSource();
}

void BM_EngineSerialize(benchmark::State& state) {
  // The baseline that both formatter ratios divide by; the check for more than 50 KB shows the
  // output kept most of the page.
  const auto run = [] { return gDocument->GetHTML().size() > 50 * 1024; };
  if (!peertiming::TimeBest(state, run, "the engine did not serialize the page", gEngineSeconds)) gFailed = true;
  state.counters["KB/s"] = gPageUtf8.size() / 1024.0 / gEngineSeconds;
}

void BM_FormatDefault(benchmark::State& state) {
  // AllSourceCodeOptions is the set that the table reports as the default options.
  const auto run = [] { return Format(AllSourceCodeOptions).size() > 50 * 1024; };
  if (!peertiming::TimeBest(state, run, "the formatter gave no source", gDefaultSeconds)) gFailed = true;
  state.counters["KB/s"] = gPageUtf8.size() / 1024.0 / gDefaultSeconds;
  // Example: 0.012 s against an engine time of 0.004 s gives a ratio of 3.
  if (gEngineSeconds > 0) state.counters["ratio"] = gDefaultSeconds / gEngineSeconds;
}

void BM_FormatNoOptions(benchmark::State& state) {
  // A default-constructed TSourceCodeOptions is the case that the table reports as no options.
  const auto run = [] { return Format(TSourceCodeOptions()).size() > 50 * 1024; };
  if (!peertiming::TimeBest(state, run, "the formatter gave no source", gPlainSeconds)) gFailed = true;
  state.counters["KB/s"] = gPageUtf8.size() / 1024.0 / gPlainSeconds;
  if (gEngineSeconds > 0) state.counters["ratio"] = gPlainSeconds / gEngineSeconds;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterPlatformModules();
  gPageUtf8 = MakePage();
  // Loaded once, outside every timed call; all three cases read this one document through
  // gDocument.
  mshtml::Document document;
  document.LoadHTML(mshtml::Utf8ToWide(gPageUtf8));
  gDocument = &document;
  const struct {
    const char* Name;
    void (*Run)(benchmark::State&);
  } cases[] = {{"HtmlFormat/EngineSerialize", BM_EngineSerialize},
               {"HtmlFormat/FormatDefaultOptions", BM_FormatDefault},
               {"HtmlFormat/FormatNoOptions", BM_FormatNoOptions}};
  for (const auto& c : cases)
    benchmark::RegisterBenchmark(c.Name, c.Run)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
  // When the run fails, main returns 1 before the table and before any ratio is computed.
  if (peertiming::RunRegistered(argc, argv) != 0) return 1;
  // All three times must be non-zero before any ratio is printed.
  if (gEngineSeconds > 0 && gDefaultSeconds > 0 && gPlainSeconds > 0) {
    const std::string title = "case (page of " + std::to_string(gPageUtf8.size() / 1024) + " KB)";
    std::printf("\n%-40s %10s %12s\n", title.c_str(), "ms", "x engine");
    std::printf("%-40s %10.2f %12.2f\n", "engine: serialize", gEngineSeconds * 1e3, 1.0);
    std::printf("%-40s %10.2f %12.2f\n", "formatter: default options", gDefaultSeconds * 1e3,
                gDefaultSeconds / gEngineSeconds);
    std::printf("%-40s %10.2f %12.2f\n", "formatter: no options", gPlainSeconds * 1e3,
                gPlainSeconds / gEngineSeconds);
  }
  return gFailed ? 1 : 0;
}
