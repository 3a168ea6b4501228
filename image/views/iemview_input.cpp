// The thumbnail grid's selection, hit-testing, mouse and keyboard.
#include <algorithm>

#include "image/views/dadiravview_internal.h"
#include "image/views/iemview.h"
#include "image/views/iemview_internal.h"
#include "platform/win/Window.h"

using dadiravview::ClampSat;
using iemview_detail::ThreadLock;

namespace {

// The index at a grid position with c columns, and the column or row that client
// coordinate v falls in with the view scrolled to origin, for cells of size with
// border between them. Sizes and borders may be as large as an Integer: all in 64 bits.
Int64 GridIndex(Int64 row, Int64 col, Integer c) { return col + row * c; }
// Example: v 250, origin 100, size 100 and border 10 give (250+100)/110 = 3.
Int64 CellAt(Integer v, Integer origin, Integer size, Integer border) {
  return (Int64{v} + origin) / (Int64{border} + size);
}

// Keys (virtual-key codes).
constexpr Word kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36, kLeft = 37, kUp = 38,
               kRight = 39, kDown = 40;

}  // namespace

// --- Selection -------------------------------------------------------------------------------

void TDadirAvMView::SetSelectedIdx(Integer idx) {
  // Taken under the library lock, which TakeSelectedBitmap and GiveBackSelectedBitmap also hold
  // while they read the selection and its bitmap.
  ThreadLock lock;
  selectedIdx_ = idx;
}

void TDadirAvMView::TakeSelectedBitmap() {
  if (selectedIdx_ < 0) return;
  // Loading stores the picture, and storing the selected image's picture hands out
  // its bitmap already: it is taken once, and given back once.
  if (!IsImageLoaded(selectedIdx_)) ObtainImageNow(selectedIdx_);
  ThreadLock lock;
  // A second call finds the bitmap already held and returns, so each selection holds at most one
  // bitmap.
  if (selectedBitmap_ != nullptr) return;
  const TIEImageInfo* info = Info(selectedIdx_);
  if (info != nullptr && info->image != nullptr) selectedBitmap_ = store_->GetBitmap(info->image);
}

void TDadirAvMView::GiveBackSelectedBitmap() {
  ThreadLock lock;
  // With no current image there is nothing to give back, and the pointer is only forgotten.
  if (selectedIdx_ < 0 || selectedBitmap_ == nullptr) {
    selectedBitmap_ = nullptr;
    return;
  }
  // The bitmap is released to the store, and the image's cache is dropped afterwards.
  store_->ReleaseBitmap(selectedBitmap_, true);
  selectedBitmap_ = nullptr;
  if (TIEImageInfo* info = Info(selectedIdx_)) DropCache(info);
}

void TDadirAvMView::SetSelectedItemNU(Integer idx) {
  // Ignored during play or for an index that Info has no entry for; the old bitmap is given back
  // before anything changes.
  if (playing_ || Info(idx) == nullptr) return;
  GiveBackSelectedBitmap();
  if (enableMultiSelect_) {
    // Without add mode the list restarts with idx alone; with add mode outside a batch, an index
    // already in the list is toggled off, and unless keepOnReselect_ is set, nothing is current
    // afterwards.
    if (!addToSelection_) {
      multiSel_.clear();
    } else if (!batchSelect_) {
      auto it = std::find(multiSel_.begin(), multiSel_.end(), idx);
      if (it != multiSel_.end()) {
        multiSel_.erase(it);
        if (!keepOnReselect_) {
          SetSelectedIdx(-1);
          return;
        }
      }
    }
    // In batch mode idx is appended without the duplicate check, so it can appear twice.
    multiSel_.push_back(idx);
  }
  if (batchSelect_) {
    // A batch leaves no current image and takes no bitmap; EndSelectImages makes the last listed
    // index current.
    SetSelectedIdx(-1);
    return;
  }
  SetSelectedIdx(idx);
  // The bitmap is taken before the change events, so handlers can see it.
  TakeSelectedBitmap();
  CallBitmapChangeEvents();
}

void TDadirAvMView::SetSelectedItem(Integer idx) {
  if (playing_) return;
  SetSelectedItemNU(idx);
  // Inside a batch there is no repaint and no OnImageSelect.
  if (!batchSelect_) {
    Update();
    if (OnImageSelect) OnImageSelect(this, selectedIdx_);
  }
}

void TDadirAvMView::DeselectNU() {
  GiveBackSelectedBitmap();
  SetSelectedIdx(-1);
  if (enableMultiSelect_) multiSel_.clear();
}

void TDadirAvMView::Deselect() {
  DeselectNU();
  Update();
}

void TDadirAvMView::UnSelectImage(Integer idx) {
  if (Info(idx) == nullptr) return;
  if (idx == selectedIdx_) {
    GiveBackSelectedBitmap();
    SetSelectedIdx(-1);
  }
  // Removes every occurrence of idx, including duplicates left by a batch.
  multiSel_.erase(std::remove(multiSel_.begin(), multiSel_.end(), idx), multiSel_.end());
  Update();
}

void TDadirAvMView::SelectAll() {
  if (!enableMultiSelect_) return;
  DeselectNU();
  const bool saved = addToSelection_;
  addToSelection_ = true;
  // Indexes 0 to count-2 are added directly, and the last goes through SetSelectedItemNU so it
  // becomes current with its bitmap: with 4 images the list is 0,1,2 and then 3.
  for (Integer i = 0; i + 1 < GetImageCount(); ++i) multiSel_.push_back(i);
  if (GetImageCount() > 0) SetSelectedItemNU(GetImageCount() - 1);
  addToSelection_ = saved;
  Update();
}

void TDadirAvMView::BeginSelectImages() {
  DeselectNU();
  batchSelect_ = true;
  addToSelection_ = true;
}

void TDadirAvMView::EndSelectImages() {
  batchSelect_ = false;
  addToSelection_ = false;
  if (!multiSel_.empty()) {
    // The last listed index becomes current; MultiSelectSortList changes which one that is.
    SetSelectedIdx(multiSel_.back());
    TakeSelectedBitmap();
  }
  CallBitmapChangeEvents();
  Update();
}

bool TDadirAvMView::IsSelected(Integer idx) const {
  return std::find(multiSel_.begin(), multiSel_.end(), idx) != multiSel_.end();
}

Integer TDadirAvMView::GetMultiSelectedImages(Integer i) const {
  // Any index outside the list gives -1.
  if (i < 0 || i >= static_cast<Integer>(multiSel_.size())) return -1;
  return multiSel_[static_cast<size_t>(i)];
}

void TDadirAvMView::MultiSelectSortList() { std::sort(multiSel_.begin(), multiSel_.end()); }

// --- Hit-testing -----------------------------------------------------------------------------

Integer TDadirAvMView::ImageAtGridPos(Integer row, Integer col) { return ClampSat(GridIndex(row, col, Columns())); }

Integer TDadirAvMView::ImageAtPos(Integer x, Integer y) {
  const Int64 col = CellAt(x, viewX_, thumbWidth_, horizBorder_);
  const Int64 row = CellAt(y, viewY_, thumbHeight_, vertBorder_);
  const Int64 idx = GridIndex(row, col, Columns());
  // The grid cell alone is not enough: the cell's real rectangle is checked too, so a point in a
  // border gives -1. With thumb 100, border 10 and a grid, x 5 falls in column 0, whose cell
  // starts at x 10, so it gives -1.
  if (idx < 0 || idx >= GetImageCount()) return -1;
  const TIEImageInfo* info = Info(static_cast<Integer>(idx));
  if (info == nullptr) return -1;
  const Int64 l = Int64{info->X} - viewX_;
  const Int64 t = Int64{info->Y} - viewY_;
  if (x < l || x > l + thumbWidth_ - 1 || y < t || y > t + thumbHeight_ - 1) return -1;
  return static_cast<Integer>(idx);
}

Integer TDadirAvMView::InsertingPoint(Integer x, Integer y) {
  const Integer c = Columns();
  Int64 col = CellAt(x, viewX_, thumbWidth_, horizBorder_);
  const Int64 row = CellAt(y, viewY_, thumbHeight_, vertBorder_);
  // The column may be one past the last, meaning the end of that row: with 4 columns, row 1 and
  // column 4 give 8, and the result is kept in 0..count.
  if (c > 0 && col > c) col = c;
  return static_cast<Integer>(std::max<Int64>(std::min<Int64>(GridIndex(row, col, c), GetImageCount()), 0));
}

void TDadirAvMView::SelectAtPos(Integer x, Integer y, TShiftState shift) {
  const bool saved = addToSelection_;
  // Ctrl or Shift turns on add mode for this call only; it is restored at the end.
  if (shift.Contains(ssCtrl) || shift.Contains(ssShift)) addToSelection_ = true;
  const Integer idx = ImageAtPos(x, y);
  if (idx >= 0) {
    const Integer s = selectedIdx_;
    // Shift fills a range when the clicked image differs from the current one, or is the same one
    // in multi-select add mode.
    if (shift.Contains(ssShift) && (idx != s || (addToSelection_ && enableMultiSelect_))) {
      if (MultiSelectionOptions.Contains(iemoRegion)) {
        const Integer c = std::max(Columns(), 1);
        // With nothing current the region starts at row 0, column 0.
        const Integer sRow = s >= 0 ? GetImageRow(s) : 0;
        const Integer sCol = s >= 0 ? GetImageCol(s) : 0;
        const Integer r1 = std::min(sRow, GetImageRow(idx)), r2 = std::max(sRow, GetImageRow(idx));
        const Integer c1 = std::min(sCol, GetImageCol(idx)), c2 = std::max(sCol, GetImageCol(idx));
        for (Integer r = r1; r <= r2; ++r)
          for (Integer col = c1; col <= c2; ++col) {
            const Integer i = ClampSat(GridIndex(r, col, c));
            // Fills the rectangle of rows and columns between the two corners, skipping both ends
            // and anything already selected so that nothing is toggled off. With 4 columns, s 1
            // and idx 6 cover 1, 2, 5 and 6, adding 2 and 5 here and 6 afterwards.
            if (i != s && i != idx && !IsSelected(i)) SetSelectedItemNU(i);
          }
      } else {
        // Adds the indexes strictly between the current and the clicked one: s 2 and idx 6 add 3,
        // 4 and 5. With s -1 the range starts at 0.
        const Integer lo = std::min(s, idx), hi = std::max(s, idx);
        for (Integer i = lo + 1; i < hi; ++i)
          if (!IsSelected(i)) SetSelectedItemNU(i);
      }
    }
    // In add mode, clicking an image already in the list toggles it off here unless
    // keepOnReselect_ is set.
    SetSelectedItemNU(idx);
    if (visibleSelection_) Update();
    if (OnImageSelect) OnImageSelect(this, selectedIdx_);
    CallBitmapChangeEvents();
  }
  addToSelection_ = saved;
}

void TDadirAvMView::SelectSeek(TIESeek direction) {
  const Integer count = GetImageCount();
  if (count == 0) return;
  const Integer s = selectedIdx_;
  const Integer c = std::max(Columns(), 1);
  // The number of whole rows on a page, at least 1: a client height of 500, border 10 and thumb
  // height 100 give 490/110 = 4.
  const Integer p = static_cast<Integer>(
      std::max<Int64>((Int64{GetClientHeight()} - vertBorder_) / (Int64{vertBorder_} + thumbHeight_), 1));
  // True when the current image is not fully inside the client area.
  auto hidden = [this] { return selectedIdx_ >= 0 && GetImageVisibility(selectedIdx_) != 2; };
  // Scrolls so the cell's bottom edge plus a border meets the client bottom, and moves x only if
  // the cell is still not fully shown.
  auto bottomRight = [&] {
    if (!hidden()) return;
    const TIEImageInfo* info = Info(selectedIdx_);
    SetViewY(ClampSat(Int64{info->Y} + thumbHeight_ + vertBorder_ - GetClientHeight()));
    if (hidden()) SetViewX(ClampSat(Int64{info->X} + thumbWidth_ + horizBorder_ - GetClientWidth()));
  };
  auto upLeft = [&] {
    if (!hidden()) return;
    const TIEImageInfo* info = Info(selectedIdx_);
    SetViewY(info->Y - vertBorder_);
    if (hidden()) SetViewX(info->X - horizBorder_);
  };
  switch (direction) {
    case iskLeft:
      // Left, Up and Page Up need a current image; Right, Down and Page Down also accept -1 and
      // start from index 0.
      if (s < 0) return;
      // SetSelectedItem ignores an index with no info, so at either end the selection stays where
      // it was.
      SetSelectedItem(s - 1);
      if (hidden()) SetViewXY(Info(selectedIdx_)->X - horizBorder_, Info(selectedIdx_)->Y - vertBorder_);
      break;
    case iskRight:
      if (s < -1) return;
      SetSelectedItem(s + 1);
      if (hidden())
        SetViewXY(ClampSat(Int64{Info(selectedIdx_)->X} + thumbWidth_ + horizBorder_ - GetClientWidth()),
                  ClampSat(Int64{Info(selectedIdx_)->Y} + thumbHeight_ + vertBorder_ - GetClientHeight()));
      break;
    case iskUp:
      if (s < 0) return;
      // With gridWidth_ 0 the cells form one row, so Up steps by one; otherwise it moves a row up
      // and stops at 0: 4 columns and s 2 give 0.
      SetSelectedItem(gridWidth_ == 0 ? s - 1 : std::max(s - c, 0));
      upLeft();
      break;
    case iskDown:
      if (s < -1) return;
      SetSelectedItem(gridWidth_ == 0 ? s + 1 : static_cast<Integer>(std::min<Int64>(Int64{s} + c, count - 1)));
      bottomRight();
      break;
    case iskFirst:
      SetSelectedItem(0);
      if (hidden()) SetViewXY(0, 0);
      break;
    case iskLast:
      SetSelectedItem(count - 1);
      bottomRight();
      break;
    case iskPagDown:
      if (s < -1) return;
      // Moves a page of rows down: s 1, 4 columns and 4 rows give 17, which is ignored when Info
      // has no entry for it.
      SetSelectedItem(ClampSat(s + Int64{c} * p));
      bottomRight();
      break;
    case iskPagUp:
      if (s < 0) return;
      SetSelectedItem(ClampSat(s - Int64{c} * p));
      upLeft();
      break;
  }
}

void TDadirAvMView::CenterSelected() {
  const TIEImageInfo* info = Info(selectedIdx_);
  if (info == nullptr) return;
  SetViewXY(ClampSat(info->X - (Int64{GetClientWidth()} - thumbWidth_) / 2),
            ClampSat(info->Y - (Int64{GetClientHeight()} - thumbHeight_) / 2));
}

// --- Mouse and keys --------------------------------------------------------------------------

void TDadirAvMView::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TIEView::MouseDown(button, shift, x, y);
  // When dblClick_ is set, this press only clears it and records no press point, anchor or drag
  // state.
  if (dblClick_) {
    dblClick_ = false;
    return;
  }
  if (CanFocus()) SetFocus();
  // The press point and view origin are used by drag scrolling in MouseMove and MouseUp; the
  // anchor is the image under the press, or -1.
  pressPoint_ = TPoint{x, y};
  pressViewX_ = viewX_;
  pressViewY_ = viewY_;
  anchorIdx_ = ImageAtPos(x, y);
  lastReachedIdx_ = anchorIdx_;
  dragged_ = false;
}

void TDadirAvMView::MouseMove(TShiftState shift, Integer x, Integer y) {
  TIEView::MouseMove(shift, x, y);
  // Acts only while the mouse is captured, so only with a button held.
  if (!GetMouseCapture()) return;
  if (mouseInteract_.Contains(mmiSelect) && enableMultiSelect_) {
    const Integer now = ImageAtPos(x, y);
    // The range is rebuilt only when the image under the pointer changes, including a change to
    // -1.
    if (now != lastReachedIdx_) {
      lastReachedIdx_ = now;
      const bool savedAdd = addToSelection_;
      const bool savedKeep = keepOnReselect_;
      // The range starts again from the pressed image, so moving back shrinks it.
      addToSelection_ = false;
      keepOnReselect_ = true;
      DeselectNU();
      // keepOnReselect_ stops the anchor from being toggled off; with no image under the press,
      // the range starts at 0.
      SetSelectedItemNU(anchorIdx_ >= 0 ? anchorIdx_ : 0);
      addToSelection_ = savedAdd;
      // The simulated Shift click extends the range from the anchor; over no image it adds
      // nothing, leaving the anchor alone.
      SelectAtPos(x, y, TShiftState{ssShift});
      keepOnReselect_ = savedKeep;
      dragged_ = true;
    }
  }
  if (mouseInteract_.Contains(mmiScroll))
    SetViewXY(ClampSat(Int64{pressViewX_} + pressPoint_.x - x), ClampSat(Int64{pressViewY_} + pressPoint_.y - y));
}

void TDadirAvMView::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TIEView::MouseUp(button, shift, x, y);
  if (playing_ || button != mbLeft) return;
  // A release after a drag selection does not select again.
  if (!dragged_ && mouseInteract_.Contains(mmiSelect)) SelectAtPos(x, y, shift);
  if (mouseInteract_.Contains(mmiScroll))
    SetViewXY(ClampSat(Int64{pressViewX_} + pressPoint_.x - x), ClampSat(Int64{pressViewY_} + pressPoint_.y - y));
}

void TDadirAvMView::KeyDown(Word& key, TShiftState shift) {
  TIEView::KeyDown(key, shift);
  if (playing_ || !keyInteract_.Contains(mkiMoveSelected)) return;
  const bool savedAdd = addToSelection_;
  const bool savedKeep = keepOnReselect_;
  if (enableMultiSelect_ && (shift.Contains(ssCtrl) || shift.Contains(ssShift))) {
    addToSelection_ = true;
    // Ctrl or Shift with multi-select makes the keys extend the selection without toggling images
    // off.
    keepOnReselect_ = true;
  }
  switch (key) {
    case kPageUp: SelectSeek(iskPagUp); break;
    case kPageDown: SelectSeek(iskPagDown); break;
    case kEnd: SelectSeek(iskLast); break;
    case kHome: SelectSeek(iskFirst); break;
    case kLeft: SelectSeek(iskLeft); break;
    case kUp: SelectSeek(iskUp); break;
    case kRight: SelectSeek(iskRight); break;
    case kDown: SelectSeek(iskDown); break;
    default: break;
  }
  addToSelection_ = savedAdd;
  keepOnReselect_ = savedKeep;
  // Repaints after every key, handled or not.
  Update();
}
