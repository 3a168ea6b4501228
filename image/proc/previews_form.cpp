// The preview dialog's form: the framework's controls laid out on twelve pages, each
// bound to its model in TPreviewsLogic. A person's change is copied into the model
// and the model's handler runs; a change the logic makes comes back through the
// model's Changed hook and is written into the control with its events held off.
#include <array>
#include <map>
#include <string>

#include "image/io/dadiravio.h"
#include "image/model/ieutils.h"
#include "image/proc/dadiravproc_component.h"
#include "image/proc/previews.h"
#include "image/views/dadiravview.h"
#include "image/views/dadiravview_cursors.h"
#include "image/views/histogrambox.h"
#include "image/views/hsvbox.h"
#include "image/views/rulerbox.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ComCtrlsBasic.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/MessageBox.h"

// Holds what the form's controls and the logic's hooks share. The maps and pointers are filled
// while the form is built. The syncing flag is read by every control event that writes into a
// model.
struct TfPreviews::Binding {
  // This is true while a model's Changed hook writes into its control. Every bound control's event
  // handler returns at once while it is set, so a value the logic wrote is not copied back into
  // the model and does not run the logic's handler a second time.
  bool syncing = false;
  // Maps a model's address to the control showing it. Each bind helper fills it, and ControlOf
  // reads it. Rows of kinds Label, UpDown, Button, Group, Histogram and View add nothing here. If
  // a model were bound twice, the later control would replace the earlier one.
  std::map<const void*, TControl*> byModel;
  // Holds only rows with a non-empty name, plus PageControl1 and TabSheet1..TabSheetN. If a name
  // were used twice, the control made last would win.
  std::map<std::string, TControl*> byName;
  // Indexed by page number. The PageControl loop fills 1..kPreviewPageCount, so element 0 stays
  // null.
  std::array<TTabSheet*, kPreviewPageCount + 1> sheets{};
  TPageControl* pages = nullptr;
  TButton* preview = nullptr;
  THistogramBox* histogram = nullptr;
  // The threshold ruler, the one whose row has lo 1. AlignThresholdRuler moves it under the
  // histogram's plot.
  TRulerBox* ruler1 = nullptr;
  TOpenDialog* open = nullptr;
  TSaveDialog* save = nullptr;
  // Set by the FFT page's Progress row. The progress model's Changed hook paints it directly.
  TProgressBar* progress = nullptr;

  // Runs a write into a control with the controls' events held off.
  template <typename Body>
  void Sync(Body body) {
    // The previous value is saved and restored rather than cleared. This lets one Sync run inside
    // another body: when an inner write ends, the flag stays set for the rest of the outer one.
    const bool was = syncing;
    syncing = true;
    body();
    syncing = was;
  }
};

// Every row's control is placed in these client coordinates. For example, the page control at
// 8,232 with size 764x240 ends at 772,472, inside the 780x480 client area.
TfPreviews::TfPreviews(TComponent* owner) : TForm(owner), binding_(std::make_unique<Binding>()) {
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(780);
  SetClientHeight(480);
  DadirAv1 = new TDadirAvView(this);
  DadirAv2 = new TDadirAvView(this);
  DadirAvView1 = new TDadirAvView(this);
  // Both views' preview fonts (their components', which open dialogs of their own).
  for (TDadirAvView* view : {DadirAv1, DadirAv2}) {
    IESetDialogViewFont(view->GetDadirAvIO()->GetPreviewFont());
    IESetDialogViewFont(view->GetDadirAvProc()->GetPreviewFont());
  }
  // The logic takes the three views, so they must exist first. It must also exist before Build,
  // because each row's model function dereferences it.
  logic_ = std::make_unique<TPreviewsLogic>(DadirAv1, DadirAv2, DadirAvView1);
  Build();
}

TfPreviews::~TfPreviews() {
  // The logic's hooks point into the form's controls: drop them first.
  logic_.reset();
}

// Returns null for a model that no control was bound to.
TControl* TfPreviews::ControlOf(const void* model) const {
  auto it = binding_->byModel.find(model);
  return it != binding_->byModel.end() ? it->second : nullptr;
}

// Finds controls by a row's name, by PageControl1, or by TabSheetN. It returns null for any other
// name, including the dialogs, which SetLanguage handles by name.
TControl* TfPreviews::ControlNamed(const std::string& name) const {
  auto it = binding_->byName.find(name);
  return it != binding_->byName.end() ? it->second : nullptr;
}

// Only the source and result views are recoloured. DadirAvView1 on the FFT page keeps its own
// background.
void TfPreviews::SetViewsBackground(TColor colour) {
  DadirAv1->SetBackGround(colour);
  DadirAv2->SetBackGround(colour);
}

void TfPreviews::Activate() {
  // Runs only on the first activation. The histogram is given the result view's processor, and the
  // logic's FormActivate runs once. Later activations only reach TForm::Activate.
  if (!activated_) {
    activated_ = true;
    binding_->histogram->SetAIEP(DadirAv2->GetDadirAvProc());
    logic_->FormActivate();
  }
  TForm::Activate();
}

// The logic fills Captions for the language first. Each key is then routed by its shape. "Form"
// goes to the window caption, and the two dialog names go to their titles. A key with a dot, such
// as "Button6.x", goes to the hint of the control named before the dot (Button6), and the part
// after the dot is not read. Any other key goes to the named control's caption. Keys that name no
// control are skipped.
void TfPreviews::SetLanguage(TMsgLanguage language) {
  logic_->SetLanguage(language);
  Binding& b = *binding_;
  for (const auto& [name, text] : logic_->Captions) {
    const auto dot = name.find('.');
    if (name == "Form") {
      SetCaption(text);
    } else if (name == "OpenDialog1") {
      b.open->SetTitle(text);
    } else if (name == "SaveDialog1") {
      b.save->SetTitle(text);
    } else if (dot != std::string::npos) {
      if (TControl* c = ControlNamed(name.substr(0, dot))) c->SetHint(text);
    } else if (TControl* c = ControlNamed(name)) {
      c->SetCaption(text);
    }
  }
}

namespace previews_table {

using PL = TPreviewsLogic;

// What a row of a page's table makes.
enum class Kind {
  Label,   // a caption of its own
  Text,    // a label whose caption the logic writes (model: TPvText)
  Edit,    // model TPvText; the handler runs at each change
  UpDown,  // on the edit of the row before it: lo..hi by step
  Track,   // model TPvNumber; step: the ticks' frequency (0: as made)
  Toggle,  // a speed button that stays down; model TPvToggle
  Check,   // model TPvToggle
  Button,  // the handler runs at each click (none: the form's own code sets it)
  // A group box. Later rows name it as their parent and are placed in its client area.
  Group,
  ColourBox,  // model TPvColourBox
  List,       // model TPvList: one item chosen; lo 1: the items are made anew at each change
  CheckList,  // the equalisation page's channels (model TPvList with its checks)
  Ruler,      // model TPvRuler; lo: which ruler the logic hears of (1 threshold, 2 equalisation)
  Histogram,  // the equalisation page's histogram
  Progress,   // model TPvNumber, painted at each step
  // The views are made in the constructor. The row only gives each one its parent and bounds.
  View,       // one of the form's views, by its name
};

using Model = void* (*)(PL&);
using Handler = void (*)(PL&);

// The model a row shows: a member of the logic, or an element of a member array.
template <auto M>
void* Of(PL& L) {
  // The address comes back as void*. makeOne casts it to the type the row's kind implies, so a
  // row's kind and its member's type must agree.
  return &(L.*M);
}
template <auto M, size_t I>
void* At(PL& L) {
  return &(L.*M)[I];
}
// The logic's handler a row's control runs.
template <void (PL::*F)()>
void On(PL& L) {
  (L.*F)();
}
// The kernel's edits all call one logic method, and each passes its own index K. This tells the
// logic which element of EditFilter changed.
template <Integer K>
void FilterEdit(PL& L) {
  L.FilterEditChange(K);
}

// A control of a page: the rows of a table are made in order, which is the tab order.
struct Row {
  // lo, hi and step mean different things by kind. For UpDown they are the range and increment.
  // For Track, step is the tick frequency. For List, lo 1 asks for a refill. For Ruler, lo picks
  // which ruler it is. Other kinds leave them at 0.
  Kind kind;
  const char* name;    // the name the form finds it by ("" none)
  const char* parent;  // the group it sits in, a row before it; kPage: the page itself
  // These are in the parent's client coordinates. UpDown rows leave them at 0, since updown()
  // never reads them.
  Integer x, y, w, h;
  const char* caption;
  Model model = nullptr;
  Handler on = nullptr;
  Integer lo = 0, hi = 0, step = 0;
  // The text is set as the control's hint after it is made, whatever its kind.
  const char* hint = nullptr;
};

// A null parent means the table's own page or the form. make compares against it by pointer.
constexpr const char* kPage = nullptr;

// The views and the buttons beside them (on the form, not on a page).
const Row kViews[] = {
    {Kind::Label, "LabelSource", kPage, 8, 6, 140, 14, "Source:"},
    {Kind::View, "DadirAv1", kPage, 8, 22, 320, 200, nullptr},
    {Kind::Label, "LabelResult", kPage, 336, 6, 140, 14, "Result:"},
    {Kind::View, "DadirAv2", kPage, 336, 22, 320, 200, nullptr},
    {Kind::Button, "Button1", kPage, 666, 22, 106, 25, "OK"},
    {Kind::Button, "Button2", kPage, 666, 52, 106, 25, "Cancel"},
    {Kind::Toggle, "SpeedButton1", kPage, 666, 100, 106, 23, "Lock preview", Of<&PL::LockPreview>,
     On<&PL::LockPreviewClick>},
    {Kind::Button, "Button3", kPage, 666, 128, 106, 25, "&Preview", nullptr, On<&PL::PreviewClick>},
    {Kind::Button, "Button6", kPage, 666, 170, 106, 25, "<<", nullptr, On<&PL::CopyModToOrg>, 0, 0,
     0, "Copy Result to Source"},
};

// Both tracks share one handler, and both edits share another. The logic tells contrast from
// brightness by its own models, not by which control called it.
const Row kContrastPage[] = {
    {Kind::Label, "LabelContrast", kPage, 8, 12, 140, 14, "Contrast"},
    {Kind::Track, "", kPage, 150, 8, 360, 26, nullptr, Of<&PL::TrackContrast>,
     On<&PL::ContrastTrackChange>},
    {Kind::Edit, "", kPage, 520, 10, 50, 21, nullptr, Of<&PL::EditContrast>,
     On<&PL::ContrastEditChange>},
    {Kind::Label, "LabelBrightness", kPage, 8, 52, 140, 14, "Brightness:"},
    {Kind::Track, "", kPage, 150, 48, 360, 26, nullptr, Of<&PL::TrackBrightness>,
     On<&PL::ContrastTrackChange>},
    {Kind::Edit, "", kPage, 520, 50, 50, 21, nullptr, Of<&PL::EditBrightness>,
     On<&PL::ContrastEditChange>},
};

// This is laid out like the RGB page: a label, a track bar from the model's range, then an edit
// that shows the same value.
const Row kHslPage[] = {
    {Kind::Label, "LabelHSLHue", kPage, 8, 16, 140, 14, "Hue (H):"},
    {Kind::Track, "", kPage, 150, 12, 360, 26, nullptr, Of<&PL::TrackHSLHue>,
     On<&PL::HSLTrackChange>},
    {Kind::Edit, "", kPage, 520, 14, 50, 21, nullptr, Of<&PL::EditHSLHue>, On<&PL::HSLEditChange>},
    {Kind::Label, "LabelHSLSat", kPage, 8, 56, 140, 14, "Saturation (S):"},
    {Kind::Track, "", kPage, 150, 52, 360, 26, nullptr, Of<&PL::TrackHSLSat>,
     On<&PL::HSLTrackChange>},
    {Kind::Edit, "", kPage, 520, 54, 50, 21, nullptr, Of<&PL::EditHSLSat>, On<&PL::HSLEditChange>},
    {Kind::Label, "LabelHSLLum", kPage, 8, 96, 140, 14, "Luminosity (L):"},
    {Kind::Track, "", kPage, 150, 92, 360, 26, nullptr, Of<&PL::TrackHSLLum>,
     On<&PL::HSLTrackChange>},
    {Kind::Edit, "", kPage, 520, 94, 50, 21, nullptr, Of<&PL::EditHSLLum>, On<&PL::HSLEditChange>},
};

// The three channel tracks share RGBTrackChange, and the three edits share RGBEditChange.
const Row kRgbPage[] = {
    {Kind::Label, "LabelRed", kPage, 8, 16, 140, 14, "Red (R):"},
    {Kind::Track, "", kPage, 150, 12, 360, 26, nullptr, Of<&PL::TrackRed>, On<&PL::RGBTrackChange>},
    {Kind::Edit, "", kPage, 520, 14, 50, 21, nullptr, Of<&PL::EditRed>, On<&PL::RGBEditChange>},
    {Kind::Label, "LabelGreen", kPage, 8, 56, 140, 14, "Green (G):"},
    {Kind::Track, "", kPage, 150, 52, 360, 26, nullptr, Of<&PL::TrackGreen>,
     On<&PL::RGBTrackChange>},
    {Kind::Edit, "", kPage, 520, 54, 50, 21, nullptr, Of<&PL::EditGreen>, On<&PL::RGBEditChange>},
    {Kind::Label, "LabelBlue", kPage, 8, 96, 140, 14, "Blue (B):"},
    {Kind::Track, "", kPage, 150, 92, 360, 26, nullptr, Of<&PL::TrackBlue>,
     On<&PL::RGBTrackChange>},
    {Kind::Edit, "", kPage, 520, 94, 50, 21, nullptr, Of<&PL::EditBlue>, On<&PL::RGBEditChange>},
};

// The three sliders, narrower than on the other pages, and the two colour boxes.
const Row kHsvPage[] = {
    {Kind::Label, "LabelHSVHue", kPage, 8, 16, 110, 14, "Hue (H):"},
    {Kind::Track, "", kPage, 120, 12, 160, 26, nullptr, Of<&PL::TrackHSVHue>,
     On<&PL::HSVTrackChange>},
    {Kind::Edit, "", kPage, 286, 14, 44, 21, nullptr, Of<&PL::EditHSVHue>, On<&PL::HSVEditChange>},
    {Kind::Label, "LabelHSVSat", kPage, 8, 56, 110, 14, "Saturation (S):"},
    {Kind::Track, "", kPage, 120, 52, 160, 26, nullptr, Of<&PL::TrackHSVSat>,
     On<&PL::HSVTrackChange>},
    {Kind::Edit, "", kPage, 286, 54, 44, 21, nullptr, Of<&PL::EditHSVSat>, On<&PL::HSVEditChange>},
    {Kind::Label, "LabelHSVVal", kPage, 8, 96, 110, 14, "Value (V):"},
    {Kind::Track, "", kPage, 120, 92, 160, 26, nullptr, Of<&PL::TrackHSVVal>,
     On<&PL::HSVTrackChange>},
    {Kind::Edit, "", kPage, 286, 94, 44, 21, nullptr, Of<&PL::EditHSVVal>, On<&PL::HSVEditChange>},
    {Kind::Label, "LabelBase", kPage, 350, 4, 140, 14, "Base color:"},
    {Kind::ColourBox, "", kPage, 350, 20, 150, 120, nullptr, Of<&PL::BaseColour>,
     On<&PL::HSVBoxChange>},
    {Kind::Label, "LabelNew", kPage, 520, 4, 140, 14, "New color:"},
    {Kind::ColourBox, "", kPage, 520, 20, 150, 120, nullptr, Of<&PL::NewColour>,
     On<&PL::HSVBoxChange>},
};

// The kernel's edits run down the columns (Edit8.. in the tab order), then the divisor.
const Row kUserFilterPage[] = {
    {Kind::Group, "GroupFilter", kPage, 8, 4, 230, 150, nullptr},
    {Kind::Edit, "", "GroupFilter", 12, 20, 45, 21, nullptr, At<&PL::EditFilter, 0>, FilterEdit<0>},
    {Kind::UpDown, "", "GroupFilter", 0, 0, 0, 0, nullptr, nullptr, nullptr, -100, 100, 1},
    {Kind::Edit, "", "GroupFilter", 12, 50, 45, 21, nullptr, At<&PL::EditFilter, 3>, FilterEdit<3>},
    {Kind::UpDown, "", "GroupFilter", 0, 0, 0, 0, nullptr, nullptr, nullptr, -100, 100, 1},
    {Kind::Edit, "", "GroupFilter", 12, 80, 45, 21, nullptr, At<&PL::EditFilter, 6>, FilterEdit<6>},
    {Kind::UpDown, "", "GroupFilter", 0, 0, 0, 0, nullptr, nullptr, nullptr, -100, 100, 1},
    {Kind::Edit, "", "GroupFilter", 82, 20, 45, 21, nullptr, At<&PL::EditFilter, 1>, FilterEdit<1>},
    {Kind::UpDown, "", "GroupFilter", 0, 0, 0, 0, nullptr, nullptr, nullptr, -100, 100, 1},
    {Kind::Edit, "", "GroupFilter", 82, 50, 45, 21, nullptr, At<&PL::EditFilter, 4>, FilterEdit<4>},
    {Kind::UpDown, "", "GroupFilter", 0, 0, 0, 0, nullptr, nullptr, nullptr, -100, 100, 1},
    {Kind::Edit, "", "GroupFilter", 82, 80, 45, 21, nullptr, At<&PL::EditFilter, 7>, FilterEdit<7>},
    {Kind::UpDown, "", "GroupFilter", 0, 0, 0, 0, nullptr, nullptr, nullptr, -100, 100, 1},
    {Kind::Edit, "", "GroupFilter", 152, 20, 45, 21, nullptr, At<&PL::EditFilter, 2>,
     FilterEdit<2>},
    {Kind::UpDown, "", "GroupFilter", 0, 0, 0, 0, nullptr, nullptr, nullptr, -100, 100, 1},
    {Kind::Edit, "", "GroupFilter", 152, 50, 45, 21, nullptr, At<&PL::EditFilter, 5>,
     FilterEdit<5>},
    {Kind::UpDown, "", "GroupFilter", 0, 0, 0, 0, nullptr, nullptr, nullptr, -100, 100, 1},
    {Kind::Edit, "", "GroupFilter", 152, 80, 45, 21, nullptr, At<&PL::EditFilter, 8>,
     FilterEdit<8>},
    {Kind::UpDown, "", "GroupFilter", 0, 0, 0, 0, nullptr, nullptr, nullptr, -100, 100, 1},
    {Kind::Label, "LabelDivisor", "GroupFilter", 12, 114, 140, 14, "Divisor"},
    {Kind::Edit, "", "GroupFilter", 82, 110, 45, 21, nullptr, At<&PL::EditFilter, 9>,
     FilterEdit<9>},
    {Kind::UpDown, "", "GroupFilter", 0, 0, 0, 0, nullptr, nullptr, nullptr, -100, 100, 1},
    {Kind::Group, "GroupPresets", kPage, 248, 4, 130, 150, nullptr},
    {Kind::List, "ListBox1", "GroupPresets", 8, 18, 114, 124, nullptr, Of<&PL::Presets>,
     On<&PL::FilterPresetClick>},
    {Kind::Button, "ButtonLoad", kPage, 390, 20, 70, 25, "Load", nullptr, On<&PL::LoadFilterClick>},
    {Kind::Button, "ButtonSave", kPage, 390, 52, 70, 25, "Save", nullptr, On<&PL::SaveFilterClick>},
};

// The histogram above the threshold ruler, whose grips stand under the plot's columns
// (the binding lines the ruler up with the plot); the equalisation ruler beside it.
const Row kEqualizationPage[] = {
    {Kind::Group, "GroupHistogram", kPage, 8, 0, 330, 122, nullptr},
    {Kind::Histogram, "", "GroupHistogram", 8, 14, 226, 102, nullptr},
    {Kind::CheckList, "CheckListBox1", "GroupHistogram", 240, 14, 82, 70, nullptr,
     Of<&PL::Channels>, On<&PL::ChannelsClick>},
    {Kind::Label, "LabelThreshold", kPage, 8, 124, 140, 14, "Threshold"},
    {Kind::Ruler, "RulerBox1", kPage, 8, 138, 330, 34, nullptr, Of<&PL::Ruler1>, nullptr, 1},
    {Kind::Text, "", kPage, 8, 174, 140, 14, "0", Of<&PL::Label16>},
    {Kind::Text, "", kPage, 198, 174, 140, 14, "255", Of<&PL::Label17>},
    {Kind::Toggle, "SpeedButton3", kPage, 360, 96, 90, 23, "Equalize", Of<&PL::Equalize>,
     On<&PL::EqualizeClick>},
    {Kind::Label, "LabelEqualization", kPage, 360, 124, 140, 14, "Equalization"},
    {Kind::Ruler, "RulerBox2", kPage, 360, 138, 250, 34, nullptr, Of<&PL::Ruler2>, nullptr, 2},
    {Kind::Text, "", kPage, 360, 174, 140, 14, "0", Of<&PL::Label20>},
    {Kind::Text, "", kPage, 470, 174, 140, 14, "255", Of<&PL::Label21>},
};

// Bump map and lens: four geometry edits with up-downs in a group, and one more value.
const Row kBumpMapPage[] = {
    {Kind::Group, "GroupLight", kPage, 8, 4, 220, 150, nullptr},
    {Kind::Label, "LabelBumpLeft", "GroupLight", 10, 23, 140, 14, "Left:"},
    {Kind::Edit, "", "GroupLight", 110, 20, 70, 21, nullptr, At<&PL::EditBump, 0>,
     On<&PL::BumpEditChange>},
    {Kind::UpDown, "", "GroupLight", 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 32767, 10},
    {Kind::Label, "LabelBumpTop", "GroupLight", 10, 53, 140, 14, "Top:"},
    {Kind::Edit, "", "GroupLight", 110, 50, 70, 21, nullptr, At<&PL::EditBump, 1>,
     On<&PL::BumpEditChange>},
    {Kind::UpDown, "", "GroupLight", 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 32767, 10},
    {Kind::Label, "LabelBumpWidth", "GroupLight", 10, 83, 140, 14, "Width:"},
    {Kind::Edit, "", "GroupLight", 110, 80, 70, 21, nullptr, At<&PL::EditBump, 2>,
     On<&PL::BumpEditChange>},
    {Kind::UpDown, "", "GroupLight", 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 32767, 10},
    {Kind::Label, "LabelBumpHeight", "GroupLight", 10, 113, 140, 14, "Height:"},
    {Kind::Edit, "", "GroupLight", 110, 110, 70, 21, nullptr, At<&PL::EditBump, 3>,
     On<&PL::BumpEditChange>},
    {Kind::UpDown, "", "GroupLight", 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 32767, 10},
    {Kind::Label, "LabelQuantity", kPage, 240, 10, 140, 14, "Source image quantity (%):"},
    {Kind::Edit, "", kPage, 240, 28, 60, 21, nullptr, At<&PL::EditBump, 4>,
     On<&PL::BumpEditChange>},
    {Kind::UpDown, "", kPage, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 100, 10},
    {Kind::Label, "LabelColour", kPage, 240, 60, 140, 14, "Color:"},
    {Kind::ColourBox, "", kPage, 240, 76, 110, 80, nullptr, Of<&PL::BumpColour>,
     On<&PL::BumpColourChange>},
};

// This has the same geometry as the bump map's group. The refraction up-down steps by 1 over
// 0..32767, where the geometry up-downs step by 10.
const Row kLensPage[] = {
    {Kind::Group, "GroupLens", kPage, 8, 4, 220, 150, nullptr},
    {Kind::Label, "LabelLensLeft", "GroupLens", 10, 23, 140, 14, "Left:"},
    {Kind::Edit, "", "GroupLens", 110, 20, 70, 21, nullptr, At<&PL::EditLens, 0>,
     On<&PL::LensEditChange>},
    {Kind::UpDown, "", "GroupLens", 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 32767, 10},
    {Kind::Label, "LabelLensTop", "GroupLens", 10, 53, 140, 14, "Top:"},
    {Kind::Edit, "", "GroupLens", 110, 50, 70, 21, nullptr, At<&PL::EditLens, 1>,
     On<&PL::LensEditChange>},
    {Kind::UpDown, "", "GroupLens", 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 32767, 10},
    {Kind::Label, "LabelLensWidth", "GroupLens", 10, 83, 140, 14, "Width:"},
    {Kind::Edit, "", "GroupLens", 110, 80, 70, 21, nullptr, At<&PL::EditLens, 2>,
     On<&PL::LensEditChange>},
    {Kind::UpDown, "", "GroupLens", 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 32767, 10},
    {Kind::Label, "LabelLensHeight", "GroupLens", 10, 113, 140, 14, "Height:"},
    {Kind::Edit, "", "GroupLens", 110, 110, 70, 21, nullptr, At<&PL::EditLens, 3>,
     On<&PL::LensEditChange>},
    {Kind::UpDown, "", "GroupLens", 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 32767, 10},
    {Kind::Label, "LabelRefraction", kPage, 240, 10, 140, 14, "Refraction:"},
    {Kind::Edit, "", kPage, 240, 28, 60, 21, nullptr, At<&PL::EditLens, 4>,
     On<&PL::LensEditChange>},
    {Kind::UpDown, "", kPage, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 32767, 1},
};

// The checkbox shares WaveEditChange with the edits, so toggling reflection reruns the same logic
// step. The phase up-down stops at 359.
const Row kWavePage[] = {
    {Kind::Group, "GroupWave", kPage, 8, 4, 240, 150, nullptr},
    {Kind::Label, "LabelAmplitude", "GroupWave", 10, 23, 140, 14, "Amplitude"},
    {Kind::Edit, "", "GroupWave", 110, 20, 70, 21, nullptr, At<&PL::EditWave, 0>,
     On<&PL::WaveEditChange>},
    {Kind::UpDown, "", "GroupWave", 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 32767, 1},
    {Kind::Label, "LabelWaveLength", "GroupWave", 10, 53, 140, 14, "Wave length"},
    {Kind::Edit, "", "GroupWave", 110, 50, 70, 21, nullptr, At<&PL::EditWave, 1>,
     On<&PL::WaveEditChange>},
    {Kind::UpDown, "", "GroupWave", 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 32767, 1},
    {Kind::Label, "LabelPhase", "GroupWave", 10, 83, 140, 14, "Phase"},
    {Kind::Edit, "", "GroupWave", 110, 80, 70, 21, nullptr, At<&PL::EditWave, 2>,
     On<&PL::WaveEditChange>},
    {Kind::UpDown, "", "GroupWave", 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 359, 1},
    {Kind::Check, "CheckBox2", "GroupWave", 10, 112, 150, 17, "Reflective", Of<&PL::Reflective>,
     On<&PL::WaveEditChange>},
};

// The list's lo 1 makes its Changed hook clear and refill the items, not just move the selection.
// The window size edit shares MorphChange with the list.
const Row kMorphPage[] = {
    {Kind::Group, "GroupMorph", kPage, 8, 4, 300, 150, nullptr},
    {Kind::Label, "LabelMorphFilter", "GroupMorph", 10, 20, 140, 14, "Filter:"},
    {Kind::List, "ListBox2", "GroupMorph", 10, 36, 130, 70, nullptr, Of<&PL::MorphKinds>,
     On<&PL::MorphChange>, 1},
    {Kind::Label, "LabelWindow", "GroupMorph", 160, 20, 140, 14, "Window size:"},
    {Kind::Edit, "", "GroupMorph", 160, 36, 60, 21, nullptr, Of<&PL::EditWindow>,
     On<&PL::MorphChange>},
    {Kind::UpDown, "", "GroupMorph", 0, 0, 0, 0, nullptr, nullptr, nullptr, 1, 64, 1},
};

// The track's step 500 becomes its tick frequency, so ticks are drawn every 500 units of the
// model's range.
const Row kRotatePage[] = {
    {Kind::Label, "LabelRotate", kPage, 8, 12, 140, 14, "Rotate:"},
    {Kind::Track, "", kPage, 150, 8, 360, 26, nullptr, Of<&PL::TrackRotate>,
     On<&PL::RotateTrackChange>, 0, 0, 500},
    {Kind::Edit, "", kPage, 520, 10, 70, 21, nullptr, Of<&PL::EditRotate>,
     On<&PL::RotateEditChange>},
    {Kind::Label, "LabelFlip", kPage, 8, 60, 60, 14, "Flip"},
    {Kind::Toggle, "SpeedButtonFlipHor", kPage, 150, 56, 110, 23, "Horizontally", Of<&PL::FlipHor>,
     On<&PL::FlipClick>, 0, 0, 0, "Flip Horizontally"},
    {Kind::Toggle, "SpeedButtonFlipVer", kPage, 270, 56, 110, 23, "Vertically", Of<&PL::FlipVer>,
     On<&PL::FlipClick>, 0, 0, 0, "Flip Vertically"},
};

// The View row's name resolves to the form's third view. The Clear button's name is "Clear", so
// SetLanguage finds it under that key.
const Row kFftPage[] = {
    {Kind::Group, "GroupFFT", kPage, 8, 0, 300, 190, nullptr},
    {Kind::View, "DadirAvView1", "GroupFFT", 8, 16, 160, 160, nullptr},
    {Kind::Progress, "", "GroupFFT", 176, 160, 116, 16, nullptr, Of<&PL::Progress>},
    {Kind::Button, "Clear", "GroupFFT", 176, 16, 100, 25, "Clear", nullptr, On<&PL::FFTClearClick>},
    {Kind::Button, "Button7", "GroupFFT", 176, 48, 100, 25, "Reset", nullptr,
     On<&PL::FFTResetClick>},
    {Kind::Check, "CheckBox1", "GroupFFT", 176, 84, 116, 17, "Gray scale", Of<&PL::GrayScaleCheck>,
     On<&PL::FFTGrayClick>},
};

// The sizes the kinds are first made at; a row of another size is given its own
// once the control has its caption and value.
constexpr Integer kLabelWidth = 140, kCheckWidth = 150, kColourBoxWidth = 110,
                  kColourBoxHeight = 80;

}  // namespace previews_table

// Makes the form's controls from the tables, each bound to its model: the kinds of
// control the pages use, and the pages in the order the form makes them.
struct TfPreviews::Builder {
  using Kind = previews_table::Kind;
  using Row = previews_table::Row;
  static constexpr const char* kPage = previews_table::kPage;
  static constexpr Integer kLabelWidth = previews_table::kLabelWidth;
  static constexpr Integer kCheckWidth = previews_table::kCheckWidth;
  static constexpr Integer kColourBoxWidth = previews_table::kColourBoxWidth;
  static constexpr Integer kColourBoxHeight = previews_table::kColourBoxHeight;

  // The Builder lives only during Build. Its lambdas capture the logic and binding objects that
  // these references point to, not the Builder itself, so they stay valid after it is gone.
  TfPreviews& form;
  TPreviewsLogic& logic;
  Binding& binding;

  TControl* named(const std::string& name, TControl* c) {
    // Rows with an empty name are skipped, so they can be found only through byModel.
    if (!name.empty()) binding.byName[name] = c;
    return c;
  }
  std::function<void()> handler(const Row& r) {
    // A row with no handler gives an empty std::function. button() tests for this before it wires
    // OnClick.
    if (r.on == nullptr) return nullptr;
    return [&L = logic, on = r.on] { on(L); };
  }
  template <typename M>
  M& model(const Row& r) {
    // Requires a non-null model function on the row. The result is only as right as the row's
    // kind-to-type match.
    return *static_cast<M*>(r.model(logic));
  }

  // Makes the rows of a table on a page (or the form), in order.
  void make(TWinControl* page, const Row* rows, size_t count) {
    // This runs parallel to rows, so made[j] is the control of rows[j]. That is how a parent row
    // found by name yields its control.
    std::vector<TControl*> made;
    // An UpDown attaches to the nearest Edit row above it, even across labels. For example, the
    // Divisor label sits between no edit and its own Edit, and the UpDown that follows takes that
    // Edit. An UpDown with no earlier Edit gets null.
    TEdit* lastEdit = nullptr;
    for (size_t i = 0; i < count; ++i) {
      const Row& r = rows[i];
      TWinControl* parent = page;
      // The parent must appear earlier in the table. Every earlier row is scanned, so if names
      // repeated, the last match would win. If nothing matches, the page is kept. The cast assumes
      // the named row made a window control, as Group rows do.
      if (r.parent != kPage)
        for (size_t j = 0; j < i; ++j)
          if (std::string(rows[j].name) == r.parent) parent = static_cast<TWinControl*>(made[j]);
      TControl* c = makeOne(r, parent, lastEdit);
      // This is updated after makeOne, so an UpDown row always sees the edit made before it, not
      // itself.
      if (r.kind == Kind::Edit) lastEdit = static_cast<TEdit*>(c);
      if (r.hint != nullptr) c->SetHint(r.hint);
      made.push_back(c);
    }
  }

  TControl* makeOne(const Row& r, TWinControl* parent, TEdit* lastEdit) {
    switch (r.kind) {
      case Kind::Label: {
        auto* l = label(parent, r.x, r.y, r.name, r.caption);
        // Labels are made kLabelWidth wide, so only a differing row is resized. For example,
        // LabelHSVHue's 110 triggers SetWidth(110), while a 140 row is left as made.
        if (r.w != kLabelWidth) l->SetWidth(r.w);
        return l;
      }
      case Kind::Text: {
        auto* l = label(parent, r.x, r.y, r.name, r.caption);
        // The row's caption ("0", "255") shows until the logic's first Changed writes model.Text.
        bindText(model<TPvText>(r), l);
        return l;
      }
      case Kind::Edit:
        return edit(parent, r.x, r.y, r.w, model<TPvText>(r), handler(r));
      case Kind::UpDown:
        // The row gives the range and step. For example, a bump map row gives 0..32767 in steps of
        // 10, and a kernel row gives -100..100 in steps of 1.
        return updown(parent, lastEdit, r.lo, r.hi, r.step);
      case Kind::Track: {
        auto* t = track(parent, r.x, r.y, r.w, model<TPvNumber>(r), handler(r));
        // Only rows with a non-zero step change the frequency. In these tables, only the rotate
        // track does, with 500.
        if (r.step != 0) t->SetFrequency(r.step);
        return t;
      }
      case Kind::Toggle:
        return toggle(parent, r.x, r.y, r.w, r.name, r.caption, model<TPvToggle>(r), handler(r));
      case Kind::Check: {
        auto* c = check(parent, r.x, r.y, r.name, r.caption, model<TPvToggle>(r), handler(r));
        if (r.w != kCheckWidth) c->SetWidth(r.w);
        return c;
      }
      case Kind::Button:
        return button(parent, r.x, r.y, r.w, r.name, r.caption, handler(r));
      case Kind::Group:
        return group(parent, r.x, r.y, r.w, r.h, r.name);
      case Kind::ColourBox: {
        auto* h = hsvbox(parent, r.x, r.y, model<TPvColourBox>(r), handler(r));
        // The HSV page's 150x120 boxes differ from the 110x80 default and are rebounded. The bump
        // map's 110x80 box keeps its first bounds.
        if (r.w != kColourBoxWidth || r.h != kColourBoxHeight) h->SetBounds(r.x, r.y, r.w, r.h);
        return h;
      }
      case Kind::List:
        return list(parent, r, model<TPvList>(r));
      case Kind::CheckList:
        return channels(parent, r);
      case Kind::Ruler:
        return ruler(parent, r, model<TPvRuler>(r));
      case Kind::Histogram: {
        // Kept in the binding for Activate, which gives it its source, and for the RedrawHistogram
        // hook.
        binding.histogram = new THistogramBox(&form);
        binding.histogram->SetParent(parent);
        binding.histogram->SetBounds(r.x, r.y, r.w, r.h);
        return binding.histogram;
      }
      case Kind::Progress:
        return progress(parent, r, model<TPvNumber>(r));
      case Kind::View: {
        const std::string name = r.name;
        // Any name other than the first two falls through to DadirAvView1.
        TDadirAvView* v = name == "DadirAv1"   ? form.DadirAv1
                          : name == "DadirAv2" ? form.DadirAv2
                                               : form.DadirAvView1;
        v->SetParent(parent);
        v->SetBounds(r.x, r.y, r.w, r.h);
        return v;
      }
    }
    return nullptr;
  }

  TLabel* label(TWinControl* parent, Integer x, Integer y, const std::string& name,
                const AnsiString& text) {
    auto* l = new TLabel(&form);
    l->SetParent(parent);
    l->SetBounds(x, y, kLabelWidth, 14);
    l->SetCaption(text);
    named(name, l);
    return l;
  }
  void bindText(TPvText& model, TLabel* l) {
    Binding& b = binding;
    b.byModel[&model] = l;
    // Labels raise no change event, but the write still goes through Sync, like every other
    // control's.
    model.Changed = [&b, l, &model] { b.Sync([&] { l->SetCaption(model.Text); }); };
  }
  TEdit* edit(TWinControl* parent, Integer x, Integer y, Integer w, TPvText& model,
              std::function<void()> handler) {
    Binding& b = binding;
    auto* e = new TEdit(&form);
    e->SetParent(parent);
    e->SetBounds(x, y, w, 21);
    // The initial text is written before OnChange is assigned, so building the form runs no
    // handler.
    e->SetText(model.Text);
    b.byModel[&model] = e;
    // SetText raises OnChange. Inside Sync, the handler returns before copying back, so a value
    // the logic set does not loop into the logic again.
    model.Changed = [&b, e, &model] { b.Sync([&] { e->SetText(model.Text); }); };
    e->OnChange = [&b, e, &model, handler](TObject*) {
      if (b.syncing) return;
      // The model is updated before the handler runs, because the handler reads the model, not the
      // control.
      model.Text = e->GetText();
      handler();
    };
    return e;
  }
  TUpDown* updown(TWinControl* parent, TEdit* e, Integer lo, Integer hi, Integer step) {
    auto* u = new TUpDown(&form);
    u->SetParent(parent);
    u->SetMin(lo);
    u->SetMax(hi);
    u->SetIncrement(step);
    u->SetAssociate(e);
    return u;
  }
  TTrackBar* track(TWinControl* parent, Integer x, Integer y, Integer w, TPvNumber& model,
                   std::function<void()> handler) {
    Binding& b = binding;
    auto* t = new TTrackBar(&form);
    t->SetParent(parent);
    t->SetBounds(x, y, w, 26);
    // Min and max are set before the position, so the model's position is not clamped to the bar's
    // default range.
    t->SetMin(model.Min);
    t->SetMax(model.Max);
    t->SetPosition(model.Position);
    t->SetThumbLength(10);
    b.byModel[&model] = t;
    model.Changed = [&b, t, &model] { b.Sync([&] { t->SetPosition(model.Position); }); };
    t->OnChange = [&b, t, &model, handler](TObject*) {
      if (b.syncing) return;
      model.Position = t->GetPosition();
      handler();
    };
    return t;
  }
  TSpeedButton* toggle(TWinControl* parent, Integer x, Integer y, Integer w,
                       const std::string& name, const AnsiString& caption, TPvToggle& model,
                       std::function<void()> handler) {
    Binding& b = binding;
    auto* s = new TSpeedButton(&form);
    s->SetParent(parent);
    s->SetBounds(x, y, w, 23);
    // Each toggle gets a group index of its own, found from how many models were bound before it.
    // For example, SpeedButton1 is the first bound control and gets 100. Every later binding
    // raises the count, so no two toggles share a group. With AllowAllUp, each one can stay down
    // or come back up alone.
    s->SetGroupIndex(static_cast<Integer>(b.byModel.size()) + 100);
    s->SetAllowAllUp(true);
    s->SetCaption(caption);
    s->SetDown(model.Down);
    named(name, s);
    b.byModel[&model] = s;
    model.Changed = [&b, s, &model] { b.Sync([&] { s->SetDown(model.Down); }); };
    s->OnClick = [&b, s, &model, handler](TObject*) {
      if (b.syncing) return;
      // The button's down state after the click is the new value the model takes.
      model.Down = s->GetDown();
      handler();
    };
    return s;
  }
  TCheckBox* check(TWinControl* parent, Integer x, Integer y, const std::string& name,
                   const AnsiString& caption, TPvToggle& model, std::function<void()> handler) {
    Binding& b = binding;
    auto* c = new TCheckBox(&form);
    c->SetParent(parent);
    // This is made at kCheckWidth (150) by 17. makeOne resizes rows of another width.
    c->SetBounds(x, y, 150, 17);
    c->SetCaption(caption);
    c->SetChecked(model.Down);
    named(name, c);
    b.byModel[&model] = c;
    model.Changed = [&b, c, &model] { b.Sync([&] { c->SetChecked(model.Down); }); };
    c->OnClick = [&b, c, &model, handler](TObject*) {
      if (b.syncing) return;
      model.Down = c->GetChecked();
      handler();
    };
    return c;
  }
  TButton* button(TWinControl* parent, Integer x, Integer y, Integer w, const std::string& name,
                  const AnsiString& caption, std::function<void()> handler) {
    auto* bt = new TButton(&form);
    bt->SetParent(parent);
    bt->SetBounds(x, y, w, 25);
    bt->SetCaption(caption);
    named(name, bt);
    // Buttons without a row handler get no OnClick here. The OK button's handler is set later in
    // Views, and Cancel closes through its modal result.
    if (handler) bt->OnClick = [handler](TObject*) { handler(); };
    return bt;
  }
  TGroupBox* group(TWinControl* parent, Integer x, Integer y, Integer w, Integer h,
                   const std::string& name) {
    auto* g = new TGroupBox(&form);
    g->SetParent(parent);
    g->SetBounds(x, y, w, h);
    named(name, g);
    return g;
  }
  THSVBox* hsvbox(TWinControl* parent, Integer x, Integer y, TPvColourBox& model,
                  std::function<void()> handler) {
    Binding& b = binding;
    auto* h = new THSVBox(&form);
    h->SetParent(parent);
    // This is the default 110x80 that makeOne compares each ColourBox row against.
    h->SetBounds(x, y, 110, 80);
    h->SetHue(model.Hue);
    h->SetSat(model.Sat);
    h->SetVal(model.Val);
    b.byModel[&model] = h;
    model.Changed = [&b, h, &model] {
      b.Sync([&] {
        h->SetHue(model.Hue);
        h->SetSat(model.Sat);
        h->SetVal(model.Val);
      });
    };
    h->OnChange = [&b, h, &model, handler](TObject*) {
      if (b.syncing) return;
      // All three values are copied before the handler runs, so the logic sees one consistent
      // colour.
      model.Hue = h->GetHue();
      model.Sat = h->GetSat();
      model.Val = h->GetVal();
      handler();
    };
    return h;
  }
  // A list with one item chosen; refill: the logic changes its items too.
  TListBox* list(TWinControl* parent, const Row& r, TPvList& model) {
    Binding& b = binding;
    auto* l = new TListBox(&form);
    l->SetParent(parent);
    l->SetBounds(r.x, r.y, r.w, r.h);
    for (const auto& item : model.Items) l->GetItems()->Add(item);
    // The first item is chosen at build, whatever model.ItemIndex holds, until the logic's first
    // Changed sets it.
    l->SetItemIndex(0);
    named(r.name, l);
    b.byModel[&model] = l;
    if (r.lo == 1) {
      // With lo 1, the items are cleared and re-added from the model each time, then the model's
      // index is chosen.
      model.Changed = [&b, l, &model] {
        b.Sync([&] {
          l->GetItems()->Clear();
          for (const auto& item : model.Items) l->GetItems()->Add(item);
          l->SetItemIndex(model.ItemIndex);
        });
      };
    } else {
      model.Changed = [&b, l, &model] { b.Sync([&] { l->SetItemIndex(model.ItemIndex); }); };
    }
    // The handler is captured by value, because this lambda outlives the call to handler().
    l->OnClick = [&b, l, &model, on = handler(r)](TObject*) {
      if (b.syncing) return;
      model.ItemIndex = l->GetItemIndex();
      on();
    };
    return l;
  }
  // The equalisation page's channels: their names and checks come from the logic.
  TCheckListBox* channels(TWinControl* parent, const Row& r) {
    Binding& b = binding;
    TPvList& model = this->model<TPvList>(r);
    auto* c = new TCheckListBox(&form);
    c->SetParent(parent);
    c->SetBounds(r.x, r.y, r.w, r.h);
    for (const auto& item : model.Items) c->GetItems()->Add(item);
    named(r.name, c);
    b.byModel[&model] = c;
    model.Changed = [&b, c, &model] {
      b.Sync([&] {
        // The items are rebuilt only when the count differs; otherwise each string is rewritten in
        // place. For example, three items in both gives three SetStrings calls, while four in the
        // model against three shown gives a clear and four adds.
        if (c->GetItems()->GetCount() != static_cast<Integer>(model.Items.size())) {
          c->GetItems()->Clear();
          for (const auto& item : model.Items) c->GetItems()->Add(item);
        } else {
          for (size_t i = 0; i < model.Items.size(); ++i)
            c->GetItems()->SetStrings(static_cast<Integer>(i), model.Items[i]);
        }
        // Checks are applied by index for each entry of model.Checked. The logic's Checked size
        // decides how many boxes are set.
        for (size_t i = 0; i < model.Checked.size(); ++i)
          c->SetChecked(static_cast<Integer>(i), model.Checked[i]);
      });
    };
    c->OnClickCheck = [&b, c, &model, on = handler(r)](TObject*) {
      if (b.syncing) return;
      // The logic's Checked size decides how many boxes are read back.
      for (size_t i = 0; i < model.Checked.size(); ++i)
        model.Checked[i] = c->Checked(static_cast<Integer>(i));
      on();
    };
    return c;
  }
  // A ruler of two grips over 0..255; the threshold ruler's grips are arrows.
  TRulerBox* ruler(TWinControl* parent, const Row& r, TPvRuler& model) {
    Binding& b = binding;
    TPreviewsLogic& L = logic;
    auto* rb = new TRulerBox(&form);
    rb->SetParent(parent);
    rb->SetBounds(r.x, r.y, r.w, r.h);
    // The row's lo says which ruler this is. Only ruler 1 is kept in the binding for alignment,
    // and only its grips are arrows.
    const Integer which = r.lo;
    if (which == 1) b.ruler1 = rb;
    rb->SetGripsCount(2);
    rb->SetViewMin(0);
    rb->SetViewMax(255);
    rb->SetFitInView(true);
    // Both grips can move over the whole 0..255 view.
    for (Integer i = 0; i < 2; ++i) {
      rb->SetGripsMin(i, 0);
      rb->SetGripsMax(i, 255);
      rb->SetGripsCol(i, 0x808080);
      if (which == 1) rb->SetGripsKind(i, gkArrow2);
    }
    named(r.name, rb);
    TPvRuler* m = &model;
    b.byModel[m] = rb;
    m->Changed = [&b, rb, m] {
      b.Sync([&] {
        rb->SetGripsPos(0, m->Grips[0]);
        rb->SetGripsPos(1, m->Grips[1]);
      });
    };
    rb->OnRulerPosChange = [&b, rb, m, &L, which](TObject*, Integer grip) {
      if (b.syncing) return;
      // Both grip positions are copied even when one moved. The logic is told the ruler number and
      // the grip index.
      m->Grips = {rb->GetGripsPos(0), rb->GetGripsPos(1)};
      L.RulerGripMoved(which, grip);
    };
    return rb;
  }
  TProgressBar* progress(TWinControl* parent, const Row& r, TPvNumber& model) {
    Binding& b = binding;
    b.progress = new TProgressBar(&form);
    b.progress->SetParent(parent);
    b.progress->SetBounds(r.x, r.y, r.w, r.h);
    // The bar reads model.Position as a value in 0..100.
    b.progress->SetRange(0, 100);
    b.byModel[&model] = b.progress;
    // The transforms run without the loop: the bar is painted at each step, or a
    // person would see it only at the end, back at 0.
    model.Changed = [&b, &model] {
      b.progress->SetPosition(model.Position);
      b.progress->Update();
    };
    return b.progress;
  }

  template <size_t N>
  void page(Integer t, const Row (&rows)[N]) {
    // Requires PageControl to have run, since it fills sheets. N is the table's row count, taken
    // from the array.
    make(binding.sheets[static_cast<size_t>(t)], rows, N);
  }

  // The views and the buttons beside them: what the table does not say.
  void Views() {
    TfPreviews* self = &form;
    TPreviewsLogic& L = logic;
    Binding& b = binding;
    // The views table is made on the form itself. The steps below add what a row cannot say:
    // cursors, mouse hooks and the modal buttons.
    make(self, previews_table::kViews, std::size(previews_table::kViews));
    self->DadirAv1->SetViewCursor(crIEHand);
    self->DadirAv1->SetMouseInteract(TIEMouseInteract{miZoom, miScroll});
    self->DadirAv2->SetViewCursor(crIECross);
    // Both mouse down and mouse up on the result view go to the logic with the button and client
    // point. The shift state is dropped.
    auto mouse = [self](TObject*, TMouseButton button, TShiftState, Integer x, Integer y) {
      self->logic_->ResultMouse(button, x, y);
    };
    self->DadirAv2->OnMouseDown = mouse;
    self->DadirAv2->OnMouseUp = mouse;
    auto* ok = static_cast<TButton*>(b.byName["Button1"]);
    ok->SetDefault(true);
    ok->OnClick = [self](TObject*) {
      // The dialog closes with result 1 only when the logic's OkClick agrees. Otherwise it stays
      // open.
      if (self->logic_->OkClick()) self->SetModalResult(1);
    };
    auto* cancel = static_cast<TButton*>(b.byName["Button2"]);
    // Cancel closes with result 2 through its modal result and Escape, without calling the logic.
    cancel->SetModalResult(2);
    cancel->SetCancel(true);
    b.preview = static_cast<TButton*>(b.byName["Button3"]);
    b.byModel[&L.PreviewButton] = b.preview;
    // Enabling a button raises no click, so this hook writes without Sync.
    L.PreviewButton.Changed = [&b, &L] { b.preview->SetEnabled(L.PreviewButton.Enabled); };
    // Button6 is the only control here whose hint is switched on to be shown.
    b.byName["Button6"]->SetShowHint(true);
  }

  // The pages.
  void PageControl() {
    TPreviewsLogic& L = logic;
    Binding& b = binding;
    b.pages = new TPageControl(&form);
    b.pages->SetParent(&form);
    // The pages sit under the views: the views end at y 222, and the pages start at 232.
    b.pages->SetBounds(8, 232, 764, 240);
    named("PageControl1", b.pages);
    // Indexed by page number, so names[t] is page t's caption. Entry 0 is never used.
    const char* names[kPreviewPageCount + 1] = {
        "",         "Contrast", "HSL",  "RGB",           "User filter", "HSV", "Equalization",
        "Bump map", "Lens",     "Wave", "Morph filters", "Rotate",      "FFT"};
    for (Integer t = 1; t <= kPreviewPageCount; ++t) {
      auto* sheet = new TTabSheet(&form);
      sheet->SetPageControl(b.pages);
      sheet->SetCaption(names[t]);
      // The tag carries the page number, so the page control's OnChange can tell the logic which
      // page was chosen.
      sheet->SetTag(t);
      b.sheets[static_cast<size_t>(t)] = sheet;
      named("TabSheet" + std::to_string(t), sheet);
      b.byModel[&L.Pages[static_cast<size_t>(t)]] = sheet;
      // Each page's model shows or hides its own tab.
      L.Pages[static_cast<size_t>(t)].Changed = [&b, &L, t] {
        b.Sync([&] {
          b.sheets[static_cast<size_t>(t)]->SetTabVisible(L.Pages[static_cast<size_t>(t)].Visible);
        });
      };
    }
    // Pages[0] carries the active-page signal. An index outside 1..kPreviewPageCount leaves the
    // page control as it is.
    L.Pages[0].Changed = [&b, &L] {
      const Integer a = L.ActivePage();
      if (a >= 1 && a <= kPreviewPageCount)
        b.Sync([&] { b.pages->SetActivePage(b.sheets[static_cast<size_t>(a)]); });
    };
    b.pages->OnChange = [&b, &L](TObject*) {
      if (b.syncing) return;
      TTabSheet* page = b.pages->GetActivePage();
      // A change with no active page is ignored.
      if (page != nullptr) L.SetActivePage(static_cast<Integer>(page->GetTag()));
    };
  }

  // The user filter's load and save dialogs.
  void FilterDialogs() {
    TPreviewsLogic& L = logic;
    Binding& b = binding;
    b.open = new TOpenDialog(&form);
    b.open->SetTitle("Load filter");
    b.open->SetDefaultExt("flt");
    b.open->SetFilter("Filter (*.flt)|*.flt");
    b.open->SetOptions(TOpenOptions{ofPathMustExist, ofFileMustExist});
    b.save = new TSaveDialog(&form);
    b.save->SetTitle("Save filter");
    b.save->SetDefaultExt("flt");
    b.save->SetFilter("Filter (*.flt)|*.flt");
    b.save->SetOptions(TOpenOptions{ofPathMustExist});
    // Returns true and fills name only when the dialog is confirmed. On cancel, name is left
    // untouched.
    L.AskLoadFilter = [self = &form, &b](AnsiString& name) {
      b.open->SetInitialDir(self->InitialFolder);
      if (!b.open->Execute()) return false;
      name = b.open->GetFileName();
      return true;
    };
    L.AskSaveFilter = [self = &form, &b](AnsiString& name) {
      b.save->SetInitialDir(self->InitialFolder);
      if (!b.save->Execute()) return false;
      name = b.save->GetFileName();
      return true;
    };
  }

  // The histogram shows the channels the logic chose.
  void Histogram() {
    TPreviewsLogic& L = logic;
    Binding& b = binding;
    // HistogramKind's bits choose the channels: 1 red, 2 green, 4 blue, 8 gray. For example, 5
    // shows red and blue. The histogram is updated before alignment, because its plot's left is
    // known only after it has drawn.
    L.RedrawHistogram = [&b, &L] {
      THistogramKind kind;
      const Integer k = L.HistogramKind();
      if (k & 1) kind.Include(hkRed);
      if (k & 2) kind.Include(hkGreen);
      if (k & 4) kind.Include(hkBlue);
      if (k & 8) kind.Include(hkGray);
      b.histogram->SetHistogramKind(kind);
      b.histogram->Update();
      AlignThresholdRuler(b, L);
      LabelEnds(b.byName["RulerBox2"], b.byModel[&L.Label20], b.byModel[&L.Label21]);
    };
  }
  // Lines the threshold ruler up with the histogram's plot, whose left the histogram
  // gives in its own parent's coordinates (it is known once the histogram has drawn):
  // the ruler's left under the plot's first column, its width the plot's. The ruler
  // and the histogram have different parents, so the plot's left is carried through
  // the screen into the ruler's parent. Its labels follow its ends.
  static void AlignThresholdRuler(Binding& b, TPreviewsLogic& L) {
    THistogramBox* h = b.histogram;
    TRulerBox* r = b.ruler1;
    const TPoint plot = r->GetParent()->ScreenToClient(
        h->GetParent()->ClientToScreen(Point(h->GetPlotLeft(), 0)));
    // For example, with the histogram at left 8, width 226 and plot left 30, the plot is 226 - 22
    // = 204 wide.
    const Integer width = h->GetWidth() - (h->GetPlotLeft() - h->GetLeft());
    // If the plot has no width, the ruler and its labels are left where they are.
    if (width <= 0) return;
    r->SetBounds(plot.x, r->GetTop(), width, r->GetHeight());
    LabelEnds(r, b.byModel[&L.Label16], b.byModel[&L.Label17]);
  }
  // A ruler's value labels under its two ends (the labels take their text's width).
  static void LabelEnds(TControl* ruler, TControl* low, TControl* high) {
    // The low label starts at the ruler's left, and the high label ends at its right. For example,
    // a ruler at 360 that is 250 wide, with a high label 20 wide, puts that label at 590.
    low->SetLeft(ruler->GetLeft());
    high->SetLeft(ruler->GetLeft() + ruler->GetWidth() - high->GetWidth());
  }
};

void TfPreviews::Build() {
  using namespace previews_table;
  TPreviewsLogic& L = *logic_;
  // The order matters. Views comes before the pages. PageControl fills the sheets before any page.
  // The Histogram hook follows the equalisation page, whose ruler, histogram and labels it reads.
  Builder k{*this, L, *binding_};
  k.Views();
  k.PageControl();
  k.page(ppContrast, kContrastPage);
  k.page(ppHSL, kHslPage);
  k.page(ppRGB, kRgbPage);
  k.page(ppHSV, kHsvPage);
  k.page(ppUserFilter, kUserFilterPage);
  k.FilterDialogs();
  // Uses the form's window as owner once its handle exists, and no owner before that.
  L.ShowError = [this](const AnsiString& text) {
    MessageBox(HandleAllocated() ? GetHandle() : 0, text.c_str(), GetCaption().c_str(),
               MB_OK | MB_ICONERROR);
  };
  k.page(ppEqualization, kEqualizationPage);
  k.Histogram();
  k.page(ppBumpMap, kBumpMapPage);
  k.page(ppLens, kLensPage);
  k.page(ppWave, kWavePage);
  k.page(ppMorph, kMorphPage);
  k.page(ppRotate, kRotatePage);
  k.page(ppFFT, kFftPage);
  // The FFT view only selects. It is not given the zoom and scroll that the source view has.
  DadirAvView1->SetMouseInteract(TIEMouseInteract{miSelect});
  // Lets the logic pump the application's messages while it works.
  L.ProcessMessages = [] { Application->ProcessMessages(); };
  L.ShowPages = [&b = *binding_](bool visible) { b.pages->SetVisible(visible); };
  // The contrast page is shown first.
  binding_->pages->SetActivePage(binding_->sheets[ppContrast]);
  // Runs last, so every caption key can reach a control already made.
  SetLanguage(msSystem);
}
