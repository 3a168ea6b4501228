// The facade view passes each operation to the component that does it: loads and
// saves through the input/output component (checked against files written and read
// by ImageMagick and Pillow), resampling, clearing and undo through the processing
// component; a store being loaded on a worker thread is never painted meanwhile.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "image/proc/dadiravproc_resample.h"
#include "platform/sim/Dialogs.h"
#include "platform/sim/Input.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Window.h"
#include "tests/image/views/views_test_util.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Steps.h"

namespace {

using viewtest::ViewForm;

// RGB bytes of a file as Pillow reads them, and its size.
std::string PillowPixels(const std::string& dir, const std::string& path) {
  return viewtest::RunPython(dir, "from PIL import Image\n"
                                  "im = Image.open('" + path + "').convert('RGB')\n"
                                  "open(out_path, 'wb').write(im.tobytes())\n");
}

// Opens the input/output component's parameter dialog through the facade and closes it
// with Escape once it shows; seen gets the component and the dialog before it shows.
// The dialog's answer.
bool RunParameterDialog(TDadirAv& view, const std::function<void(TObject*, TForm*)>& seen) {
  larktest::Steps steps;
  view.GetDadirAvIO()->OnIOPreview = [&](TObject* sender, TForm* form) {
    seen(sender, form);
    form->OnShow = [&](TObject*) { steps.Post(1); };
  };
  steps.On(1, [&] {
    viewtest::Pump();
    sim::PressKey(VK_ESCAPE);
    viewtest::Pump();
  });
  const bool answer = view.DoIOPreviews(TPreviewParams{ppAUTO});
  view.GetDadirAvIO()->OnIOPreview = nullptr;
  return answer;
}

TEST(FacadeView, LoadsFilesWrittenByImageMagick) {
  larktest::TempDir dir;
  const std::string png = viewtest::MakePhotoFile(dir.Path(), 97, 61);
  ASSERT_FALSE(png.empty());
  struct Case {
    const char* ext;
    bool exact;
  };
  const std::vector<Case> cases = {{"png", true}, {"bmp", true}, {"tif", true}, {"pcx", true},
                                   {"tga", true}, {"ppm", true}, {"jpg", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    const std::string path = dir.Path() + "in." + c.ext;
    int code = -1;
    // TIFF as the library reads it (the reader has no Deflate).
    larktest::RunCommand(larktest::MagickConvert({png, "-type", "TrueColor", "-compress",
                                                  std::string(c.ext) == "tif" ? "None" : "Undefined", path}),
                         &code);
    ASSERT_EQ(code, 0);
    TDadirAv view(nullptr);
    view.LoadFromFile(path.c_str());
    EXPECT_FALSE(view.GetAborting());
    ASSERT_EQ(view.GetIEBitmap()->GetWidth(), 97);
    ASSERT_EQ(view.GetIEBitmap()->GetHeight(), 61);
    EXPECT_TRUE(view.GetBitmap()->GetModified());
    const std::string ours = viewtest::StoreBytes(view.GetIEBitmap());
    const std::string peer = PillowPixels(dir.Path(), path);
    if (c.exact)
      EXPECT_EQ(ours, peer);
    else
      EXPECT_GE(viewtest::Psnr(ours, peer), 35);
  }
}

TEST(FacadeView, SavesFilesPillowReadsBack) {
  larktest::TempDir dir;
  const std::string png = viewtest::MakePhotoFile(dir.Path(), 80, 50);
  TDadirAv view(nullptr);
  view.LoadFromFile(png.c_str());
  const std::string pixels = viewtest::StoreBytes(view.GetIEBitmap());
  for (const char* ext : {"bmp", "png", "tif", "jpg", "tga"}) {
    SCOPED_TRACE(ext);
    const std::string path = dir.Path() + "out." + ext;
    view.SaveToFile(path.c_str());
    EXPECT_FALSE(view.GetAborting());
    const std::string back = PillowPixels(dir.Path(), path);
    if (std::string(ext) == "jpg")
      EXPECT_GE(viewtest::Psnr(back, pixels), 30);
    else
      EXPECT_EQ(back, pixels);
  }
  // A name with no known extension fails and says so.
  view.SaveToFile((dir.Path() + "out.nothing").c_str());
  EXPECT_TRUE(view.GetAborting());
}

TEST(FacadeView, ForwardsToTheProcessingComponent) {
  larktest::TempDir dir;
  const std::string png = viewtest::MakePhotoFile(dir.Path(), 120, 90);
  TDadirAv view(nullptr);
  view.LoadFromFile(png.c_str());
  TIEBitmap before;
  before.SetLocation(ieMemory);
  before.Assign(view.GetIEBitmap());

  // Resample: the processing unit's resampler, with an undo entry.
  view.SetAutoUndo(true);
  view.SetUndoLimit(5);
  view.Resample(60, 45, rfBicubic);
  TIEBitmap expect;
  expect.SetLocation(ieMemory);
  expect.Allocate(60, 45, ie24RGB);
  _ResampleEx(&before, &expect, rfBicubic);
  // What follows reads the resampled picture's pixels and undoes into it.
  ASSERT_EQ(viewtest::StoreBytes(view.GetIEBitmap()), viewtest::StoreBytes(&expect));
  ASSERT_EQ(view.GetUndoCount(), 1);
  EXPECT_EQ(view.GetBitmap()->GetWidth(), 60);  // the view's framework bitmap follows

  // Clear: the processing component's, filling with the background, with undo.
  view.SetBackGround(0x00204080);
  view.Clear();
  EXPECT_EQ(view.GetIEBitmap()->GetPixels(5, 5).r, 0x80);
  EXPECT_EQ(view.GetUndoCount(), 2);
  view.Undo();
  EXPECT_EQ(viewtest::StoreBytes(view.GetIEBitmap()), viewtest::StoreBytes(&expect));

  // Properties kept by the components.
  view.SetMsgLanguage(msItalian);
  EXPECT_EQ(view.GetDadirAvProc()->GetMsgLanguage(), msItalian);
  view.SetUndoLimit(3);
  EXPECT_EQ(view.GetDadirAvProc()->GetUndoLimit(), 3);
  view.SetAutoUndo(false);
  EXPECT_FALSE(view.GetDadirAvProc()->GetAutoUndo());
  view.SetStreamHeaders(true);
  EXPECT_TRUE(view.GetDadirAvIO()->StreamHeaders);
  view.Negative();
  EXPECT_EQ(view.GetIEBitmap()->GetPixels(0, 0).r, 255 - expect.GetPixels(0, 0).r);
}

// The language and the preview font belong to both components: each gets the value,
// each keeps its own copy of the font (the caller's may go), and the input/output
// component's parameter dialog opens in that font.
TEST(FacadeView, LanguageAndPreviewFontReachBothComponents) {
  TDadirAv view(nullptr);
  view.GetIEBitmap()->Allocate(8, 8, ie24RGB);
  TDadirAvIO* io = view.GetDadirAvIO();
  TDadirAvProc* proc = view.GetDadirAvProc();
  for (TMsgLanguage language : {msEnglish, msGerman, msSystem}) {
    view.SetMsgLanguage(language);
    EXPECT_EQ(io->MsgLanguage, language);
    EXPECT_EQ(proc->GetMsgLanguage(), language);
    EXPECT_EQ(view.GetMsgLanguage(), language);
  }
  // Read back from the processing component when only that one was changed.
  proc->SetMsgLanguage(msItalian);
  EXPECT_EQ(view.GetMsgLanguage(), msItalian);

  {
    TFont given;
    given.SetName("Courier New");
    given.SetSize(17);
    given.SetColor(0x00123456);
    view.SetPreviewFont(&given);
    for (TFont* kept : {io->GetPreviewFont(), proc->GetPreviewFont()}) {
      ASSERT_NE(kept, nullptr);
      EXPECT_NE(kept, &given);
      EXPECT_EQ(kept->GetName(), "Courier New");
      EXPECT_EQ(kept->GetSize(), 17);
      EXPECT_EQ(kept->GetColor(), static_cast<TColor>(0x00123456));
    }
    EXPECT_NE(io->GetPreviewFont(), proc->GetPreviewFont());
  }
  // The caller's font is gone; the copies stay, and the facade reads the
  // input/output component's.
  EXPECT_EQ(view.GetPreviewFont(), io->GetPreviewFont());
  io->GetPreviewFont()->SetSize(11);
  EXPECT_EQ(view.GetPreviewFont()->GetSize(), 11);
  EXPECT_EQ(proc->GetPreviewFont()->GetSize(), 17);
  // Handing a component's own font back gives both the same copy again.
  view.SetPreviewFont(view.GetPreviewFont());
  EXPECT_EQ(proc->GetPreviewFont()->GetSize(), 11);
  view.SetPreviewFont(nullptr);
  EXPECT_EQ(io->GetPreviewFont()->GetSize(), 11);
  EXPECT_EQ(proc->GetPreviewFont()->GetSize(), 11);

  // The parameter dialog of the input/output component shows the font.
  io->GetParams()->FileType = iofnJPEG;
  Integer shownSize = 0;
  EXPECT_FALSE(RunParameterDialog(view, [&](TObject*, TForm* form) { shownSize = form->GetFont()->GetSize(); }));
  EXPECT_EQ(shownSize, 11);
}

TEST(FacadeView, AssignCopiesImageAndParameters) {
  larktest::TempDir dir;
  const std::string png = viewtest::MakePhotoFile(dir.Path(), 40, 30);
  TDadirAv a(nullptr), b(nullptr);
  a.LoadFromFile(png.c_str());
  a.GetIOParams()->JPEG_Quality = 42;
  a.SetDPI(300, 200);
  b.Assign(&a);
  EXPECT_EQ(viewtest::StoreBytes(b.GetIEBitmap()), viewtest::StoreBytes(a.GetIEBitmap()));
  EXPECT_EQ(b.GetIOParams()->JPEG_Quality, 42);
  EXPECT_EQ(b.GetDPIX(), 300);
  b.Assign(nullptr);  // clears to the background, keeping the size
  EXPECT_EQ(b.GetIEBitmap()->GetWidth(), 40);
}

TEST(FacadeView, ComponentsFollowTheCurrentLayerAndForgetAViewThatGoes) {
  auto view = std::make_unique<TDadirAvView>(nullptr);
  TDadirAvIO io(nullptr);
  io.SetAttachedDadirAv(view.get());
  EXPECT_EQ(io.GetIEBitmap(), view->GetIEBitmap());
  view->LayersAdd();
  EXPECT_EQ(io.GetIEBitmap(), view->GetIEBitmap());
  view.reset();
  EXPECT_EQ(io.GetAttachedDadirAv(), nullptr);
}

TEST(FacadeView, StoreLoadedOnAWorkerThreadIsPaintedOnlyWhenDone) {
  larktest::TempDir dir;
  const std::string png = viewtest::MakePhotoFile(dir.Path(), 800, 600);
  ViewForm f(200, 150);
  f.view->AutoFit = true;
  f.view->GetDadirAvIO()->SetAsyncMode(true);
  const Integer rendersBefore = f.view->GetRenderCount();
  f.view->LoadFromFile(png.c_str());
  // While the worker runs the view paints and lays out as often as asked.
  for (int i = 0; i < 20 && f.view->GetDadirAvIO()->GetAsyncRunning() > 0; ++i) {
    f.view->Update();
    f.view->Invalidate();
    larktest::PumpPending();
  }
  ASSERT_TRUE(larktest::PumpUntil([&] { return f.view->GetDadirAvIO()->GetAsyncRunning() == 0; }));
  viewtest::Pump();
  EXPECT_FALSE(f.view->GetAborting());
  EXPECT_EQ(f.view->GetIEBitmap()->GetWidth(), 800);
  EXPECT_DOUBLE_EQ(f.view->GetZoom(), 25);
  EXPECT_GT(f.view->GetRenderCount(), rendersBefore);
  EXPECT_EQ(f.view->GetPaintDestWidth(), 200);
}

}  // namespace

namespace {

// Each operation through the facade and straight on a processing component that
// works on an equal picture give the same pixels.
TEST(FacadeView, ForwardingTable) {
  larktest::TempDir dir;
  const std::string png = viewtest::MakePhotoFile(dir.Path(), 64, 48);
  struct Op {
    const char* name;
    std::function<void(TDadirAv&)> facade;
    std::function<void(TDadirAvProc&)> direct;
  };
  const std::vector<Op> ops = {
      {"Negative", [](TDadirAv& v) { v.Negative(); }, [](TDadirAvProc& p) { p.Negative(); }},
      {"ConvertToGray", [](TDadirAv& v) { v.ConvertToGray(); },
       [](TDadirAvProc& p) { p.ConvertToGray(); }},
      {"Contrast", [](TDadirAv& v) { v.Contrast(30); }, [](TDadirAvProc& p) { p.Contrast(30); }},
      {"HSLvar", [](TDadirAv& v) { v.HSLvar(10, 5, -3); },
       [](TDadirAvProc& p) { p.HSLvar(10, 5, -3); }},
      {"Flip", [](TDadirAv& v) { v.Flip(TFlipDir::fdHorizontal); },
       [](TDadirAvProc& p) { p.Flip(TFlipDir::fdHorizontal); }},
      {"Resample", [](TDadirAv& v) { v.Resample(50, 40, rfLanczos3); },
       [](TDadirAvProc& p) { p.Resample(50, 40, rfLanczos3); }},
      {"ImageResize", [](TDadirAv& v) { v.ImageResize(70, 60); },
       [](TDadirAvProc& p) { p.ImageResize(70, 60); }},
      {"ApplyFilterPreset", [](TDadirAv& v) { v.ApplyFilterPreset(TIEFilterPresets::fpBlur); },
       [](TDadirAvProc& p) { p.ApplyFilterPreset(TIEFilterPresets::fpBlur); }},
      {"HistAutoEqualize", [](TDadirAv& v) { v.HistAutoEqualize(); },
       [](TDadirAvProc& p) { p.HistAutoEqualize(); }},
      {"Maximum", [](TDadirAv& v) { v.Maximum(3); }, [](TDadirAvProc& p) { p.Maximum(3); }},
      {"ConvertToBWThreshold", [](TDadirAv& v) { v.ConvertToBWThreshold(128); },
       [](TDadirAvProc& p) { p.ConvertToBWThreshold(128); }},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    TDadirAv view(nullptr);
    view.LoadFromFile(png.c_str());
    TIEBitmap copy;
    copy.SetLocation(ieMemory);
    copy.Assign(view.GetIEBitmap());
    TDadirAvProc proc(nullptr);
    proc.SetIEBitmap(&copy);
    proc.SetBackground(view.GetBackground());  // a view's processing fills with its background
    op.facade(view);
    op.direct(proc);
    EXPECT_EQ(view.GetIEBitmap()->GetWidth(), copy.GetWidth());
    EXPECT_EQ(view.GetIEBitmap()->GetPixelFormat(), copy.GetPixelFormat());
    EXPECT_TRUE(viewtest::StoreBytes(view.GetIEBitmap()) == viewtest::StoreBytes(&copy));
  }
  // The loads and saves by format reach the input/output component.
  TDadirAv view(nullptr);
  view.LoadFromFilePNG(png.c_str());
  EXPECT_FALSE(view.GetAborting());
  view.SaveToFileBMP((dir.Path() + "x.bmp").c_str());
  TMemoryStream stream;
  view.SaveToStreamPNG(&stream);
  stream.SetPosition(0);
  TDadirAv other(nullptr);
  other.LoadFromStream(&stream);
  EXPECT_EQ(viewtest::StoreBytes(other.GetIEBitmap()), viewtest::StoreBytes(view.GetIEBitmap()));
  TDadirAv third(nullptr);
  third.LoadFromFileBMP((dir.Path() + "x.bmp").c_str());
  EXPECT_EQ(viewtest::StoreBytes(third.GetIEBitmap()), viewtest::StoreBytes(view.GetIEBitmap()));
}

}  // namespace

namespace {

// The picture dialogs and the parameter dialog are the input/output component's,
// reached through the facade: the name chosen, or "" when cancelled; the parameter
// dialog opens on the facade's own component and its answer comes back.
TEST(FacadeView, DialogsReachTheInputOutputComponent) {
  larktest::TempDir dir;
  const std::string root = dir.Path().substr(0, dir.Path().size() - 1);
  std::ofstream(root + "/a.png") << "not really a picture";
  TDadirAv view(nullptr);
  view.GetIEBitmap()->Allocate(8, 8, ie24RGB);

  sim::QueueDialogAnswer("Open", IDCANCEL);
  EXPECT_EQ(view.ExecuteOpenDialog(root.c_str(), "", false, 1, ""), "");
  sim::QueueDialogAnswer("Open", IDOK, "a.png");
  EXPECT_EQ(view.ExecuteOpenDialog(root.c_str(), "", false, 1, ""), root + "/a.png");
  sim::QueueDialogAnswer("Save As", IDOK, "out");
  const AnsiString saved = view.ExecuteSaveDialog(root.c_str(), "", false, 1, "");
  EXPECT_EQ(saved.rfind(root + "/out.", 0), 0u) << saved;
  sim::QueueDialogAnswer("Save As", IDCANCEL);
  EXPECT_EQ(view.ExecuteSaveDialog(root.c_str(), "kept.jpg", false, 1, ""), "");
  EXPECT_EQ(sim::QueuedDialogAnswers(), 0);

  // The parameter dialog: shown for the facade's input/output component, closed
  // with Escape, which answers false and keeps the parameters.
  TDadirAvIO* io = view.GetDadirAvIO();
  io->GetParams()->FileType = iofnJPEG;
  io->GetParams()->JPEG_Quality = 77;
  TObject* shownFor = nullptr;
  EXPECT_FALSE(RunParameterDialog(view, [&](TObject* sender, TForm*) { shownFor = sender; }));
  EXPECT_EQ(shownFor, io);
  EXPECT_EQ(io->GetParams()->JPEG_Quality, 77);
  // A handler of the component may take the dialog's place.
  io->OnDoPreviews = [](TObject*, bool& handled) { handled = true; };
  EXPECT_TRUE(view.DoIOPreviews(TPreviewParams{ppALL}));
}

}  // namespace
