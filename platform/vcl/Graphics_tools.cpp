// Colours and the drawing tools: pens, brushes and fonts with their GDI handles.
#include <algorithm>
#include <cstring>

#include "platform/vcl/Graphics.h"
#include "platform/vcl/GraphicsInternal.h"

Integer ColorToRGB(TColor color) {
  // A negative colour names a system colour by its low byte. For example, a 32-bit TColor of
  // 0x80000005 is negative, so this returns GetSysColor(5).
  if (color < 0) return static_cast<Integer>(GetSysColor(color & 0xFF));
  return color;
}

Integer PenModeToROP2(TPenMode mode) {
  static constexpr Integer codes[] = {
      R2_BLACK,       R2_WHITE,      R2_NOP,         R2_NOT,         R2_COPYPEN,   R2_NOTCOPYPEN,
      R2_MERGEPENNOT, R2_MASKPENNOT, R2_MERGENOTPEN, R2_MASKNOTPEN,  R2_MERGEPEN,  R2_NOTMERGEPEN,
      R2_MASKPEN,     R2_NOTMASKPEN, R2_XORPEN,      R2_NOTXORPEN};
  // The table is indexed by the TPenMode ordinal, so mode must be below 16 and the enum order must
  // match the table.
  return codes[static_cast<unsigned>(mode)];
}

using larkvcl::ToColorRef;

// Pens, brushes and fonts report every property change through this.
void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------------
// TPen

TPen::~TPen() { FreeHandle(); }

void TPen::FreeHandle() {
  // A handle of 0 means none has been created yet or it has been released.
  if (handle_ != 0) DeleteObject(handle_);
  handle_ = 0;
}

void TPen::Assign(TPersistent* source) {
  auto* pen = dynamic_cast<TPen*>(source);
  if (!pen) {
    TPersistent::Assign(source);
    return;
  }
  // Self-assignment returns before FreeHandle, so a handle that is in use survives.
  if (pen == this) return;
  color_ = pen->color_;
  width_ = pen->width_;
  style_ = pen->style_;
  mode_ = pen->mode_;
  // The cached handle is dropped after the fields are copied, so the next GetHandle builds a new
  // one from them.
  FreeHandle();
  Changed();
}

void TPen::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  FreeHandle();
  Changed();
}

void TPen::SetWidth(Integer value) {
  // Widths below 1 are stored as 1. For example, SetWidth(0) and SetWidth(-3) both store 1, and if
  // the width is already 1 no event fires.
  value = std::max(value, 1);
  if (value == width_) return;
  width_ = value;
  FreeHandle();
  Changed();
}

void TPen::SetStyle(TPenStyle value) {
  if (value == style_) return;
  style_ = value;
  FreeHandle();
  Changed();
}

void TPen::SetMode(TPenMode value) {
  if (value == mode_) return;
  // The mode is not part of the GDI pen object, so the cached handle stays valid.
  mode_ = value;
  Changed();
}

HPEN TPen::GetHandle() {
  // The pen styles are numbered as the PS_ styles.
  if (handle_ == 0) handle_ = CreatePen(static_cast<Integer>(style_), width_, ToColorRef(color_));
  return handle_;
}

void TPen::SetHandle(HPEN value) {
  if (value == handle_) return;
  FreeHandle();
  // The pen takes ownership of value: FreeHandle and the destructor delete it.
  handle_ = value;
  LOGPEN log;
  if (value != 0 && GetObject(value, sizeof(log), &log) == sizeof(log)) {
    // Only the RGB bytes are kept, so any flag byte in the stored colour is cleared.
    color_ = static_cast<TColor>(log.lopnColor & 0x00FFFFFF);
    width_ = std::max(log.lopnWidth.x, 1);
    UINT style = log.lopnStyle & PS_STYLE_MASK;
    // Masking removes the end-cap and join bits. Any style past PS_INSIDEFRAME reads back as
    // psSolid.
    style_ = style <= PS_INSIDEFRAME ? static_cast<TPenStyle>(style) : psSolid;
  }
  // Changed fires even when GetObject fails; in that case the colour, width and style keep their
  // old values.
  Changed();
}

// ---------------------------------------------------------------------------------
// TBrush

TBrush::~TBrush() { FreeHandle(); }

void TBrush::FreeHandle() {
  if (handle_ != 0) DeleteObject(handle_);
  handle_ = 0;
}

void TBrush::Assign(TPersistent* source) {
  auto* brush = dynamic_cast<TBrush*>(source);
  if (!brush) {
    TPersistent::Assign(source);
    return;
  }
  if (brush == this) return;
  color_ = brush->color_;
  style_ = brush->style_;
  // Only the pointer is copied, so both brushes draw with the same bitmap.
  bitmap_ = brush->bitmap_;
  FreeHandle();
  Changed();
}

void TBrush::SetColor(TColor value) {
  // A clear brush given any colour, even its current one, becomes solid. For example, bsClear with
  // clRed followed by SetColor(clRed) leaves a solid red brush.
  if (value == color_ && style_ != bsClear) return;
  color_ = value;
  if (style_ == bsClear) style_ = bsSolid;
  FreeHandle();
  Changed();
}

void TBrush::SetStyle(TBrushStyle value) {
  if (value == style_) return;
  style_ = value;
  FreeHandle();
  Changed();
}

void TBrush::SetBitmap(TBitmap* value) {
  if (value == bitmap_) return;
  bitmap_ = value;
  FreeHandle();
  Changed();
}

HBRUSH TBrush::GetHandle() {
  if (handle_ != 0) return handle_;
  // A non-empty bitmap takes precedence over both style and colour.
  if (bitmap_ && !bitmap_->GetEmpty()) {
    handle_ = CreatePatternBrush(bitmap_->GetHandle());
  } else if (style_ == bsSolid) {
    handle_ = CreateSolidBrush(ToColorRef(color_));
  } else if (style_ == bsClear) {
    LOGBRUSH log;
    // Only lbStyle is filled in, because a null brush uses neither colour nor hatch.
    log.lbStyle = BS_NULL;
    handle_ = CreateBrushIndirect(&log);
  } else {
    // bsHorizontal .. bsDiagCross follow the HS_ numbering two places up.
    Integer hatch = static_cast<Integer>(style_) - static_cast<Integer>(bsHorizontal) + HS_HORIZONTAL;
    // This assumes that every style other than bsSolid and bsClear is a hatch in HS_ order.
    handle_ = CreateHatchBrush(hatch, ToColorRef(color_));
  }
  return handle_;
}

void TBrush::SetHandle(HBRUSH value) {
  if (value == handle_) return;
  FreeHandle();
  handle_ = value;
  // A handle taken from elsewhere carries no bitmap here, so the pattern bitmap pointer is
  // forgotten.
  bitmap_ = nullptr;
  LOGBRUSH log;
  if (value != 0 && GetObject(value, sizeof(log), &log) == sizeof(log)) {
    color_ = static_cast<TColor>(log.lbColor & 0x00FFFFFF);
    if (log.lbStyle == BS_NULL) {
      style_ = bsClear;
    } else if (log.lbStyle == BS_HATCHED && log.lbHatch <= static_cast<uintptr_t>(HS_DIAGCROSS)) {
      // This is the inverse of GetHandle's hatch mapping: hatch 0 gives bsHorizontal. Pattern
      // brushes and hatches past HS_DIAGCROSS read back as bsSolid.
      style_ = static_cast<TBrushStyle>(static_cast<Integer>(bsHorizontal) + static_cast<Integer>(log.lbHatch));
    } else {
      style_ = bsSolid;
    }
  }
  Changed();
}

// ---------------------------------------------------------------------------------
// TFont

TFont::TFont() {
  const HDC screen = GetDC(0);
  // The screen's vertical DPI is read once per font.
  const Integer dpi = screen != 0 ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != 0) ReleaseDC(0, screen);
  // If there is no screen DC or the DPI reads as 0, pixelsPerInch_ keeps its initial value.
  if (dpi > 0) pixelsPerInch_ = dpi;
  // The default is an 8-point font, stored as a negative (character) height. At 96 dpi, MulDiv(8,
  // 96, 72) rounds 10.67 to 11, so height_ becomes -11.
  height_ = -MulDiv(8, pixelsPerInch_, 72);
}

TFont::~TFont() { FreeHandle(); }

void TFont::FreeHandle() {
  if (handle_ != 0) DeleteObject(handle_);
  handle_ = 0;
}

void TFont::Assign(TPersistent* source) {
  auto* font = dynamic_cast<TFont*>(source);
  if (!font) {
    TPersistent::Assign(source);
    return;
  }
  if (font == this) return;
  name_ = font->name_;
  // The DPI is copied as well, so Size reads the same as in the source.
  pixelsPerInch_ = font->pixelsPerInch_;
  height_ = font->height_;
  color_ = font->color_;
  style_ = font->style_;
  charset_ = font->charset_;
  FreeHandle();
  Changed();
}

void TFont::SetName(const TFontName& value) {
  // An empty name is ignored, so the font always keeps a face name.
  if (value.empty() || value == name_) return;
  name_ = value;
  FreeHandle();
  Changed();
}

void TFont::SetHeight(Integer value) {
  if (value == height_) return;
  height_ = value;
  FreeHandle();
  Changed();
}

// Sizes and heights have opposite signs. At 96 dpi, a height of -11 gives -MulDiv(-11, 72, 96),
// which is -(-8), so the size is 8.
Integer TFont::GetSize() const { return -MulDiv(height_, 72, pixelsPerInch_); }

void TFont::SetSize(Integer value) { SetHeight(-MulDiv(value, pixelsPerInch_, 72)); }

void TFont::SetPixelsPerInch(Integer value) {
  // Only later Size conversions use the new value: height_ is unchanged, the handle is kept and no
  // event fires.
  if (value > 0) pixelsPerInch_ = value;
}

void TFont::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  // Colour is not part of the GDI font, so the handle is kept.
  Changed();
}

void TFont::SetStyle(TFontStyles value) {
  if (value == style_) return;
  style_ = value;
  FreeHandle();
  Changed();
}

void TFont::SetCharset(TFontCharset value) {
  if (value == charset_) return;
  charset_ = value;
  FreeHandle();
  Changed();
}

HFONT TFont::GetHandle() {
  if (handle_ != 0) return handle_;
  LOGFONT log;
  log.lfHeight = height_;
  log.lfWeight = style_.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  log.lfItalic = style_.Contains(fsItalic) ? 1 : 0;
  log.lfUnderline = style_.Contains(fsUnderline) ? 1 : 0;
  log.lfStrikeOut = style_.Contains(fsStrikeOut) ? 1 : 0;
  log.lfCharSet = charset_;
  log.lfOutPrecision = OUT_DEFAULT_PRECIS;
  log.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  log.lfQuality = DEFAULT_QUALITY;
  log.lfPitchAndFamily = DEFAULT_PITCH;
  // The name is cut to LF_FACESIZE-1 bytes so the terminator always fits.
  size_t n = std::min(name_.size(), static_cast<size_t>(LF_FACESIZE - 1));
  std::memcpy(log.lfFaceName, name_.data(), n);
  log.lfFaceName[n] = '\0';
  handle_ = CreateFontIndirect(&log);
  return handle_;
}

void TFont::SetHandle(HFONT value) {
  if (value == handle_) return;
  FreeHandle();
  handle_ = value;
  LOGFONT log;
  if (value != 0 && GetObject(value, sizeof(log), &log) == sizeof(log)) {
    // The last byte is forced to 0 in case the returned face name fills the buffer.
    log.lfFaceName[LF_FACESIZE - 1] = '\0';
    // An empty face name keeps the current name_.
    if (log.lfFaceName[0] != '\0') name_ = log.lfFaceName;
    height_ = log.lfHeight;
    style_ = TFontStyles();
    // Weights of FW_SEMIBOLD and above read back as bold. A weight-600 font therefore comes back
    // as fsBold, and GetHandle later rebuilds it at FW_BOLD.
    if (log.lfWeight >= FW_SEMIBOLD) style_.Include(fsBold);
    if (log.lfItalic) style_.Include(fsItalic);
    if (log.lfUnderline) style_.Include(fsUnderline);
    if (log.lfStrikeOut) style_.Include(fsStrikeOut);
    charset_ = log.lfCharSet;
  }
  Changed();
}
