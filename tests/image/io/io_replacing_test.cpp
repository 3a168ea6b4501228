// The image library's writers of whole files replace the user's file in one step:
// every create, write and rename fails in turn, and each time the old file stays
// as it was with nothing left beside it, while the run that meets no failure
// writes the new file. A page that is not there gives no file at all.
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "image/formats/giffilter.h"
#include "image/formats/giffilter_edit.h"
#include "image/formats/pcxfilter.h"
#include "image/formats/tiffilt.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/sim/Faults.h"
#include "tests/image/file_test_util.h"
#include "tests/image/io_test_util.h"
#include "tests/support/Sweep.h"

namespace {

using io_test::IOTest;

// A writer of the target, answering whether it reports success.
struct ReplacingCase {
  std::string name;    // the target's name
  std::function<bool(const std::string& target)> save;
};

TEST_F(IOTest, EveryFileWriterLeavesTheOldFileWhenAnyStepFails) {
  TDadirAvIO io(nullptr);
  codec_test::Pattern(*io.GetIEBitmap(), 40, 30, 200);
  const std::string source = Dir() + "source/";
  ASSERT_TRUE(ForceDirectories(source));
  // Sources for the edits: a JPEG, a GIF and a TIFF of the pattern.
  io.SaveToFile(source + "a.jpg");
  io.SaveToFile(source + "a.gif");
  io.SaveToFile(source + "a.tif");
  ASSERT_FALSE(io.GetAborting());

  auto viaIO = [&io](const char* ext) {
    return ReplacingCase{std::string("saved.") + ext, [&io](const std::string& target) {
                           try {
                             io.SaveToFile(target);
                           } catch (const EFCreateError&) {
                             return false;  // the temporary file could not be made
                           }
                           return !io.GetAborting();
                         }};
  };
  std::vector<ReplacingCase> cases;
  for (const char* ext : {"bmp", "gif", "jpg", "pcx", "png", "tga", "ppm", "tif", "jp2", "j2k"})
    cases.push_back(viaIO(ext));
  cases.push_back({"codec.gif", [&io](const std::string& target) {
                     bool aborting = false;
                     TProgressRec progress;
                     progress.Aborting = &aborting;
                     WriteGif(target, io.GetIEBitmap(), *io.GetParams(), progress, nullptr);
                     return !aborting;
                   }});
  cases.push_back({"codec.pcx", [&io](const std::string& target) {
                     TProgressRec progress;  // without a flag of the caller's
                     WritePcx(target, io.GetIEBitmap(), *io.GetParams(), progress);
                     // Nothing tells the caller; the file does.
                     return file_test::ReadFile(target) != "the old file";
                   }});
  cases.push_back({"params.dat", [&io](const std::string& target) {
                     try {
                       io.GetParams()->SaveToFile(target);
                       return true;
                     } catch (const EStreamError&) {
                       return false;
                     }
                   }});
  cases.push_back({"rotated.jpg", [&](const std::string& target) {
                     return JpegLosslessTransform(source + "a.jpg", target, jtRotate90, false, jcCopyAll,
                                                  TRect{});
                   }});
  cases.push_back({"page.tif", [&](const std::string& target) {
                     try {
                       ExtractTIFFImageFile(source + "a.tif", target, 0);
                       return true;
                     } catch (const EStreamError&) {
                       return false;
                     }
                   }});
  cases.push_back({"pages.tif", [&](const std::string& target) {
                     try {
                       InsertTIFFImageFile(source + "a.tif", source + "a.tif", target, 1);
                       return true;
                     } catch (const EStreamError&) {
                       return false;
                     }
                   }});

  for (const ReplacingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = Dir() + c.name;
    const int operations = larktest::SweepFaults(
        {sim::Fault::FileCreate, sim::Fault::FileWrite, sim::Fault::FileRename}, [&](int) {
          file_test::WriteFile(target, "the old file");
          const bool saved = c.save(target);
          const bool reached = larktest::FaultReached();
          EXPECT_EQ(saved, !reached);
          if (reached) EXPECT_EQ(file_test::ReadFile(target), "the old file");
          else EXPECT_NE(file_test::ReadFile(target), "the old file");
          EXPECT_EQ(file_test::FolderEntries(Dir()), (std::vector<std::string>{c.name, "source"}));
          return reached;
        });
    EXPECT_GE(operations, 3) << "create, write, rename at least";
    std::remove(target.c_str());
  }
}

// The edits of a file in place rewrite it in one step too: every create, write and
// rename fails in turn, and each time the file stays as it was, with nothing left
// beside it, while the run that meets no failure changes it.
TEST_F(IOTest, EditsInPlaceLeaveTheOldFileWhenAnyStepFails) {
  TDadirAvIO io(nullptr);
  codec_test::Pattern(*io.GetIEBitmap(), 20, 10, 16);
  const std::string source = Dir() + "source/";
  ASSERT_TRUE(ForceDirectories(source));
  for (const char* name : {"a.gif", "a.jpg", "a.tif"}) io.SaveToFile(source + name);
  ASSERT_FALSE(io.GetAborting());
  io.SaveToFile(source + "b.tif");
  ASSERT_EQ(io.InsertToFileTIFF(source + "b.tif"), 2);  // two pages
  io.GetParams()->IPTC_Info->AddStringItem(2, 120, "A caption");

  // An edit of the file, answering whether it reports success (raising counts as
  // failure).
  struct EditCase {
    const char* name;
    const char* source;
    std::function<bool(const std::string& path)> edit;
  };
  const auto raises = [](const std::function<bool()>& run) {
    try {
      return run();
    } catch (const EStreamError&) {
      return false;
    }
  };
  const EditCase cases[] = {
      {"loop block", "a.gif",
       [&](const std::string& path) { return raises([&] { _GifMakeAnimate(path, 0, 20, 10); return true; }); }},
      {"frame inserted", "a.gif",
       [&](const std::string& path) {
         return raises([&] {
           bool aborting = false;
           TProgressRec progress;
           progress.Aborting = &aborting;
           io.GetParams()->GIF_ImageIndex = 1;
           return _InsertGifIm(path, io.GetIEBitmap(), *io.GetParams(), progress) == 2 && !aborting;
         });
       }},
      {"page deleted", "b.tif", [&](const std::string& path) { return raises([&] { return DeleteTIFFIm(path, 0) == 2; }); }},
      {"page appended", "a.tif",
       [&](const std::string& path) {
         return raises([&] { return io.InsertToFileTIFF(path) == 2 && !io.GetAborting(); });
       }},
      {"IPTC injected", "a.jpg", [&](const std::string& path) { return raises([&] { return io.InjectJpegIPTC(path); }); }},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Dir() + c.source;
    const std::string original = file_test::ReadFile(source + c.source);
    const int operations = larktest::SweepFaults(
        {sim::Fault::FileCreate, sim::Fault::FileWrite, sim::Fault::FileRename}, [&](int) {
          file_test::WriteFile(path, original);
          const bool edited = c.edit(path);
          const bool reached = larktest::FaultReached();
          EXPECT_EQ(edited, !reached);
          EXPECT_EQ(file_test::ReadFile(path) == original, reached);
          EXPECT_EQ(file_test::FolderEntries(Dir()), (std::vector<std::string>{c.source, "source"}));
          return reached;
        });
    EXPECT_GE(operations, 3);
    std::remove(path.c_str());
  }
}

// Extracting a page onto the file it comes from, by any name that reaches it, is
// refused: the one page would take the place of all the others.
TEST_F(IOTest, ExtractingAPageOntoItsOwnFileIsRefused) {
  TDadirAvIO io(nullptr);
  codec_test::Pattern(*io.GetIEBitmap(), 20, 10);
  const std::string path = Dir() + "mp.tif";
  io.SaveToFile(path);
  ASSERT_EQ(io.InsertToFileTIFF(path), 2);
  ASSERT_EQ(io.InsertToFileTIFF(path), 3);
  const std::string original = file_test::ReadFile(path);
  ASSERT_TRUE(ForceDirectories(Dir() + "sub"));
  ASSERT_EQ(::link(path.c_str(), (Dir() + "sub/linked.tif").c_str()), 0);
  for (const std::string& dest : {path, Dir() + "./mp.tif", Dir() + "sub/../mp.tif", Dir() + "sub/linked.tif"}) {
    SCOPED_TRACE(dest);
    EXPECT_THROW(ExtractTIFFImageFile(path, dest, 1), EFCreateError);
    EXPECT_TRUE(file_test::ReadFile(path) == original);
    EXPECT_EQ(EnumTIFFIm(path), 3);
  }
  EXPECT_EQ(file_test::FolderEntries(Dir()), (std::vector<std::string>{"mp.tif", "sub"}));
  // Another file still gets the page.
  ExtractTIFFImageFile(path, Dir() + "sub/page.tif", 1);
  EXPECT_EQ(EnumTIFFIm(Dir() + "sub/page.tif"), 1);
}

// A page that the file does not have (or a source that is no TIFF) makes no file,
// and an existing target keeps its content.
TEST_F(IOTest, ExtractingAPageThatIsNotThereMakesNoFile) {
  TDadirAvIO io(nullptr);
  codec_test::Pattern(*io.GetIEBitmap(), 20, 10);
  const std::string source = Dir() + "one.tif";
  io.SaveToFile(source);
  ASSERT_FALSE(io.GetAborting());
  file_test::WriteFile(Dir() + "text.txt", "no TIFF");
  struct Case {
    const char* source;
    Integer page;
  } cases[] = {{"one.tif", 1}, {"one.tif", 7}, {"one.tif", -1}, {"text.txt", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " page " + std::to_string(c.page));
    EXPECT_THROW(ExtractTIFFImageFile(Dir() + c.source, Dir() + "page.tif", c.page), EReadError);
    EXPECT_EQ(file_test::FolderEntries(Dir()), (std::vector<std::string>{"one.tif", "text.txt"}));
    file_test::WriteFile(Dir() + "kept.tif", "kept");
    EXPECT_THROW(ExtractTIFFImageFile(Dir() + c.source, Dir() + "kept.tif", c.page), EReadError);
    EXPECT_EQ(file_test::ReadFile(Dir() + "kept.tif"), "kept");
    std::remove((Dir() + "kept.tif").c_str());
  }
  // The page that is there.
  ExtractTIFFImageFile(source, Dir() + "page.tif", 0);
  EXPECT_EQ(EnumTIFFIm(Dir() + "page.tif"), 1);
}

}  // namespace
