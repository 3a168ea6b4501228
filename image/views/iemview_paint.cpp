// The thumbnail grid's painting: the visible cells (which is also what asks for the
// images that are only named), captions, frames and selection marks, then the
// wallpaper or background around them.
#include <algorithm>
#include <cstdlib>

#include "image/proc/dadiravproc_resample.h"
#include "image/views/dadiravview_internal.h"
#include "image/views/iemview.h"
#include "image/views/iemview_internal.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Window.h"

using iemview_detail::ThreadLock;

namespace {

// Cells may be as large as an Integer and the gaps as well, so a cell's edges are
// taken in 64 bits and drawn at P of them (near the surface).
Integer P(Int64 v) { return dadiravview::OnSurface(v); }

// A picture drawn larger than this in either direction is fitted into this box
// instead, and a display copy of more than kLargestCopy pixels is not kept: such a
// cell is far larger than any screen, and the picture is drawn from the store.
constexpr Integer kLargestDrawn = 1 << 24;
// Compared with the drawn width times height in 64 bits: a 4096 by 4096 copy is exactly 1 << 24
// pixels and is kept, while 4097 by 4096 is drawn from the store each time.
constexpr Int64 kLargestCopy = Int64{1} << 24;

// An empty or inverted rectangle is skipped. For example, when the picture fills the cell's width,
// the side margins have left equal to right and draw nothing. The brush style is set here because
// DrawImage leaves it clear.
void FillSolid(TCanvas* canvas, const TRect& r, TColor color) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  canvas->GetBrush()->SetStyle(bsSolid);
  canvas->GetBrush()->SetColor(color);
  canvas->FillRect(r);
}

// Top and left lines in one colour, bottom and right in the other.
void Frame3D(TCanvas* canvas, Integer x1, Integer y1, Integer x2, Integer y2, TColor topLeft,
             TColor bottomRight) {
  TPen* pen = canvas->GetPen();
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  pen->SetColor(topLeft);
  // The pen starts at the bottom-left corner, goes up and then along the top in one colour, then
  // down the right and back along the bottom in the other. LineTo leaves out its end point, so the
  // last line ends at x1 - 1 to reach the corner pixel.
  canvas->MoveTo(x1, y2);
  canvas->LineTo(x1, y1);
  canvas->LineTo(x2, y1);
  pen->SetColor(bottomRight);
  canvas->LineTo(x2, y2);
  canvas->LineTo(x1 - 1, y2);
}

}  // namespace

void TDadirAvMView::Paint() {
  if (paintLock_ > 0) return;
  PaintTo(GetCanvas());
}

void TDadirAvMView::PaintTo(TCanvas* canvas) {
  if (canvas == nullptr || destroying_) return;
  const HDC dc = canvas->GetHandle();
  // The per-cell ExcludeClipRect calls, and the one for normal wallpaper, change this DC's clip.
  // RestoreDC at the end undoes them so the next paint starts unclipped.
  const Integer saved = SaveDC(dc);
  // The loaders' visibility checks, and the pruning of requests made during this walk, use the
  // view as it is now.
  SnapshotVisibility();
  const Integer clientW = GetClientWidth();
  const Integer clientH = GetClientHeight();
  bool restart = true;
  Integer cells = 0;
  // Deleting an unreadable image shifts the indexes and coordinates, so the walk begins again from
  // its first cell.
  while (restart) {
    restart = false;
    const Integer count = GetImageCount();
    cells = displayMode_ == mdSingle && count > 0 ? 1 : count;
    // In single mode only the visible frame (clamped) is drawn. While playing, the walk starts at
    // it and wraps: with count 5 and first 3, the order is 3, 4, 0, 1, 2. With count 0, cells is
    // 0, so the modulo never runs.
    const Integer first = (playing_ || displayMode_ == mdSingle) && count > 0 ? std::clamp(visibleFrame_, 0, count - 1) : 0;
    for (Integer k = 0; k < cells; ++k) {
      const Integer idx = (first + k) % count;
      // The percentage counts cells walked, not cells drawn: k = 2 of 8 reports 25.
      if (cells > 1 && OnDrawProgress) OnDrawProgress(this, static_cast<Integer>(k * 100.0 / cells), idx);
      TIEImageInfo* info = Info(idx);
      const Int64 l = Int64{info->X} - viewX_;
      const Int64 t = Int64{info->Y} - viewY_;
      // Cells outside the client area are neither drawn nor asked for.
      if (l + thumbWidth_ <= 0 || t + thumbHeight_ <= 0 || l >= clientW || t >= clientH) continue;
      bool loaded, corrupted;
      {
        // Loader threads write both fields under this lock.
        ThreadLock lock;
        loaded = info->image != nullptr;
        corrupted = info->Corrupted;
      }
      // A loaded image is drawn unless it is corrupt and corrupt images are removed. An unloaded
      // one is queued for a background load, unless it is the selected image or the pool size is
      // 0. If that is skipped or refused, it is loaded synchronously. If everything fails, it is
      // still drawn when RemoveCorrupted is off.
      const bool draw = (loaded && !(RemoveCorrupted && corrupted)) ||
                        (!loaded && idx != selectedIdx_ && threadPoolSize_ != 0 && ObtainImageThreaded(idx)) ||
                        (!loaded && ObtainImageNow(idx)) || !RemoveCorrupted;
      if (!draw) {
        // The image could not be read: it goes, and the walk starts again.
        LockPaint();
        DeleteImageNU(idx);
        NPUnLockPaint();
        // Positions are recomputed for the remaining images before the walk restarts.
        UpdateCoords();
        restart = true;
        break;
      }
      // Selection marks are drawn only in grid mode, and only while visibleSelection_ is set.
      const bool selected = (idx == selectedIdx_ || (enableMultiSelect_ && IsSelected(idx))) &&
                            visibleSelection_ && displayMode_ == mdGrid;
      DrawImage(canvas, info, idx, selected);
    }
  }
  // Painted last: every drawn cell has been excluded from the clip, so the wallpaper or fill only
  // covers the gaps.
  PaintBackground(canvas);
  if (cells > 1 && OnDrawProgress) OnDrawProgress(this, 100, 0);
  RestoreDC(dc, saved);
}

void TDadirAvMView::PaintBackground(TCanvas* canvas) {
  const HDC dc = canvas->GetHandle();
  const TRect client{0, 0, GetClientWidth(), GetClientHeight()};
  TGraphic* graphic = wallPaper_->GetGraphic();
  bool covered = false;
  if (graphic != nullptr && !graphic->GetEmpty()) {
    const Integer w = graphic->GetWidth();
    const Integer h = graphic->GetHeight();
    switch (WallPaperStyle) {
      case iewoNormal:
        canvas->Draw(0, 0, graphic);
        // A normal wallpaper covers only its own rectangle, so that rectangle is excluded and the
        // solid fill covers the rest. Stretch and tile cover the whole client, so no fill follows.
        ExcludeClipRect(dc, 0, 0, w, h);
        break;
      case iewoStretch:
        canvas->StretchDraw(client, graphic);
        covered = true;
        break;
      case iewoTile:
        for (Integer y = 0; y < client.bottom; y += h)
          for (Integer x = 0; x < client.right; x += w) canvas->Draw(x, y, graphic);
        covered = true;
        break;
    }
  }
  if (!covered) FillSolid(canvas, client, GetBackground());
}

void TDadirAvMView::DrawImage(TCanvas* canvas, TIEImageInfo* info, Integer idx, bool selected) {
  // Held for the whole cell because loader threads replace image and cacheImage and the captions'
  // record under it.
  ThreadLock lock;
  const HDC dc = canvas->GetHandle();
  const Int64 L = Int64{info->X} - viewX_;
  const Int64 T = Int64{info->Y} - viewY_;
  const Int64 W = thumbWidth_;
  const Int64 H = thumbHeight_;
  if (OnBeforeImageDraw) OnBeforeImageDraw(this, idx, P(L), P(T), canvas);
  const bool highlight = selected && selectionStyle_ == iessACD;

  Integer hi = 0;
  if (!info->InfoText->GetCaption().empty()) {
    canvas->GetFont()->Assign(info->InfoText->GetFont());
    hi = canvas->TextHeight(info->InfoText->GetCaption());
  }
  // b is the height left for the picture, and is never below 1. For example, H = 120 with both
  // gaps 4 and a caption 16 high gives b = 96.
  const Int64 b = std::max<Int64>(H - BottomGap - UpperGap - hi, 1);
  Int64 x = L, y = T;
  Integer w = 0, h = 0;
  if (info->image != nullptr) {
    // The cached copy was rendered at the drawn size, so its size is used as is and it is drawn
    // 1:1.
    if (info->cacheImage != nullptr) {
      w = cache_->GetImageWidth(info->cacheImage);
      h = cache_->GetImageHeight(info->cacheImage);
    } else {
      const Integer w0 = store_->GetImageWidth(info->image);
      const Integer h0 = store_->GetImageHeight(info->image);
      // The picture is fitted when resampling of smaller pictures is on, or when it exceeds the
      // box. Otherwise it keeps its own size. The box is capped at kLargestDrawn.
      if (enableResamplingOnMinor_ || w0 > W || h0 > b) {
        FitSize(w0, h0, static_cast<Integer>(std::min<Int64>(W, kLargestDrawn)),
                static_cast<Integer>(std::min<Int64>(b, kLargestDrawn)), w, h);
      } else {
        w = w0;
        h = h0;
      }
    }
    // The picture is centred across the cell and within the band below UpperGap: W = 120 and w =
    // 80 place it at L + 20.
    x = L + std::abs(W - w) / 2;
    y = T + UpperGap + std::abs(b - h) / 2;
    const Integer dx = P(x), dy = P(y);
    // What to draw: the cached copy 1:1, or the stored image fitted.
    auto drawStored = [&](TCanvas* target, Integer dx, Integer dy) {
      const Integer w0 = store_->GetImageWidth(info->image);
      const Integer h0 = store_->GetImageHeight(info->image);
      // A reduced 1-bit image is drawn from a filtered 24-bit subsample rather than rendered
      // directly by the store. If that fails, nothing is drawn.
      if (store_->GetImageBitCount(info->image) == 1 && (w < w0 || h < h0)) {
        auto grey = _SubResample1bitFilteredDIB(store_->GetImageBits(info->image), w0, h0, 0, 0,
                                                w0 - 1, h0 - 1, w, h);
        if (grey == nullptr) return;
        BITMAPINFOHEADER header{};
        header.biSize = sizeof(header);
        header.biWidth = w;
        header.biHeight = h;
        header.biPlanes = 1;
        header.biBitCount = 24;
        DrawDibDraw(drawDib_, target->GetHandle(), dx, dy, w, h, &header, grey.get(), 0, 0, w, h, 0);
      } else {
        store_->RenderTo(info->image, target, drawDib_, dx, dy, w, h, 0, 0, w0, h0);
      }
    };
    if (info->cacheImage != nullptr) {
      cache_->RenderTo(info->cacheImage, canvas, drawDib_, dx, dy, w, h, 0, 0, w, h);
    } else {
      drawStored(canvas, dx, dy);
      // The copy is rendered once into a 24-bit bitmap of the drawn size; later paints take the
      // cached branch above.
      if (enableImageCaching_ && w > 0 && h > 0 && Int64{w} * h <= kLargestCopy) {
        TBitmap copy;
        copy.SetPixelFormat(pf24bit);
        copy.SetSize(w, h);
        drawStored(copy.GetCanvas(), 0, 0);
        info->cacheImage = cache_->AddBitmap(&copy);
      }
    }
    // The highlight colour applies only to iessACD selection. Otherwise the per-image background
    // is used when DrawImageBackground is set, and the thumbnails' background when it is not.
    const TColor margin = highlight ? clHighlight : DrawImageBackground ? info->Background : ThumbnailsBackground;
    // Four strips around the picture: above, below, left and right of it.
    FillSolid(canvas, TRect{P(L), P(T), P(L + W), P(y)}, margin);
    FillSolid(canvas, TRect{P(L), P(y + h), P(L + W), P(T + H)}, margin);
    FillSolid(canvas, TRect{P(L), P(y), P(x), P(y + h)}, margin);
    FillSolid(canvas, TRect{P(x + w), P(y), P(L + W), P(y + h)}, margin);
  } else {
    FillSolid(canvas, TRect{P(L), P(T), P(L + W), P(T + H)}, highlight ? clHighlight : ThumbnailsBackground);
  }

  // Captions.
  auto captionColours = [&](TIEMText* text) {
    canvas->GetFont()->Assign(text->GetFont());
    // A solid brush gives each caption an opaque background. Under highlight, both the font colour
    // and the brush colour are overridden.
    canvas->GetBrush()->SetStyle(bsSolid);
    if (highlight) {
      canvas->GetFont()->SetColor(clHighlightText);
      canvas->GetBrush()->SetColor(clHighlight);
    } else {
      canvas->GetBrush()->SetColor(text->Background);
    }
  };
  Int64 bottomBand = 0;
  if (!info->TopText->GetCaption().empty()) {
    captionColours(info->TopText.get());
    const AnsiString& s = info->TopText->GetCaption();
    canvas->TextOut(P(L + (W - canvas->TextWidth(s)) / 2), P(T), s);
  }
  if (!info->InfoText->GetCaption().empty()) {
    captionColours(info->InfoText.get());
    const AnsiString& s = info->InfoText->GetCaption();
    // The info caption sits just above the bottom gap, in the height hi reserved for it.
    canvas->TextOut(P(L + (W - canvas->TextWidth(s)) / 2), P(T + H - BottomGap - hi), s);
  }
  if (!info->BottomText->GetCaption().empty()) {
    captionColours(info->BottomText.get());
    const AnsiString& s = info->BottomText->GetCaption();
    // The band's height is kept so the ACD frames below stop above it or outline it.
    bottomBand = canvas->TextHeight(s) + 1;
    canvas->FillRect(TRect{P(L), P(T + H - bottomBand), P(L + W), P(T + H)});
    canvas->TextOut(P(L + (W - canvas->TextWidth(s) - 2) / 2 + 1), P(T + H - bottomBand), s);
  }

  if (Style == iemsACD) {
    const auto grey = static_cast<TColor>(0x808080);
    const auto white = static_cast<TColor>(0xFFFFFF);
    const auto black = static_cast<TColor>(0);
    // A sunken frame around the picture. The raised frame around the cell appears only when there
    // are gaps or an info caption, and it ends above the bottom band.
    if (info->image != nullptr && w > 0 && h > 0) Frame3D(canvas, P(x - 1), P(y - 1), P(x + w), P(y + h), grey, white);
    if (Int64{BottomGap} + UpperGap > 0 || hi > 0)
      Frame3D(canvas, P(L), P(T), P(L + W - 1), P(T + H - 1 - bottomBand), white, black);
    if (bottomBand > 0) Frame3D(canvas, P(L), P(T + H - bottomBand), P(L + W - 1), P(T + H - 1), grey, white);
  }

  if (OnImageDraw) OnImageDraw(this, idx, P(L), P(T), canvas);

  canvas->GetBrush()->SetStyle(bsClear);
  canvas->GetPen()->SetWidth(1);
  canvas->GetPen()->SetStyle(psSolid);
  Integer grown = 0;
  // Rings grow outward from the cell: selectionWidth_ of them when focused, one otherwise.
  if (selected && selectionStyle_ == iessAround) {
    canvas->GetPen()->SetColor(selectionColor_);
    const Integer n = Focused() ? selectionWidth_ : 1;
    for (Integer i = 1; i <= n; ++i) canvas->Rectangle(P(L - i), P(T - i), P(L + W + i), P(T + H + i));
    grown = n;
    ExcludeClipRect(dc, P(L - n), P(T - n), P(L + W + n), P(T + H + n));
  }
  canvas->GetPen()->SetColor(ThumbnailsBorderColor);
  for (Integer i = 1; i <= ThumbnailsBorderWidth; ++i)
    canvas->Rectangle(P(L - i), P(T - i), P(L + W + i), P(T + H + i));
  // The wider of the border and the selection ring is excluded, so the background fill cannot
  // cover either.
  const Integer n = std::max(ThumbnailsBorderWidth, grown);
  ExcludeClipRect(dc, P(L - n), P(T - n), P(L + W + n), P(T + H + n));
  canvas->GetBrush()->SetStyle(bsSolid);
}

void TDadirAvMView::UpdateImage(Integer idx) {
  const TIEImageInfo* info = Info(idx);
  if (info == nullptr) return;
  Update();
  if (!HandleAllocated()) return;
  // The whole invalid region is cleared, then only this cell is invalidated, without erasing, so
  // the next paint redraws just it.
  ValidateRect(GetHandle(), nullptr);
  const Int64 l = Int64{info->X} - viewX_, t = Int64{info->Y} - viewY_;
  RECT r{P(l), P(t), P(l + thumbWidth_), P(t + thumbHeight_)};
  InvalidateRect(GetHandle(), &r, FALSE);
}

void TDadirAvMView::PaletteChanged() {
  // Realising changes nothing on a true-colour screen: repaint only when DrawDib says
  // it did, or when there is no main form to realise it on.
  TCustomForm* main = Application->GetMainForm();
  if (main == nullptr || main->GetCanvas() == nullptr ||
      IEDrawDibRealize(drawDib_, main->GetCanvas()->GetHandle(), false) != 0)
    Invalidate();
}
