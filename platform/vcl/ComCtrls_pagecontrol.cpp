// The page control: tabs along the top in the classic look, one page shown at a
// time, the person's choice by a click on a tab or Ctrl+Tab with OnChanging and
// OnChange; pages chosen in code fire nothing.
#include <algorithm>

#include "platform/vcl/ClassicLook.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/win/Gdi.h"

namespace {

// Each tab is its caption width plus twice this padding, scaled from 96 DPI, plus 2 pixels; the
// tab height adds half of twice this plus 4, which is 10 pixels at 96 DPI.
constexpr Integer kTabPadding = 6;    // beside a tab's caption (at 96 DPI)
constexpr Integer kPageInset = 4;     // between the frame and a page
// The tab row starts this far in from the left and top, and the selected tab grows by it on its
// left, right and top.
constexpr Integer kSelectedRise = 2;  // how far the selected tab stands out

}  // namespace

// --- TTabSheet -------------------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {
  // Lets the sheet take child controls.
  SetControlStyle(GetControlStyle() + csAcceptsControls);
  // Sheets stay hidden until SetActivePage shows one; only the active page is visible.
  SetVisible(false);
  SetColor(clBtnFace);
}

TTabSheet::~TTabSheet() {
  // Leaving the control's list here keeps pages_ free of a destroyed sheet; if this was the active
  // page, RemovePage moves activePage_ to the next page with a visible tab.
  destroying_ = true;
  if (pageControl_) pageControl_->RemovePage(this);
}

// pageControl_ is set by InsertPage and cleared by RemovePage, not here; passing null only
// detaches and unparents the sheet.
void TTabSheet::SetPageControl(TPageControl* value) {
  if (value == pageControl_) return;
  if (pageControl_) pageControl_->RemovePage(this);
  SetParent(value);
  if (value) value->InsertPage(this);
}

void TTabSheet::SetTabVisible(bool value) {
  if (value == tabVisible_) return;
  tabVisible_ = value;
  if (pageControl_) {
    pageControl_->Invalidate();
    // Realign is needed because DisplayRect's top depends on whether any tab is visible at all.
    pageControl_->Realign();
  }
}

Integer TTabSheet::GetPageIndex() const {
  if (!pageControl_) return -1;
  const auto& pages = pageControl_->pages_;
  // The page index counts every page in pages_, including those whose tab is hidden.
  return static_cast<Integer>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetPageIndex(Integer value) {
  if (!pageControl_) return;
  auto& pages = pageControl_->pages_;
  const Integer from = GetPageIndex();
  // Out-of-range values are clamped rather than rejected: with 3 pages, 7 becomes 2. After the
  // erase the list has one entry fewer, so inserting at the clamped index stays in range.
  value = std::clamp<Integer>(value, 0, static_cast<Integer>(pages.size()) - 1);
  if (value == from) return;
  pages.erase(pages.begin() + from);
  pages.insert(pages.begin() + value, this);
  // Order changes no page bounds, so only a repaint is needed.
  pageControl_->Invalidate();
}

Integer TTabSheet::GetTabIndex() const {
  // The tab index counts only pages with visible tabs: for pages A, B (tab hidden), C, C has page
  // index 2 but tab index 1.
  if (!pageControl_ || !tabVisible_) return -1;
  const std::vector<TTabSheet*> tabs = pageControl_->VisibleTabs();
  return static_cast<Integer>(std::find(tabs.begin(), tabs.end(), this) - tabs.begin());
}

void TTabSheet::Dispatch(TMessage& message) {
  // A new caption changes the tab widths, so the whole row is repainted.
  if (message.Msg == CM_TEXTCHANGED && pageControl_) pageControl_->Invalidate();
  TWinControl::Dispatch(message);
}

// --- TPageControl ------------------------------------------------------------------------

TPageControl::TPageControl(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(GetControlStyle() + csAcceptsControls);
  SetTabStop(true);
  SetColor(clBtnFace);
  SetBounds(0, 0, 289, 193);
}

TPageControl::~TPageControl() {
  // Clears each sheet's back-pointer so a sheet destroyed later does not call RemovePage on this
  // control.
  for (TTabSheet* page : pages_) page->pageControl_ = nullptr;
}

TTabSheet* TPageControl::Pages(Integer index) const {
  if (index < 0 || index >= GetPageCount()) {
    // Unlike SetActivePageIndex, which ignores a bad index, this throws.
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return pages_[static_cast<size_t>(index)];
}

void TPageControl::InsertPage(TTabSheet* page) {
  // New pages always go to the end of the order.
  pages_.push_back(page);
  page->pageControl_ = this;
  // The first page shows by itself (in code: no events).
  if (activePage_ == nullptr) SetActivePage(page);
  // Realign gives the new page the display rectangle.
  Realign();
  Invalidate();
}

void TPageControl::RemovePage(TTabSheet* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  // The replacement is found before the erase, since FindNextPage needs the page's own index. It
  // is the next visible tab after this one, wrapping; if this is the only visible tab,
  // FindNextPage returns the page itself, which becomes null.
  if (page == activePage_) {
    TTabSheet* next = FindNextPage(page, true, true);
    if (next == page) next = nullptr;
    if (!destroying_) SetActivePage(next);
    // Assigned directly as well, so activePage_ is updated even when SetActivePage is skipped.
    activePage_ = next;
  }
  pages_.erase(std::find(pages_.begin(), pages_.end(), page));
  page->pageControl_ = nullptr;
  if (!destroying_) Invalidate();
}

std::vector<TTabSheet*> TPageControl::VisibleTabs() const {
  std::vector<TTabSheet*> tabs;
  for (TTabSheet* page : pages_) {
    if (page->tabVisible_) tabs.push_back(page);
  }
  return tabs;
}

void TPageControl::SetActivePage(TTabSheet* page) {
  // A page belonging to another control is ignored without error.
  if (page && page->pageControl_ != this) return;
  if (page == activePage_) {
    // Chosen again in code: its tab comes back into view all the same (the row may
    // have been scrolled away from it by its arrows).
    if (page) ShowTab(page->GetTabIndex());
    return;
  }
  TTabSheet* old = activePage_;
  // The new page is shown before the old one is hidden.
  activePage_ = page;
  if (page) {
    page->BringToFront();
    page->SetVisible(true);
  }
  if (old) old->SetVisible(false);
  if (page) ShowTab(page->GetTabIndex());
  Invalidate();
}

Integer TPageControl::GetActivePageIndex() const { return activePage_ ? activePage_->GetPageIndex() : -1; }

void TPageControl::SetActivePageIndex(Integer value) {
  // A negative index clears the selection; one past the end is silently ignored.
  if (value < 0) {
    SetActivePage(nullptr);
  } else if (value < GetPageCount()) {
    SetActivePage(pages_[static_cast<size_t>(value)]);
  }
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* current, bool goForward, bool checkTabVisible) const {
  const Integer count = GetPageCount();
  if (count == 0) return nullptr;
  // With no current page, or one not in this control, the start is placed so the first step lands
  // on index 0 going forward or on the last index going back.
  Integer start = current ? current->GetPageIndex() : -1;
  if (start < 0) start = goForward ? count - 1 : 0;
  Integer i = start;
  // At most count steps, so the search can come back round to current itself when it is the only
  // match. It returns null when no page qualifies.
  for (Integer k = 0; k < count; ++k) {
    i = goForward ? (i + 1) % count : (i + count - 1) % count;
    TTabSheet* page = pages_[static_cast<size_t>(i)];
    if (!checkTabVisible || page->tabVisible_) return page;
  }
  return nullptr;
}

void TPageControl::SelectNextPage(bool goForward) {
  TTabSheet* next = FindNextPage(activePage_, goForward, true);
  // next equals activePage_ when only one tab is visible; then nothing happens and no events fire.
  if (next && next != activePage_) ChangeActivePage(next);
}

bool TPageControl::CanChange() {
  bool allow = true;
  // The handler vetoes the change by setting allow to false.
  if (OnChanging) OnChanging(this, allow);
  return allow;
}

void TPageControl::Change() {
  if (OnChange) OnChange(this);
}

void TPageControl::ChangeActivePage(TTabSheet* page) {
  // Only this path fires events; a veto leaves the page unchanged and OnChange uncalled.
  if (page == activePage_ || !CanChange()) return;
  SetActivePage(page);
  Change();
}

// --- Geometry ---------------------------------------------------------------------------

Integer TPageControl::GetTabHeight() {
  GetCanvas()->SetFont(GetFont());
  // Tabs span from y = kSelectedRise down to this height, where the page frame begins.
  return GetCanvas()->TextHeight("Ag") + ::ScaleToSystemDpi(2 * kTabPadding / 2 + 4);
}

std::vector<Integer> TPageControl::TabWidths() {
  GetCanvas()->SetFont(GetFont());
  std::vector<Integer> widths;
  for (TTabSheet* tab : VisibleTabs())
    widths.push_back(GetCanvas()->TextWidth(tab->GetCaption()) + ::ScaleToSystemDpi(2 * kTabPadding) + 2);
  return widths;
}

bool TPageControl::TabsScroll(const std::vector<Integer>& widths) {
  Integer right = kSelectedRise;
  for (Integer w : widths) right += w;
  // The row needs kSelectedRise on both ends: widths 54 and 60 fit a client 118 wide (2 + 114 +
  // 2), but scroll at 117.
  return right + kSelectedRise > GetClientWidth();
}

Integer TPageControl::TabRowRight(const std::vector<Integer>& widths) {
  // While scrolling, the two arrow buttons take the right end of the row.
  return TabsScroll(widths) ? GetClientWidth() - 2 * kTabScrollButtonWidth : GetClientWidth();
}

// Gives the highest first tab that still has to be allowed: the smallest index from which every
// later tab fits. Walking back with room 100 and widths 54, 60, 30 adds 30, then 60 (90), then
// stops at 54, giving 1.
Integer TPageControl::LastFirstTab(const std::vector<Integer>& widths) {
  if (!TabsScroll(widths)) return 0;
  const Integer room = TabRowRight(widths) - kSelectedRise;
  Integer first = static_cast<Integer>(widths.size());
  for (Integer used = 0; first > 0 && used + widths[static_cast<size_t>(first - 1)] <= room; --first)
    used += widths[static_cast<size_t>(first - 1)];
  // A tab wider than the room is reached all the same.
  return std::min(first, static_cast<Integer>(widths.size()) - 1);
}

Integer TPageControl::GetFirstShownTab() {
  const std::vector<Integer> widths = TabWidths();
  // The stored firstTab_ may be stale after a resize or tab changes, so it is clamped on every
  // read. The max covers an empty row in a control narrower than twice kSelectedRise, where
  // LastFirstTab gives -1.
  return std::clamp<Integer>(firstTab_, 0, std::max<Integer>(0, LastFirstTab(widths)));
}

void TPageControl::ScrollTabs(Integer delta) {
  const std::vector<Integer> widths = TabWidths();
  // delta is -1 or 1, from the arrow buttons.
  const Integer first = std::clamp<Integer>(GetFirstShownTab() + delta, 0, std::max<Integer>(0, LastFirstTab(widths)));
  if (first == GetFirstShownTab()) return;
  firstTab_ = first;
  Invalidate();
}

void TPageControl::ShowTab(Integer tabIndex) {
  const std::vector<Integer> widths = TabWidths();
  if (tabIndex < 0 || tabIndex >= static_cast<Integer>(widths.size())) return;
  if (!TabsScroll(widths)) {
    // The whole row shows now. Should it have to scroll again (the control narrowed,
    // tabs came back), it starts from its first tab, not where an earlier scroll
    // left it, which may lie past this tab.
    firstTab_ = 0;
    return;
  }
  // Starts from the shown first tab, or from the target if it lies left of it. Then it moves right
  // until the target's right edge fits. With widths 54, 60, 30, row right 100 and target 2: from 0
  // the edge is 146, and from 1 it is 92, so first becomes 1. A target wider than the row stops at
  // itself.
  Integer first = std::min(GetFirstShownTab(), tabIndex);
  auto rightOf = [&](Integer from) {
    Integer right = kSelectedRise;
    for (Integer i = from; i <= tabIndex; ++i) right += widths[static_cast<size_t>(i)];
    return right;
  };
  while (first < tabIndex && rightOf(first) > TabRowRight(widths)) ++first;
  if (first == firstTab_) return;
  firstTab_ = first;
  Invalidate();
}

TRect TPageControl::TabRect(Integer tabIndex) {
  const std::vector<Integer> widths = TabWidths();
  if (tabIndex < 0 || tabIndex >= static_cast<Integer>(widths.size())) return Rect(0, 0, 0, 0);
  const Integer height = GetTabHeight();
  // The same clamp as GetFirstShownTab, reusing widths already measured.
  const Integer first = std::clamp<Integer>(firstTab_, 0, std::max<Integer>(0, LastFirstTab(widths)));
  Integer x = kSelectedRise;
  // Tabs scrolled off get negative x. With widths 54, 60, 30 and first 1, tab 2 starts at 2 - 54 +
  // 114 = 62 and ends at 92.
  for (Integer i = 0; i < first; ++i) x -= widths[static_cast<size_t>(i)];
  for (Integer i = 0; i < tabIndex; ++i) x += widths[static_cast<size_t>(i)];
  return Rect(x, kSelectedRise, x + widths[static_cast<size_t>(tabIndex)], height);
}

TRect TPageControl::DisplayRect() {
  const TRect client = GetClientRect();
  const Integer top = VisibleTabs().empty() ? 0 : GetTabHeight();
  // The max calls keep the rectangle from inverting when the control is very small.
  return Rect(kPageInset, top + kPageInset, std::max(kPageInset, client.right - kPageInset),
              std::max(top + kPageInset, client.bottom - kPageInset));
}

Integer TPageControl::IndexOfTabAt(Integer x, Integer y) {
  const std::vector<Integer> widths = TabWidths();
  const Integer count = static_cast<Integer>(widths.size());
  // The scroll arrows cover the tabs under them; tabs scrolled off are not there.
  if (TabsScroll(widths) && x >= TabRowRight(widths)) return -1;
  const Integer first = GetFirstShownTab();
  Integer active = activePage_ ? activePage_->GetTabIndex() : -1;
  // An active tab scrolled off to the left is not tested.
  if (active < first) active = -1;
  // The selected tab stands out over its neighbours: it is tested first.
  if (active >= 0) {
    TRect r = TabRect(active);
    // Matches the enlarged rectangle Paint draws for the selected tab, but reaches up to y = 0.
    r = Rect(r.left - kSelectedRise, 0, r.right + kSelectedRise, r.bottom + 1);
    if (PtInRect(&r, Point(x, y))) return active;
  }
  for (Integer i = first; i < count; ++i) {
    const TRect r = TabRect(i);
    if (PtInRect(&r, Point(x, y))) return i;
  }
  return -1;
}

void TPageControl::AlignControls(TControl* control, TRect& rect) {
  (void)control;
  // Every page, hidden ones included, gets the same rectangle, so switching pages needs no new
  // layout; the rectangle is also written back to the caller.
  rect = DisplayRect();
  for (TTabSheet* page : pages_) page->SetBoundsRect(rect);
}

// --- Input ------------------------------------------------------------------------------

void TPageControl::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  const std::vector<Integer> widths = TabWidths();
  if (button == mbLeft && !widths.empty() && TabsScroll(widths) && x >= TabRowRight(widths) &&
      y >= 0 && y < GetTabHeight()) {
    // The scroll arrows: the left one back, the right one on by a tab.
    ScrollTabs(x < GetClientWidth() - kTabScrollButtonWidth ? -1 : 1);
  } else if (button == mbLeft) {
    const Integer index = IndexOfTabAt(x, y);
    if (index >= 0) {
      // A click on a tab focuses the control even if the change is then vetoed.
      if (CanFocus() && !Focused()) SetFocus();
      // IndexOfTabAt returns a tab index, so it indexes VisibleTabs, not pages_.
      ChangeActivePage(VisibleTabs()[static_cast<size_t>(index)]);
    }
  }
  // The base handler runs after the tab handling for every button.
  TCustomControl::MouseDown(button, shift, x, y);
}

void TPageControl::KeyDown(Word& key, TShiftState shift) {
  // The base handler runs first; setting key to 0 afterwards marks the key as used.
  TCustomControl::KeyDown(key, shift);
  if (key == VK_TAB && shift.Contains(ssCtrl)) {
    // Shift reverses the direction.
    SelectNextPage(!shift.Contains(ssShift));
    key = 0;
  } else if (key == VK_LEFT || key == VK_RIGHT) {
    // Left and Right turn pages without Ctrl.
    SelectNextPage(key == VK_RIGHT);
    key = 0;
  }
}

void TPageControl::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WM_GETDLGCODE:
      // Asking for arrow keys keeps Left and Right from being taken for dialog navigation, so they
      // reach KeyDown.
      message.Result = DLGC_WANTARROWS;
      return;
    case CM_DIALOGKEY:
      // Ctrl+Tab anywhere on the pages turns them.
      if (message.WParam == VK_TAB && ::GetKeyState(VK_CONTROL) < 0 && GetShowing() && activePage_ &&
          (Focused() || ContainsControl(FindControl(::GetFocus())))) {
        // GetKeyState is negative while a key is down, so Shift held goes backward; Result 1 marks
        // the key as handled.
        SelectNextPage(::GetKeyState(VK_SHIFT) >= 0);
        message.Result = 1;
        return;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The focus rectangle on the selected tab depends on focus, so it needs a repaint.
      Invalidate();
      break;
    default:
      break;
  }
  TCustomControl::Dispatch(message);
}

// --- Painting ---------------------------------------------------------------------------

void TPageControl::Paint() {
  TCanvas* canvas = GetCanvas();
  const TRect client = GetClientRect();
  canvas->GetBrush()->SetColor(clBtnFace);
  canvas->GetBrush()->SetStyle(bsSolid);
  canvas->FillRect(client);
  canvas->SetFont(GetFont());
  const std::vector<TTabSheet*> tabs = VisibleTabs();
  // With no visible tabs, the frame starts at the top, matching DisplayRect.
  const Integer tabHeight = tabs.empty() ? 0 : GetTabHeight();
  // The page's raised frame.
  classic::DrawFrame(canvas, Rect(0, tabHeight, client.right, client.bottom), cfRaised);
  const Integer active = activePage_ ? activePage_->GetTabIndex() : -1;
  auto drawTab = [&](Integer i, bool selected) {
    TRect r = TabRect(i);
    // The selected tab also reaches one pixel below the row, over the frame's top line, so it
    // joins its page.
    if (selected) r = Rect(r.left - kSelectedRise, r.top - kSelectedRise, r.right + kSelectedRise, r.bottom + 1);
    canvas->GetBrush()->SetColor(clBtnFace);
    canvas->FillRect(Rect(r.left, r.top, r.right, r.bottom));
    // Light left side and top with a cut corner; dark right side.
    canvas->GetPen()->SetColor(clBtnHighlight);
    // The selected tab's light left edge starts one pixel higher, above the row it extends into.
    canvas->MoveTo(r.left, r.bottom - (selected ? 1 : 0));
    canvas->LineTo(r.left, r.top + 2);
    canvas->LineTo(r.left + 2, r.top);
    canvas->LineTo(r.right - 2, r.top);
    canvas->GetPen()->SetColor(cl3DDkShadow);
    canvas->MoveTo(r.right - 1, r.top + 2);
    canvas->LineTo(r.right - 1, r.bottom);
    canvas->SetPixel(r.right - 2, r.top + 1, cl3DDkShadow);
    canvas->GetPen()->SetColor(clBtnShadow);
    canvas->MoveTo(r.right - 2, r.top + 2);
    canvas->LineTo(r.right - 2, r.bottom);
    TRect text = Rect(r.left, r.top + 1, r.right, r.bottom - (selected ? 1 : 0));
    classic::DrawCaption(canvas, text, tabs[static_cast<size_t>(i)]->GetCaption(),
                         DT_CENTER | DT_VCENTER | DT_SINGLELINE, clBtnText, GetEnabled());
    if (selected && Focused()) {
      const TSize size = canvas->TextExtent(tabs[static_cast<size_t>(i)]->GetCaption());
      // The focus rectangle is centred on the caption's measured size, not the whole tab.
      const Integer cx = (text.left + text.right) / 2;
      const Integer cy = (text.top + text.bottom) / 2;
      classic::DrawFocusRect(canvas, Rect(cx - size.cx / 2 - 2, cy - size.cy / 2 - 1, cx + size.cx / 2 + 3,
                                          cy + size.cy / 2 + 2));
    }
  };
  const std::vector<Integer> widths = TabWidths();
  const bool scroll = TabsScroll(widths);
  const Integer first = GetFirstShownTab();
  const Integer rowRight = TabRowRight(widths);
  // A tab is drawn if it is at or after the first shown tab and starts left of the arrows.
  auto shown = [&](Integer i) { return i >= first && TabRect(i).left < rowRight; };
  for (Integer i = 0; i < static_cast<Integer>(tabs.size()); ++i) {
    if (i != active && shown(i)) drawTab(i, false);
  }
  // The selected tab is drawn last so it overlaps its neighbours.
  if (active >= 0 && shown(active)) drawTab(active, true);
  if (scroll) {
    // The arrows stand over the end of the row, hiding what lies beneath.
    canvas->GetBrush()->SetColor(clBtnFace);
    canvas->FillRect(Rect(rowRight, 0, client.right, tabHeight));
    const Integer bottom = tabHeight - 1;
    // The left arrow is enabled once the row has scrolled, and the right one while first is below
    // LastFirstTab.
    classic::DrawArrowButton(canvas, Rect(rowRight, 0, rowRight + kTabScrollButtonWidth, bottom), adLeft, false,
                             first > 0);
    classic::DrawArrowButton(canvas, Rect(client.right - kTabScrollButtonWidth, 0, client.right, bottom), adRight,
                             false, first < LastFirstTab(widths));
  }
}
