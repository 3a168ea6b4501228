// The list view: items laid out in rows of icon cells (an image of the view's image
// list above a caption of up to two lines), selection by the mouse (Ctrl toggles,
// Shift extends) and the keyboard (arrows, Home, End, Page Up/Down), and a
// vertical scroll bar.
#include <algorithm>

#include "platform/vcl/ClassicLook.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/win/Gdi.h"

namespace {

// At 96 DPI; the view lays its cells out at the screen's resolution.
constexpr Integer kCellMinWidth = 75;
constexpr Integer kCellPadding = 4;
constexpr Integer kLineStep = 16;  // a scroll bar arrow's step

Integer ListPx(Integer length) { return ::ScaleToSystemDpi(length); }

}  // namespace

// --- TListItem ---------------------------------------------------------------------------

TListItem::TListItem(TListItems* owner) : owner_(owner) {}

// Each item reaches its view through the owning collection; the setters below repaint or select
// through that view.
TCustomListView* TListItem::GetListView() const { return owner_->owner_; }

// An unchanged value returns early with no repaint; a changed one repaints the whole view, not
// only this item's cell.
void TListItem::SetCaption(const AnsiString& value) {
  if (value == caption_) return;
  caption_ = value;
  GetListView()->Invalidate();
}

void TListItem::SetImageIndex(Integer value) {
  if (value == imageIndex_) return;
  imageIndex_ = value;
  GetListView()->Invalidate();
}

// Without MultiSelect, selecting first clears every other item, each firing OnSelectItem through
// SetItemSelected; deselecting leaves the others alone. Selecting gives this item the focus only
// when no item has it.
void TListItem::SetSelected(bool value) {
  TCustomListView* view = GetListView();
  if (value && !view->multiSelect_) {
    for (const auto& other : owner_->items_) {
      if (other.get() != this) view->SetItemSelected(other.get(), false);
    }
  }
  view->SetItemSelected(this, value);
  if (value && view->focused_ == nullptr) view->focused_ = this;
}

bool TListItem::GetFocused() const { return GetListView()->focused_ == this; }

// Clearing the focus acts only when this item holds it, so unfocusing another item leaves the
// view's focus where it is.
void TListItem::SetFocused(bool value) {
  TCustomListView* view = GetListView();
  if (value) {
    view->SetItemFocused(this);
  } else if (view->focused_ == this) {
    view->SetItemFocused(nullptr);
  }
}

Integer TListItem::GetIndex() const { return owner_->IndexOf(this); }

// partialOK is not used: EnsureVisible always scrolls until the item's whole row is in sight.
void TListItem::MakeVisible(bool partialOK) {
  (void)partialOK;
  GetListView()->EnsureVisible(GetIndex());
}

// The cell follows from the index in row-major order. With 3 columns and 80x90 cells, index 7 lies
// in column 1, row 2, so x = 80 and y = 180 minus the scroll offset. GetIndex is a linear search,
// so each call costs a pass over the items.
TRect TListItem::DisplayRect() const {
  TCustomListView* view = GetListView();
  const TSize cell = view->CellSize();
  const Integer columns = view->ColumnCount();
  const Integer index = GetIndex();
  const Integer x = (index % columns) * cell.cx;
  const Integer y = (index / columns) * cell.cy - view->scrollY_;
  return Bounds(x, y, cell.cx, cell.cy);
}

void TListItem::Delete() { owner_->Delete(GetIndex()); }

// --- TListItems --------------------------------------------------------------------------

TListItems::~TListItems() = default;

TListItem* TListItems::GetItem(Integer index) const {
  if (index < 0 || index >= GetCount()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return items_[static_cast<size_t>(index)].get();
}

TListItem* TListItems::Add() { return Insert(GetCount()); }

// index may equal the count, which appends (Add relies on this). The collection keeps ownership;
// the returned pointer stays valid until the item is deleted.
TListItem* TListItems::Insert(Integer index) {
  if (index < 0 || index > GetCount()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  auto item = std::make_unique<TListItem>(this);
  TListItem* raw = item.get();
  items_.insert(items_.begin() + index, std::move(item));
  owner_->ItemsChanged();
  return raw;
}

// ItemDeleting runs before the erase so the view drops its focus and anchor pointers while the
// item still exists; the erase then frees the item.
void TListItems::Delete(Integer index) {
  TListItem* item = GetItem(index);
  owner_->ItemDeleting(item);
  items_.erase(items_.begin() + index);
  owner_->ItemsChanged();
}

// Deleting from the end avoids shifting the vector. Inside BeginUpdate, ItemsChanged runs once at
// EndUpdate, and ItemDeleting neither clears selection flags nor fires OnSelectItem.
void TListItems::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  while (!items_.empty()) Delete(GetCount() - 1);
  EndUpdate();
}

// Linear search by pointer; an item not in this collection (or null) gives -1.
Integer TListItems::IndexOf(const TListItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == item) return static_cast<Integer>(i);
  }
  return -1;
}

void TListItems::BeginUpdate() { ++owner_->updateCount_; }

// An EndUpdate with the count already at zero does nothing; only the call that brings it to zero
// refreshes the scroll bar and repaints.
void TListItems::EndUpdate() {
  if (owner_->updateCount_ > 0 && --owner_->updateCount_ == 0) owner_->ItemsChanged();
}

// --- TCustomListView ---------------------------------------------------------------------

TCustomListView::TCustomListView(TComponent* owner)
    : TCustomControl(owner), items_(std::make_unique<TListItems>(this)) {
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 250, 150);
  // One handler serves both change links: the sender tells ImagesChanged which list changed, and
  // it acts only when that is the list the current view style uses.
  largeLink_.OnChange = [this](TObject* sender) { ImagesChanged(static_cast<TImageList*>(sender)); };
  smallLink_.OnChange = largeLink_.OnChange;
}

TCustomListView::~TCustomListView() {
  // The focus and anchor pointers are cleared before the items are freed, so no field refers to a
  // freed item.
  updateCount_ = 1;  // no more repaints while the items go
  focused_ = nullptr;
  anchor_ = nullptr;
  items_.reset();
}

void TCustomListView::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  // The sunken client edge is drawn outside the client area, so the cells lay out inside it.
  params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomListView::CreateWnd() {
  TCustomControl::CreateWnd();
  // UpdateScrollBar returns early without a handle, so the scroll range is first set here, once
  // the window exists.
  UpdateScrollBar();
}

// The free notification moves from the old list to the new one, and registering the link makes
// image changes reach ImagesChanged. ItemsChanged follows because the cell size depends on the
// images.
void TCustomListView::SetLargeImages(TImageList* value) {
  if (value == largeImages_) return;
  if (largeImages_) largeImages_->RemoveFreeNotification(this);
  largeImages_ = value;
  if (value) {
    value->FreeNotification(this);
    value->RegisterChanges(&largeLink_);
  } else if (TImageList* old = largeLink_.GetSender()) {
    old->UnRegisterChanges(&largeLink_);
  }
  ItemsChanged();
}

void TCustomListView::SetSmallImages(TImageList* value) {
  if (value == smallImages_) return;
  if (smallImages_) smallImages_->RemoveFreeNotification(this);
  smallImages_ = value;
  if (value) {
    value->FreeNotification(this);
    value->RegisterChanges(&smallLink_);
  } else if (TImageList* old = smallLink_.GetSender()) {
    old->UnRegisterChanges(&smallLink_);
  }
  ItemsChanged();
}

void TCustomListView::ImagesChanged(TImageList* images) {
  // Their size sets the cells' size, and so the scroll range.
  if (images == CurrentImages()) ItemsChanged();
}

// Only a component's removal matters: dropping the pointer keeps the view from drawing with a
// freed image list.
void TCustomListView::Notification(TComponent* component, TOperation operation) {
  TCustomControl::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == largeImages_) largeImages_ = nullptr;
  if (component == smallImages_) smallImages_ = nullptr;
}

void TCustomListView::SetViewStyle(TViewStyle value) {
  if (value == viewStyle_) return;
  viewStyle_ = value;
  ItemsChanged();
}

// Turning MultiSelect off keeps only the first selected item in index order and deselects the
// rest, each firing OnSelectItem.
void TCustomListView::SetMultiSelect(bool value) {
  if (value == multiSelect_) return;
  multiSelect_ = value;
  if (!value) {
    TListItem* keep = GetSelected();
    for (const auto& item : items_->items_) {
      if (item.get() != keep) SetItemSelected(item.get(), false);
    }
  }
}

void TCustomListView::SetHideSelection(bool value) {
  if (value == hideSelection_) return;
  hideSelection_ = value;
  Invalidate();
}

// The icon view uses the large images; every other style uses the small ones, or the large ones
// when there are no small ones.
TImageList* TCustomListView::CurrentImages() const {
  return viewStyle_ == vsIcon ? largeImages_ : (smallImages_ ? smallImages_ : largeImages_);
}

// --- Selection ---------------------------------------------------------------------------

TListItem* TCustomListView::GetSelected() const {
  for (const auto& item : items_->items_) {
    if (item->selected_) return item.get();
  }
  return nullptr;
}

// Deselects every other item, then selects value and makes it both the focus and the anchor for
// Shift ranges. Null clears the selection but leaves the focus and the anchor as they were.
void TCustomListView::SetSelected(TListItem* value) {
  for (const auto& item : items_->items_) {
    if (item.get() != value) SetItemSelected(item.get(), false);
  }
  if (value) {
    SetItemSelected(value, true);
    focused_ = value;
    anchor_ = value;
  }
}

Integer TCustomListView::GetSelCount() const {
  return static_cast<Integer>(std::count_if(items_->items_.begin(), items_->items_.end(),
                                            [](const auto& item) { return item->selected_; }));
}

void TCustomListView::SetItemFocused(TListItem* value) {
  if (value == focused_) return;
  focused_ = value;
  Invalidate();
}

Integer TCustomListView::GetItemIndex() const {
  TListItem* selected = GetSelected();
  return selected ? selected->GetIndex() : -1;
}

// An index out of range clears the selection instead of throwing.
void TCustomListView::SetItemIndex(Integer value) {
  SetSelected(value >= 0 && value < items_->GetCount() ? items_->GetItem(value) : nullptr);
}

void TCustomListView::ClearSelection() { SetSelected(nullptr); }

// Without MultiSelect this does nothing.
void TCustomListView::SelectAll() {
  if (!multiSelect_) return;
  for (const auto& item : items_->items_) SetItemSelected(item.get(), true);
}

// Every selection change passes through here; an unchanged state returns early, so OnSelectItem
// fires only on real changes.
void TCustomListView::SetItemSelected(TListItem* item, bool selected) {
  if (item->selected_ == selected) return;
  item->selected_ = selected;
  Invalidate();
  SelectionChanged(item, selected);
}

void TCustomListView::SelectionChanged(TListItem* item, bool selected) {
  if (OnSelectItem) OnSelectItem(this, item, selected);
}

// Selects the inclusive range between the anchor and item, or only item when there is no anchor.
// With anchor 2 and item 5, items 2 to 5 are selected and, unless keepOthers, all others are
// cleared. The anchor itself does not move.
void TCustomListView::SelectRange(TListItem* item, bool keepOthers) {
  const Integer from = anchor_ ? anchor_->GetIndex() : item->GetIndex();
  const Integer to = item->GetIndex();
  const Integer lo = std::min(from, to);
  const Integer hi = std::max(from, to);
  for (Integer i = 0; i < items_->GetCount(); ++i) {
    TListItem* it = items_->GetItem(i);
    if (i >= lo && i <= hi) {
      SetItemSelected(it, true);
    } else if (!keepOthers) {
      SetItemSelected(it, false);
    }
  }
}

void TCustomListView::ItemDeleting(TListItem* item) {
  if (item == focused_) focused_ = nullptr;
  if (item == anchor_) anchor_ = nullptr;
  if (item->selected_ && updateCount_ == 0) {
    item->selected_ = false;
    SelectionChanged(item, false);
  }
}

// While an update is held, nothing is recomputed; EndUpdate calls this again at the end.
void TCustomListView::ItemsChanged() {
  if (updateCount_ > 0) return;
  UpdateScrollBar();
  Invalidate();
}

// --- Layout ------------------------------------------------------------------------------

TSize TCustomListView::CellSize() {
  // Without an image list, the cell is laid out for 32x32 images. With 32x32 images and a text
  // height of 13, where ListPx leaves lengths as they are, the cell is max(75, 32+24) = 75 wide
  // and 32+26+14 = 72 high.
  TImageList* images = CurrentImages();
  const Integer imageW = images ? images->GetWidth() : 32;
  const Integer imageH = images ? images->GetHeight() : 32;
  // The view's font goes onto the canvas before measuring, so the height matches the text Paint
  // draws; the cell reserves room for two caption lines.
  GetCanvas()->SetFont(GetFont());
  const Integer textH = GetCanvas()->TextHeight("Ag");
  // The images keep their pixels (a list drawn at the screen's scale has images of
  // that scale); the cell's least width and the padding around the image are 96-DPI
  // lengths at the screen's resolution, so that images of the screen's scale and the
  // captions beside them lay out as at 96 DPI, and a caption wraps where it does there.
  return TSize{std::max(ListPx(kCellMinWidth), imageW + ListPx(6 * kCellPadding)),
               imageH + 2 * textH + ListPx(3 * kCellPadding + 2)};
}

// At least one column, even when the view is narrower than a cell; a 250-pixel client with
// 75-pixel cells holds 3.
Integer TCustomListView::ColumnCount() {
  return std::max<Integer>(1, GetClientWidth() / std::max<Integer>(1, CellSize().cx));
}

Integer TCustomListView::ContentHeight() {
  const Integer columns = ColumnCount();
  // Rows are rounded up: 7 items in 3 columns take 3 rows.
  const Integer rows = (items_->GetCount() + columns - 1) / columns;
  return rows * CellSize().cy;
}

void TCustomListView::Arrange(TListArrangement code) {
  (void)code;  // every arrangement lays the cells out in rows from the top-left
  // Positions follow from the index alone, so arranging only refreshes the scroll range and
  // repaints.
  ItemsChanged();
}

TListItem* TCustomListView::GetItemAt(Integer x, Integer y) {
  const TSize cell = CellSize();
  const Integer columns = ColumnCount();
  // Points left of or above the client area, or beyond the last full column, lie in no cell.
  if (x < 0 || y < 0 || x >= columns * cell.cx) return nullptr;
  // The row comes from y plus the scroll offset. With 75x72 cells, 3 columns and scrollY_ 100, a
  // click at (160, 30) gives row 130/72 = 1 and column 2, so index 5.
  const Integer index = ((y + scrollY_) / cell.cy) * columns + x / cell.cx;
  if (index >= items_->GetCount()) return nullptr;
  // Only the image and the caption take clicks, not the whole cell.
  TListItem* item = items_->GetItem(index);
  const TRect r = item->DisplayRect();
  return PtInRect(&r, Point(x, y)) ? item : nullptr;
}

TListItem* TCustomListView::GetTopItem() {
  // The item starting the row under the top edge, even when that row is partly scrolled off.
  const Integer index = (scrollY_ / CellSize().cy) * ColumnCount();
  return index < items_->GetCount() ? items_->GetItem(index) : nullptr;
}

void TCustomListView::Scroll(Integer dx, Integer dy) {
  (void)dx;
  // dx is ignored. The offset stays between 0 and the content height less the client height; a
  // request that changes nothing returns without a repaint.
  const Integer limit = std::max<Integer>(0, ContentHeight() - GetClientHeight());
  const Integer to = std::clamp<Integer>(scrollY_ + dy, 0, limit);
  if (to == scrollY_) return;
  scrollY_ = to;
  UpdateScrollBar();
  Invalidate();
}

void TCustomListView::EnsureVisible(Integer index) {
  if (index < 0 || index >= items_->GetCount()) return;
  const TSize cell = CellSize();
  // A row above the view scrolls up to the top edge, and a row below scrolls down until its bottom
  // meets the bottom edge; a row already in sight scrolls nothing.
  const Integer top = (index / ColumnCount()) * cell.cy;
  if (top < scrollY_) {
    Scroll(0, top - scrollY_);
  } else if (top + cell.cy > scrollY_ + GetClientHeight()) {
    Scroll(0, top + cell.cy - GetClientHeight() - scrollY_);
  }
}

void TCustomListView::UpdateScrollBar() {
  // updatingScroll_ stops re-entry when SetScrollInfo resizes the client and Resize calls back
  // here.
  if (!HandleAllocated() || updatingScroll_) return;
  // Showing or hiding the bar changes the client width, which lays the cells out
  // again; the second pass settles it.
  updatingScroll_ = true;
  for (int pass = 0; pass < 2; ++pass) {
    const Integer limit = std::max<Integer>(0, ContentHeight() - GetClientHeight());
    scrollY_ = std::clamp<Integer>(scrollY_, 0, limit);
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    info.nMin = 0;
    // With nMax at content height less one and nPage at the client height, the platform hides the
    // bar when the content fits.
    info.nMax = std::max<Integer>(0, ContentHeight() - 1);
    info.nPage = static_cast<UINT>(std::max<Integer>(0, GetClientHeight()));
    info.nPos = scrollY_;
    SetScrollInfo(GetHandle(), SB_VERT, &info, TRUE);
  }
  updatingScroll_ = false;
}

void TCustomListView::Resize() {
  // A new width can change the column count, so the scroll range and the layout are refreshed.
  UpdateScrollBar();
  Invalidate();
  TCustomControl::Resize();
}

// --- Input -------------------------------------------------------------------------------

void TCustomListView::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  // The focus is taken first so the selection paints in the focused colours.
  if (CanFocus() && !Focused()) SetFocus();
  TListItem* item = GetItemAt(x, y);
  // A right click on an unselected item selects as a left click does; a right click on a selected
  // item or on empty space changes no selection.
  if (button == mbLeft || (button == mbRight && item && !item->selected_)) {
    if (item == nullptr) {
      if (!(multiSelect_ && shift.Contains(ssCtrl))) SetSelected(nullptr);
    } else if (multiSelect_ && shift.Contains(ssShift)) {
      // Shift selects from the anchor, adding to the selection when Ctrl is also held; the anchor
      // stays.
      SelectRange(item, shift.Contains(ssCtrl));
      SetItemFocused(item);
    } else if (multiSelect_ && shift.Contains(ssCtrl)) {
      // Ctrl toggles one item and makes it the new anchor.
      SetItemSelected(item, !item->selected_);
      SetItemFocused(item);
      anchor_ = item;
    } else {
      SetSelected(item);
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomListView::MoveFocus(Integer index, TShiftState shift) {
  const Integer count = items_->GetCount();
  if (count == 0) return;
  // With no items nothing happens; any other index is clamped to the list before it is used.
  index = std::clamp<Integer>(index, 0, count - 1);
  TListItem* item = items_->GetItem(index);
  if (multiSelect_ && shift.Contains(ssShift)) {
    SelectRange(item, false);
    SetItemFocused(item);
  } else if (multiSelect_ && shift.Contains(ssCtrl)) {
    SetItemFocused(item);  // Ctrl moves the focus alone; Ctrl+Space selects
  } else {
    SetSelected(item);
  }
  EnsureVisible(index);
}

void TCustomListView::KeyDown(Word& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  const Integer count = items_->GetCount();
  // Without a focused item, current is -1, so every movement key below lands on item 0.
  const Integer current = focused_ ? focused_->GetIndex() : -1;
  const Integer columns = ColumnCount();
  const Integer pageRows = std::max<Integer>(1, GetClientHeight() / std::max<Integer>(1, CellSize().cy));
  switch (key) {
    case VK_LEFT: MoveFocus(current < 0 ? 0 : current - 1, shift); break;
    case VK_RIGHT: MoveFocus(current + 1, shift); break;
    // Up in the first row stays on the current item instead of wrapping.
    case VK_UP: MoveFocus(current < 0 ? 0 : (current - columns >= 0 ? current - columns : current), shift); break;
    case VK_DOWN:
      MoveFocus(current < 0 ? 0 : (current + columns < count ? current + columns : current), shift);
      break;
    case VK_HOME: MoveFocus(0, shift); break;
    case VK_END: MoveFocus(count - 1, shift); break;
    // Stops at the first row in the same column. With 3 columns, pageRows 2 and current 4: 4-6 =
    // -2, so max(1, -2) = 1.
    case VK_PRIOR: MoveFocus(std::max<Integer>(current % columns, current - pageRows * columns), shift); break;
    case VK_NEXT: {
      // Backs off whole rows until inside the list. With 8 items, 3 columns, pageRows 2 and
      // current 4, to starts at 10 and drops to 7.
      Integer to = current + pageRows * columns;
      while (to >= count && to - columns >= 0) to -= columns;
      MoveFocus(std::max<Integer>(to, 0), shift);
      break;
    }
    case VK_SPACE:
      // Ctrl+Space toggles the focused item and moves the anchor; plain Space only selects it,
      // leaving the others.
      if (focused_ && multiSelect_ && shift.Contains(ssCtrl)) {
        SetItemSelected(focused_, !focused_->selected_);
        anchor_ = focused_;
      } else if (focused_) {
        SetItemSelected(focused_, true);
      }
      break;
    // Keys not handled here return with key unchanged; handled keys are cleared below.
    default: return;
  }
  key = 0;
}

void TCustomListView::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WM_GETDLGCODE:
      // Arrow keys and characters come to the view instead of moving between a dialog's controls.
      message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
      return;
    case WM_VSCROLL: {
      // A page step is the client height, at least one pixel.
      const Integer page = std::max<Integer>(1, GetClientHeight());
      switch (LOWORD(message.WParam)) {
        case SB_LINEUP:
          Scroll(0, -ListPx(kLineStep));
          break;
        case SB_LINEDOWN:
          Scroll(0, ListPx(kLineStep));
          break;
        case SB_PAGEUP:
          Scroll(0, -page);
          break;
        case SB_PAGEDOWN:
          Scroll(0, page);
          break;
        case SB_TOP:
          Scroll(0, -scrollY_);
          break;
        case SB_BOTTOM:
          // Scroll clamps this to the bottom of the content.
          Scroll(0, ContentHeight());
          break;
        case SB_THUMBTRACK:
        // The thumb reports an absolute position, which is turned into a delta.
        case SB_THUMBPOSITION: Scroll(0, static_cast<Integer>(HIWORD(message.WParam)) - scrollY_); break;
        default: break;
      }
      message.Result = 0;
      return;
    }
    case WM_MOUSEWHEEL: {
      const auto delta = static_cast<SHORT>(HIWORD(message.WParam));
      // Each WHEEL_DELTA notch scrolls three line steps; a positive delta scrolls up, and with
      // integer division a delta below one notch scrolls nothing.
      Scroll(0, -delta / WHEEL_DELTA * 3 * ListPx(kLineStep));
      message.Result = 0;
      return;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The selection colour and the focus rectangle depend on Focused(), so the view repaints;
      // the message then goes on to the base class.
      Invalidate();
      break;
    default:
      break;
  }
  TCustomControl::Dispatch(message);
}

// --- Painting ----------------------------------------------------------------------------

void TCustomListView::PaintItem(TCanvas* canvas, Integer index) {
  TListItem* item = items_->GetItem(index);
  const TRect cell = item->DisplayRect();
  TImageList* images = CurrentImages();
  const Integer imageW = images ? images->GetWidth() : 32;
  const Integer imageH = images ? images->GetHeight() : 32;
  const bool focusedView = Focused();
  // A selection shows while the view has the focus, or always when HideSelection is off;
  // unfocused, it shows in clBtnFace.
  const bool showSelected = item->selected_ && (focusedView || !hideSelection_);
  if (images && item->imageIndex_ >= 0) {
    // The image is centred across the cell, one padding below its top.
    images->Draw(canvas, cell.left + (cell.right - cell.left - imageW) / 2, cell.top + ListPx(kCellPadding),
                 item->imageIndex_, GetEnabled());
  }
  // The caption: centred under the image in up to two lines, on the highlight when
  // the item is selected.
  const Integer textTop = cell.top + ListPx(kCellPadding) + imageH + ListPx(kCellPadding);
  const TRect bounds = Rect(cell.left + 2, textTop, cell.right - 2, cell.bottom - 2);
  // Whole lines only: a caption longer than two lines ends with "..." on the second.
  constexpr UINT kFormat = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS | DT_EDITCONTROL;
  // The caption is measured 2 pixels narrower on each side than bounds, the same width it is drawn
  // in after the label's 2-pixel inset.
  const TSize size = classic::MeasureCaption(canvas, Rect(bounds.left + 2, bounds.top, bounds.right - 2, bounds.bottom),
                                             item->caption_, kFormat);
  const Integer textW = std::min<Integer>(size.cx, bounds.right - bounds.left - 4);
  const Integer textH = std::min<Integer>(size.cy, bounds.bottom - bounds.top);
  const Integer cx = (bounds.left + bounds.right) / 2;
  // The label is centred on cx: a 40-pixel caption with cx 37 gives a label from 15 to 59.
  const TRect label = Rect(cx - textW / 2 - 2, textTop, cx - textW / 2 + textW + 2, textTop + textH);
  if (showSelected) {
    canvas->GetBrush()->SetColor(focusedView ? clHighlight : clBtnFace);
    canvas->GetBrush()->SetStyle(bsSolid);
    canvas->FillRect(label);
  }
  classic::DrawCaption(canvas, Rect(label.left + 2, label.top, label.right - 2, label.bottom), item->caption_, kFormat,
                       showSelected && focusedView ? clHighlightText : clWindowText, true);
  // The focus rectangle goes around the label, only while the view has the focus.
  if (focusedView && item == focused_) classic::DrawFocusRect(canvas, label);
}

void TCustomListView::Paint() {
  TCanvas* canvas = GetCanvas();
  canvas->SetFont(GetFont());
  canvas->GetBrush()->SetColor(GetColor());
  canvas->GetBrush()->SetStyle(bsSolid);
  const TRect client = GetClientRect();
  // The whole client area is cleared in the view's colour before any cell is drawn.
  canvas->FillRect(client);
  const Integer count = items_->GetCount();
  if (count == 0) return;
  // Only the rows in sight are drawn.
  const TSize cell = CellSize();
  const Integer columns = ColumnCount();
  const Integer firstRow = scrollY_ / cell.cy;
  // With 72-pixel cells, scrollY_ 100 and a client 150 high, rows 1 to 3 are drawn.
  const Integer lastRow = (scrollY_ + client.bottom) / cell.cy;
  for (Integer row = firstRow; row <= lastRow; ++row) {
    for (Integer col = 0; col < columns; ++col) {
      const Integer index = row * columns + col;
      // The first index past the last item ends both loops, since every later cell is empty.
      if (index >= count) return;
      PaintItem(canvas, index);
    }
  }
}
