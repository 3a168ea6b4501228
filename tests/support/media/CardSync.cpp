#include "tests/support/media/CardSync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <thread>
#include <utility>

#include "platform/rtl/Mutex.h"
#include "tests/support/Peers.h"
#include "tests/support/media/SoundCard.h"

namespace larktest {
namespace {

constexpr int kTickRate = 48000;
constexpr int kTickSamples = kTickRate / 50;  // 20 ms
constexpr double kTickHz = 1000;
constexpr double kTickLevel = 0.5;
// Onsets: 30% of the loudest sample, and never below this (of 32,767).
constexpr int kOnsetFloor = 3000;
constexpr double kOnsetShare = 0.3;
// A tick is found again only this long after the last loud sample of the one before.
constexpr size_t kTickApart = kTickRate / 2;
// The seconds of the media whose offsets make the start, and how many make the end.
constexpr int kStartFrom = 1, kStartTo = 5, kEndCount = 5;
// A change of the offset from one second to the next this far off the drift's pace is a
// jump (ms): a sound sink that starts again in step, a picture held or skipped.
constexpr double kJumpMs = 5;
// The span over which the drift's pace is read (s): long enough that the offsets' own
// scatter (a millisecond) hardly counts, short enough that most spans hold no jump.
constexpr int kPaceSpan = 10;

double SpanS(StressClock::duration d) { return std::chrono::duration<double>(d).count(); }
StressClock::duration ToDuration(double s) {
  return std::chrono::duration_cast<StressClock::duration>(std::chrono::duration<double>(s));
}

double MedianOf(std::vector<double> v) {
  if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<int16_t> AsSamples(const std::string& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

}  // namespace

bool MakeTickingMedia(const std::string& path, int seconds) {
  const std::string ffmpeg = RequireProgram("ffmpeg");
  if (ffmpeg.empty()) return false;
  const std::string length = std::to_string(seconds);
  char tick[160];
  // sin(2 pi 1000 t) starts each whole second at 0, rising: the tick's first sample is
  // its start. Commas escaped for the filter graph.
  std::snprintf(tick, sizeof tick, "aevalsrc='%g*sin(2*PI*%g*t)*lt(mod(t\\,1)\\,%g)':s=%d:d=%s", kTickLevel, kTickHz,
                static_cast<double>(kTickSamples) / kTickRate, kTickRate, length.c_str());
  int code = -1;
  std::string out = RunCommand({ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc2=size=640x360:rate=30:duration=" + length, "-f", "lavfi", "-i", tick, "-c:v",
                                "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                "-b:a", "128k", "-ar", std::to_string(kTickRate), "-ac", "1", "-movflags", "+faststart",
                                path},
                               &code);
  if (code != 0) {
    ADD_FAILURE() << "ffmpeg could not make " << path << ": " << out;
    return false;
  }
  // Read back as a player decodes it: every tick within a millisecond of its second.
  const std::string raw = path + ".raw";
  out = RunCommand({ffmpeg, "-v", "error", "-y", "-i", path, "-map", "0:a", "-f", "s16le", "-ac", "1", "-ar",
                    std::to_string(kTickRate), raw},
                   &code);
  if (code != 0) {
    ADD_FAILURE() << "ffmpeg could not decode " << path << ": " << out;
    return false;
  }
  const std::vector<size_t> onsets = TickOnsets(AsSamples(ReadBytes(raw)));
  std::remove(raw.c_str());
  if (onsets.size() != static_cast<size_t>(seconds)) {
    ADD_FAILURE() << path << " decodes to " << onsets.size() << " ticks where " << seconds << " were made";
    return false;
  }
  for (size_t k = 0; k < onsets.size(); ++k) {
    const double ms = (static_cast<double>(onsets[k]) / kTickRate - static_cast<double>(k)) * 1000;
    if (std::abs(ms) > 1) {
      ADD_FAILURE() << path << ": the tick of second " << k << " decodes " << ms << " ms from it";
      return false;
    }
  }
  return true;
}

std::string TickingSound(int seconds) {
  const size_t total = static_cast<size_t>(seconds) * kTickRate + kTickRate / 10;
  std::string bytes(total * 2, '\0');
  for (size_t n = 0; n < total; ++n) {
    if (n % kTickRate >= static_cast<size_t>(kTickSamples)) continue;
    const double t = static_cast<double>(n % kTickRate) / kTickRate;
    const auto v = static_cast<int16_t>(std::lround(kTickLevel * 32767 * std::sin(2 * std::numbers::pi * kTickHz * t)));
    std::memcpy(&bytes[n * 2], &v, 2);
  }
  return bytes;
}

std::vector<size_t> TickOnsets(const std::vector<int16_t>& samples) {
  int peak = 0;
  for (const int16_t s : samples) peak = std::max(peak, std::abs(int{s}));
  const int threshold = std::max(kOnsetFloor, static_cast<int>(peak * kOnsetShare));
  std::vector<size_t> onsets;
  bool any = false;
  size_t lastLoud = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(int{samples[i]}) < threshold) continue;
    if (!any || i - lastLoud > kTickApart) onsets.push_back(i);
    any = true;
    lastLoud = i;
  }
  return onsets;
}

SyncResult MeasureSync(StressPlayer& player, const std::string& address, SoundRecording& recording,
                       double seconds) {
  SyncResult result;
  // The pictures shown, told on the pipeline's thread.
  struct Shown {
    Mutex mutex;
    std::vector<std::pair<double, StressClock::time_point>> pictures LARK_GUARDED_BY(mutex);
  };
  auto shown = std::make_shared<Shown>();
  player.WatchPictures([shown](double place, StressClock::time_point at) {
    MutexLock lock(shown->mutex);
    shown->pictures.push_back({place, at});
  });
  const bool opened = player.Open(address);
  if (opened) {
    const StressClock::time_point end = StressClock::now() + ToDuration(seconds);
    while (StressClock::now() < end) player.Run(50);
    recording.ReachPast(StressClock::now() + std::chrono::milliseconds(200));
  }
  player.WatchPictures(nullptr);
  player.Close();
  if (!opened) {
    result.problem = "the player did not play " + address;
    return result;
  }
  result.ran = true;
  std::vector<std::pair<double, StressClock::time_point>> pictures;
  {
    MutexLock lock(shown->mutex);
    pictures = shown->pictures;
  }
  result.pictures = pictures.size();

  // The ticks heard, each given its second: the first by the picture shown then (the two
  // are far less than half a second apart), each next one by the seconds between them.
  const std::vector<int16_t> samples = recording.Samples();
  const std::vector<size_t> onsets = TickOnsets(samples);
  result.ticks = onsets.size();
  if (onsets.empty() || pictures.empty()) {
    result.problem = "no tick heard or no picture shown";
    return result;
  }
  std::vector<std::pair<int, StressClock::time_point>> heard;
  for (const size_t onset : onsets) {
    const StressClock::time_point at = recording.TimeOf(onset);
    int second = 0;
    if (heard.empty()) {
      const auto near = std::min_element(pictures.begin(), pictures.end(), [&](const auto& a, const auto& b) {
        return std::abs(SpanS(a.second - at)) < std::abs(SpanS(b.second - at));
      });
      second = static_cast<int>(std::lround(near->first + SpanS(at - near->second)));
    } else {
      second = heard.back().first + static_cast<int>(std::lround(SpanS(at - heard.back().second)));
    }
    heard.push_back({second, at});
  }

  // When the picture of second k was shown: the picture nearest k (a picture dropped as
  // late leaves its neighbours), moved to k at the media's pace.
  for (const auto& tick : heard) {
    const int second = tick.first;
    const StressClock::time_point at = tick.second;
    const auto near = std::min_element(pictures.begin(), pictures.end(), [&](const auto& a, const auto& b) {
      return std::abs(a.first - second) < std::abs(b.first - second);
    });
    if (std::abs(near->first - second) > 0.1) continue;
    const StressClock::time_point picture = near->second + ToDuration(second - near->first);
    result.offsetsMs.push_back({second, SpanS(at - picture) * 1000});
  }
  if (result.offsetsMs.size() < static_cast<size_t>(kStartTo + kEndCount)) {
    result.problem = "too few seconds both seen and heard (" + std::to_string(result.offsetsMs.size()) + ")";
    return result;
  }
  std::vector<double> start, end;
  for (const auto& [second, ms] : result.offsetsMs)
    if (second >= kStartFrom && second <= kStartTo) start.push_back(ms);
  for (size_t i = result.offsetsMs.size() - kEndCount; i < result.offsetsMs.size(); ++i)
    end.push_back(result.offsetsMs[i].second);
  result.startMs = MedianOf(start);
  result.endMs = MedianOf(end);
  result.driftMs = result.endMs - result.startMs;
  for (const auto& [second, ms] : result.offsetsMs)
    if (second >= kStartFrom && std::abs(ms) > std::abs(result.worstMs)) result.worstMs = ms;
  // The pace of the drift: the median change over kPaceSpan seconds (a sink that jumps
  // back into step now and then drifts as fast between its jumps, and over a span that
  // holds no jump), and the jumps: changes from a second to the next off that pace by
  // more than kJumpMs that hold the second after (one picture shown late is no jump).
  std::map<int, double> bySecond(result.offsetsMs.begin(), result.offsetsMs.end());
  const int span = std::min(kPaceSpan, (result.offsetsMs.back().first - kStartFrom) / 2);
  std::vector<double> paces;
  for (const auto& [second, ms] : bySecond) {
    const auto later = bySecond.find(second + span);
    if (second >= kStartFrom && span > 0 && later != bySecond.end()) paces.push_back((later->second - ms) / span);
  }
  const double pace = paces.empty() ? 0 : MedianOf(paces);
  result.driftMsPerMinute = pace * 60;
  const auto offPace = [&](size_t from, size_t to) {
    const auto& [a, msA] = result.offsetsMs[from];
    const auto& [b, msB] = result.offsetsMs[to];
    return std::abs(msB - msA - pace * (b - a)) > kJumpMs;
  };
  // Off the second before, and still off it a second later and from two seconds before
  // (the way back from one late picture is no jump either).
  for (size_t i = 1; i < result.offsetsMs.size(); ++i)
    if (result.offsetsMs[i - 1].first >= kStartFrom && offPace(i - 1, i) &&
        (i + 1 == result.offsetsMs.size() || offPace(i - 1, i + 1)) && (i < 2 || offPace(i - 2, i)))
      ++result.jumps;
  if (std::shared_ptr<SimulatedCard> card = recording.Card()) {
    for (const StressClock::time_point t : card->Fared().dryAt)
      if (t > heard.front().second && t < heard.back().second) ++result.dry;
  }
  return result;
}

std::string DescribeSync(const SyncResult& result) {
  if (!result.ran || !result.problem.empty()) return result.problem.empty() ? "did not play" : result.problem;
  char text[256];
  std::snprintf(text, sizeof text,
                "start %+.1f ms, end %+.1f ms (second %d), drift %+.1f ms (%+.1f ms a minute, %zu jumps), worst "
                "%+.1f ms; %zu ticks heard, %zu pictures, the card ran dry %zu times",
                result.startMs, result.endMs, result.offsetsMs.back().first, result.driftMs, result.driftMsPerMinute,
                result.jumps, result.worstMs, result.ticks, result.pictures, result.dry);
  return text;
}

CardPace PlayTicksOnCard(const SoundServer& server, int seconds) {
  CardPace pace;
  const std::shared_ptr<SimulatedCard> card = server.Card();
  if (card == nullptr) {
    ADD_FAILURE() << "the sound server plays into no card";
    return pace;
  }
  const std::string pacat = RequireProgram("pacat");
  if (pacat.empty()) return pace;
  TempDir dir;
  const std::string file = dir.Path() + "ticks.raw";
  {
    std::ofstream out(file, std::ios::binary);
    const std::string sound = TickingSound(seconds);
    out.write(sound.data(), static_cast<std::streamsize>(sound.size()));
  }
  // What the card reads meanwhile, and when it read each block (the end of the block).
  struct Got {
    Mutex mutex;
    std::vector<int16_t> samples LARK_GUARDED_BY(mutex);
    uint64_t first LARK_GUARDED_BY(mutex) = 0;
    std::vector<std::pair<size_t, StressClock::time_point>> reads LARK_GUARDED_BY(mutex);
  };
  auto got = std::make_shared<Got>();
  const uint64_t tap =
      card->AddTap([got](const int16_t* frames, size_t count, uint64_t first, StressClock::time_point readAt) {
        MutexLock lock(got->mutex);
        if (got->samples.empty()) got->first = first;
        got->samples.insert(got->samples.end(), frames, frames + count);
        got->reads.push_back({got->samples.size(), readAt});
      });
  PeerProcess player;
  const bool started = player.Start({pacat, "--playback", "-d", "out", "--raw", "--format=s16le",
                                     "--rate=" + std::to_string(kTickRate), "--channels=1", file},
                                    {}, server.Env());
  // pacat ends once the server has played its stream out.
  const StressClock::time_point deadline = StressClock::now() + std::chrono::seconds(seconds + 15);
  while (started && player.Running() && StressClock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (started && player.Running()) {
    ADD_FAILURE() << "pacat did not play " << seconds << " s of sound within " << seconds + 15 << " s:\n"
                  << player.Log();
    player.Stop();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  card->Untap(tap);
  if (!started) return pace;
  std::vector<int16_t> samples;
  uint64_t first = 0;
  std::vector<std::pair<size_t, StressClock::time_point>> reads;
  {
    MutexLock lock(got->mutex);
    samples = std::move(got->samples);
    first = got->first;
    reads = std::move(got->reads);
  }
  const std::vector<size_t> onsets = TickOnsets(samples);
  pace.ticks = onsets.size();
  if (onsets.size() < 2) return pace;
  pace.ran = true;
  const size_t a = onsets.front(), b = onsets.back();
  pace.soundS = static_cast<double>(b - a) / kTickRate;
  pace.heardS = SpanS(card->TimeOf(first + b) - card->TimeOf(first + a));
  // When the card read sample i: its block's read, less the samples after it.
  const auto readAt = [&](size_t i) {
    const auto block =
        std::upper_bound(reads.begin(), reads.end(), i, [](size_t v, const auto& r) { return v < r.first; });
    return block->second - ToDuration(static_cast<double>(block->first - i) / card->Rate());
  };
  pace.readS = SpanS(readAt(b) - readAt(a));
  return pace;
}

}  // namespace larktest
