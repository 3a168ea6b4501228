// Tracking a menu: the modal loop that shows popups as windows of our own, follows
// the mouse and the keyboard, notifies the owner and ends with the chosen command.
#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/win/Input.h"
#include "platform/win/MenuDraw.h"
#include "platform/win/Messages.h"
#include "platform/win/Monitor.h"
#include "platform/win/WindowInternal.h"

namespace larkmenu {

namespace {

// The class of both the popups and the invisible window that holds the capture.
constexpr char kPopupClass[] = "#32768";

// One open popup. Its items are copied when it opens, so later edits to the menu do not reach an
// open popup.
struct Level {
  HMENU menu = 0;
  HWND wnd = 0;
  std::vector<Item> items;
  std::vector<RECT> rects;  // in the popup's client area
  SIZE size{0, 0};
  POINT origin{0, 0};  // on the screen
  // The highlighted item's index; -1 when no item is highlighted.
  Integer sel = -1;
};

// The state of one tracking session, owned by the stack frame of TrackPopup or TrackBar.
struct Tracker {
  HWND owner = 0;
  UINT flags = 0;
  bool popupMode = true;  // TrackPopupMenu rather than a menu bar
  HWND barWnd = 0;
  HMENU bar = 0;
  std::vector<Item> barItems;
  // The highlighted bar item, -1 for none. It is also used as the bar item's position in
  // WM_INITMENUPOPUP.
  Integer barSel = -1;
  std::vector<Level> levels;
  HWND trackWnd = 0;  // holds the capture
  bool done = false;
  UINT result = 0;
  // The press that ended the bar's keyboard mode: it is for the window under it.
  std::optional<MSG> passOn;
};

// The session of this thread, read by PopupProc to paint. Run sets it and restores the previous
// value when it ends.
thread_local Tracker* current = nullptr;

LRESULT PopupProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Each popup is painted from the level that owns its window; a window no level owns only
      // validates its area.
      HDC dc = BeginPaint(hWnd, &ps);
      if (current) {
        for (const Level& l : current->levels) {
          if (l.wnd == hWnd) PaintPopup(dc, l.items, l.rects, l.size, l.sel);
        }
      }
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // No erase is needed, because PaintPopup fills the whole popup.
      return 1;
    case WM_MOUSEACTIVATE:
      // Clicking a popup leaves the owner window active.
      return MA_NOACTIVATE;
    default:
      return DefWindowProc(hWnd, msg, wParam, lParam);
  }
}

void RegisterPopupClass() {
  WNDCLASS existing;
  // The class is registered once; later calls find it and return.
  if (GetClassInfo(0, kPopupClass, &existing)) return;
  WNDCLASS wc;
  wc.style = CS_SAVEBITS;
  wc.lpfnWndProc = PopupProc;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = kPopupClass;
  RegisterClass(&wc);
}

bool Selectable(const Item& it) { return !(it.type & MFT_SEPARATOR); }
bool Choosable(const Item& it) { return Selectable(it) && !(it.state & MFS_GRAYED); }

// The next selectable item from index in direction step (wrapping), -1 when none.
Integer Step(const std::vector<Item>& items, Integer index, Integer step) {
  const Integer n = static_cast<Integer>(items.size());
  if (n == 0) return -1;
  Integer i = index;
  for (Integer k = 0; k < n; ++k) {
    i = index < 0 && k == 0 ? (step > 0 ? 0 : n - 1) : ((i + step) % n + n) % n;
    if (Selectable(items[static_cast<size_t>(i)])) return i;
  }
  return -1;
}

void NotifySelect(Tracker& t, HMENU menu, const std::vector<Item>& items, Integer index) {
  if (t.flags & TPM_NONOTIFY) return;
  // An index out of range reports that nothing is selected: item 0 with no flags.
  if (index < 0 || static_cast<size_t>(index) >= items.size()) {
    SendMessage(t.owner, WM_MENUSELECT, static_cast<WPARAM>(MAKELPARAM(0, 0)), static_cast<LPARAM>(menu));
    return;
  }
  const Item& it = items[static_cast<size_t>(index)];
  UINT flags = MF_HILITE;
  if (it.sub) flags |= MF_POPUP;
  if (it.state & MFS_GRAYED) flags |= MF_GRAYED | MF_DISABLED;
  if (it.state & MFS_CHECKED) flags |= MF_CHECKED;
  if (it.type & MFT_SEPARATOR) flags |= MF_SEPARATOR;
  // An item that opens a submenu is reported by its position, not by a command.
  const UINT id = it.sub ? static_cast<UINT>(index) : it.id;
  SendMessage(t.owner, WM_MENUSELECT, static_cast<WPARAM>(MAKELPARAM(static_cast<Word>(id), static_cast<Word>(flags))),
              static_cast<LPARAM>(menu));
}

void Select(Tracker& t, size_t depth, Integer index) {
  Level& l = t.levels[depth];
  // Selecting the already selected index sends no repaint and no notification.
  if (l.sel == index) return;
  l.sel = index;
  InvalidateRect(l.wnd, nullptr, FALSE);
  NotifySelect(t, l.menu, l.items, index);
}

void SelectBar(Tracker& t, Integer index) {
  if (t.barSel == index) return;
  t.barSel = index;
  // The bar is painted straight onto the window frame, not through invalidation.
  PaintBar(t.barWnd, t.bar, index);
  NotifySelect(t, t.bar, t.barItems, index);
}

void CloseFrom(Tracker& t, size_t depth) {
  // Closes every level at depth and below it; CloseFrom(t, 0) closes all popups.
  while (t.levels.size() > depth) {
    DestroyWindow(t.levels.back().wnd);
    t.levels.pop_back();
  }
}

// Opens menu as a new level: at anchor (the popup's top-left before it is kept on
// the screen); alt is where it goes when it does not fit (the left of its parent
// item for a submenu, above the bar for a bar's popup).
void OpenLevel(Tracker& t, HMENU menu, POINT anchor, POINT alt, Integer positionInParent, bool selectFirst,
               bool topOfPopup) {
  // WM_INITMENUPOPUP is sent before the items are read, so changes the owner makes there appear.
  // The owner may also end tracking there, which is checked next.
  if (!(t.flags & TPM_NONOTIFY)) {
    SendMessage(t.owner, WM_INITMENUPOPUP, static_cast<WPARAM>(menu),
                MAKELPARAM(static_cast<Word>(positionInParent), 0));
  }
  if (t.done) return;
  Level l;
  l.menu = menu;
  l.items = Items(menu);
  HDC dc = GetDC(0);
  l.rects = LayoutPopup(dc, l.items, &l.size);
  ReleaseDC(0, dc);
  // Kept on the monitor of the point it opens at.
  const RECT area = larkwin::PopupArea(anchor);
  Integer x = anchor.x;
  Integer y = anchor.y;
  // For the popup of TrackPopup, the TPM_ alignment flags move it relative to the point, and it
  // flips to the other side of the point when it runs off the monitor's area. Submenus and bar
  // popups flip to alt instead.
  if (topOfPopup) {
    if (t.flags & TPM_RIGHTALIGN) x -= l.size.cx;
    if (t.flags & TPM_CENTERALIGN) x -= l.size.cx / 2;
    if (t.flags & TPM_BOTTOMALIGN) y -= l.size.cy;
    if (t.flags & TPM_VCENTERALIGN) y -= l.size.cy / 2;
    if (x + l.size.cx > area.right) x = anchor.x - l.size.cx;
    if (y + l.size.cy > area.bottom) y = anchor.y - l.size.cy;
  } else {
    if (x + l.size.cx > area.right) x = alt.x - l.size.cx;
    if (y + l.size.cy > area.bottom) y = alt.y - l.size.cy;
  }
  // The final clamp keeps the popup inside the area; when the popup is larger than the area, the
  // left and top edges win.
  x = std::clamp<Integer>(x, area.left, std::max<Integer>(area.left, area.right - l.size.cx));
  y = std::clamp<Integer>(y, area.top, std::max<Integer>(area.top, area.bottom - l.size.cy));
  l.origin = POINT{x, y};
  // A topmost tool window with no owner. SW_SHOWNA shows it without activating it.
  l.wnd = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kPopupClass, "", WS_POPUP, x, y, l.size.cx, l.size.cy,
                         0, 0, 0, nullptr);
  t.levels.push_back(std::move(l));
  ShowWindow(t.levels.back().wnd, SW_SHOWNA);
  // The first item is selected only after the level is pushed, because Select looks it up in
  // levels.
  if (selectFirst) Select(t, t.levels.size() - 1, Step(t.levels.back().items, -1, 1));
}

// Opens the submenu of the selected item of level depth.
void OpenChild(Tracker& t, size_t depth, bool selectFirst) {
  const Level& l = t.levels[depth];
  if (l.sel < 0) return;
  const Item& it = l.items[static_cast<size_t>(l.sel)];
  if (!it.sub || (it.state & MFS_GRAYED)) return;
  const RECT& r = l.rects[static_cast<size_t>(l.sel)];
  const Integer border = PopupBorder();
  // The submenu opens at the right edge of the parent item, with the border offsets lining up its
  // first item with the parent item. When it does not fit, alt puts it left of the parent, with
  // its bottom at the item's bottom.
  const POINT anchor{l.origin.x + r.right - border, l.origin.y + r.top - border};
  const POINT alt{l.origin.x + r.left + border, l.origin.y + r.bottom + border};
  // l and it stay valid through CloseFrom, which only pops later levels. OpenLevel gets the handle
  // and position by value before it pushes a new level.
  CloseFrom(t, depth + 1);
  OpenLevel(t, it.sub, anchor, alt, l.sel, selectFirst, false);
}

// The bar's items on the screen where they are now: the window may have been moved or
// sized since the tracking began (by the window manager or another program, while the
// bar waits for a key or a click).
std::vector<RECT> BarRectsNow(const Tracker& t) {
  // A destroyed bar window gives no rectangles, so no bar item can be opened or hit.
  if (!IsWindow(t.barWnd)) return {};
  HDC dc = GetDC(0);
  std::vector<RECT> rects = BarItemRects(t.barWnd, t.bar, dc);
  ReleaseDC(0, dc);
  return rects;
}

// Opens the popup of the selected bar item, or chooses an item without one.
void OpenBarItem(Tracker& t, bool selectFirst, bool chooseCommand) {
  // All popups close first. A grayed bar item does nothing, and a plain command is chosen only
  // when chooseCommand is set (Return, a mnemonic or a click), not when moving with the arrows or
  // the mouse.
  CloseFrom(t, 0);
  if (t.barSel < 0) return;
  const Item& it = t.barItems[static_cast<size_t>(t.barSel)];
  if (it.state & MFS_GRAYED) return;
  if (!it.sub) {
    if (chooseCommand) {
      t.result = it.id;
      t.done = true;
    }
    return;
  }
  const std::vector<RECT> rects = BarRectsNow(t);
  // The menu may now have fewer items than the copy in barItems.
  if (static_cast<size_t>(t.barSel) >= rects.size()) return;
  const RECT& r = rects[static_cast<size_t>(t.barSel)];
  // The popup opens below the bar item; when it does not fit, alt puts its bottom at the bar's
  // top.
  OpenLevel(t, it.sub, POINT{r.left, r.bottom}, POINT{r.left, r.top}, t.barSel, selectFirst, false);
}

void Choose(Tracker& t, const Item& it) {
  t.result = it.id;
  t.done = true;
}

void Cancel(Tracker& t) {
  // A result of 0 means nothing was chosen; the callers post or return only results that are not
  // 0.
  t.result = 0;
  t.done = true;
}

void MoveBar(Tracker& t, Integer step) {
  // If a popup was open, the next bar item opens too, with its first item selected.
  const bool wasOpen = !t.levels.empty();
  const Integer next = Step(t.barItems, t.barSel, step);
  if (next < 0) return;
  CloseFrom(t, 0);
  SelectBar(t, next);
  if (wasOpen) OpenBarItem(t, true, false);
}

void OnKey(Tracker& t, UINT vk) {
  // With no popup open, only a bar session reacts, in keyboard mode on the bar. With popups open,
  // keys act on the deepest one.
  const bool bar = !t.popupMode;
  if (t.levels.empty()) {
    if (!bar) return;
    switch (vk) {
      case VK_LEFT: MoveBar(t, -1); break;
      case VK_RIGHT: MoveBar(t, 1); break;
      case VK_DOWN:
      case VK_UP:
      // Down and Up open the bar item with its first item selected; Return also chooses a bar item
      // that has no popup.
      case VK_RETURN: OpenBarItem(t, true, vk == VK_RETURN); break;
      case VK_ESCAPE:
      case VK_MENU:
      case VK_F10: Cancel(t); break;
      default: break;
    }
    return;
  }
  const size_t depth = t.levels.size() - 1;
  Level& l = t.levels[depth];
  switch (vk) {
    case VK_DOWN: Select(t, depth, Step(l.items, l.sel, 1)); break;
    case VK_UP: Select(t, depth, Step(l.items, l.sel, -1)); break;
    case VK_HOME: Select(t, depth, Step(l.items, -1, 1)); break;
    case VK_END: Select(t, depth, Step(l.items, -1, -1)); break;
    case VK_RIGHT:
      // Right opens an enabled submenu. Otherwise, in a bar session, it moves to the next bar item
      // with its popup; in a popup session it does nothing.
      if (l.sel >= 0 && l.items[static_cast<size_t>(l.sel)].sub && Choosable(l.items[static_cast<size_t>(l.sel)])) {
        OpenChild(t, depth, true);
      } else if (bar) {
        MoveBar(t, 1);
      }
      break;
    case VK_LEFT:
      if (depth > 0) {
        CloseFrom(t, depth);
      } else if (bar) {
        MoveBar(t, -1);
      }
      break;
    case VK_RETURN:
      if (l.sel < 0) break;
      if (l.items[static_cast<size_t>(l.sel)].sub) {
        OpenChild(t, depth, true);
      } else if (Choosable(l.items[static_cast<size_t>(l.sel)])) {
        Choose(t, l.items[static_cast<size_t>(l.sel)]);
      }
      break;
    case VK_ESCAPE:
      // In a bar session, Escape at the top level closes the popup and leaves the bar item
      // selected for the keyboard. In a popup session it ends tracking.
      if (depth > 0 || bar) {
        CloseFrom(t, depth);
      } else {
        Cancel(t);
      }
      break;
    case VK_MENU:
    case VK_F10: Cancel(t); break;
    default: break;
  }
}

void OnChar(Tracker& t, char ch) {
  // Control characters are ignored; Return and Escape have already been handled in OnKey.
  if (static_cast<unsigned char>(ch) < 0x20) return;
  const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const bool onBar = t.levels.empty();
  if (onBar && t.popupMode) return;
  const std::vector<Item>& items = onBar ? t.barItems : t.levels.back().items;
  const Integer sel = onBar ? t.barSel : t.levels.back().sel;
  std::vector<Integer> matches;
  for (size_t i = 0; i < items.size(); ++i) {
    if (Selectable(items[i]) && MnemonicOf(items[i].text) == key) matches.push_back(static_cast<Integer>(i));
  }
  if (matches.empty()) {
    MessageBeep(0);
    return;
  }
  if (matches.size() > 1) {
    // Several items share the letter: each press moves to the next of them.
    Integer next = matches.front();
    for (Integer m : matches) {
      if (m > sel) {
        next = m;
        break;
      }
    }
    if (onBar) {
      SelectBar(t, next);
    } else {
      Select(t, t.levels.size() - 1, next);
    }
    return;
  }
  const Integer index = matches.front();
  // A unique letter on the bar opens that item's popup with its first item selected, or chooses
  // the item if it has none.
  if (onBar) {
    SelectBar(t, index);
    OpenBarItem(t, true, true);
    return;
  }
  const size_t depth = t.levels.size() - 1;
  Select(t, depth, index);
  const Item& it = t.levels[depth].items[static_cast<size_t>(index)];
  if (it.sub) {
    OpenChild(t, depth, true);
  } else if (Choosable(it)) {
    Choose(t, it);
  }
}

// Where a screen point lies: the deepest level and its item, or the bar's item.
struct Hit {
  Integer level = -1;
  Integer item = -1;
  Integer barItem = -1;
};

Hit HitTest(const Tracker& t, POINT p) {
  Hit h;
  // The deepest level is tested first, because a submenu can overlap its parent. Item rectangles
  // are tested in popup coordinates, and a separator can be hit here; OnMouse filters it out.
  for (Integer d = static_cast<Integer>(t.levels.size()) - 1; d >= 0; --d) {
    const Level& l = t.levels[static_cast<size_t>(d)];
    const RECT box{l.origin.x, l.origin.y, l.origin.x + l.size.cx, l.origin.y + l.size.cy};
    if (!PtInRect(&box, p)) continue;
    h.level = d;
    const POINT local{p.x - l.origin.x, p.y - l.origin.y};
    for (size_t i = 0; i < l.rects.size(); ++i) {
      if (PtInRect(&l.rects[i], local)) h.item = static_cast<Integer>(i);
    }
    return h;
  }
  // The bar is tested only when no popup contains the point, with rectangles computed afresh
  // because the window may have moved.
  const std::vector<RECT> rects = BarRectsNow(t);
  for (size_t i = 0; i < rects.size() && i < t.barItems.size(); ++i) {
    if (Selectable(t.barItems[i]) && PtInRect(&rects[i], p)) h.barItem = static_cast<Integer>(i);
  }
  return h;
}

void OnMouse(Tracker& t, const MSG& m, POINT p) {
  const UINT msg = m.message;
  const Hit h = HitTest(t, p);
  const bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_NCLBUTTONDOWN ||
                    msg == WM_NCRBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK;
  const bool up = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_NCLBUTTONUP || msg == WM_NCRBUTTONUP;
  const bool rightUp = msg == WM_RBUTTONUP || msg == WM_NCRBUTTONUP;
  if (h.level >= 0) {
    const size_t depth = static_cast<size_t>(h.level);
    if (msg == WM_MOUSEMOVE || msg == WM_NCMOUSEMOVE || down) {
      const Integer item =
          h.item >= 0 && Selectable(t.levels[depth].items[static_cast<size_t>(h.item)]) ? h.item : -1;
      // Moving or pressing over another item closes the deeper popups, selects the item and opens
      // its submenu without selecting a first item. Returning to the already selected item keeps
      // its submenu; a point on a separator or the border closes the deeper popups.
      if (t.levels[depth].sel != item || t.levels.size() > depth + 1) {
        const bool keepChild = t.levels[depth].sel == item && item >= 0;
        if (!keepChild) {
          CloseFrom(t, depth + 1);
          Select(t, depth, item);
          if (item >= 0 && t.levels[depth].items[static_cast<size_t>(item)].sub) OpenChild(t, depth, false);
        }
      }
      return;
    }
    if (up && h.item >= 0) {
      // Releasing the right button chooses an item in a popup session only with TPM_RIGHTBUTTON; a
      // bar session always accepts it.
      if (rightUp && !(t.flags & TPM_RIGHTBUTTON) && t.popupMode) return;
      const Item it = t.levels[depth].items[static_cast<size_t>(h.item)];
      // A release over a submenu item or a grayed item leaves the menu open.
      if (Choosable(it) && !it.sub) Choose(t, it);
    }
    return;
  }
  if (h.barItem >= 0) {
    if (down) {
      // Pressing the selected bar item again while its popup is open closes the menu.
      if (h.barItem == t.barSel && !t.levels.empty()) {
        Cancel(t);
        return;
      }
      SelectBar(t, h.barItem);
      OpenBarItem(t, false, true);
    } else if ((msg == WM_MOUSEMOVE || msg == WM_NCMOUSEMOVE) && !t.levels.empty() && h.barItem != t.barSel) {
      CloseFrom(t, 0);
      SelectBar(t, h.barItem);
      OpenBarItem(t, false, false);
    }
    return;
  }
  // A press anywhere else dismisses the menu. With no menu open (the bar has the
  // keyboard: Alt, F10, or Escape after a menu) it then acts where it was made, as
  // it would with no menu bar in the keyboard's hands.
  if (!down) return;
  // The press is kept and delivered again by TrackBar after the session ends.
  if (!t.popupMode && t.levels.empty()) t.passOn = m;
  Cancel(t);
}

bool IsMouse(UINT msg) {
  // Mouse messages of both the client and the non-client ranges.
  return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_NCMOUSEMOVE && msg <= WM_NCMBUTTONDBLCLK);
}

POINT ScreenPointOf(const MSG& msg) {
  // Coordinates are signed 16-bit values, so monitors left of or above the primary give negative
  // values. Client messages are converted from msg.hwnd; non-client ones are already in screen
  // coordinates.
  POINT p{static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(msg.lParam))),
          static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(msg.lParam)))};
  if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ClientToScreen(msg.hwnd, &p);
  return p;
}

UINT Run(Tracker& t) {
  Tracker* const outer = current;
  current = &t;
  RegisterPopupClass();
  t.trackWnd = CreateWindowEx(WS_EX_TOOLWINDOW, kPopupClass, "", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  // The capture sends the mouse input to trackWnd; losing it cancels the menu further down.
  SetCapture(t.trackWnd);
  MSG msg;
  while (!t.done) {
    // WM_ENTERIDLE is sent only when the queue is empty, before a blocking wait. The owner may end
    // the menu from it.
    if (!PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
      const HWND shown = t.levels.empty() ? t.barWnd : t.levels.back().wnd;
      SendMessage(t.owner, WM_ENTERIDLE, MSGF_MENU, static_cast<LPARAM>(shown));
      if (t.done) break;
      if (!GetMessage(&msg, 0, 0, 0)) {
        // The application is ending: the menu goes and the quit stays for its loop.
        PostQuitMessage(static_cast<Integer>(msg.wParam));
        Cancel(t);
        break;
      }
    }
    // A WM_QUIT that PeekMessage returns is handled like the one from GetMessage: the quit is
    // posted again and the menu is cancelled.
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<Integer>(msg.wParam));
      Cancel(t);
      break;
    }
    if (IsMouse(msg.message)) {
      // Mouse messages are never dispatched to windows; the wheel is ignored.
      if (msg.message != WM_MOUSEWHEEL) OnMouse(t, msg, ScreenPointOf(msg));
      continue;
    }
    switch (msg.message) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        // TranslateMessage queues WM_CHAR or WM_SYSCHAR for the mnemonic, which OnChar handles on
        // a later pass; keys never reach the windows.
        TranslateMessage(&msg);
        OnKey(t, static_cast<UINT>(msg.wParam));
        continue;
      case WM_CHAR:
      case WM_SYSCHAR:
        OnChar(t, static_cast<char>(msg.wParam));
        continue;
      case WM_SYSKEYUP:
        // Alt pressed and released alone leaves the menu.
        if (msg.wParam == VK_MENU) Cancel(t);
        continue;
      case WM_KEYUP:
        continue;
      default:
        // Other messages, such as paints and timers, are dispatched, so windows and popups keep
        // repainting. Only this path checks the capture afterwards.
        DispatchMessage(&msg);
    }
    if (GetCapture() != t.trackWnd && !t.done) Cancel(t);
  }
  // The popups, the capture and the capture window are released before current is restored.
  CloseFrom(t, 0);
  if (GetCapture() == t.trackWnd) ReleaseCapture();
  DestroyWindow(t.trackWnd);
  current = outer;
  return t.result;
}

void Enter(Tracker& t, HMENU menu) {
  if (t.flags & TPM_NONOTIFY) return;
  // wParam TRUE marks a popup session. Under TPM_NONOTIFY nothing is sent; a bar session has flags
  // 0 and always notifies.
  SendMessage(t.owner, WM_ENTERMENULOOP, t.popupMode ? TRUE : FALSE, 0);
  SendMessage(t.owner, WM_INITMENU, static_cast<WPARAM>(menu), 0);
}

void Leave(Tracker& t) {
  if (t.flags & TPM_NONOTIFY) return;
  // Flags 0xFFFF with a null menu report that the menu has closed.
  SendMessage(t.owner, WM_MENUSELECT, static_cast<WPARAM>(MAKELPARAM(0, 0xFFFF)), 0);
  SendMessage(t.owner, WM_EXITMENULOOP, t.popupMode ? TRUE : FALSE, 0);
}

void TrackBar(HWND hWnd, HMENU bar, Integer first, bool open, bool keyboard) {
  // Only one session runs per thread, so a second one does not start.
  if (current) return;
  Tracker t;
  t.owner = hWnd;
  t.popupMode = false;
  t.barWnd = hWnd;
  t.bar = bar;
  t.barItems = Items(bar);
  RegisterPopupClass();
  Enter(t, bar);
  // When no bar item can be selected, only the enter and leave messages are sent and no loop runs.
  if (first >= 0) {
    SelectBar(t, first);
    // A click opens the popup with nothing selected; the keyboard selects its first item.
    if (open) OpenBarItem(t, keyboard, true);
    if (!t.done) Run(t);
  }
  // The highlight is removed after the loop: current is restored by then, so TrackedBarItem gives
  // -1 and repaints stay plain.
  PaintBar(hWnd, bar, -1);
  Leave(t);
  // The command is posted, so the window handles it from its own message loop after this function
  // returns.
  if (t.result) PostMessage(hWnd, WM_COMMAND, t.result, 0);
  // The press that ended keyboard mode is delivered again only after the bar was repainted and the
  // leave messages were sent.
  if (t.passOn) larkwin::EnterMouseAgain(*t.passOn);
}

}  // namespace

bool Tracking() { return current != nullptr; }

Integer TrackedBarItem(HWND hWnd) {
  return current != nullptr && !current->popupMode && current->barWnd == hWnd ? current->barSel : -1;
}

void EndCurrent() {
  // Only sets done; the loop sees it after the message it is handling.
  if (current) Cancel(*current);
}

UINT TrackPopup(HMENU menu, UINT flags, Integer x, Integer y, HWND owner, const RECT* exclude) {
  (void)exclude;
  Tracker t;
  t.owner = owner;
  t.flags = flags;
  Enter(t, menu);
  RegisterPopupClass();
  // The popup opens at (x, y) with the TPM_ alignment flags applied; alt is the same point,
  // because that layout does not use it.
  OpenLevel(t, menu, POINT{x, y}, POINT{x, y}, 0, false, true);
  if (!t.done) Run(t);
  Leave(t);
  // With TPM_RETURNCMD, the command is returned instead of posted.
  if (t.result && !(flags & TPM_RETURNCMD)) PostMessage(owner, WM_COMMAND, t.result, 0);
  return t.result;
}

void TrackBarMouse(HWND hWnd, HMENU bar, POINT screenPoint) {
  const std::vector<Item> items = Items(bar);
  HDC dc = GetDC(0);
  const std::vector<RECT> rects = BarItemRects(hWnd, bar, dc);
  ReleaseDC(0, dc);
  for (size_t i = 0; i < rects.size(); ++i) {
    // The first selectable bar item under the point starts a session with its popup open; a point
    // on no item does nothing.
    if (Selectable(items[i]) && PtInRect(&rects[i], screenPoint)) {
      TrackBar(hWnd, bar, static_cast<Integer>(i), true, false);
      return;
    }
  }
}

void TrackBarKey(HWND hWnd, HMENU bar, char mnemonic) {
  const std::vector<Item> items = Items(bar);
  if (items.empty()) return;
  // Mnemonic 0 or a space selects the first selectable bar item without opening it, leaving the
  // bar in keyboard mode. If every item is a separator, Step gives -1 and no loop runs.
  if (mnemonic == 0 || mnemonic == ' ') {
    TrackBar(hWnd, bar, Step(items, -1, 1), false, true);
    return;
  }
  const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(mnemonic)));
  // The first item with a matching mnemonic opens at once with its first item selected. With no
  // match, the bar beeps and no session starts.
  for (size_t i = 0; i < items.size(); ++i) {
    if (Selectable(items[i]) && MnemonicOf(items[i].text) == key) {
      TrackBar(hWnd, bar, static_cast<Integer>(i), true, true);
      return;
    }
  }
  MessageBeep(0);
}

}  // namespace larkmenu

BOOL TrackPopupMenu(HMENU menu, UINT flags, Integer x, Integer y, Integer reserved, HWND owner, const RECT* ignored) {
  (void)reserved;
  (void)ignored;
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, Integer x, Integer y, HWND owner, const TPMPARAMS* params) {
  // A menu without items shows nothing and waits for nothing.
  if (!IsMenu(menu) || GetMenuItemCount(menu) == 0 || larkmenu::Tracking()) return FALSE;
  if (!IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const UINT result = larkmenu::TrackPopup(menu, flags, x, y, owner, params ? &params->rcExclude : nullptr);
  // With TPM_RETURNCMD, the BOOL carries the chosen command, 0 when nothing was chosen.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(result);
  return TRUE;
}

BOOL EndMenu() {
  if (!larkmenu::Tracking()) return FALSE;
  // The loop sees it after the message it handles now.
  larkmenu::EndCurrent();
  return TRUE;
}
