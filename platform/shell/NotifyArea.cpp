/*
 * Keeps the notification-area icons of Shell_NotifyIconA in one process-wide Area, with one Icon
 * per owner window and id and a thread timer for any balloon shown. Each call changes the Area
 * under its mutex and collects what to tell in an Outbox, which is delivered only after the lock
 * is released. Callback messages are posted to the owner windows, and icon changes and removals go
 * to the presenter; when no presenter is set, balloons are printed on stderr. NotifyAreaInput
 * carries input from the presenter back to the owners, and the sim functions let tests list icons
 * and balloons, refuse additions, and restart or reset the area.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/rtl/Mutex.h"
#include "platform/rtl/NoDestructor.h"
#include "platform/shell/NotifyAreaPresenter.h"
#include "platform/shell/ShellApi.h"
#include "platform/shell/SimHooks.h"
#include "platform/win/Gdi.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

namespace {

// The shell holds a balloon at least this long and at most that long.
constexpr UINT kMinBalloonMs = 10000;
// Balloon times are clamped between the two limits: a uTimeout of 5000 shows the balloon for 10000
// ms, and one of 60000 for 30000 ms.
constexpr UINT kMaxBalloonMs = 30000;
// The area's icons stand in a row of this pitch from the screen's bottom right.
constexpr Integer kIconPitch = 20;

struct Icon {
  sim::TrayIcon state;
  uintptr_t balloonTimer = 0;  // the thread timer that ends the balloon
};

struct Area {
  Mutex mutex;
  std::vector<Icon> icons LARK_GUARDED_BY(mutex);
  // Every balloon shown, in order, kept after it hides; only ResetNotificationArea clears this
  // list.
  std::vector<sim::TrayIcon> balloons LARK_GUARDED_BY(mutex);
  // While set, Shell_NotifyIconA answers FALSE to every message.
  bool refuse LARK_GUARDED_BY(mutex) = false;
  larkshell::NotifyAreaPresenter* presenter LARK_GUARDED_BY(mutex) = nullptr;
};

Area& TheArea() {
  static NoDestructor<Area> area;  // lives to the end: timers may fire late
  return *area;
}

// A text from a fixed array that may lack its terminator.
std::string FieldText(const char* field, size_t size) {
  // strnlen stops at size, so a field filled to the end without a terminator is still read within
  // bounds.
  return std::string(field, strnlen(field, size));
}

// The pointer points into icons and is invalidated by any insertion or erase, so callers use it
// before they change the vector.
Icon* FindAreaIcon(Area& area, HWND owner, UINT id) LARK_REQUIRES(area.mutex) {
  for (Icon& icon : area.icons) {
    if (icon.state.owner == owner && icon.state.id == id) return &icon;
  }
  return nullptr;
}

// Copies the fields a presenter shows; callbackMessage and balloonTimeoutMs are left out.
larkshell::NotifyIconView ViewOf(const sim::TrayIcon& s) {
  larkshell::NotifyIconView v;
  v.owner = s.owner;
  v.id = s.id;
  v.icon = s.icon;
  v.tip = s.tip;
  v.version = s.version;
  v.balloonShown = s.balloonShown;
  v.balloonTitle = s.balloonTitle;
  v.balloonText = s.balloonText;
  v.balloonFlags = s.balloonFlags;
  return v;
}

// Without a display's tray the balloons are told on the console.
void ShowOnConsole(const larkshell::NotifyIconView& icon) {
  if (!icon.balloonShown) return;
  // Prints "title: text", or just the text when the title is empty.
  std::fprintf(stderr, "%s%s%s\n", icon.balloonTitle.c_str(), icon.balloonTitle.empty() ? "" : ": ",
               icon.balloonText.c_str());
}

// What to tell after the lock is released: posts and the presenter's news.
struct Outbox {
  struct Post {
    HWND hWnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Post> posts;
  std::vector<larkshell::NotifyIconView> changed;
  std::vector<std::pair<HWND, UINT>> removed;

  void Notify(const sim::TrayIcon& icon, LPARAM what) {
    // Owners that set no callback message get no posts; otherwise wParam is the icon's id and
    // lParam is the event.
    if (icon.callbackMessage != 0) posts.push_back({icon.owner, icon.callbackMessage, icon.id, what});
  }
  void Send(larkshell::NotifyAreaPresenter* presenter) {
    // Posts go out first, then changes, then removals; removals are dropped when there is no
    // presenter.
    for (const auto& p : posts) PostMessage(p.hWnd, p.msg, p.wParam, p.lParam);
    for (const auto& v : changed) {
      if (presenter) {
        presenter->IconChanged(v);
      } else {
        ShowOnConsole(v);
      }
    }
    for (const auto& [owner, id] : removed) {
      if (presenter) presenter->IconRemoved(owner, id);
    }
  }
};

void StopBalloonTimer(Icon& icon) {
  if (icon.balloonTimer != 0) KillTimer(0, icon.balloonTimer);
  icon.balloonTimer = 0;
}

void BalloonTimedOut(HWND, UINT, uintptr_t timerId, DWORD) {
  // The timer is killed first, so it fires at most once.
  KillTimer(0, timerId);
  Area& area = TheArea();
  Outbox out;
  larkshell::NotifyAreaPresenter* presenter;
  {
    MutexLock lock(area.mutex);
    presenter = area.presenter;
    for (Icon& icon : area.icons) {
      // Finds the icon by timer id; when no icon holds this timer any more, nothing is told.
      if (icon.balloonTimer != timerId) continue;
      icon.balloonTimer = 0;
      icon.state.balloonShown = false;
      out.Notify(icon.state, NIN_BALLOONTIMEOUT);
      out.changed.push_back(ViewOf(icon.state));
    }
  }
  out.Send(presenter);
}

void HideBalloon(Icon& icon, Outbox& out) {
  // Posts NIN_BALLOONHIDE only when a balloon was showing; the caller pushes the changed view.
  if (!icon.state.balloonShown) return;
  StopBalloonTimer(icon);
  icon.state.balloonShown = false;
  out.Notify(icon.state, NIN_BALLOONHIDE);
}

// Takes the fields the flags name; a balloon shows or hides.
void Apply(Area& area, Icon& icon, const NOTIFYICONDATAA& data, Outbox& out) LARK_REQUIRES(area.mutex) {
  if (data.uFlags & NIF_MESSAGE) icon.state.callbackMessage = data.uCallbackMessage;
  if (data.uFlags & NIF_ICON) icon.state.icon = data.hIcon;
  if (data.uFlags & NIF_TIP) icon.state.tip = FieldText(data.szTip, sizeof data.szTip);
  // NIF_INFO hides any current balloon first. A non-empty text then shows a new one with a fresh
  // timer, and an empty text leaves it hidden, so replacing a balloon posts NIN_BALLOONHIDE and
  // then NIN_BALLOONSHOW.
  if (data.uFlags & NIF_INFO) {
    const std::string text = FieldText(data.szInfo, sizeof data.szInfo);
    HideBalloon(icon, out);
    if (!text.empty()) {
      icon.state.balloonShown = true;
      icon.state.balloonText = text;
      icon.state.balloonTitle = FieldText(data.szInfoTitle, sizeof data.szInfoTitle);
      icon.state.balloonFlags = data.dwInfoFlags;
      icon.state.balloonTimeoutMs = std::clamp(data.uTimeout, kMinBalloonMs, kMaxBalloonMs);
      // A thread timer with no window, ended by BalloonTimedOut.
      icon.balloonTimer = SetTimer(0, 0, icon.state.balloonTimeoutMs, BalloonTimedOut);
      area.balloons.push_back(icon.state);
      out.Notify(icon.state, NIN_BALLOONSHOW);
    }
  }
  // A changed view is pushed on every Apply, even when no flag is set.
  out.changed.push_back(ViewOf(icon.state));
}

}  // namespace

BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
  // cbSize must cover the whole structure; anything smaller is turned away.
  if (data == nullptr || data->cbSize < sizeof(NOTIFYICONDATAA)) return FALSE;
  Area& area = TheArea();
  Outbox out;
  larkshell::NotifyAreaPresenter* presenter;
  {
    MutexLock lock(area.mutex);
    presenter = area.presenter;
    // Each early return happens before anything is queued in out, so skipping Send loses nothing.
    if (area.refuse) return FALSE;
    Icon* icon = FindAreaIcon(area, data->hWnd, data->uID);
    switch (message) {
      case NIM_ADD: {
        // A second icon with the same owner and id, or an owner that is not a window, is refused.
        if (icon != nullptr || !IsWindow(data->hWnd)) return FALSE;
        Icon added;
        added.state.owner = data->hWnd;
        added.state.id = data->uID;
        area.icons.push_back(added);
        // Applies the data to the stored element rather than the local copy, so the fields land in
        // area.icons.
        Apply(area, area.icons.back(), *data, out);
        break;
      }
      case NIM_MODIFY:
        if (icon == nullptr) return FALSE;
        Apply(area, *icon, *data, out);
        break;
      case NIM_DELETE:
        if (icon == nullptr) return FALSE;
        // The timer is killed so that no timer keeps running for an icon that is no longer listed.
        StopBalloonTimer(*icon);
        out.removed.emplace_back(icon->state.owner, icon->state.id);
        // The index is the pointer's offset from the vector's data.
        area.icons.erase(area.icons.begin() + (icon - area.icons.data()));
        break;
      case NIM_SETVERSION:
        if (icon == nullptr) return FALSE;
        icon->state.version = data->uVersion;
        out.changed.push_back(ViewOf(icon->state));
        break;
      default:
        return FALSE;
    }
  }
  out.Send(presenter);
  return TRUE;
}

namespace larkshell {

void SetNotifyAreaPresenter(NotifyAreaPresenter* presenter) {
  Area& area = TheArea();
  std::vector<NotifyIconView> shown;
  {
    MutexLock lock(area.mutex);
    area.presenter = presenter;
    // The new presenter is given every current icon after the lock is released, so it starts in
    // step; setting null gives nothing.
    for (const Icon& icon : area.icons) shown.push_back(ViewOf(icon.state));
  }
  if (presenter) {
    for (const auto& v : shown) presenter->IconChanged(v);
  }
}

bool NotifyAreaPresented() {
  Area& area = TheArea();
  NotifyAreaPresenter* presenter;
  {
    MutexLock lock(area.mutex);
    presenter = area.presenter;
  }
  // Asked outside the lock: the presenter may look at its display.
  return presenter != nullptr && presenter->ShowsIcons();
}

UINT NotifyAreaGoneMessage() {
  // Registered on the first call; the same value is used for each later call.
  static const UINT message = RegisterWindowMessage("LarkNotifyAreaGone");
  return message;
}

void NotifyAreaGone() {
  // Posts to every window EnumWindows lists; answering TRUE keeps the enumeration going.
  EnumWindows(
      [](HWND hWnd, LPARAM) -> BOOL {
        PostMessage(hWnd, NotifyAreaGoneMessage(), 0, 0);
        return TRUE;
      },
      0);
}

bool NotifyAreaInput(HWND owner, UINT id, LPARAM what) {
  Area& area = TheArea();
  Outbox out;
  larkshell::NotifyAreaPresenter* presenter;
  {
    MutexLock lock(area.mutex);
    presenter = area.presenter;
    Icon* icon = FindAreaIcon(area, owner, id);
    if (icon == nullptr) return false;
    // A balloon click closes the balloon and reaches the owner as the click itself, without
    // NIN_BALLOONHIDE; a click when no balloon is shown is refused.
    if (what == NIN_BALLOONUSERCLICK) {
      // A click on the balloon closes it.
      if (!icon->state.balloonShown) return false;
      StopBalloonTimer(*icon);
      icon->state.balloonShown = false;
      out.changed.push_back(ViewOf(icon->state));
    }
    // Any other input goes to the owner unchanged, through its callback message.
    out.Notify(icon->state, what);
  }
  out.Send(presenter);
  return true;
}

}  // namespace larkshell

namespace sim {

std::vector<TrayIcon> TrayIcons() {
  Area& area = TheArea();
  MutexLock lock(area.mutex);
  std::vector<TrayIcon> list;
  for (const Icon& icon : area.icons) list.push_back(icon.state);
  return list;
}

bool FindTrayIcon(HWND owner, UINT id, TrayIcon* result) {
  Area& area = TheArea();
  MutexLock lock(area.mutex);
  Icon* icon = FindAreaIcon(area, owner, id);
  // result may be null, to test only whether the icon exists.
  if (icon && result) *result = icon->state;
  return icon != nullptr;
}

std::vector<TrayIcon> ShownBalloons() {
  Area& area = TheArea();
  MutexLock lock(area.mutex);
  return area.balloons;
}

POINT TrayIconPoint(HWND owner, UINT id) {
  Area& area = TheArea();
  MutexLock lock(area.mutex);
  for (size_t i = 0; i < area.icons.size(); ++i) {
    if (area.icons[i].state.owner != owner || area.icons[i].state.id != id) continue;
    const Integer index = static_cast<Integer>(i);
    // Icon i sits kIconPitch * (i + 1) in from the right edge, plus half a pitch: on a 1024 by 768
    // screen, icon 0 is at (1014, 758) and icon 1 at (994, 758).
    return POINT{GetSystemMetrics(SM_CXSCREEN) - kIconPitch * (index + 1) + kIconPitch / 2,
                 GetSystemMetrics(SM_CYSCREEN) - kIconPitch / 2};
  }
  // Answers (-1, -1) for an icon that is not listed.
  return POINT{-1, -1};
}

void RefuseNotifyIcons(bool refuse) {
  Area& area = TheArea();
  MutexLock lock(area.mutex);
  area.refuse = refuse;
}

void RestartNotificationArea() {
  Area& area = TheArea();
  {
    MutexLock lock(area.mutex);
    for (Icon& icon : area.icons) StopBalloonTimer(icon);
    // Icons are dropped without telling the presenter; the balloon list and the refuse flag are
    // kept.
    area.icons.clear();
  }
  static const UINT taskbarCreated = RegisterWindowMessage("TaskbarCreated");
  EnumWindows(
      [](HWND hWnd, LPARAM) -> BOOL {
        // A captureless lambda can still read taskbarCreated because it is a static local.
        PostMessage(hWnd, taskbarCreated, 0, 0);
        return TRUE;
      },
      0);
}

void ResetNotificationArea() {
  Area& area = TheArea();
  MutexLock lock(area.mutex);
  // Unlike a restart, nothing is posted; the presenter setting is kept.
  for (Icon& icon : area.icons) StopBalloonTimer(icon);
  area.icons.clear();
  area.balloons.clear();
  area.refuse = false;
}

}  // namespace sim
