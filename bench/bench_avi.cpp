// Writing and reading 1,000 uncompressed 640 x 480 frames (24 bits, about 920 MB) of
// an AVI file through AVIFile, beside ffmpeg with one thread doing the same in the
// same run: it writes the frames from raw input into an AVI file, and reads an AVI
// file decoding every frame to nothing. Both work on files in the same temporary
// folder, so both see the same disk and page cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/avifile/AVIFile.h"
#include "platform/start/PlatformModules.h"

namespace {

// The frames are 640 x 480 pixels of 3 bytes each, so one frame is 921,600 bytes and the 1,000
// frames are 921.6 MB.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 1000;
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 3;

std::string Folder() {
  // The folder is made once, on the first call, and every benchmark and the final removal share
  // it; when mkdtemp fails, the paths fall back to /tmp itself.
  static std::string folder = [] {
    char pattern[] = "/tmp/bench_avi.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return folder;
}

// Writes kFrames key frames into one video stream at 25 frames a second. Each step runs only while
// ok holds, and the stream and file are still released after a failure.
bool WriteOurs(const std::string& path) {
  PAVIFILE file = nullptr;
  if (AVIFileOpenA(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr) != AVIERR_OK) return false;
  AVISTREAMINFOA info;
  info.fccType = streamtypeVIDEO;
  info.dwScale = 1;
  info.dwRate = 25;
  PAVISTREAM stream = nullptr;
  bool ok = AVIFileCreateStreamA(file, &stream, &info) == AVIERR_OK;
  BITMAPINFOHEADER format;
  format.biSize = 40;
  format.biWidth = kWidth;
  format.biHeight = kHeight;
  format.biPlanes = 1;
  format.biBitCount = 24;
  ok = ok && AVIStreamSetFormat(stream, 0, &format, sizeof(format)) == AVIERR_OK;
  std::vector<Byte> picture(kFrameBytes);
  for (int i = 0; ok && i < kFrames; ++i) {
    // One byte changes in each frame, at an offset that steps by 997 modulo the frame size, so
    // frames differ; frame 2, for example, sets byte 1994 to 2.
    picture[static_cast<size_t>(i) * 997 % kFrameBytes] = static_cast<Byte>(i);
    ok = AVIStreamWrite(stream, i, 1, picture.data(), static_cast<LONG>(kFrameBytes), AVIIF_KEYFRAME, nullptr,
                        nullptr) == AVIERR_OK;
  }
  // The stream is null when its creation failed, so it is released only when it exists.
  if (stream != nullptr) AVIStreamRelease(stream);
  AVIFileRelease(file);
  return ok;
}

bool ReadOurs(const std::string& path) {
  PAVIFILE file = nullptr;
  if (AVIFileOpenA(&file, path.c_str(), OF_READ, nullptr) != AVIERR_OK) return false;
  PAVISTREAM stream = nullptr;
  PGETFRAME getter = nullptr;
  // The checks short-circuit: the frame getter opens only once the stream is found, and reading
  // starts only when the stream holds exactly kFrames frames.
  bool ok = AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) == AVIERR_OK &&
            (getter = AVIStreamGetFrameOpen(stream, nullptr)) != nullptr && AVIStreamLength(stream) == kFrames;
  for (int i = 0; ok && i < kFrames; ++i) {
    const void* dib = AVIStreamGetFrame(getter, i);
    ok = dib != nullptr;
    benchmark::DoNotOptimize(dib);
  }
  if (getter != nullptr) AVIStreamGetFrameClose(getter);
  if (stream != nullptr) AVIStreamRelease(stream);
  AVIFileRelease(file);
  return ok;
}

// The input is /dev/zero read as raw BGR frames of the same size and copied as raw video, so
// ffmpeg writes the same uncompressed amount. -y overwrites the file left by an earlier iteration.
std::string PeerWriteCommand(const std::string& path) {
  return "ffmpeg -v error -y -threads 1 -f rawvideo -pix_fmt bgr24 -s " + std::to_string(kWidth) + "x" +
         std::to_string(kHeight) + " -i /dev/zero -frames:v " + std::to_string(kFrames) +
         " -c:v rawvideo -threads 1 " + path;
}
std::string PeerReadCommand(const std::string& path) {
  // Every frame is decoded, and the null muxer writes nothing.
  return "ffmpeg -v error -threads 1 -i " + path + " -threads 1 -f null -";
}

// Seconds of one run of a shell command; 0 when it failed.
double TimeCommand(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  // Any nonzero exit status counts as a failure, including when the shell cannot find ffmpeg.
  if (std::system(command.c_str()) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <class Run>
void Time(benchmark::State& state, Run run) {
  for (auto _ : state) {
    // A failed run ends the benchmark with an error, so it reports no throughput.
    if (!run()) {
      state.SkipWithError("the work failed");
      return;
    }
  }
  // The counter is 921.6 MB per iteration. The rate form multiplies it by the iterations and
  // divides by the elapsed time, which gives MB/s.
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kFrameBytes) * kFrames / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WriteOurs(benchmark::State& state) {
  const std::string path = Folder() + "/ours.avi";
  Time(state, [&] { return WriteOurs(path); });
}
void BM_WriteFfmpeg(benchmark::State& state) {
  const std::string path = Folder() + "/ffmpeg.avi";
  Time(state, [&] { return TimeCommand(PeerWriteCommand(path)) > 0; });
}
void BM_ReadOurs(benchmark::State& state) {
  const std::string path = Folder() + "/ours.avi";
  // The read benchmark reuses the file the write benchmark left; when that file is absent, one is
  // written first.
  if (::access(path.c_str(), R_OK) != 0 && !WriteOurs(path)) state.SkipWithError("no file to read");
  Time(state, [&] { return ReadOurs(path); });
}
void BM_ReadFfmpeg(benchmark::State& state) {
  const std::string path = Folder() + "/ffmpeg.avi";
  if (::access(path.c_str(), R_OK) != 0 && TimeCommand(PeerWriteCommand(path)) == 0)
    state.SkipWithError("no file to read");
  Time(state, [&] { return TimeCommand(PeerReadCommand(path)) > 0; });
}

// Each benchmark runs three iterations timed by wall clock, because ffmpeg works in a child
// process.
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WriteFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReadOurs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReadFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  RegisterPlatformModules();
  // AVIFile is set up before any benchmark opens a file and shut down only after all of them have
  // run.
  AVIFileInit();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::system(("rm -rf " + Folder()).c_str());
  AVIFileExit();
  return 0;
}
