// Feeds: scanning a 5 MB RSS 2.0 feed beside Python's xml.etree (Debian's
// /usr/bin/python3) parsing the same file and reading the same values, and
// subscribing that feed from a local nginx end to end (download, scan, pages, ini)
// beside Python fetching it with urllib and parsing it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/FeedScanner.h"
#include "app/Main.h"
#include "bench/peer_timing.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/SimHooks.h"
#include "platform/start/PlatformModules.h"
#include "platform/vcl/ComCtrls.h"
#include "tests/support/HttpPeers.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"

namespace {

// 5 * 1024 * 1024 = 5242880 bytes; MakeFeed appends whole items until it reaches this, so the feed
// ends slightly larger.
constexpr size_t kFeedBytes = 5 * 1024 * 1024;
std::string gFeed;
std::string gFeedPath;
std::string gUrl;
std::string gProgramDir;
// -1 marks a Python peer that did not run; our times stay 0 until a benchmark succeeds, which the
// summary uses to skip a row.
double gScanSeconds = 0, gEtreeSeconds = -1;
double gSubscribeSeconds = 0, gUrllibSeconds = -1;

// A podcast of about 5 MB: items with entities, UTF-8 text and enclosures.
std::string MakeFeed() {
  std::string feed =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
      "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n<channel>\n"
      "<title>Big show \xE2\x80\x94 caf\xC3\xA9 &amp; co</title>\n<link>http://example.test/</link>\n"
      "<description>A long feed.</description>\n<itunes:image href=\"http://example.test/c.jpg\"/>\n";
  // Each item is about a kilobyte, mostly the 600-character CDATA body, and numbered so its title
  // and links differ from every other item.
  for (int i = 0; feed.size() < kFeedBytes; ++i) {
    const std::string n = std::to_string(i);
    feed += "<item>\n<title>Episode " + n + " &#8211; \xE2\x80\x9Cquoted\xE2\x80\x9D na\xC3\xAFve</title>\n"
            "<link>http://example.test/e/" + n + "</link>\n<pubDate>Mon, 01 Jan 2024 10:00:00 GMT</pubDate>\n"
            "<description>&lt;p&gt;Notes of episode " + n + " with &amp;amp; and \xE2\x82\xAC 5, "
            "and a line that makes the item longer, as show notes are.&lt;/p&gt;</description>\n"
            "<content:encoded><![CDATA[<p>Content " + n + ": " + std::string(600, 'x') +
            "</p>]]></content:encoded>\n"
            "<enclosure url=\"http://example.test/a/" + n + ".mp3\" length=\"1\" type=\"audio/mpeg\"/>\n"
            "</item>\n";
  }
  // The closing tags follow the loop, so the final size exceeds kFeedBytes by them and by the last
  // item's overshoot.
  return feed + "</channel>\n</rss>\n";
}

// Python's best time of three, in seconds; -1 when it did not run.
double RunPython(const std::string& body, const std::string& argument) {
  // The script is rewritten on each call, and body is inserted inside the timed loop with
  // four-space indentation. read() takes three channel values and five from each of the first
  // eight items: 3 + 8 * 5 = 43, which the assert checks.
  const std::string script = gProgramDir + "peer.py";
  std::ofstream(script) << "import sys, time, urllib.request, xml.etree.ElementTree as ET\n"
                           "def read(data):\n"
                           "    c = ET.fromstring(data).find('channel')\n"
                           "    v = [c.findtext('title'), c.findtext('link'), c.findtext('description')]\n"
                           "    for item in c.findall('item')[:8]:\n"
                           "        v += [item.findtext('title'), item.findtext('link'), item.findtext('pubDate'),\n"
                           "              item.findtext('description'), item.find('enclosure').get('url')]\n"
                           "    assert len(v) == 43\n"
                           "best = None\n"
                           "for _ in range(3):\n"
                           "    t = time.perf_counter()\n"
                        << body
                        << "    t = time.perf_counter() - t\n"
                           "    best = t if best is None else min(best, t)\n"
                           "print(best)\n";
  std::string line;
  // argument becomes sys.argv[1] in the script: a file path for xml.etree, or a URL for urllib.
  if (!peertiming::FirstLineOf("/usr/bin/python3 " + script + " " + argument, line)) return -1;
  return std::strtod(line.c_str(), nullptr);
}

void BM_ScanFeed(benchmark::State& state) {
  // A fresh channel on every iteration; success also needs the item count to equal kMaxFeedItems,
  // although the feed has far more items than eight.
  const auto run = [] {
    TFeedChannel channel;
    return ScanFeed(gFeed, channel) && channel.Items.size() == kMaxFeedItems;
  };
  if (!peertiming::TimeBest(state, run, "the feed did not scan", gScanSeconds)) return;
  // Decimal megabytes: about 5.24 MB scanned in 0.05 s gives about 105 MB/s.
  state.counters["MB/s"] = gFeed.size() / 1e6 / gScanSeconds;
  // Peer time over ours, so a value above 1 means our scan was faster.
  if (gEtreeSeconds > 0) state.counters["ratio"] = gEtreeSeconds / gScanSeconds;
}

void BM_SubscribeFromNginx(benchmark::State& state) {
  const auto run = [] {
    // Deleting the ini first makes every iteration a fresh subscribe, and lets the FileExists
    // check prove that this run wrote it.
    DeleteFile(TMn::IniFileName());
    auto mn = std::make_unique<TMn>(nullptr);
    mn->FetchFeed(kFetchSubscribe, gUrl);
    // Done once the subscription list holds exactly the one URL; otherwise the wait gives up at
    // the 60000 limit and the iteration fails.
    return larktest::PumpUntil([&] { return mn->FeedUrls->GetCount() == 1; }, 60000) &&
           FileExists(TMn::IniFileName());
  };
  if (!peertiming::TimeBest(state, run, "the feed was not subscribed", gSubscribeSeconds)) return;
  if (gUrllibSeconds > 0) state.counters["ratio"] = gUrllibSeconds / gSubscribeSeconds;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterPlatformModules();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  larktest::TempDir dir;
  gProgramDir = dir.Path();
  // Points the program path into the temp directory for the whole run; it is reset to empty at the
  // end.
  sim::SetProgramPath(gProgramDir + "Larkspool");
  larktest::NginxServer nginx;
  gFeed = MakeFeed();
  // A start failure or an empty path back from WriteFile means nothing can be fetched, so the run
  // stops.
  if (!nginx.Start() || nginx.WriteFile("big.xml", gFeed).empty()) {
    std::fprintf(stderr, "nginx could not serve the feed (scripts/install-deps installs it)\n");
    return 1;
  }
  gUrl = nginx.Url("/big.xml");
  gFeedPath = nginx.Root() + "big.xml";
  // The first peer times a file read plus parse and the second an HTTP fetch plus parse, both
  // before the benchmarks, so the counters can show ratios.
  gEtreeSeconds = RunPython("    read(open(sys.argv[1], 'rb').read())\n", gFeedPath);
  gUrllibSeconds = RunPython("    read(urllib.request.urlopen(sys.argv[1]).read())\n", gUrl);

  // Exactly three real-time iterations each, since subscribing waits on the network and the
  // message pump rather than on CPU alone.
  benchmark::RegisterBenchmark("Feed/Scan5MB", BM_ScanFeed)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  benchmark::RegisterBenchmark("Feed/SubscribeFromNginx", BM_SubscribeFromNginx)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%-28s %10s %10s %8s\n", "case", "ours ms", "peer ms", "ratio");
  // A ratio of 0 is printed when the peer did not run.
  if (gScanSeconds > 0)
    std::printf("%-28s %10.1f %10.1f %8.2f  (peer: xml.etree)\n", "scan a 5 MB feed", gScanSeconds * 1e3,
                gEtreeSeconds * 1e3, gEtreeSeconds > 0 ? gEtreeSeconds / gScanSeconds : 0.0);
  if (gSubscribeSeconds > 0)
    std::printf("%-28s %10.1f %10.1f %8.2f  (peer: urllib + xml.etree)\n", "subscribe it from nginx",
                gSubscribeSeconds * 1e3, gUrllibSeconds * 1e3,
                gUrllibSeconds > 0 ? gUrllibSeconds / gSubscribeSeconds : 0.0);
  sim::SetProgramPath("");
  return 0;
}
