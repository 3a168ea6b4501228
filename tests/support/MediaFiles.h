// Sound and video files and covers for tests, written at run time by independent
// tools: sox (WAV tones), lame (MP3), ffmpeg (videos), ImageMagick (JPEG covers) and
// mutagen (ID3v2 tags).
// Each records a test failure when its tool fails.
#pragma once

#include <string>
#include <vector>

namespace larktest {

// The whole file; "" when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// A mono 16-bit sine tone of the given length ("0.5") at rate samples a second.
void MakeToneWav(const std::string& path, const std::string& seconds, const std::string& rate = "8000");
void MakeMp3(const std::string& wav, const std::string& mp3);
// Colour bars (ffmpeg's smptebars: seven bars across the upper two thirds, white,
// yellow, cyan, green, magenta, red and blue at 75 %) with a 440 Hz tone, written by
// ffmpeg in the kind the path's extension names: ".wmv" (WMV 8 and WMA in ASF),
// ".m4v", ".mp4" and ".mov" (H.264 and AAC), ".ts" (H.264 and AAC in MPEG-TS), ".avi"
// (Motion JPEG, no sound), ".m4a" (AAC alone, no picture).
void MakeBarsVideo(const std::string& path, const std::string& seconds, const std::string& size = "320x240",
                   const std::string& rate = "10");
// The first picture of a video as ffmpeg decodes it: rows of RGB bytes, top first;
// width and height receive its size. "" when it cannot be decoded.
std::string DecodeFirstPicture(const std::string& path, int& width, int& height);
// A JPEG of the given size ("40x30"): a smooth gradient, or a noisy picture that
// compresses badly (a large file). A path ending in ".png" gives a PNG instead.
void MakeJpeg(const std::string& path, const std::string& size, bool noisy);
// mp3 copied to path with an ID3v2 tag in front (tests/data/id3/tag_mp3.py: --version,
// --encoder, --cover, --mime, --description, --utf16, --title, --padding); answers the
// tagged file's bytes.
std::string TagMp3(const std::string& mp3, const std::string& path, const std::vector<std::string>& options);

}  // namespace larktest
