// TIcon: .ico files in and out, drawing through the mask, copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/vcl/Graphics.h"
#include "tests/platform/vcl/graphics_test_util.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Peers.h"

using namespace vcltest;

namespace {

// A pixel is masked when x + 2y is a multiple of 5. That gives one in five per row, moving two
// columns left each row, so (0,0), (5,0) and (3,1) are masked and (1,0) is not.
bool MaskedAt(int x, int y) { return (x + 2 * y) % 5 == 0; }

// An icon of size x size: the pattern in format, transparent where MaskedAt.
HICON PatternIcon(TPixelFormat format, int size) {
  auto color = PatternBitmap(format, size, size);
  TBitmap mask;
  mask.SetMonochrome(true);
  mask.SetSize(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      if (!MaskedAt(x, y)) continue;
      // Mask bit 1 marks the pixel as transparent: the mask is ANDed with the background, and the
      // colour is then XORed on top.
      SetRawPixel(mask, x, y, 1, 1);
      SetRawPixel(*color, x, y, BitsOf(format), 0);  // drawn by XOR: index 0 must be black
    }
  }
  if (BitsOf(format) <= 8) {
    // Index 0 black, so that the transparent pixels leave the background alone.
    std::vector<PALETTEENTRY> palette = PatternPalette(1 << BitsOf(format));
    palette[0] = PALETTEENTRY{0, 0, 0, 0};
    color->SetPalette(MakePalette(palette));
  }
  ICONINFO info;
  info.hbmColor = color->GetHandle();
  info.hbmMask = mask.GetHandle();
  return CreateIconIndirect(&info);
}

// The icon drawn over a blue background at its own size.
std::unique_ptr<TBitmap> DrawnOnBlue(TGraphic& icon) {
  // The background is solid blue, so every masked pixel must read back as 0x0000FF and every other
  // pixel as the icon's own colour.
  auto canvas = SolidBitmap(pf24bit, icon.GetWidth(), icon.GetHeight(), clBlue);
  canvas->GetCanvas()->Draw(0, 0, &icon);
  return canvas;
}

class IconFormat : public testing::TestWithParam<TPixelFormat> {};

TEST_P(IconFormat, SaveAndLoadKeepImageAndMask) {
  TPixelFormat format = GetParam();
  TIcon icon;
  icon.SetHandle(PatternIcon(format, 16));
  ASSERT_FALSE(icon.GetEmpty());
  EXPECT_EQ(icon.GetWidth(), 16);
  EXPECT_EQ(icon.GetHeight(), 16);
  // This drawing of the in-memory icon is the reference for both the reloaded icon and the peer's
  // reading of the file.
  auto expected = DrawnOnBlue(icon);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      if (!MaskedAt(x, y)) continue;
      EXPECT_EQ(PixelRgb(*expected, x, y), 0x0000FFu) << x << "," << y;
    }

  TMemoryStream stream;
  icon.SaveToStream(&stream);
  const auto* bytes = static_cast<const Byte*>(stream.Memory());
  // The file must exceed the 6-byte header, one 16-byte directory entry and a 40-byte
  // BITMAPINFOHEADER. That is why the image data starts at offset 22.
  ASSERT_GT(stream.GetSize(), 22 + 40);
  EXPECT_EQ(bytes[2], 1);                  // an icon
  EXPECT_EQ(bytes[4], 1);                  // one image
  EXPECT_EQ(bytes[6], 16);                 // 16 x 16
  // Offset 12 is the bit count of the first directory entry, which starts at offset 6.
  EXPECT_EQ(bytes[12], BitsOf(format));    // at the colour bitmap's depth
  EXPECT_EQ(bytes[22 + 8], 32);            // biHeight counts both halves

  stream.SetPosition(0);
  TIcon loaded;
  loaded.LoadFromStream(&stream);
  // Loading must consume exactly the bytes that were saved, leaving nothing unread in the stream.
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  EXPECT_EQ(loaded.GetWidth(), 16);
  auto drawn = DrawnOnBlue(loaded);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(PixelRgb(*drawn, x, y), PixelRgb(*expected, x, y)) << x << "," << y;

  // Pillow sees the same picture, the mask as alpha 0.
  larktest::TempDir dir;
  std::string path = dir.Path() + "ours.ico";
  icon.SaveToFile(path);
  PeerImage peer = PeerRead(path);
  // An empty pixel list means the peer could not read the file, and the rest of the check is
  // skipped.
  if (peer.pixels.empty()) return;
  ASSERT_EQ(peer.width, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      uint32_t p = peer.At(x, y);
      if (MaskedAt(x, y)) {
        // Peer pixels are packed as RGBA with alpha in the low byte. A masked pixel needs only
        // alpha 0; its colour is not compared.
        EXPECT_EQ(p & 0xFF, 0u) << x << "," << y;
      } else {
        // Opaque red, 0xFF0000, is expected as 0xFF0000FF.
        EXPECT_EQ(p, (PixelRgb(*expected, x, y) << 8) | 0xFF) << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Icon, IconFormat, testing::Values(pf1bit, pf4bit, pf8bit, pf24bit, pf32bit),
                         [](const testing::TestParamInfo<TPixelFormat>& info) { return FormatName(info.param); });

TEST(Icon, LoadsWhatImageMagickWrites) {
  // The test returns early, passing, when no convert command is found.
  if (larktest::MagickConvert().empty()) return;
  larktest::TempDir dir;
  std::string source = dir.Path() + "source.png";
  if (PeerWrite("RGBA", source, 16, 16).pixels.empty()) return;
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  // Alpha made all-or-nothing first, so the mask says exactly what is transparent.
  const Case cases[] = {
      {"32-bit", {"-channel", "A", "-threshold", "50%", "+channel"}},
      {"4-bit", {"-channel", "A", "-threshold", "50%", "+channel", "-colors", "16", "-type", "PaletteAlpha"}},
  };
  for (const Case& c : cases) {
    std::string path = dir.Path() + c.name + std::string(".ico");
    // The command line is the converter invocation, then this case's options, then the output
    // path.
    std::vector<std::string> argv = larktest::MagickConvert({source});
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(path);
    int exitCode = -1;
    larktest::RunCommand(argv, &exitCode);
    ASSERT_EQ(exitCode, 0) << c.name;
    PeerImage peer = PeerRead(path);
    if (peer.pixels.empty()) return;
    TIcon icon;
    icon.LoadFromFile(path);
    ASSERT_EQ(icon.GetWidth(), 16) << c.name;
    auto drawn = DrawnOnBlue(icon);
    int transparent = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        uint32_t p = peer.At(x, y);
        // Alpha was thresholded, so any pixel that is not fully transparent is compared with the
        // peer's RGB, taken as p >> 8.
        bool clear = (p & 0xFF) == 0;
        transparent += clear;
        EXPECT_EQ(PixelRgb(*drawn, x, y), clear ? 0x0000FFu : p >> 8) << c.name << " " << x << "," << y;
      }
    }
    // This guards against a source with no transparency, which would leave the mask path untested.
    EXPECT_GT(transparent, 0) << c.name;
  }
}

TEST(Icon, BadFilesRaiseAndKeepTheOldIcon) {
  TMemoryStream good;
  {
    TIcon icon;
    icon.SetHandle(PatternIcon(pf4bit, 8));
    icon.SaveToStream(&good);
  }
  std::string bytes(static_cast<const char*>(good.Memory()), static_cast<size_t>(good.GetSize()));
  // Returns a copy of the good file with `with` written over it starting at `offset`.
  auto patched = [&](size_t offset, std::string with) {
    std::string copy = bytes;
    copy.replace(offset, with.size(), with);
    return copy;
  };
  // Offset 2 is the resource type and offset 4 the image count. Offset 18 is the low byte of the
  // entry's image offset: 0xF0 is 240, past this 190-byte file (22 + 40 + 64 palette + 32 XOR + 32
  // AND). Offset 22 is biSize, set to 7 instead of 40.
  const std::pair<const char*, std::string> cases[] = {
      {"a cursor", patched(2, std::string("\x02", 1))},
      {"no images", patched(4, std::string("\x00", 1))},
      {"short directory", bytes.substr(0, 12)},
      {"image past the end", patched(18, std::string("\xF0", 1))},
      {"no AND mask", bytes.substr(0, bytes.size() - 4)},
      {"PNG image", bytes.substr(0, 22) + "\x89PNG\r\n\x1a\n" + std::string(200, '\0')},
      {"bad bitmap header", patched(22, std::string("\x07", 1))},
  };
  TIcon icon;
  icon.SetHandle(PatternIcon(pf24bit, 4));
  HICON before = icon.GetHandle();
  // Each rejected load must throw EInvalidGraphic and leave the 4 x 4 icon's handle and width as
  // they were.
  for (const auto& [name, data] : cases) {
    TStringStream stream(data);
    EXPECT_THROW(icon.LoadFromStream(&stream), EInvalidGraphic) << name;
    EXPECT_EQ(icon.GetHandle(), before) << name;
    EXPECT_EQ(icon.GetWidth(), 4) << name;
  }
}

TEST(Icon, MutatedFilesLoadOrRaiseInvalidGraphic) {
  std::vector<std::string> seeds;
  for (TPixelFormat format : {pf1bit, pf4bit, pf24bit, pf32bit}) {
    TIcon icon;
    icon.SetHandle(PatternIcon(format, 5));
    TMemoryStream stream;
    icon.SaveToStream(&stream);
    seeds.emplace_back(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.GetSize()));
  }
  // The fixed seed makes the same mutations happen on every run.
  std::mt19937 random(7);
  TIcon icon;
  int failures = 0;
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 400; ++round) {
      std::string bytes = seed;
      // Every tenth round truncates the seed to a random length below its size, possibly zero. The
      // other rounds overwrite one to four bytes.
      if (round % 10 == 9) {
        bytes.resize(random() % bytes.size());
      } else {
        int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
          // Two rounds in three aim at the first 62 bytes, the header, directory entry and bitmap
          // header, where the size and count fields live. The rest may hit any byte.
          size_t limit = std::min<size_t>(bytes.size(), random() % 3 ? 62 : bytes.size());
          bytes[random() % limit] = static_cast<char>(random());
        }
      }
      TStringStream stream(bytes);
      try {
        // A load that succeeds is accepted too. Only exceptions other than EInvalidGraphic are
        // counted.
        icon.LoadFromStream(&stream);
      } catch (const EInvalidGraphic&) {
      } catch (const Exception& e) {
        // Only the first five failures are reported, so a broken loader cannot flood the output
        // across 1600 rounds.
        if (++failures <= 5) ADD_FAILURE() << "round " << round << ": " << e.ClassName() << ": " << e.Message();
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(Icon, SizeIsFixedAndAssignCopiesTheHandle) {
  TIcon icon;
  icon.SetHandle(PatternIcon(pf8bit, 8));
  EXPECT_TRUE(icon.GetTransparent());
  // An icon's size comes from its image, so changing it throws instead of resizing.
  EXPECT_THROW(icon.SetWidth(4), EInvalidGraphicOperation);
  int changes = 0;
  TIcon copy;
  copy.OnChange = [&](TObject*) { ++changes; };
  copy.Assign(&icon);
  EXPECT_EQ(changes, 1);
  // Assign gives the copy a handle of its own, which is why it still draws after the source's
  // handle is destroyed below.
  EXPECT_NE(copy.GetHandle(), icon.GetHandle());
  EXPECT_EQ(copy.GetWidth(), 8);
  // ReleaseHandle hands the handle to the caller and empties the icon. DestroyIcon succeeding
  // shows the handle was still live.
  HICON released = icon.ReleaseHandle();
  EXPECT_TRUE(icon.GetEmpty());
  EXPECT_TRUE(DestroyIcon(released));
  // The copy lives on.
  auto drawn = DrawnOnBlue(copy);
  // (0,0) is masked, since 0 + 0 is a multiple of 5, while (1,0) is not.
  EXPECT_EQ(PixelRgb(*drawn, 0, 0), 0x0000FFu);  // masked
  EXPECT_NE(PixelRgb(*drawn, 1, 0), 0x0000FFu);
  // Stretched to twice the size through the canvas.
  auto big = SolidBitmap(pf24bit, 16, 16, clBlue);
  big->GetCanvas()->StretchDraw(Rect(0, 0, 16, 16), &copy);
  // At twice the size, destination (3,1) maps to source (3/2, 1/2) = (1,0), and (1,1) maps to
  // (0,0), which is masked and so shows blue.
  EXPECT_EQ(PixelRgb(*big, 3, 1), PixelRgb(*drawn, 1, 0));
  EXPECT_EQ(PixelRgb(*big, 1, 1), 0x0000FFu);
  // An empty icon writes nothing.
  TIcon empty;
  TMemoryStream stream;
  empty.SaveToStream(&stream);
  EXPECT_EQ(stream.GetSize(), 0);
}

}  // namespace
