// The status bar: panels in sunken frames along the bottom of a form, text or drawn
// by OnDrawPanel each time the bar paints, one simple panel instead of them, and
// the size grip of a sizeable form.
#include <algorithm>

#include "platform/vcl/ClassicLook.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Gdi.h"

namespace {

// At 96 DPI; the bar draws them at the screen's resolution.
constexpr Integer kTopMargin = 2;
// Width in 96-DPI pixels that PanelRect keeps free of panels at the bar's right edge while
// ShowsGrip is true; the outermost grip stripe drawn in Paint reaches the same 12 pixels.
constexpr Integer kGripSize = 12;

}  // namespace

// --- Panels ------------------------------------------------------------------------------

void TStatusPanel::Changed() { owner_->owner_->Invalidate(); }

// Each setter returns early on an unchanged value, so assigning the same width, text, style or
// bevel does not invalidate the bar; Changed reaches the bar through the panels collection's
// owner.
void TStatusPanel::SetWidth(Integer value) {
  if (value == width_) return;
  width_ = value;
  Changed();
}

void TStatusPanel::SetText(const AnsiString& value) {
  if (value == text_) return;
  text_ = value;
  Changed();
}

void TStatusPanel::SetStyle(TStatusPanelStyle value) {
  if (value == style_) return;
  style_ = value;
  Changed();
}

void TStatusPanel::SetBevel(TStatusPanelBevel value) {
  if (value == bevel_) return;
  bevel_ = value;
  Changed();
}

// A linear search of the owning collection by pointer; -1 when the panel is not in it.
Integer TStatusPanel::GetIndex() const {
  const auto& panels = owner_->panels_;
  for (size_t i = 0; i < panels.size(); ++i) {
    if (panels[i].get() == this) return static_cast<Integer>(i);
  }
  return -1;
}

// Throws EListError for any index outside 0 to Count - 1; Delete relies on this check.
TStatusPanel* TStatusPanels::GetItem(Integer index) const {
  if (index < 0 || index >= GetCount()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return panels_[static_cast<size_t>(index)].get();
}

TStatusPanel* TStatusPanels::Add() {
  // The collection owns the panel through unique_ptr; the pointer returned stays valid until
  // Delete or Clear destroys the panel.
  panels_.push_back(std::make_unique<TStatusPanel>(this));
  owner_->Invalidate();
  return panels_.back().get();
}

void TStatusPanels::Delete(Integer index) {
  // Called only for its bounds check: an out-of-range index throws here before erase runs, so the
  // list is left unchanged.
  GetItem(index);
  panels_.erase(panels_.begin() + index);
  owner_->Invalidate();
}

void TStatusPanels::Clear() {
  panels_.clear();
  owner_->Invalidate();
}

// --- TStatusBar --------------------------------------------------------------------------

TStatusBar::TStatusBar(TComponent* owner)
    : TCustomControl(owner), panels_(std::make_unique<TStatusPanels>(this)) {
  SetControlStyle(GetControlStyle() + csAcceptsControls);
  SetColor(clBtnFace);
  SetBounds(0, 0, 200, 19);
  SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::SetSimplePanel(bool value) {
  if (value == simplePanel_) return;
  simplePanel_ = value;
  Invalidate();
}

void TStatusBar::SetSimpleText(const AnsiString& value) {
  if (value == simpleText_) return;
  simpleText_ = value;
  // Simple text is drawn only while SimplePanel is on, so changing it at other times skips the
  // repaint.
  if (simplePanel_) Invalidate();
}

void TStatusBar::SetSizeGrip(bool value) {
  if (value == sizeGrip_) return;
  sizeGrip_ = value;
  Invalidate();
}

// True only when SizeGrip is set, the bar sits directly on its form (not inside another container)
// and that form is sizeable by its border (bsSizeable or bsSizeToolWin).
bool TStatusBar::ShowsGrip() {
  if (!sizeGrip_) return false;
  TCustomForm* form = GetParentForm(this);
  if (form == nullptr || GetParent() != form) return false;
  return form->GetBorderStyle() == bsSizeable || form->GetBorderStyle() == bsSizeToolWin;
}

void TStatusBar::ChangeScale(Integer m, Integer d) {
  TCustomControl::ChangeScale(m, d);
  // The base scales bounds and font; panel widths scale here by m / d through MulDiv, e.g. a width
  // of 100 going from 96 to 144 DPI becomes 150. Equal or non-positive factors leave the widths
  // alone.
  if (m == d || m <= 0 || d <= 0) return;
  for (Integer i = 0; i < panels_->GetCount(); ++i) {
    TStatusPanel* panel = panels_->GetItem(i);
    panel->SetWidth(MulDiv(panel->GetWidth(), m, d));
  }
}

// Walks the panels left to right, summing widths; the rectangle returned lies one pixel inside the
// panel's frame. Example: client 200 wide, no grip, panels of 50 and 50: panel 0 gives left 1,
// right 47; panel 1 ends at max(100, 200) = 200, giving left 51, right 197. In simple mode the
// index is ignored; an index past the last panel gives an empty rectangle.
TRect TStatusBar::PanelRect(Integer index) {
  const TRect client = GetClientRect();
  const Integer right = client.right - (ShowsGrip() ? ::ScaleToSystemDpi(kGripSize) : 0);
  const Integer top = ::ScaleToSystemDpi(kTopMargin);
  if (simplePanel_) return Rect(1, top + 1, right - 1, client.bottom - 1);
  Integer x = 0;
  for (Integer i = 0; i < panels_->GetCount(); ++i) {
    const Integer width = panels_->GetItem(i)->GetWidth();
    // The last panel takes the rest of the bar.
    const Integer end = i == panels_->GetCount() - 1 ? std::max(x + width, right) : x + width;
    // end - 3 leaves a gap between neighbouring frames; the max keeps right from falling below
    // left for a narrow panel (width 0: x + 1 instead of x - 3).
    if (i == index) return Rect(x + 1, top + 1, std::max(x + 1, end - 3), client.bottom - 1);
    x = end;
  }
  return Rect(0, 0, 0, 0);
}

void TStatusBar::DrawPanel(TStatusPanel* panel, const TRect& rect) {
  if (OnDrawPanel) OnDrawPanel(this, panel, rect);
}

void TStatusBar::Paint() {
  TCanvas* canvas = GetCanvas();
  const TRect client = GetClientRect();
  canvas->SetFont(GetFont());
  canvas->GetBrush()->SetColor(clBtnFace);
  canvas->GetBrush()->SetStyle(bsSolid);
  canvas->FillRect(client);
  auto drawText = [&](const TRect& r, const AnsiString& text) {
    classic::DrawCaption(canvas, Rect(r.left + 2, r.top, r.right - 1, r.bottom), text,
                         DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS, clBtnText, true);
  };
  if (simplePanel_) {
    const TRect r = PanelRect(0);
    // The frame is drawn one pixel outside the rectangle PanelRect gives, matching the inset
    // there.
    classic::DrawFrame(canvas, Rect(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1), cfSunkenOuter);
    drawText(r, simpleText_);
  } else {
    for (Integer i = 0; i < panels_->GetCount(); ++i) {
      TStatusPanel* panel = panels_->GetItem(i);
      const TRect r = PanelRect(i);
      if (panel->GetBevel() != pbNone) {
        classic::DrawFrame(canvas, Rect(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1),
                           panel->GetBevel() == pbLowered ? cfSunkenOuter : cfRaisedInner);
      }
      if (panel->GetStyle() == psOwnerDraw) {
        // The handler draws on the canvas as it finds it: the bar's font and brush.
        canvas->GetBrush()->SetColor(clBtnFace);
        canvas->GetBrush()->SetStyle(bsSolid);
        canvas->GetFont()->SetColor(clBtnText);
        DrawPanel(panel, r);
      } else {
        drawText(r, panel->GetText());
      }
    }
  }
  if (ShowsGrip()) {
    // Three diagonal stripes in the bottom-right corner, each a light line above two
    // dark ones (lines of one pixel at 96 DPI).
    const Integer x = client.right;
    const Integer y = client.bottom;
    // px is one 96-DPI pixel at screen scale. Stripe k starts d = (4k + 2)px from the corner and
    // has 3px lines at offsets o = d + 2px - line, the first px of them highlight. At 96 DPI:
    // stripe 0 draws o = 4 light, then 3 and 2 dark; stripe 1 draws 8, 7, 6; stripe 2 draws 12,
    // 11, 10. Each line runs diagonally from (x - o, y - 1) to (x - 1, y - o - 1).
    const Integer px = ::ScaleToSystemDpi(1);
    for (Integer k = 0; k < 3; ++k) {
      const Integer d = (4 * k + 2) * px;
      for (Integer line = 0; line < 3 * px; ++line) {
        const Integer o = d + 2 * px - line;
        canvas->GetPen()->SetColor(line < px ? clBtnHighlight : clBtnShadow);
        canvas->MoveTo(x - o, y - 1);
        canvas->LineTo(x - 1, y - o - 1);
      }
    }
  }
}
