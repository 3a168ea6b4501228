// The parameter preview dialog: its pages built in code and their language. The
// working values are in iopreviews_values.cpp, the preview rendering and the writing
// back in iopreviews_render.cpp.
#include "image/io/iopreviews.h"

#include <cstring>
#include <type_traits>

#include "image/io/iopreviews_internal.h"
#include "image/model/ieutils.h"
#include "image/proc/dadiravproc_component.h"
#include "platform/rtl/Strings.h"

// ---------------------------------------------------------------------------
// Construction (FormCreate)

TfIOPreviews::TfIOPreviews(TComponent* owner) : TForm(owner), work_(std::make_unique<TIOParamsVals>(nullptr)) {
  // The client area is 522 by 392 pixels. The views, the page control and the bottom row of
  // buttons below are placed by absolute bounds inside it.
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetCaption("Parameters preview");
  SetClientWidth(522);
  SetClientHeight(392);
  GetFont()->SetName("MS Sans Serif");
  GetFont()->SetSize(8);

  // Each label is owned by the form, which frees it; the parent only decides where it is drawn.
  // Every label made here is 120 by 14.
  auto label = [this](TWinControl* parent, const char* text, Integer x, Integer y) {
    auto* l = new TLabel(this);
    l->SetParent(parent);
    l->SetCaption(text);
    l->SetBounds(x, y, 120, 14);
    return l;
  };
  Label1 = label(this, "Source:", 8, 4);
  Label2 = label(this, "Result:", 265, 4);
  // The two views share size and top. Their x values, 8 and 265, match those of the "Source:" and
  // "Result:" labels above them.
  auto view = [this](Integer x) {
    auto* v = new TDadirAvView(this);
    v->SetParent(this);
    v->SetBounds(x, 20, 249, 180);
    v->SetBackGround(clWhite);
    return v;
  };
  DadirAvView1 = view(8);
  // Only the source view takes zoom and scroll from the mouse. Each change of its view is passed
  // to FollowSourceView.
  DadirAvView1->SetMouseInteract(TIEMouseInteract{miZoom, miScroll});
  DadirAvView2 = view(265);
  IESetDialogViewFont(DadirAvView1->GetDadirAvIO()->GetPreviewFont());
  IESetDialogViewFont(DadirAvView2->GetDadirAvIO()->GetPreviewFont());
  DadirAvView1->OnViewChange = [this](TObject*, Integer) { FollowSourceView(); };

  PageControl1 = new TPageControl(this);
  PageControl1->SetParent(this);
  PageControl1->SetBounds(8, 176, 506, 180);
  // ready_ is false from the moment a tab switch begins until OnChange sets it again as its first
  // step.
  PageControl1->OnChanging = [this](TObject*, bool&) { ready_ = false; };
  // On each tab change the working values are reloaded from the edited parameters and shown on the
  // new page. The result is re-rendered only while the lock is down. Apply is disabled because the
  // working values now equal the edited parameters.
  PageControl1->OnChange = [this](TObject*) {
    ready_ = true;
    ResetParameters();
    ApplyParameters();
    PreviewIfLocked();
    Button4->SetEnabled(false);
  };

  // Every button sits in the bottom row at y 362 and is 75 by 25.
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
  // OK answers Enter and Cancel answers Esc. Their modal results close the dialog after the
  // OnClick handlers have run.
  Button1->SetDefault(true);
  Button1->SetModalResult(mrOk);
  Button2->SetCancel(true);
  Button2->SetModalResult(mrCancel);
  // OK writes the working values back before its modal result closes the form. Apply writes back
  // too but keeps the dialog open and disables itself.
  Button1->OnClick = [this](TObject*) { WriteBack(); };
  Button4->OnClick = [this](TObject*) {
    WriteBack();
    Button4->SetEnabled(false);
  };
  // Without the lock, the result view changes only when this button is pressed.
  Button3->OnClick = [this](TObject*) { applyAct(DadirAvView2); };
  // Group index 1 with AllowAllUp makes this a toggle that can be released. While it is down, the
  // manual Preview button is disabled, and pressing it down renders at once.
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
  // The bar runs from 0 to 100 and is driven by Progress, the io_ progress handler.
  ProgressBar1 = new TProgressBar(this);
  ProgressBar1->SetParent(this);
  ProgressBar1->SetBounds(198, 367, 150, 16);
  ProgressBar1->SetRange(0, 100);
  ColorDialog1 = new TColorDialog(this);

  // The pages need PageControl1, made above, because every sheet is attached to it while being
  // built.
  MakePages();

  // io_ and proc_ are owned by the form and freed with it. io_ reports its progress through
  // Progress.
  io_ = new TDadirAvIO(this);
  io_->OnProgress = [this](TObject* sender, Integer per) { Progress(sender, per); };
  io_->StreamHeaders = false;
  proc_ = new TDadirAvProc(this);
  // Apply starts disabled because nothing has been edited yet.
  Button4->SetEnabled(false);
  OnActivate = [this](TObject* sender) { FormActivate(sender); };
}

// The defaulted destructor frees work_ and the page records. The controls themselves are freed by
// the form as their owner.
TfIOPreviews::~TfIOPreviews() = default;

// ---------------------------------------------------------------------------
// The format pages: a table of controls a page

namespace iopreviews_table {

using P = TIOPreviewPage;
// These are the values of a row's inGroup flag. A kGroup row is parented to the page's Advanced
// box, so it must come after that page's Group row in the table.
constexpr bool kPage = false, kGroup = true;
// A row with style -1 is never added to the page's word list, so kNoWord is never looked up.
constexpr TMsgLanguageWords kNoWord = IEMSG_OK;  // with style -1: a caption of its own

// Keep stores the created control into the page member M, casting it to that member's type. The
// cast is unchecked, so a row's kind must make the type its member expects, such as an Edit row
// for Keep<&P::Quality>.
template <auto M>
void Keep(P& page, TControl* c) {
  page.*M = static_cast<std::remove_reference_t<decltype(page.*M)>>(c);
}

}  // namespace iopreviews_table

// A control of a page; the rows of a table are made in order, which is the tab order.
struct TIOPreviewRow {
  // The kind picks the control class and how the row's fields are used in MakeControl.
  enum class Kind {
    Label,
    Edit,
    Combo,
    Check,
    Colour,  // a panel showing a colour, clicked to choose it
    Track,
    UpDown,  // on the edit of the row before it
    Group,   // the page's group box
    Sizes,   // the original and compressed sizes: captions at x, values beside them
  };
  // What the control does when a person changes it.
  enum class Event {
    None,
    Read,    // read into the working values
    Choose,  // the colour chooser for the working colour the row names
  };
  // The kind decides which of the following fields are read.
  Kind kind;
  // This is null for rows whose control has no text. Label, Check and Group rows pass it to
  // SetCaption.
  const char* caption;
  Integer style;  // the caption from the word table: 0 as it is, 1 with ":", 2 framed; -1 none
  // The entry is read only when style is 0 or above.
  TMsgLanguageWords word;
  bool inGroup;  // in the page's group box, else on the page itself
  // The bounds are relative to the parent, either the sheet or the group box. Sizes rows use only
  // x and y.
  Integer x, y, w, h;
  // The pointer is null for controls the page does not need to reach later, such as most labels.
  void (*keep)(TIOPreviewPage&, TControl*) = nullptr;  // where the page keeps it
  // Read hooks the control's change or click to Changed. UpDown rows use None and rely on their
  // edit row for reading.
  Event event = Event::None;
  // A Combo row must set this, because MakeControl walks it without a null check.
  const char* items = nullptr;                          // a list's items, "|" between them
  // A track bar uses all four values. An up-down uses only lo and hi as its minimum and maximum.
  Integer position = 0, lo = 0, hi = 0, frequency = 0;  // a track bar's or an up-down's
  // Flagged controls are collected in the page's HiddenWhenSimplified list.
  bool hidden = false;                                  // hidden in the simplified dialogs
  // Each pointer-to-member below is read only by Colour rows.
  TRGB TIOParamsVals::*colour = nullptr;                // Choose: the working colour
  bool palette = false;                                 // Choose: picked from the preview's palette
  TPanel* TIOPreviewPage::*panel = nullptr;  // Choose: the active page's panel showing it
};

namespace iopreviews_table {

using Row = TIOPreviewRow;
using Kind = Row::Kind;
using Event = Row::Event;

// The quality track bar runs from 0 to 100, starts at 80 and has a tick every 5. The group box row
// precedes its five kGroup rows.
const Row kJpegPage[] = {
    {Kind::Label, "&Quality:", 1, IEMSG_QUALITY, kPage, 8, 11, 118, 14},
    {Kind::Edit, nullptr, -1, kNoWord, kPage, 128, 8, 40, 21, Keep<&P::Quality>, Event::Read},
    {Kind::Track, nullptr, -1, kNoWord, kPage, 8, 32, 220, 26, Keep<&P::QualityBar>, Event::Read,
     nullptr, 80, 0, 100, 5},
    {Kind::Group, " Advanced ", 2, IEMSG_ADVANCED, kPage, 250, 2, 246, 120, Keep<&P::Advanced>},
    {Kind::Label, "&DCT method:", 1, IEMSG_DCTMETHOD, kGroup, 8, 19, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kGroup, 128, 16, 110, 21, Keep<&P::DCTMethod>, Event::Read,
     "ISLOW|IFAST|FLOAT"},
    {Kind::Label, "&Smoothing factor:", 1, IEMSG_SMOOTHINGFACTOR, kGroup, 8, 43, 118, 14},
    {Kind::Edit, nullptr, -1, kNoWord, kGroup, 128, 40, 40, 21, Keep<&P::Smooth>, Event::Read},
    {Kind::UpDown, nullptr, -1, kNoWord, kGroup, 170, 40, 16, 21, Keep<&P::SmoothUpDown>,
     Event::None, nullptr, 0, 0, 100},
    {Kind::Label, "P&hotometric:", 1, IEMSG_PHOTOMETRIC, kGroup, 8, 67, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kGroup, 128, 64, 110, 21, Keep<&P::Photometric>,
     Event::Read, "RGB|GrayScale|YCbCr|CMYK|YCbCrK"},
    {Kind::Check, "&Optimal Huffman", 0, IEMSG_OPTIMALHUFFMAN, kGroup, 8, 88, 110, 20,
     Keep<&P::OptimalHuffman>, Event::Read},
    {Kind::Check, "P&rogressive", 0, IEMSG_PROGRESSIVE, kGroup, 124, 88, 110, 20,
     Keep<&P::Progressive>, Event::Read},
    {Kind::Sizes, nullptr, -1, kNoWord, kPage, 8, 61, 0, 0},
};

// Only the quality edit, the track bar and the sizes are made, so every other control pointer of
// this page stays null.
const Row kJpegSimplifiedPage[] = {
    {Kind::Label, "&Quality:", 1, IEMSG_QUALITY, kPage, 8, 11, 118, 14},
    {Kind::Edit, nullptr, -1, kNoWord, kPage, 128, 8, 40, 21, Keep<&P::Quality>, Event::Read},
    {Kind::Track, nullptr, -1, kNoWord, kPage, 8, 32, 220, 26, Keep<&P::QualityBar>, Event::Read,
     nullptr, 80, 0, 100, 5},
    {Kind::Sizes, nullptr, -1, kNoWord, kPage, 8, 61, 0, 0},
};

// Each UpDown row directly follows the Edit it is tied to. The scanned-document fields all sit in
// the Advanced group at x 250.
const Row kTiffPage[] = {
    {Kind::Label, "&Compression:", 1, IEMSG_COMPRESSION, kPage, 8, 11, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kPage, 128, 8, 110, 21, Keep<&P::Compression>, Event::Read,
     "UNCOMPRESSED|CCITT1D|G3FAX1D|G3FAX2D|G4FAX|LZW|OLDJPEG|JPEG|PACKBITS"},
    {Kind::Label, "&Image index:", 1, IEMSG_IMAGEINDEX, kPage, 8, 35, 118, 14},
    {Kind::Edit, nullptr, -1, kNoWord, kPage, 128, 32, 40, 21, Keep<&P::ImageIndex>, Event::Read},
    {Kind::UpDown, nullptr, -1, kNoWord, kPage, 170, 32, 16, 21, Keep<&P::ImageIndexUpDown>,
     Event::None, nullptr, 0, 0, 1000},
    {Kind::Label, "P&hotometric:", 1, IEMSG_PHOTOMETRIC, kPage, 8, 59, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kPage, 128, 56, 110, 21, Keep<&P::Photometric>, Event::Read,
     "WHITEISZERO/Gray|BLACKISZERO/Gray|RGB|RGBPALETTE|TRANSPMASK|CMYK|YCBCR|CIELAB"},
    {Kind::Label, "C&olors:", 1, IEMSG_COLORS, kPage, 8, 83, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kPage, 128, 80, 110, 21, Keep<&P::Colors>, Event::Read,
     "B/W|16|256|65536|16M"},
    {Kind::Group, " Scanned document info ", 2, IEMSG_SCANNDEDDOCUMENTINFO, kPage, 250, 2, 246, 150,
     Keep<&P::Advanced>},
    {Kind::Label, "H&oriz. Position (inch):", 1, IEMSG_HORIZPOSITIONINCH, kGroup, 6, 17, 118, 14},
    {Kind::Edit, nullptr, -1, kNoWord, kGroup, 126, 14, 40, 18, Keep<&P::XPos>, Event::Read},
    {Kind::Label, "&Vert. Position (inch):", 1, IEMSG_VERTPOSITIONINCH, kGroup, 6, 36, 118, 14},
    {Kind::Edit, nullptr, -1, kNoWord, kGroup, 126, 33, 40, 18, Keep<&P::YPos>, Event::Read},
    {Kind::Label, "&Name:", 1, IEMSG_NAME, kGroup, 6, 55, 118, 14},
    {Kind::Edit, nullptr, -1, kNoWord, kGroup, 126, 52, 120, 18, Keep<&P::Name>, Event::Read},
    {Kind::Label, "&Description:", 1, IEMSG_DESCRIPTION, kGroup, 6, 74, 118, 14},
    {Kind::Edit, nullptr, -1, kNoWord, kGroup, 126, 71, 120, 18, Keep<&P::Description>,
     Event::Read},
    {Kind::Label, "P&age name:", 1, IEMSG_PAGENAME, kGroup, 6, 93, 118, 14},
    {Kind::Edit, nullptr, -1, kNoWord, kGroup, 126, 90, 120, 18, Keep<&P::PageName>, Event::Read},
    {Kind::Label, "Page N&umber:", 1, IEMSG_PAGENUMBER, kGroup, 6, 112, 118, 14},
    {Kind::Edit, nullptr, -1, kNoWord, kGroup, 126, 109, 30, 18, Keep<&P::PageNumber>, Event::Read},
    {Kind::Label, "o&f", 0, IEMSG_OF, kGroup, 156, 111, 16, 14},
    {Kind::Edit, nullptr, -1, kNoWord, kGroup, 174, 108, 30, 18, Keep<&P::PageCount>, Event::Read},
    {Kind::Sizes, nullptr, -1, kNoWord, kPage, 8, 108, 0, 0},
};

// The compression list differs in order from the full TIFF page's. Index 6, for example, is
// OLDJPEG there and PackBits here.
const Row kTiffSimplifiedPage[] = {
    {Kind::Label, "&Compression:", 1, IEMSG_COMPRESSION, kPage, 8, 11, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kPage, 128, 8, 110, 21, Keep<&P::Compression>, Event::Read,
     "Uncompressed|CCITT1D|G3Fax1D|G3Fax2D|G4Fax|LZW|PackBits|Jpeg"},
    {Kind::Label, "C&olors:", 1, IEMSG_COLORS, kPage, 8, 35, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kPage, 128, 32, 110, 21, Keep<&P::Colors>, Event::Read,
     "2|16|256|16777216"},
    {Kind::Sizes, nullptr, -1, kNoWord, kPage, 8, 61, 0, 0},
};

// Both colour rows take their colours from the preview's palette, because palette is true. Neither
// is marked hidden.
const Row kGifPage[] = {
    {Kind::Label, "&Image index:", 1, IEMSG_IMAGEINDEX, kPage, 8, 11, 118, 14},
    {Kind::Edit, nullptr, -1, kNoWord, kPage, 128, 8, 40, 21, Keep<&P::ImageIndex>, Event::Read},
    {Kind::UpDown, nullptr, -1, kNoWord, kPage, 170, 8, 16, 21, Keep<&P::ImageIndexUpDown>,
     Event::None, nullptr, 0, 0, 1000},
    {Kind::Label, "&Colors:", 1, IEMSG_COLORS, kPage, 8, 35, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kPage, 128, 32, 110, 21, Keep<&P::Colors>, Event::Read,
     "B/W|4|8|16|32|64|128|256"},
    {Kind::Check, "&Transparent:", 1, IEMSG_TRANSPARENT, kPage, 8, 56, 160, 20,
     Keep<&P::Transparent>, Event::Read},
    {Kind::Label, "T&ransparent color:", 1, IEMSG_TRANSPARENTCOLOR, kPage, 8, 82, 118, 14,
     Keep<&P::TranspColorLabel>},
    {Kind::Colour,
     nullptr,
     -1,
     kNoWord,
     kPage,
     128,
     79,
     40,
     20,
     Keep<&P::TranspColor>,
     Event::Choose,
     nullptr,
     0,
     0,
     0,
     0,
     false,
     &TIOParamsVals::GIF_TranspColor,
     true,
     &P::TranspColor},
    {Kind::Check, "I&nterlaced:", 1, IEMSG_INTERLACED, kPage, 8, 103, 160, 20, Keep<&P::Interlaced>,
     Event::Read},
    {Kind::Label, "&Background:", 1, IEMSG_BACKGROUND, kPage, 8, 129, 118, 14,
     Keep<&P::BackgroundLabel>},
    {Kind::Colour,
     nullptr,
     -1,
     kNoWord,
     kPage,
     128,
     126,
     40,
     20,
     Keep<&P::Background>,
     Event::Choose,
     nullptr,
     0,
     0,
     0,
     0,
     false,
     &TIOParamsVals::GIF_Background,
     true,
     &P::Background},
    {Kind::Group, " Advanced ", 2, IEMSG_ADVANCED, kPage, 250, 2, 246, 90, Keep<&P::Advanced>},
    {Kind::Label, "&Delay time:", 1, IEMSG_DELAYTIME, kGroup, 8, 19, 118, 14},
    {Kind::Edit, nullptr, -1, kNoWord, kGroup, 128, 16, 40, 21, Keep<&P::Delay>, Event::Read},
    {Kind::Label, "1/100 s", -1, kNoWord, kGroup, 174, 19, 50, 14},
    {Kind::Label, "&Horiz. Position:", 1, IEMSG_HORIZPOSITION, kGroup, 8, 43, 118, 14},
    {Kind::Edit, nullptr, -1, kNoWord, kGroup, 128, 40, 40, 21, Keep<&P::XPos>, Event::Read},
    {Kind::Label, "&Vert. Position:", 1, IEMSG_VERTPOSITION, kGroup, 8, 67, 118, 14},
    {Kind::Edit, nullptr, -1, kNoWord, kGroup, 128, 64, 40, 21, Keep<&P::YPos>, Event::Read},
    {Kind::Sizes, nullptr, -1, kNoWord, kPage, 250, 96, 0, 0},
};

// Only the colour list and the sizes are made.
const Row kGifSimplifiedPage[] = {
    {Kind::Label, "&Colors:", 1, IEMSG_COLORS, kPage, 8, 11, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kPage, 128, 8, 110, 21, Keep<&P::Colors>, Event::Read,
     "B/W|4|8|16|32|64|128|256"},
    {Kind::Sizes, nullptr, -1, kNoWord, kPage, 8, 61, 0, 0},
};

// This page has no simplified counterpart, so Page returns it for either setting.
const Row kBmpPage[] = {
    {Kind::Label, "&Compression:", 1, IEMSG_COMPRESSION, kPage, 8, 11, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kPage, 128, 8, 110, 21, Keep<&P::Compression>, Event::Read,
     "UNCOMPRESSED|RLE"},
    {Kind::Label, "C&olors:", 1, IEMSG_COLORS, kPage, 8, 35, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kPage, 128, 32, 110, 21, Keep<&P::Colors>, Event::Read,
     "B/W|16|256|65536|16M|16M (32bit)"},
    {Kind::Sizes, nullptr, -1, kNoWord, kPage, 250, 8, 0, 0},
};

// This page has no simplified counterpart, so Page returns it for either setting.
const Row kPcxPage[] = {
    {Kind::Label, "&Compression:", 1, IEMSG_COMPRESSION, kPage, 8, 11, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kPage, 128, 8, 110, 21, Keep<&P::Compression>, Event::Read,
     "UNCOMPRESSED|RLE"},
    {Kind::Label, "C&olors:", 1, IEMSG_COLORS, kPage, 8, 35, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kPage, 128, 32, 110, 21, Keep<&P::Colors>, Event::Read,
     "B/W|16|256|16M"},
    {Kind::Sizes, nullptr, -1, kNoWord, kPage, 250, 8, 0, 0},
};

// The true after the four zeros is the hidden flag, set on the background label, the colour panel
// and the Advanced group. In the colour row the second flag, palette, is false, so the background
// is not taken from a palette.
const Row kPngPage[] = {
    {Kind::Label, "C&olors:", 1, IEMSG_COLORS, kPage, 8, 11, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kPage, 128, 8, 110, 21, Keep<&P::Colors>, Event::Read,
     "B/W|256|16M"},
    {Kind::Label, "&Background:", 1, IEMSG_BACKGROUND, kPage, 8, 35, 118, 14,
     Keep<&P::BackgroundLabel>, Event::None, nullptr, 0, 0, 0, 0, true},
    {Kind::Colour,
     nullptr,
     -1,
     kNoWord,
     kPage,
     128,
     32,
     40,
     20,
     Keep<&P::Background>,
     Event::Choose,
     nullptr,
     0,
     0,
     0,
     0,
     true,
     &TIOParamsVals::PNG_Background,
     false,
     &P::Background},
    {Kind::Group, " Advanced ", 2, IEMSG_ADVANCED, kPage, 250, 2, 246, 90, Keep<&P::Advanced>,
     Event::None, nullptr, 0, 0, 0, 0, true},
    {Kind::Label, "&Filter", 1, IEMSG_FILTER, kGroup, 8, 19, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kGroup, 128, 16, 110, 21, Keep<&P::Filter>, Event::Read,
     "None|Sub|Paeth"},
    {Kind::Check, "I&nterlaced:", 0, IEMSG_INTERLACED, kGroup, 8, 40, 160, 20, Keep<&P::Interlaced>,
     Event::Read},
    {Kind::Label, "Co&mpression", 1, IEMSG_COMPRESSION, kGroup, 8, 66, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kGroup, 128, 63, 110, 21, Keep<&P::Compression>,
     Event::Read, "None|1|2|3|4|5|6|7|8|Max"},
    {Kind::Sizes, nullptr, -1, kNoWord, kPage, 8, 61, 0, 0},
};

// Compression is a check box with style 1, so its caption gets a colon. The Name and Description
// labels have no keep, so only their edits are reachable from the page.
const Row kTgaPage[] = {
    {Kind::Label, "C&olors:", 1, IEMSG_COLORS, kPage, 8, 11, 118, 14},
    {Kind::Combo, nullptr, -1, kNoWord, kPage, 128, 8, 110, 21, Keep<&P::Colors>, Event::Read,
     "B/W|256|16M"},
    {Kind::Check, "Compression:", 1, IEMSG_COMPRESSION, kPage, 8, 32, 160, 20, Keep<&P::Compressed>,
     Event::Read},
    {Kind::Label, "&Background:", 1, IEMSG_BACKGROUND, kPage, 8, 58, 118, 14,
     Keep<&P::BackgroundLabel>, Event::None, nullptr, 0, 0, 0, 0, true},
    {Kind::Colour,
     nullptr,
     -1,
     kNoWord,
     kPage,
     128,
     55,
     40,
     20,
     Keep<&P::Background>,
     Event::Choose,
     nullptr,
     0,
     0,
     0,
     0,
     true,
     &TIOParamsVals::TGA_Background,
     false,
     &P::Background},
    {Kind::Label, "&Name:", 1, IEMSG_NAME, kPage, 8, 82, 118, 14, nullptr, Event::None, nullptr, 0,
     0, 0, 0, true},
    {Kind::Edit, nullptr, -1, kNoWord, kPage, 128, 79, 120, 21, Keep<&P::Name>, Event::Read,
     nullptr, 0, 0, 0, 0, true},
    {Kind::Label, "&Description:", 1, IEMSG_DESCRIPTION, kPage, 8, 106, 118, 14, nullptr,
     Event::None, nullptr, 0, 0, 0, 0, true},
    {Kind::Edit, nullptr, -1, kNoWord, kPage, 128, 103, 120, 21, Keep<&P::Description>, Event::Read,
     nullptr, 0, 0, 0, 0, true},
    {Kind::Sizes, nullptr, -1, kNoWord, kPage, 250, 8, 0, 0},
};

// The Quality edit here holds the rate. Its track bar runs from 0 to 1000, starts at 1000 and has
// a tick every 20.
const Row kJ2000Page[] = {
    {Kind::Label, "&Rate:", 1, IEMSG_RATE, kPage, 8, 11, 118, 14},
    {Kind::Edit, nullptr, -1, kNoWord, kPage, 128, 8, 40, 21, Keep<&P::Quality>, Event::Read},
    {Kind::Track, nullptr, -1, kNoWord, kPage, 8, 32, 220, 30, Keep<&P::QualityBar>, Event::Read,
     nullptr, 1000, 0, 1000, 20},
    {Kind::Label, "P&hotometric:", 1, IEMSG_PHOTOMETRIC, kPage, 8, 67, 118, 14, nullptr,
     Event::None, nullptr, 0, 0, 0, 0, true},
    {Kind::Combo, nullptr, -1, kNoWord, kPage, 128, 64, 110, 21, Keep<&P::Photometric>, Event::Read,
     "GrayScale|RGB|YCbCr", 0, 0, 0, 0, true},
    {Kind::Sizes, nullptr, -1, kNoWord, kPage, 250, 8, 0, 0},
};

}  // namespace iopreviews_table

// Tabs appear in this order, making eleven sheets. JPEG, TIFF and GIF each get a full and a
// simplified sheet, and Page chooses between them by their Simplified flag.
void TfIOPreviews::MakePages() {
  using namespace iopreviews_table;
  MakePage(ppJPEG, false, "JPEG", kJpegPage, std::size(kJpegPage));
  MakePage(ppJPEG, true, "JPEG", kJpegSimplifiedPage, std::size(kJpegSimplifiedPage));
  MakePage(ppTIFF, false, "TIFF", kTiffPage, std::size(kTiffPage));
  MakePage(ppTIFF, true, "TIFF", kTiffSimplifiedPage, std::size(kTiffSimplifiedPage));
  MakePage(ppGIF, false, "GIF", kGifPage, std::size(kGifPage));
  MakePage(ppGIF, true, "GIF", kGifSimplifiedPage, std::size(kGifSimplifiedPage));
  MakePage(ppBMP, false, "BMP", kBmpPage, std::size(kBmpPage));
  MakePage(ppPCX, false, "PCX", kPcxPage, std::size(kPcxPage));
  MakePage(ppPNG, false, "PNG", kPngPage, std::size(kPngPage));
  MakePage(ppTGA, false, "TGA", kTgaPage, std::size(kTgaPage));
  MakePage(ppJ2000, false, "JPEG2000", kJ2000Page, std::size(kJ2000Page));
}

// The record is stored in pageList_ before its rows are built. Its heap address does not change
// when the unique_ptr moves, so page stays valid for the loop.
void TfIOPreviews::MakePage(TPreviewParamsItems kind, bool simplified, const char* caption,
                            const TIOPreviewRow* rows, size_t count) {
  using iopreviews_table::Kind;
  auto owned = std::make_unique<TIOPreviewPage>();
  TIOPreviewPage& page = *owned;
  page.Kind = kind;
  page.Simplified = simplified;
  page.Sheet = new TTabSheet(this);
  page.Sheet->SetPageControl(PageControl1);
  page.Sheet->SetCaption(caption);
  pageList_.push_back(std::move(owned));
  // An UpDown row is tied to the nearest Edit made before it on this page, or to null when there
  // is none.
  TEdit* lastEdit = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const TIOPreviewRow& r = rows[i];
    // page.Advanced is null until the Group row has run its keep, which is why the table order
    // matters.
    TWinControl* parent = r.inGroup ? static_cast<TWinControl*>(page.Advanced) : page.Sheet;
    TControl* c = MakeControl(page, r, parent, lastEdit);
    if (r.kind == Kind::Edit) lastEdit = static_cast<TEdit*>(c);
    // Sizes rows have style -1, so their own captions enter the list inside MakeControl instead.
    if (r.style >= 0) page.Words.push_back({c, r.word, r.style});
    // The keep runs after MakeControl, so a Group row's box exists before later kGroup rows ask
    // for page.Advanced.
    if (r.keep != nullptr) r.keep(page, c);
    if (r.hidden) page.HiddenWhenSimplified.push_back(c);
  }
}

TControl* TfIOPreviews::MakeControl(TIOPreviewPage& page, const TIOPreviewRow& r,
                                    TWinControl* parent, TEdit* lastEdit) {
  using iopreviews_table::Event;
  using iopreviews_table::Kind;
  // Every Read control reports itself as the sender of Changed.
  auto read = [this](TObject* s) { Changed(s); };
  auto place = [parent](TControl* c) {
    c->SetParent(parent);
    return c;
  };
  switch (r.kind) {
    case Kind::Label:
    case Kind::Check:
    // These three kinds share construction because each takes the row's caption. Only check boxes
    // are given the Read handler.
    case Kind::Group: {
      TControl* c = r.kind == Kind::Label   ? static_cast<TControl*>(new TLabel(this))
                    : r.kind == Kind::Check ? static_cast<TControl*>(new TCheckBox(this))
                                            : static_cast<TControl*>(new TGroupBox(this));
      place(c)->SetCaption(r.caption);
      c->SetBounds(r.x, r.y, r.w, r.h);
      if (auto* b = dynamic_cast<TCheckBox*>(c); b != nullptr && r.event == Event::Read)
        b->OnClick = read;
      return c;
    }
    case Kind::Edit: {
      auto* e = new TEdit(this);
      place(e)->SetBounds(r.x, r.y, r.w, r.h);
      if (r.event == Event::Read) e->OnChange = read;
      return e;
    }
    case Kind::Combo: {
      auto* c = new TComboBox(this);
      place(c);
      // The drop-down-list style limits the box to picking one of the listed items.
      c->SetStyle(csDropDownList);
      // For "UNCOMPRESSED|RLE", strchr finds '|' after 12 characters, so "UNCOMPRESSED" is added
      // and item skips the bar. Then no bar is left, n is 3, "RLE" is added, and item reaches the
      // terminator. A trailing "|" adds no empty item.
      for (const char* item = r.items; *item != '\0';) {
        const char* end = std::strchr(item, '|');
        const size_t n = end != nullptr ? static_cast<size_t>(end - item) : std::strlen(item);
        c->GetItems()->Add(AnsiString(item, n));
        item += n + (end != nullptr ? 1 : 0);
      }
      c->SetBounds(r.x, r.y, r.w, r.h);
      if (r.event == Event::Read) c->OnChange = read;
      return c;
    }
    case Kind::Colour: {
      auto* p = new TPanel(this);
      place(p)->SetBounds(r.x, r.y, r.w, r.h);
      p->SetBevelOuter(bvLowered);
      // r refers to a row of a namespace-scope table, which outlives the panel. The click looks up
      // the active page's panel for this row and passes the matching working colour by reference
      // to ChooseColour.
      p->OnClick = [this, &r](TObject*) {
        TIOPreviewPage* pg = FindPage(PageControl1->GetActivePage());
        if (pg != nullptr && pg->*r.panel != nullptr)
          ChooseColour(pg->*r.panel, (*work_).*r.colour, r.palette);
      };
      return p;
    }
    case Kind::Track: {
      auto* t = new TTrackBar(this);
      place(t)->SetBounds(r.x, r.y, r.w, r.h);
      // The track bar receives its starting position and range straight from the row, for example
      // 80 within 0..100 for JPEG quality.
      t->SetParams(r.position, r.lo, r.hi);
      t->SetFrequency(r.frequency);
      t->SetThumbLength(10);
      if (r.event == Event::Read) t->OnChange = read;
      return t;
    }
    case Kind::UpDown: {
      auto* u = new TUpDown(this);
      place(u)->SetBounds(r.x, r.y, r.w, r.h);
      u->SetMin(r.lo);
      u->SetMax(r.hi);
      u->SetAssociate(lastEdit);
      return u;
    }
    // Two caption and value pairs are stacked 16 pixels apart, with each value 124 pixels right of
    // its caption. Only the captions are translated, with style 1.
    case Kind::Sizes: {
      // Each caption, then its value beside it: "---" until a preview is made.
      auto pair = [&](const char* caption, TMsgLanguageWords word, Integer y, TLabel*& captionOut,
                      TLabel*& valueOut) {
        captionOut = new TLabel(this);
        place(captionOut)->SetCaption(caption);
        captionOut->SetBounds(r.x, y, 118, 14);
        page.Words.push_back({captionOut, word, 1});
        valueOut = new TLabel(this);
        place(valueOut)->SetCaption("---");
        valueOut->SetBounds(r.x + 124, y, 110, 14);
      };
      pair("Original size:", IEMSG_ORIGINALSIZE, r.y, page.OriginalSizeCaption, page.OriginalSize);
      pair("Compressed size:", IEMSG_COMPRESSEDSIZE, r.y + 16, page.CompressedSizeCaption,
           page.CompressedSize);
      // The value label is returned, but it has no keep and style -1, so the caller stores nothing
      // from it.
      return page.CompressedSize;
    }
  }
  // This is reached only for a kind value outside the enumeration.
  return nullptr;
}

// ---------------------------------------------------------------------------
// Pages and language

TIOPreviewPage* TfIOPreviews::FindPage(TTabSheet* sheet) {
  // The search is linear over all pages and returns null for a sheet that MakePage did not create.
  for (auto& page : pageList_)
    if (page->Sheet == sheet) return page.get();
  return nullptr;
}

// This is the same search, but over the sheet currently active in PageControl1.
const TIOPreviewPage* TfIOPreviews::ActivePage() const {
  for (const auto& page : pageList_)
    if (page->Sheet == PageControl1->GetActivePage()) return page.get();
  return nullptr;
}

// For BMP, PCX, PNG, TGA and JPEG 2000 the simplified flag is ignored, since each has one page.
// For example, Page(ppPNG, true) returns the PNG page. A kind with no page gets the first page,
// the full JPEG page.
const TIOPreviewPage& TfIOPreviews::Page(TPreviewParamsItems kind, bool simplified) const {
  for (const auto& page : pageList_)
    if (page->Kind == kind && (page->Simplified == simplified || kind == ppBMP || kind == ppPCX || kind == ppPNG ||
                               kind == ppTGA || kind == ppJ2000))
      return *page;
  return *pageList_.front();
}

// A hidden tab, or the page already shown, leaves everything as it is. Otherwise the changing and
// change handlers are raised around SetActivePage, the same pair a tab click triggers.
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

// With ppAUTO and fParams set, every entry of kPageTypes matching the parameters' file type adds
// its page, and ppAUTO stays in the set. With fParams null, or no match, the set stays {ppAUTO},
// and the result is false.
bool TfIOPreviews::SetPreviewParams(TPreviewParams pages) {
  pages_ = pages;
  if (pages_.Contains(ppAUTO) && fParams != nullptr) {
    for (const auto& t : iopreviews_detail::kPageTypes)
      if (t.fileType == fParams->FileType) pages_.Include(t.page);
  }
  return !(pages_ == TPreviewParams{ppAUTO});
}

// word turns an entry into text by style. Style 1 gives IEMSG_SOURCE a trailing ":", and style 2
// frames the text with spaces as in " Advanced ".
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
  // Each control in a page's word list is relabelled through SetText, whatever its class.
  for (auto& page : pageList_)
    for (const auto& w : page->Words) w.control->SetText(word(w.word, w.style));
  // The PNG interlace box goes without a colon.
  const TIOPreviewPage& png = Page(ppPNG, false);
  // This runs after the loop, so it overrides whatever the loop set on that check box.
  if (png.Interlaced != nullptr) png.Interlaced->SetCaption(word(IEMSG_INTERLACED, 0));
  // The stored Cancel caption gets an accelerator prefix, which Button2's own caption above does
  // not.
  cancelCaption_ = "&" + iemsg(IEMSG_CANCEL, language);
}

