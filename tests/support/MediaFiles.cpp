/*
 * Makes media fixtures by running outside tools through RunCommand, each failure recorded by Run
 * as a non-fatal expectation, so the test goes on. DecodeFirstPicture takes a video's size from
 * ffprobe, then decodes one raw RGB frame with ffmpeg and checks that the byte count matches that
 * size. TagMp3 runs a Python script, then reads back the file it wrote.
 */
#include "tests/support/MediaFiles.h"
#include "tests/support/ImageMagick.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/Peers.h"

namespace larktest {

namespace {

void Run(const std::vector<std::string>& argv) {
  int code = -1;
  const std::string out = RunCommand(argv, &code);
  EXPECT_EQ(code, 0) << argv[0] << " failed: " << out;
}

}  // namespace

std::string ReadFileBytes(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

void MakeToneWav(const std::string& path, const std::string& seconds, const std::string& rate) {
  Run({RequireProgram("sox"), "-n", "-r", rate, "-c", "1", "-b", "16", path, "synth", seconds, "sine", "440"});
}

void MakeBarsVideo(const std::string& path, const std::string& seconds, const std::string& size,
                   const std::string& rate) {
  // With no '.' in path, rfind gives npos and npos + 1 wraps to 0, so ext is the whole path and
  // the H.264 branch below is taken.
  const std::string ext = path.substr(path.rfind('.') + 1);
  std::vector<std::string> argv = {RequireProgram("ffmpeg"), "-v", "error", "-y"};
  // Only ".m4a" drops the picture input and only ".avi" drops the sound input; every other
  // extension gets both.
  const bool picture = ext != "m4a", sound = ext != "avi";
  if (picture) argv.insert(argv.end(), {"-f", "lavfi", "-i", "smptebars=s=" + size + ":r=" + rate + ":d=" + seconds});
  if (sound) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=f=440:d=" + seconds});
  if (ext == "wmv") {
    argv.insert(argv.end(), {"-c:v", "wmv2", "-q:v", "2", "-c:a", "wmav2"});
  } else if (ext == "avi") {
    argv.insert(argv.end(), {"-c:v", "mjpeg", "-q:v", "3"});
  } else if (ext == "m4a") {
    argv.insert(argv.end(), {"-c:a", "aac"});
  } else {
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    // Faststart moves the MP4 index to the front; MPEG-TS has no such index.
    if (ext != "ts") argv.insert(argv.end(), {"-movflags", "+faststart"});
  }
  // With two inputs, the output ends with the shorter one.
  if (picture && sound) argv.push_back("-shortest");
  argv.push_back(path);
  Run(argv);
}

std::string DecodeFirstPicture(const std::string& path, int& width, int& height) {
  width = height = 0;
  int code = -1;
  const std::string size = RunCommand({RequireProgram("ffprobe"), "-v", "error", "-select_streams", "v:0",
                                       "-show_entries", "stream=width,height", "-of", "csv=p=0:s=x", path},
                                      &code);
  // csv=p=0:s=x prints "320x240"; a file without a video stream prints nothing, and the answer is
  // "".
  if (code != 0 || std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2) return {};
  std::string rgb = RunCommand({RequireProgram("ffmpeg"), "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo",
                                "-pix_fmt", "rgb24", "-"},
                               &code);
  // For 320x240 that is 320 * 240 * 3 = 230400 bytes; any other length is refused.
  if (code != 0 || rgb.size() != static_cast<size_t>(width) * height * 3) return {};
  return rgb;
}

void MakeMp3(const std::string& wav, const std::string& mp3) { Run({RequireProgram("lame"), "--quiet", wav, mp3}); }

void MakeJpeg(const std::string& path, const std::string& size, bool noisy) {
  // The fixed seed makes the plasma noise, and so the file, the same on every run.
  Run(larktest::MagickConvert(
      {"-seed", "7", "-size", size, noisy ? "plasma:fractal" : "gradient:red-blue", "-quality", "95", path}));
}

std::string TagMp3(const std::string& mp3, const std::string& path, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(LARK_SUPPORT_DATA) + "/id3/tag_mp3.py", mp3, path};
  argv.insert(argv.end(), options.begin(), options.end());
  Run(argv);
  return ReadFileBytes(path);
}

}  // namespace larktest
