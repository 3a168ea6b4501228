// Decoding and encoding a photograph-like 24-bit picture as PPM, PCX, TGA and
// JPEG 2000 with our codecs, beside Pillow (Debian's /usr/bin/python3 with
// python3-pil) in the same run; JPEG 2000 decoding also beside opj_decompress.
// PPM, PCX and TGA use a 6000 x 4000 picture (24 Mpx); JPEG 2000, whose coding is
// far slower, 2000 x 1500, lossless on both sides. The picture is written once per
// format by our writer to a temp file that every side decodes; Pillow runs once per
// case as a subprocess that times only its own loop (best of three) and prints the
// seconds; opj_decompress is timed around the whole process (file to file).
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/peer_timing.h"
#include "image/formats/bmpfilt.h"
#include "image/formats/iej2000.h"
#include "image/formats/ietgafil.h"
#include "image/formats/pcxfilter.h"
#include "image/model/iebitmap.h"
#include "platform/rtl/Streams.h"
#include "platform/start/PlatformModules.h"

namespace {

// Each pairing of a Format with an Op is one benchmark case in kCases, so a new format needs a
// case pair, a Width/Height/Ext entry and a branch in Encode, Decode and RunPillow.
enum class Format { Ppm, Pcx, Tga, J2k };
enum class Op { Decode, Encode };

struct Case {
  const char* name;
  Format format;
  Op op;
};

const Case kCases[] = {
    {"PPM/decode", Format::Ppm, Op::Decode}, {"PPM/encode", Format::Ppm, Op::Encode},
    {"PCX/decode", Format::Pcx, Op::Decode}, {"PCX/encode", Format::Pcx, Op::Encode},
    {"TGA/decode", Format::Tga, Op::Decode}, {"TGA/encode", Format::Tga, Op::Encode},
    {"J2K/decode", Format::J2k, Op::Decode}, {"J2K/encode", Format::J2k, Op::Encode},
};

// J2K uses a 2000 x 1500 picture (3 Mpx) and every other format 6000 x 4000 (24 Mpx), so Mpx/s
// stays comparable across formats while J2K cases finish in reasonable time.
int Width(Format f) { return f == Format::J2k ? 2000 : 6000; }
int Height(Format f) { return f == Format::J2k ? 1500 : 4000; }
const char* Ext(Format f) {
  switch (f) {
    case Format::Ppm: return "ppm";
    case Format::Pcx: return "pcx";
    case Format::Tga: return "tga";
    // J2k falls to the default, so any format added to the enum without its own case also gets the
    // "j2k" extension.
    default: return "j2k";
  }
}

std::string gDir;
// One source per format, filled in main before any benchmark runs; BM_Codec reads it with
// operator[], which would insert an empty pointer for a format that main did not fill.
std::map<Format, std::unique_ptr<TIEBitmap>> gSources;
std::map<std::string, double> gOurSeconds;
std::map<std::string, double> gPillowSeconds;
// Stays -1 when opj_decompress failed; main prints the opj line only for a positive value.
double gOpjSeconds = -1;
bool gFailed = false;

// Smooth gradients and waves with fine grain, like a photograph. Deterministic.
std::unique_ptr<TIEBitmap> MakeSource(int w, int h) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  b->Allocate(w, h, ie24RGB);
  // The seed restarts at the same value on every call, so sources of the same size are
  // byte-identical and every run builds the same pixels.
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    Byte* row = static_cast<Byte*>(b->GetScanLine(y));
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      // (seed >> 16) % 9 is 0..8, so grain is -4..4 added to each of the pixel's three samples.
      const int grain = static_cast<int>((seed >> 16) % 9) - 4;
      // base stays within 128 ± 100, that is 28..228, before the per-channel terms are applied.
      const double base = 128 + 40 * std::sin(x / 310.0) + 45 * std::cos(y / 270.0) + 15 * std::sin(y / 39.0);
      // The third channel can reach 228 * 1.1 + 25 ≈ 276 and the first can go below zero, so the
      // clamp below is needed before the byte cast.
      const double v[3] = {base * 0.8 + 30 * std::sin((x + y) / 900.0), base, base * 1.1 - 25 * std::cos((x - y) / 700.0)};
      for (int c = 0; c < 3; ++c) {
        const int value = static_cast<int>(v[c]) + grain;
        row[x * 3 + c] = static_cast<Byte>(value < 0 ? 0 : (value > 255 ? 255 : value));
      }
    }
  }
  return b;
}

bool Encode(Format format, TIEBitmap* bitmap, TMemoryStream& stream) {
  // Clearing first keeps repeated encodes in the timed loop from appending to the previous
  // iteration's output, and leaves the stream size equal to one encoded file.
  stream.Clear();
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  switch (format) {
    case Format::Ppm: PXMWriteStream(&stream, bitmap, params, progress); break;
    case Format::Pcx: WritePcxStream(&stream, bitmap, params, progress); break;
    case Format::Tga: WriteTGAStream(&stream, bitmap, params, progress, nullptr); break;
    // The header states that this J2K stream is lossless, and the Pillow script saves with
    // irreversible=False to match.
    case Format::J2k: J2KWriteStream(&stream, bitmap, params, progress, 1); break;
  }
  return !aborting;
}

bool Decode(Format format, TMemoryStream& stream, TIEBitmap* bitmap) {
  // The same loaded stream is decoded on every iteration, so it must be rewound each time.
  stream.SetPosition(0);
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::unique_ptr<TIEMask> mask;
  switch (format) {
    case Format::Ppm: PXMReadStream(&stream, bitmap, params, progress, false); break;
    case Format::Pcx: ReadPcxStream(&stream, bitmap, params, stream.GetSize(), progress, false); break;
    case Format::Tga: ReadTGAStream(&stream, bitmap, params, progress, false, mask, false); break;
    case Format::J2k: J2KReadStream(&stream, bitmap, params, progress, false); break;
  }
  // A decode counts as successful only when nothing aborted and the dimensions match the picture
  // written for this format.
  return !aborting && bitmap->GetWidth() == Width(format) && bitmap->GetHeight() == Height(format);
}

std::string FilePath(Format format) { return gDir + "/source." + Ext(format); }

void WritePillowScript() {
  std::ofstream py(gDir + "/pillow.py");
  // The script decodes the file once before the loop so encode cases have an image to save; only
  // the work inside the loop is timed. TGA is saved RLE-compressed, and J2K as a reversible raw
  // code stream with no JP2 wrapper, like our .j2k file.
  py << "import io, sys, time\n"
        "from PIL import Image\n"
        "path, fmt, op = sys.argv[1], sys.argv[2], sys.argv[3]\n"
        "data = open(path, 'rb').read()\n"
        "im = Image.open(io.BytesIO(data)); im.load()\n"
        "best = None\n"
        "for _ in range(3):\n"
        "    t = time.perf_counter()\n"
        "    if op == 'decode':\n"
        "        r = Image.open(io.BytesIO(data)); r.load()\n"
        "    else:\n"
        "        out = io.BytesIO()\n"
        "        if fmt == 'TGA':\n"
        "            im.save(out, 'TGA', compression='tga_rle')\n"
        "        elif fmt == 'J2K':\n"
        "            im.save(out, 'JPEG2000', irreversible=False, no_jp2=True)\n"
        "        else:\n"
        "            im.save(out, fmt)\n"
        "    t = time.perf_counter() - t\n"
        "    best = t if best is None else min(best, t)\n"
        "print(best)\n";
}

double RunPillow(const Case& c) {
  // These names reach the script as fmt; PPM and PCX go to Pillow's save unchanged, while TGA and
  // J2K take their own branches.
  const char* fmt = c.format == Format::Ppm ? "PPM" : c.format == Format::Pcx ? "PCX" : c.format == Format::Tga ? "TGA" : "J2K";
  std::ostringstream cmd;
  cmd << "/usr/bin/python3 " << gDir << "/pillow.py " << FilePath(c.format) << " " << fmt << " "
      << (c.op == Op::Decode ? "decode" : "encode");
  std::string line;
  if (!peertiming::FirstLineOf(cmd.str(), line)) return -1;
  // Output that is not a number gives 0, which main reports as "Pillow did not run".
  return std::strtod(line.c_str(), nullptr);
}

// opj_decompress of the code stream to a PPM file: best of three whole runs.
double RunOpj() {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    // Output goes to a PPM file in the temp dir and the console is silenced; the timed span
    // includes process start-up and file I/O.
    const std::string cmd = "opj_decompress -quiet -i " + FilePath(Format::J2k) + " -o " + gDir + "/opj.ppm > /dev/null 2>&1";
    // Any failed run discards all timings for opj.
    if (std::system(cmd.c_str()) != 0) return -1;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The first run always sets best because best starts negative.
    if (best < 0 || s < best) best = s;
  }
  std::remove((gDir + "/opj.ppm").c_str());
  return best;
}

void BM_Codec(benchmark::State& state, const Case& c) {
  TMemoryStream stream;
  // Decode cases read the file our own writer produced in main; encode cases begin with an empty
  // stream and write into it.
  if (c.op == Op::Decode) stream.LoadFromFile(FilePath(c.format).c_str());
  auto bitmap = std::make_unique<TIEBitmap>();
  bitmap->SetLocation(ieMemory);
  // The pointer is read once, outside the timed lambda, so the map lookup is not part of the
  // measurement.
  TIEBitmap* source = gSources[c.format].get();
  const auto run = [&] {
    return c.op == Op::Decode ? Decode(c.format, stream, bitmap.get()) : Encode(c.format, source, stream);
  };
  double best = 0;
  if (!peertiming::TimeBest(state, run, "codec aborted", best)) {
    gFailed = true;
    return;
  }
  gOurSeconds[c.name] = best;
  // Megapixels of this format, for example 6000 * 4000 / 1e6 = 24 or 2000 * 1500 / 1e6 = 3.
  const double mpx = static_cast<double>(Width(c.format)) * Height(c.format) / 1e6;
  peertiming::SetRateCounters(state, mpx, best, gPillowSeconds, c.name);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterPlatformModules();
  char pattern[] = "/tmp/bench_codecs_more.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  gDir = pattern;
  // Each format gets its own source bitmap and file, written before any timing so that Pillow,
  // opj_decompress and our decoder all read the same bytes.
  for (Format f : {Format::Ppm, Format::Pcx, Format::Tga, Format::J2k}) {
    gSources[f] = MakeSource(Width(f), Height(f));
    TMemoryStream stream;
    if (!Encode(f, gSources[f].get(), stream)) {
      std::fprintf(stderr, "could not write the %s source file\n", Ext(f));
      return 1;
    }
    stream.SaveToFile(FilePath(f).c_str());
  }
  WritePillowScript();
  // Peers run before the benchmarks so that SetRateCounters can put Pillow's times beside ours in
  // the counters.
  for (const Case& c : kCases) gPillowSeconds[c.name] = RunPillow(c);
  gOpjSeconds = RunOpj();

  for (const Case& c : kCases) peertiming::RegisterCase(std::string("Codec/") + c.name, BM_Codec, c);
  if (peertiming::RunRegistered(argc, argv) != 0) return 1;

  std::printf("\n%-12s %12s %12s %14s\n", "case", "ours Mpx/s", "Pillow Mpx/s", "ratio ours/Pil");
  for (const Case& c : kCases) {
    auto ours = gOurSeconds.find(c.name);
    if (ours == gOurSeconds.end()) continue;
    const double mpx = static_cast<double>(Width(c.format)) * Height(c.format) / 1e6;
    const double theirs = gPillowSeconds[c.name];
    if (theirs <= 0) {
      std::printf("%-12s %12.1f  Pillow did not run\n", c.name, mpx / ours->second);
      continue;
    }
    // theirs / ours equals ours Mpx/s over Pillow Mpx/s; for example, ours 0.5 s and Pillow 1.0 s
    // on 24 Mpx give 48 and 24 Mpx/s and a ratio of 2.00.
    std::printf("%-12s %12.1f %12.1f %14.2f\n", c.name, mpx / ours->second, mpx / theirs, theirs / ours->second);
  }
  const auto j2k = gOurSeconds.find("J2K/decode");
  // Both our J2K decode and opj_decompress must have produced a time; ours covers the decode from
  // memory only, opj the whole process.
  if (j2k != gOurSeconds.end() && gOpjSeconds > 0)
    std::printf("J2K/decode beside opj_decompress (whole process, file to file): ours %.3f s, opj %.3f s\n",
                j2k->second, gOpjSeconds);
  for (Format f : {Format::Ppm, Format::Pcx, Format::Tga, Format::J2k}) std::remove(FilePath(f).c_str());
  std::remove((gDir + "/pillow.py").c_str());
  rmdir(gDir.c_str());
  return gFailed ? 1 : 0;
}
