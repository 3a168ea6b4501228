// The message box and ShowMessage: an icon, the text wrapped, the buttons centred
// below it.
#include <algorithm>
#include <vector>

#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/DialogsInternal.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/Gdi.h"
#include "platform/win/MessageBox.h"

namespace {

// Lengths at 96 DPI. The box lays itself out for the screen (its text is measured in
// the screen's font), so they are scaled here rather than by the form.
constexpr Integer kMargin = 12;
// The icon's size in pixels at 96 DPI; Paint compares the scaled size with this to decide whether
// the icon must be stretched.
constexpr Integer kIconSize = 32;
// The text wraps at this width (scaled) when measured, and the box then takes the measured width
// rather than this one.
constexpr Integer kMaxTextWidth = 360;
constexpr Integer kButtonWidth = 75;
constexpr Integer kButtonHeight = 23;
constexpr Integer kButtonGap = 6;

Integer BoxPx(Integer length) { return ::ScaleToSystemDpi(length); }

// The ampersands mark each caption's access key. An id not listed gives an empty caption.
const char* ButtonCaption(Integer id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
  }
  return "";
}

class TMessageForm : public TDialogForm {
 public:
  // icon_ keeps only the icon bits of the type (mask 0xF0); 0 means no icon, so the text starts at
  // the left margin and Paint draws nothing.
  TMessageForm(sim::DialogKind kind, const AnsiString& text, UINT type) : TDialogForm(kind), icon_(type & 0xF0) {
    SetPixelsPerInch(static_cast<Integer>(::GetDpiForSystem()));
    const Integer margin = BoxPx(kMargin), iconSize = BoxPx(kIconSize);
    const Integer buttonWidth = BoxPx(kButtonWidth), buttonHeight = BoxPx(kButtonHeight), buttonGap = BoxPx(kButtonGap);
    const MessageBoxButtons set = MessageBoxButtonsOf(type);
    const Integer defaultIndex = MessageBoxDefaultIndex(type);
    default_ = set.Buttons[defaultIndex];
    // Escape gives Cancel where there is one, and OK in a box with OK alone.
    cancel_ = 0;
    for (int i = 0; i < set.Count; ++i)
      if (set.Buttons[i] == IDCANCEL) cancel_ = IDCANCEL;
    // For example, MB_OK has one button, so Escape gives IDOK; Yes/No has no Cancel, so cancel_
    // stays 0 and CancelResult falls back to the default button.
    if (set.Count == 1) cancel_ = set.Buttons[0];

    // At 96 DPI the text starts at 12 + 32 + 12 = 56 pixels beside an icon, and at 12 without one.
    const Integer textLeft = icon_ ? margin + iconSize + margin : margin;
    const TSize textSize = MeasureText(GetFont(), text, BoxPx(kMaxTextWidth));
    // The row is as tall as the taller of the icon and the text. Text 16 high beside a 32-pixel
    // icon gets top 12 + (32 - 16) / 2 = 20, centred on the icon.
    const Integer contentHeight = std::max<Integer>(icon_ ? iconSize : 0, textSize.cy);
    auto* label = new TLabel(this);
    label->SetParent(this);
    // Ampersands in the message are shown as they are rather than taken as access keys.
    label->SetShowAccelChar(false);
    label->SetWordWrap(true);
    label->SetAutoSize(false);
    label->SetCaption(text);
    label->SetBounds(textLeft, margin + (contentHeight - textSize.cy) / 2, textSize.cx, textSize.cy);

    // Three buttons at 96 DPI give 3 * 75 + 2 * 6 = 237.
    const Integer buttonsWidth = set.Count * buttonWidth + (set.Count - 1) * buttonGap;
    // The widest of the text row, the button row with its margins, and a 120-pixel minimum.
    const Integer clientWidth = std::max({textLeft + textSize.cx + margin, buttonsWidth + 2 * margin, BoxPx(120)});
    // The buttons sit 14 pixels below the content, with 10 more below them for the client height.
    const Integer buttonTop = margin + contentHeight + BoxPx(14);
    SetClientWidth(clientWidth);
    SetClientHeight(buttonTop + buttonHeight + BoxPx(10));
    // Starts the row so that it is centred; each button moves x on by its width plus the gap.
    Integer x = (clientWidth - buttonsWidth) / 2;
    for (int i = 0; i < set.Count; ++i) {
      auto* button = new TButton(this);
      button->SetParent(this);
      button->SetCaption(ButtonCaption(set.Buttons[i]));
      button->SetModalResult(set.Buttons[i]);
      button->SetBounds(x, buttonTop, buttonWidth, buttonHeight);
      button->SetTabOrder(i);
      button->SetDefault(i == defaultIndex);
      button->SetCancel(set.Buttons[i] == cancel_);
      // The default button also takes the focus when the box is shown.
      if (i == defaultIndex) SetActiveControl(button);
      x += buttonWidth + buttonGap;
    }
  }

 protected:
  Integer DefaultResult() override { return default_; }
  // A box without Cancel that nobody answers gives its default button.
  Integer CancelResult() override { return cancel_ ? cancel_ : default_; }

  // At 96 DPI the icon is drawn straight onto the form. At another resolution, for example 144 DPI
  // where it is 48 pixels, it is drawn at 32 and stretched to fit.
  void Paint() override {
    const Integer at = BoxPx(kMargin), size = BoxPx(kIconSize);
    if (size == kIconSize) {
      PaintIcon(GetCanvas(), at, at);
    } else if (icon_ != 0) {
      // The icon's picture exists at 32 pixels only: drawn so, then stretched.
      TBitmap picture;
      picture.SetSize(kIconSize, kIconSize);
      // The bitmap is filled with the form's colour so that the corners around the icon match the
      // background once stretched.
      picture.GetCanvas()->GetBrush()->SetColor(GetColor());
      picture.GetCanvas()->FillRect(Rect(0, 0, kIconSize, kIconSize));
      PaintIcon(picture.GetCanvas(), 0, 0);
      GetCanvas()->StretchDraw(Rect(at, at, at + size, at + size), &picture);
    }
    // The base Paint runs after the icon, so OnPaint draws over it.
    TDialogForm::Paint();
  }

 private:
  // The icon of the box's kind, 32 x 32 with its top-left corner at (x, y).
  void PaintIcon(TCanvas* c, Integer x, Integer y) {
    // The pen is reset first because each case relies on width 1 and a solid style for its
    // outline.
    c->GetPen()->SetWidth(1);
    c->GetPen()->SetStyle(psSolid);
    switch (icon_) {
      case MB_ICONHAND: {
        c->GetPen()->SetColor(RGB(128, 0, 0));
        c->GetBrush()->SetColor(RGB(224, 0, 0));
        // Ellipse outlines with the pen and fills with the brush.
        c->Ellipse(x + 1, y + 1, x + 31, y + 31);
        c->GetPen()->SetColor(RGB(255, 255, 255));
        c->GetPen()->SetWidth(3);
        c->MoveTo(x + 10, y + 10);
        c->LineTo(x + 21, y + 21);
        c->MoveTo(x + 21, y + 10);
        c->LineTo(x + 10, y + 21);
        break;
      }
      case MB_ICONEXCLAMATION: {
        c->GetPen()->SetColor(RGB(0, 0, 0));
        c->GetBrush()->SetColor(RGB(255, 255, 0));
        const TPoint triangle[] = {{x + 16, y + 2}, {x + 30, y + 29}, {x + 2, y + 29}};
        c->Polygon(triangle);
        c->GetBrush()->SetColor(RGB(0, 0, 0));
        // The bar and then the dot of the exclamation mark.
        c->FillRect(Rect(x + 15, y + 11, x + 18, y + 21));
        c->FillRect(Rect(x + 15, y + 23, x + 18, y + 26));
        break;
      }
      // Question and asterisk share the blue disc: the asterisk gets a dot and a bar, the question
      // a hook and a dot.
      case MB_ICONQUESTION:
      case MB_ICONASTERISK: {
        c->GetPen()->SetColor(RGB(0, 0, 128));
        c->GetBrush()->SetColor(RGB(0, 64, 208));
        c->Ellipse(x + 1, y + 1, x + 31, y + 31);
        c->GetBrush()->SetColor(RGB(255, 255, 255));
        if (icon_ == MB_ICONASTERISK) {
          c->FillRect(Rect(x + 14, y + 7, x + 18, y + 11));
          c->FillRect(Rect(x + 14, y + 13, x + 18, y + 25));
        } else {
          c->GetPen()->SetColor(RGB(255, 255, 255));
          c->GetPen()->SetWidth(3);
          const TPoint hook[] = {{x + 11, y + 12}, {x + 12, y + 9}, {x + 15, y + 7}, {x + 18, y + 7},
                                 {x + 21, y + 10}, {x + 20, y + 13}, {x + 16, y + 16}, {x + 16, y + 20}};
          c->Polyline(hook);
          c->FillRect(Rect(x + 15, y + 23, x + 18, y + 26));
        }
        break;
      }
      default: break;
    }
    // Width 1 again, since the hand and question icons widened the pen to 3.
    c->GetPen()->SetWidth(1);
  }

  UINT icon_;
  Integer default_ = IDOK;
  Integer cancel_ = 0;
};

// Builds the box, names it and gives it its owner window, then answers whatever Execute answers.
Integer RunMessageForm(sim::DialogKind kind, const AnsiString& text, const AnsiString& caption, UINT type,
                       HWND owner = 0) {
  TMessageForm form(kind, text, type);
  form.SetCaption(caption);
  form.SetOwnerWindow(owner);
  return form.Execute(caption, text, type);
}

}  // namespace

Integer MessageBoxForm(HWND owner, const char* text, const char* caption, UINT type) {
  // A null text shows as empty and a null caption as "Error".
  return RunMessageForm(sim::DialogKind::MessageBox, text ? text : "", caption ? caption : "Error", type, owner);
}

void ShowMessage(const AnsiString& msg) {
  // MB_OK has no icon bits, so the box shows the message with OK only; its result is dropped.
  RunMessageForm(sim::DialogKind::ShowMessage, msg, Application->GetTitle(), MB_OK);
}

