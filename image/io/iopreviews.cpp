// The parameter preview dialog: its pages built in code and their language. The
// working values are in iopreviews_values.cpp, the preview rendering and the writing
// back in iopreviews_render.cpp.
#include "image/io/iopreviews.h"

#include "image/model/ieutils.h"
#include "image/proc/dadiravproc_component.h"
#include "platform/rtl/Strings.h"

#pragma push_macro("Button1")
#undef Button1
#pragma push_macro("Button2")
#undef Button2
#pragma push_macro("Button3")
#undef Button3
#pragma push_macro("Button4")
#undef Button4

// ---------------------------------------------------------------------------
// Construction (FormCreate)

TfIOPreviews::TfIOPreviews(TComponent* owner) : TForm(owner), work_(std::make_unique<TIOParamsVals>(nullptr)) {
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetCaption("Parameters preview");
  SetClientWidth(522);
  SetClientHeight(392);
  GetFont()->SetName("MS Sans Serif");
  GetFont()->SetSize(8);

  auto label = [this](TWinControl* parent, const char* text, Integer x, Integer y) {
    auto* l = new TLabel(this);
    l->SetParent(parent);
    l->SetCaption(text);
    l->SetBounds(x, y, 120, 14);
    return l;
  };
  Label1 = label(this, "Source:", 8, 4);
  Label2 = label(this, "Result:", 265, 4);
  auto view = [this](Integer x) {
    auto* v = new TDadirAvView(this);
    v->SetParent(this);
    v->SetBounds(x, 20, 249, 180);
    v->SetBackGround(clWhite);
    return v;
  };
  DadirAvView1 = view(8);
  DadirAvView1->SetMouseInteract(TIEMouseInteract{miZoom, miScroll});
  DadirAvView2 = view(265);
  IESetDialogViewFont(DadirAvView1->GetDadirAvIO()->GetPreviewFont());
  IESetDialogViewFont(DadirAvView2->GetDadirAvIO()->GetPreviewFont());
  DadirAvView1->OnViewChange = [this](TObject*, Integer) { FollowSourceView(); };

  PageControl1 = new TPageControl(this);
  PageControl1->SetParent(this);
  PageControl1->SetBounds(8, 176, 506, 180);
  PageControl1->OnChanging = [this](TObject*, bool&) { ready_ = false; };
  PageControl1->OnChange = [this](TObject*) {
    ready_ = true;
    ResetParameters();
    ApplyParameters();
    PreviewIfLocked();
    Button4->SetEnabled(false);
  };

  auto button = [this](const char* text, Integer x) {
    auto* b = new TButton(this);
    b->SetParent(this);
    b->SetCaption(text);
    b->SetBounds(x, 362, 75, 25);
    return b;
  };
  Button3 = button("&Preview", 8);
  Button4 = button("&Apply", 88);
  Button1 = button("OK", 360);
  Button2 = button("Cancel", 439);
  Button1->SetDefault(true);
  Button1->SetModalResult(mrOk);
  Button2->SetCancel(true);
  Button2->SetModalResult(mrCancel);
  Button1->OnClick = [this](TObject*) { WriteBack(); };
  Button4->OnClick = [this](TObject*) {
    WriteBack();
    Button4->SetEnabled(false);
  };
  Button3->OnClick = [this](TObject*) { applyAct(DadirAvView2); };
  SpeedButton1 = new TSpeedButton(this);
  SpeedButton1->SetParent(this);
  SpeedButton1->SetBounds(168, 363, 23, 22);
  SpeedButton1->SetCaption("L");
  SpeedButton1->SetGroupIndex(1);
  SpeedButton1->SetAllowAllUp(true);
  SpeedButton1->SetHint("Lock preview");
  SpeedButton1->SetShowHint(true);
  SpeedButton1->OnClick = [this](TObject*) {
    Button3->SetEnabled(!SpeedButton1->GetDown());
    if (SpeedButton1->GetDown()) applyAct(DadirAvView2);
  };
  ProgressBar1 = new TProgressBar(this);
  ProgressBar1->SetParent(this);
  ProgressBar1->SetBounds(198, 367, 150, 16);
  ProgressBar1->SetRange(0, 100);
  ColorDialog1 = new TColorDialog(this);

  MakeJpegPage(false);
  MakeJpegPage(true);
  MakeTiffPage(false);
  MakeTiffPage(true);
  MakeGifPage(false);
  MakeGifPage(true);
  MakeColorsPage(ppBMP);
  MakeColorsPage(ppPCX);
  MakeColorsPage(ppPNG);
  MakeColorsPage(ppTGA);
  MakeJ2000Page();

  io_ = new TDadirAvIO(this);
  io_->OnProgress = [this](TObject* sender, Integer per) { Progress(sender, per); };
  io_->StreamHeaders = false;
  proc_ = new TDadirAvProc(this);
  Button4->SetEnabled(false);
  OnActivate = [this](TObject* sender) { FormActivate(sender); };
}

TfIOPreviews::~TfIOPreviews() = default;

TIOPreviewPage& TfIOPreviews::MakePage(TPreviewParamsItems kind, bool simplified, const char* caption) {
  auto page = std::make_unique<TIOPreviewPage>();
  page->Kind = kind;
  page->Simplified = simplified;
  page->Sheet = new TTabSheet(this);
  page->Sheet->SetPageControl(PageControl1);
  page->Sheet->SetCaption(caption);
  pageList_.push_back(std::move(page));
  return *pageList_.back();
}

namespace {

// Controls placed row by row in columns of a page.
struct Placer {
  TfIOPreviews* form;
  TIOPreviewPage& page;
  TWinControl* parent;
  Integer x = 8, y = 8;

  TLabel* Label(const char* text, TMsgLanguageWords word, Integer style = 1, Integer w = 118) {
    auto* l = new TLabel(form);
    l->SetParent(parent);
    l->SetCaption(text);
    l->SetBounds(x, y + 3, w, 14);
    page.Words.push_back({l, word, style});
    return l;
  }
  TComboBox* Combo(const char* text, TMsgLanguageWords word, std::initializer_list<const char*> items) {
    Label(text, word);
    auto* c = new TComboBox(form);
    c->SetParent(parent);
    c->SetStyle(csDropDownList);
    for (const char* item : items) c->GetItems()->Add(item);
    c->SetBounds(x + 120, y, 110, 21);
    y += 24;
    return c;
  }
  TEdit* Edit(const char* text, TMsgLanguageWords word, Integer w = 60) {
    Label(text, word);
    auto* e = new TEdit(form);
    e->SetParent(parent);
    e->SetBounds(x + 120, y, w, 21);
    y += 24;
    return e;
  }
  TCheckBox* Check(const char* text, TMsgLanguageWords word, Integer style = 0) {
    auto* c = new TCheckBox(form);
    c->SetParent(parent);
    c->SetCaption(text);
    c->SetBounds(x, y, 160, 20);
    page.Words.push_back({c, word, style});
    y += 23;
    return c;
  }
  TPanel* ColourPanel(const char* text, TMsgLanguageWords word, TLabel** labelOut) {
    TLabel* l = Label(text, word);
    if (labelOut != nullptr) *labelOut = l;
    auto* p = new TPanel(form);
    p->SetParent(parent);
    p->SetBounds(x + 120, y, 40, 20);
    p->SetBevelOuter(bvLowered);
    y += 24;
    return p;
  }
  void Sizes(Integer atX, Integer atY) {
    x = atX;
    y = atY;
    auto pair = [this](const char* caption, TMsgLanguageWords word, TLabel*& captionOut, TLabel*& valueOut) {
      captionOut = Label(caption, word);
      captionOut->SetTop(y);
      auto* value = new TLabel(form);
      value->SetParent(parent);
      value->SetCaption("---");
      value->SetBounds(x + 124, y, 110, 14);
      valueOut = value;
      y += 16;
    };
    pair("Original size:", IEMSG_ORIGINALSIZE, page.OriginalSizeCaption, page.OriginalSize);
    pair("Compressed size:", IEMSG_COMPRESSEDSIZE, page.CompressedSizeCaption, page.CompressedSize);
  }
};

}  // namespace

void TfIOPreviews::MakeJpegPage(bool simplified) {
  TIOPreviewPage& page = MakePage(ppJPEG, simplified, "JPEG");
  Placer p{this, page, page.Sheet};
  page.Quality = p.Edit("&Quality:", IEMSG_QUALITY, 40);
  page.QualityBar = new TTrackBar(this);
  page.QualityBar->SetParent(page.Sheet);
  page.QualityBar->SetBounds(8, p.y, 220, 26);
  page.QualityBar->SetParams(80, 0, 100);
  page.QualityBar->SetFrequency(5);
  page.QualityBar->SetThumbLength(10);
  if (!simplified) {
    page.Advanced = new TGroupBox(this);
    page.Advanced->SetParent(page.Sheet);
    page.Advanced->SetCaption(" Advanced ");
    page.Advanced->SetBounds(250, 2, 246, 120);
    page.Words.push_back({page.Advanced, IEMSG_ADVANCED, 2});
    Placer a{this, page, page.Advanced, 8, 16};
    page.DCTMethod = a.Combo("&DCT method:", IEMSG_DCTMETHOD, {"ISLOW", "IFAST", "FLOAT"});
    page.Smooth = a.Edit("&Smoothing factor:", IEMSG_SMOOTHINGFACTOR, 40);
    page.SmoothUpDown = new TUpDown(this);
    page.SmoothUpDown->SetParent(page.Advanced);
    page.SmoothUpDown->SetBounds(a.x + 162, a.y - 24, 16, 21);
    page.SmoothUpDown->SetMin(0);
    page.SmoothUpDown->SetMax(100);
    page.SmoothUpDown->SetAssociate(page.Smooth);
    page.Photometric = a.Combo("P&hotometric:", IEMSG_PHOTOMETRIC, {"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"});
    page.OptimalHuffman = a.Check("&Optimal Huffman", IEMSG_OPTIMALHUFFMAN);
    page.OptimalHuffman->SetBounds(8, a.y - 23, 110, 20);
    page.Progressive = a.Check("P&rogressive", IEMSG_PROGRESSIVE);
    page.Progressive->SetBounds(124, a.y - 46, 110, 20);
  }
  p.Sizes(8, 61);
  for (TControl* c : std::initializer_list<TControl*>{page.Quality, page.QualityBar, page.DCTMethod, page.Smooth,
                                                     page.Photometric, page.OptimalHuffman, page.Progressive})
    if (c != nullptr) {
      if (auto* e = dynamic_cast<TEdit*>(c)) e->OnChange = [this](TObject* s) { Changed(s); };
      if (auto* t = dynamic_cast<TTrackBar*>(c)) t->OnChange = [this](TObject* s) { Changed(s); };
      if (auto* k = dynamic_cast<TComboBox*>(c)) k->OnChange = [this](TObject* s) { Changed(s); };
      if (auto* b = dynamic_cast<TCheckBox*>(c)) b->OnClick = [this](TObject* s) { Changed(s); };
    }
}

void TfIOPreviews::MakeTiffPage(bool simplified) {
  TIOPreviewPage& page = MakePage(ppTIFF, simplified, "TIFF");
  Placer p{this, page, page.Sheet};
  if (simplified) {
    page.Compression = p.Combo("&Compression:", IEMSG_COMPRESSION,
                               {"Uncompressed", "CCITT1D", "G3Fax1D", "G3Fax2D", "G4Fax", "LZW", "PackBits", "Jpeg"});
    page.Colors = p.Combo("C&olors:", IEMSG_COLORS, {"2", "16", "256", "16777216"});
  } else {
    page.Compression = p.Combo("&Compression:", IEMSG_COMPRESSION,
                               {"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX", "LZW", "OLDJPEG", "JPEG",
                                "PACKBITS"});
    page.ImageIndex = p.Edit("&Image index:", IEMSG_IMAGEINDEX, 40);
    page.ImageIndexUpDown = new TUpDown(this);
    page.ImageIndexUpDown->SetParent(page.Sheet);
    page.ImageIndexUpDown->SetBounds(p.x + 162, p.y - 24, 16, 21);
    page.ImageIndexUpDown->SetMin(0);
    page.ImageIndexUpDown->SetMax(1000);
    page.ImageIndexUpDown->SetAssociate(page.ImageIndex);
    page.Photometric = p.Combo("P&hotometric:", IEMSG_PHOTOMETRIC,
                               {"WHITEISZERO/Gray", "BLACKISZERO/Gray", "RGB", "RGBPALETTE", "TRANSPMASK", "CMYK",
                                "YCBCR", "CIELAB"});
    page.Colors = p.Combo("C&olors:", IEMSG_COLORS, {"B/W", "16", "256", "65536", "16M"});
    page.Advanced = new TGroupBox(this);
    page.Advanced->SetParent(page.Sheet);
    page.Advanced->SetCaption(" Scanned document info ");
    page.Advanced->SetBounds(250, 2, 246, 150);
    page.Words.push_back({page.Advanced, IEMSG_SCANNDEDDOCUMENTINFO, 2});
    Placer a{this, page, page.Advanced, 6, 14};
    auto small = [&](TEdit* e) {
      e->SetHeight(18);
      a.y -= 5;
      return e;
    };
    page.XPos = small(a.Edit("H&oriz. Position (inch):", IEMSG_HORIZPOSITIONINCH, 40));
    page.YPos = small(a.Edit("&Vert. Position (inch):", IEMSG_VERTPOSITIONINCH, 40));
    page.Name = small(a.Edit("&Name:", IEMSG_NAME, 120));
    page.Description = small(a.Edit("&Description:", IEMSG_DESCRIPTION, 120));
    page.PageName = small(a.Edit("P&age name:", IEMSG_PAGENAME, 120));
    page.PageNumber = small(a.Edit("Page N&umber:", IEMSG_PAGENUMBER, 30));
    a.x += 150;
    a.y -= 20;
    a.Label("o&f", IEMSG_OF, 0, 16);
    page.PageCount = new TEdit(this);
    page.PageCount->SetParent(page.Advanced);
    page.PageCount->SetBounds(a.x + 18, a.y, 30, 18);
  }
  p.Sizes(8, simplified ? 61 : 108);
  for (TComboBox* c : {page.Compression, page.Colors, page.Photometric})
    if (c != nullptr) c->OnChange = [this](TObject* s) { Changed(s); };
  for (TEdit* e : {page.ImageIndex, page.XPos, page.YPos, page.Name, page.Description, page.PageName,
                   page.PageNumber, page.PageCount})
    if (e != nullptr) e->OnChange = [this](TObject* s) { Changed(s); };
}

void TfIOPreviews::MakeGifPage(bool simplified) {
  TIOPreviewPage& page = MakePage(ppGIF, simplified, "GIF");
  Placer p{this, page, page.Sheet};
  if (!simplified) {
    page.ImageIndex = p.Edit("&Image index:", IEMSG_IMAGEINDEX, 40);
    page.ImageIndexUpDown = new TUpDown(this);
    page.ImageIndexUpDown->SetParent(page.Sheet);
    page.ImageIndexUpDown->SetBounds(p.x + 162, p.y - 24, 16, 21);
    page.ImageIndexUpDown->SetMin(0);
    page.ImageIndexUpDown->SetMax(1000);
    page.ImageIndexUpDown->SetAssociate(page.ImageIndex);
  }
  page.Colors = p.Combo("&Colors:", IEMSG_COLORS, {"B/W", "4", "8", "16", "32", "64", "128", "256"});
  if (!simplified) {
    page.Transparent = p.Check("&Transparent:", IEMSG_TRANSPARENT, 1);
    page.TranspColor = p.ColourPanel("T&ransparent color:", IEMSG_TRANSPARENTCOLOR, &page.TranspColorLabel);
    page.Interlaced = p.Check("I&nterlaced:", IEMSG_INTERLACED, 1);
    page.Background = p.ColourPanel("&Background:", IEMSG_BACKGROUND, &page.BackgroundLabel);
    page.Advanced = new TGroupBox(this);
    page.Advanced->SetParent(page.Sheet);
    page.Advanced->SetCaption(" Advanced ");
    page.Advanced->SetBounds(250, 2, 246, 90);
    page.Words.push_back({page.Advanced, IEMSG_ADVANCED, 2});
    Placer a{this, page, page.Advanced, 8, 16};
    page.Delay = a.Edit("&Delay time:", IEMSG_DELAYTIME, 40);
    auto* unit = new TLabel(this);
    unit->SetParent(page.Advanced);
    unit->SetCaption("1/100 s");
    unit->SetBounds(a.x + 166, a.y - 21, 50, 14);
    page.XPos = a.Edit("&Horiz. Position:", IEMSG_HORIZPOSITION, 40);
    page.YPos = a.Edit("&Vert. Position:", IEMSG_VERTPOSITION, 40);
    page.TranspColor->OnClick = [this](TObject*) {
      TIOPreviewPage* pg = FindPage(PageControl1->GetActivePage());
      if (pg != nullptr && pg->TranspColor != nullptr) ChooseColour(pg->TranspColor, work_->GIF_TranspColor, true);
    };
    page.Background->OnClick = [this](TObject*) {
      TIOPreviewPage* pg = FindPage(PageControl1->GetActivePage());
      if (pg != nullptr && pg->Background != nullptr) ChooseColour(pg->Background, work_->GIF_Background, true);
    };
  }
  p.Sizes(simplified ? 8 : 250, simplified ? 61 : 96);
  for (TComboBox* c : {page.Colors}) c->OnChange = [this](TObject* s) { Changed(s); };
  for (TCheckBox* c : {page.Transparent, page.Interlaced})
    if (c != nullptr) c->OnClick = [this](TObject* s) { Changed(s); };
  for (TEdit* e : {page.ImageIndex, page.Delay, page.XPos, page.YPos})
    if (e != nullptr) e->OnChange = [this](TObject* s) { Changed(s); };
}

void TfIOPreviews::MakeColorsPage(TPreviewParamsItems kind) {
  const char* caption = kind == ppBMP ? "BMP" : kind == ppPCX ? "PCX" : kind == ppPNG ? "PNG" : "TGA";
  TIOPreviewPage& page = MakePage(kind, false, caption);
  Placer p{this, page, page.Sheet};
  if (kind == ppBMP || kind == ppPCX) {
    page.Compression = p.Combo("&Compression:", IEMSG_COMPRESSION, {"UNCOMPRESSED", "RLE"});
    if (kind == ppBMP)
      page.Colors = p.Combo("C&olors:", IEMSG_COLORS, {"B/W", "16", "256", "65536", "16M", "16M (32bit)"});
    else
      page.Colors = p.Combo("C&olors:", IEMSG_COLORS, {"B/W", "16", "256", "16M"});
  } else {
    page.Colors = p.Combo("C&olors:", IEMSG_COLORS, {"B/W", "256", "16M"});
    if (kind == ppTGA) page.Compressed = p.Check("Compression:", IEMSG_COMPRESSION, 1);
    page.Background = p.ColourPanel("&Background:", IEMSG_BACKGROUND, &page.BackgroundLabel);
    page.HiddenWhenSimplified = {page.Background, page.BackgroundLabel};
    TRGB* target = kind == ppPNG ? &work_->PNG_Background : &work_->TGA_Background;
    page.Background->OnClick = [this, target](TObject*) {
      TIOPreviewPage* pg = FindPage(PageControl1->GetActivePage());
      if (pg != nullptr && pg->Background != nullptr) ChooseColour(pg->Background, *target, false);
    };
    if (kind == ppPNG) {
      page.Advanced = new TGroupBox(this);
      page.Advanced->SetParent(page.Sheet);
      page.Advanced->SetCaption(" Advanced ");
      page.Advanced->SetBounds(250, 2, 246, 90);
      page.Words.push_back({page.Advanced, IEMSG_ADVANCED, 2});
      Placer a{this, page, page.Advanced, 8, 16};
      page.Filter = a.Combo("&Filter", IEMSG_FILTER, {"None", "Sub", "Paeth"});
      page.Interlaced = a.Check("I&nterlaced:", IEMSG_INTERLACED);
      page.Compression =
          a.Combo("Co&mpression", IEMSG_COMPRESSION, {"None", "1", "2", "3", "4", "5", "6", "7", "8", "Max"});
      page.HiddenWhenSimplified.push_back(page.Advanced);
    } else {
      page.Name = p.Edit("&Name:", IEMSG_NAME, 120);
      page.Description = p.Edit("&Description:", IEMSG_DESCRIPTION, 120);
      page.HiddenWhenSimplified.push_back(page.Name);
      page.HiddenWhenSimplified.push_back(page.Description);
      for (const auto& w : page.Words)
        if (w.word == IEMSG_NAME || w.word == IEMSG_DESCRIPTION) page.HiddenWhenSimplified.push_back(w.control);
    }
  }
  p.Sizes(kind == ppPNG ? 8 : 250, kind == ppPNG ? 61 : 8);
  for (TComboBox* c : {page.Compression, page.Colors, page.Filter})
    if (c != nullptr) c->OnChange = [this](TObject* s) { Changed(s); };
  for (TCheckBox* c : {page.Interlaced, page.Compressed})
    if (c != nullptr) c->OnClick = [this](TObject* s) { Changed(s); };
  for (TEdit* e : {page.Name, page.Description})
    if (e != nullptr) e->OnChange = [this](TObject* s) { Changed(s); };
}

void TfIOPreviews::MakeJ2000Page() {
  TIOPreviewPage& page = MakePage(ppJ2000, false, "JPEG2000");
  Placer p{this, page, page.Sheet};
  page.Quality = p.Edit("&Rate:", IEMSG_RATE, 40);
  page.QualityBar = new TTrackBar(this);
  page.QualityBar->SetParent(page.Sheet);
  page.QualityBar->SetBounds(8, p.y, 220, 30);
  page.QualityBar->SetParams(1000, 0, 1000);
  page.QualityBar->SetFrequency(20);
  page.QualityBar->SetThumbLength(10);
  p.y += 32;
  page.Photometric = p.Combo("P&hotometric:", IEMSG_PHOTOMETRIC, {"GrayScale", "RGB", "YCbCr"});
  page.HiddenWhenSimplified = {page.Photometric, page.Words.back().control};
  p.Sizes(250, 8);
  page.Quality->OnChange = [this](TObject* s) { Changed(s); };
  page.QualityBar->OnChange = [this](TObject* s) { Changed(s); };
  page.Photometric->OnChange = [this](TObject* s) { Changed(s); };
}

// ---------------------------------------------------------------------------
// Pages and language

TIOPreviewPage* TfIOPreviews::FindPage(TTabSheet* sheet) {
  for (auto& page : pageList_)
    if (page->Sheet == sheet) return page.get();
  return nullptr;
}

const TIOPreviewPage* TfIOPreviews::ActivePage() const {
  for (const auto& page : pageList_)
    if (page->Sheet == PageControl1->GetActivePage()) return page.get();
  return nullptr;
}

const TIOPreviewPage& TfIOPreviews::Page(TPreviewParamsItems kind, bool simplified) const {
  for (const auto& page : pageList_)
    if (page->Kind == kind && (page->Simplified == simplified || kind == ppBMP || kind == ppPCX || kind == ppPNG ||
                               kind == ppTGA || kind == ppJ2000))
      return *page;
  return *pageList_.front();
}

void TfIOPreviews::ChoosePage(TPreviewParamsItems kind) {
  const TIOPreviewPage& page = Page(kind, SimplifiedParamsDialogs);
  if (!page.Sheet->GetTabVisible() || page.Sheet == PageControl1->GetActivePage()) return;
  if (PageControl1->OnChanging) {
    bool allow = true;
    PageControl1->OnChanging(PageControl1, allow);
  }
  PageControl1->SetActivePage(page.Sheet);
  if (PageControl1->OnChange) PageControl1->OnChange(PageControl1);
}

bool TfIOPreviews::SetPreviewParams(TPreviewParams pages) {
  pages_ = pages;
  if (pages_.Contains(ppAUTO) && fParams != nullptr) {
    switch (fParams->FileType) {
      case 1: pages_.Include(ppTIFF); break;
      case 2: pages_.Include(ppGIF); break;
      case 3: pages_.Include(ppJPEG); break;
      case 4: pages_.Include(ppPCX); break;
      case 5: pages_.Include(ppBMP); break;
      case 8: pages_.Include(ppPNG); break;
      case 11: pages_.Include(ppTGA); break;
      case 13: case 14: pages_.Include(ppJ2000); break;
      default: break;
    }
  }
  return !(pages_ == TPreviewParams{ppAUTO});
}

void TfIOPreviews::SetLanguage(TMsgLanguage language) {
  auto word = [language](TMsgLanguageWords w, Integer style) {
    const AnsiString text = iemsg(w, language);
    return style == 1 ? text + ":" : style == 2 ? " " + text + " " : text;
  };
  SetCaption(word(IEMSG_PARAMETERSPREVIEW, 0));
  Label1->SetCaption(word(IEMSG_SOURCE, 1));
  Label2->SetCaption(word(IEMSG_RESULT, 1));
  Button1->SetCaption(word(IEMSG_OK, 0));
  Button2->SetCaption(word(IEMSG_CANCEL, 0));
  Button3->SetCaption(word(IEMSG_PREVIEW, 0));
  Button4->SetCaption(word(IEMSG_APPLY, 0));
  SpeedButton1->SetHint(word(IEMSG_LOCKPREVIEW, 0));
  for (auto& page : pageList_)
    for (const auto& w : page->Words) w.control->SetText(word(w.word, w.style));
  // The PNG interlace box goes without a colon.
  const TIOPreviewPage& png = Page(ppPNG, false);
  if (png.Interlaced != nullptr) png.Interlaced->SetCaption(word(IEMSG_INTERLACED, 0));
  cancelCaption_ = "&" + iemsg(IEMSG_CANCEL, language);
}

#pragma pop_macro("Button4")
#pragma pop_macro("Button3")
#pragma pop_macro("Button2")
#pragma pop_macro("Button1")
