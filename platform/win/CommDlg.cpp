// The common dialogs' calls, templates and child dialogs. The dialogs' forms come
// from the dialog host (platform/win/DialogHost.h).
#include "platform/win/CommDlg.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <utility>

#include "platform/rtl/Mutex.h"
#include "platform/rtl/NoDestructor.h"
#include "platform/win/DialogHost.h"
#include "platform/win/GdiText.h"
#include "platform/win/SimHooks.h"

namespace {

// Per thread: each dialog call resets it first, and CommDlgExtendedError reads it.
thread_local DWORD tCommDlgError = 0;

struct Templates {
  Mutex Lock;
  // Keyed by instance and name, so one name under two instances gives two templates; registering a
  // key again replaces its template.
  std::map<std::pair<HINSTANCE, std::string>, DialogTemplate> ByName LARK_GUARDED_BY(Lock);
};

Templates& TheTemplates() {
  static NoDestructor<Templates> templates;
  return *templates;
}

constexpr char kDialogClass[] = "#32770";
constexpr char kStaticClass[] = "STATIC";

// A template's static item: its text on the dialog face.
LRESULT StaticProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Only painting is handled here; every other message gets the default handling.
  if (msg != WM_PAINT) return DefWindowProc(hWnd, msg, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hWnd, &ps);
  RECT r;
  GetClientRect(hWnd, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  char text[512];
  // Text longer than the 512-byte buffer is cut to fit.
  const Integer n = GetWindowText(hWnd, text, sizeof text);
  if (n > 0) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    // DT_NOPREFIX shows an ampersand as itself, not as an underline.
    DrawText(dc, text, n, &r, DT_WORDBREAK | DT_NOPREFIX);
  }
  EndPaint(hWnd, &ps);
  return 0;
}

// The child dialog: its procedure first, then the default handling.
LRESULT DialogProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const auto proc = reinterpret_cast<LPOFNHOOKPROC>(GetWindowLongPtr(hWnd, DWL_DLGPROC));
  if (proc) {
    // The result is cleared first, so a procedure that returns TRUE without setting DWL_MSGRESULT
    // answers 0.
    if (msg == WM_NOTIFY) SetWindowLongPtr(hWnd, DWL_MSGRESULT, 0);
    if (proc(hWnd, msg, wParam, lParam)) {
      // For any other message, TRUE means handled: the answer is 1 and the default handling is
      // skipped.
      return msg == WM_NOTIFY ? GetWindowLongPtr(hWnd, DWL_MSGRESULT) : 1;
    }
  }
  if (msg == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(hWnd, &r);
    // Erasing fills the face colour, the same colour StaticProc paints behind its text.
    FillRect(reinterpret_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
    return 1;
  }
  return DefWindowProc(hWnd, msg, wParam, lParam);
}

void RegisterClasses() {
  // The static's initializer runs once, so later calls do nothing.
  static const bool registered = [] {
    WNDCLASS dialog;
    dialog.lpfnWndProc = &DialogProc;
    dialog.cbWndExtra = DLGWINDOWEXTRA;
    dialog.lpszClassName = kDialogClass;
    RegisterClass(&dialog);
    WNDCLASS stat;
    stat.lpfnWndProc = &StaticProc;
    stat.lpszClassName = kStaticClass;
    WNDCLASS existing;
    // STATIC is registered only when no class of that name exists, so an existing one is kept.
    if (!GetClassInfo(0, kStaticClass, &existing)) RegisterClass(&stat);
    return true;
  }();
  (void)registered;
}

}  // namespace

void RegisterDialogClasses() { RegisterClasses(); }

void RegisterDialogTemplate(HINSTANCE instance, const std::string& name, DialogTemplate t) {
  Templates& all = TheTemplates();
  MutexLock lock(all.Lock);
  all.ByName[{instance, name}] = std::move(t);
}

void UnregisterDialogTemplate(HINSTANCE instance, const std::string& name) {
  Templates& all = TheTemplates();
  MutexLock lock(all.Lock);
  all.ByName.erase({instance, name});
}

const DialogTemplate* FindDialogTemplate(HINSTANCE instance, const std::string& name) {
  Templates& all = TheTemplates();
  MutexLock lock(all.Lock);
  const auto it = all.ByName.find({instance, name});
  // Points into the map and stays usable while that entry is neither erased nor replaced.
  return it == all.ByName.end() ? nullptr : &it->second;
}

BOOL MapDialogRect(HWND /*hDlg*/, RECT* rect) {
  if (!rect) return FALSE;
  // Converts dialog units to pixels at a fixed 6 pixels per 4 horizontal units and 13 per 8
  // vertical units; hDlg is not used. For example, Cx 200 gives 300 and Cy 100 gives 162, since
  // 1300 / 8 is cut down.
  rect->left = rect->left * 6 / 4;
  rect->right = rect->right * 6 / 4;
  rect->top = rect->top * 13 / 8;
  rect->bottom = rect->bottom * 13 / 8;
  return TRUE;
}

HWND CreateChildDialog(HWND parent, const DialogTemplate& t, LPOFNHOOKPROC proc, LPARAM initParam) {
  RegisterClasses();
  RECT size{0, 0, t.Cx, t.Cy};
  MapDialogRect(parent, &size);
  // Forced to be a child with WS_POPUP removed, so the dialog sits inside parent at its top-left.
  const DWORD style = (t.Style | WS_CHILD) & ~static_cast<DWORD>(WS_POPUP);
  HWND dialog = CreateWindowEx(0, kDialogClass, "", style, 0, 0, size.right, size.bottom, parent, 0, 0,
                               nullptr);
  if (!dialog) return 0;
  for (const DialogItemTemplate& item : t.Items) {
    // The whole rectangle is mapped and the size is taken afterwards. An item at X 10 with Cx 40
    // maps to left 15 and right 75, a width of 60.
    RECT r{item.X, item.Y, item.X + item.Cx, item.Y + item.Cy};
    MapDialogRect(dialog, &r);
    CreateWindowEx(0, item.ClassName.c_str(), item.Text.c_str(), item.Style | WS_CHILD, r.left, r.top,
                   r.right - r.left, r.bottom - r.top, dialog, static_cast<HMENU>(item.Id), 0, nullptr);
  }
  // Stored only after the items exist, so WM_INITDIALOG can find them with GetDlgItem. Messages
  // sent while the items are created get the default handling only.
  SetWindowLongPtr(dialog, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  // The procedure's return value for WM_INITDIALOG is ignored.
  if (proc) proc(dialog, WM_INITDIALOG, 0, initParam);
  return dialog;
}

HWND GetDlgItem(HWND hDlg, Integer id) {
  // Only direct children are searched; the first one with the id wins.
  for (HWND child = GetWindow(hDlg, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetWindowLongPtr(child, GWL_ID) == id) return child;
  }
  return 0;
}

namespace {

BOOL FileDialog(OPENFILENAME* ofn, bool save) {
  tCommDlgError = 0;
  // The shorter structure, ending before pvReserved, is accepted here; ChooseColor below needs its
  // full size.
  if (!ofn || ofn->lStructSize < offsetof(OPENFILENAME, pvReserved)) {
    tCommDlgError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  // An installed host shows the real form; its answer is returned as it stands.
  if (const larkwin::DialogHost* host = larkwin::CurrentDialogHost(); host && host->FileDialog)
    return host->FileDialog(ofn, save);
  // No form to show: the responder is asked and nothing is chosen.
  AnsiString value = ofn->lpstrFile ? ofn->lpstrFile : "";
  // The responder sees the current file text and Cancel as the default. Nothing is read back, and
  // FALSE with error 0 reads as a cancel.
  sim::AnswerDialog(save ? sim::DialogKind::SaveFile : sim::DialogKind::OpenFile,
                    ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open"), "", ofn->Flags,
                    2 /* Cancel */, &value);
  return FALSE;
}

}  // namespace

BOOL GetOpenFileName(OPENFILENAME* ofn) { return FileDialog(ofn, false); }
BOOL GetSaveFileName(OPENFILENAME* ofn) { return FileDialog(ofn, true); }

BOOL ChooseColor(CHOOSECOLOR* cc) {
  tCommDlgError = 0;
  if (!cc || cc->lStructSize < sizeof(CHOOSECOLOR)) {
    tCommDlgError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (const larkwin::DialogHost* host = larkwin::CurrentDialogHost(); host && host->ChooseColor)
    return host->ChooseColor(cc);
  sim::AnswerDialog(sim::DialogKind::Color, "Color", "", cc->Flags, 2 /* Cancel */);
  return FALSE;
}

DWORD CommDlgExtendedError() { return tCommDlgError; }
// Lets a dialog host report its own error for CommDlgExtendedError.
void SetCommDlgExtendedError(DWORD error) { tCommDlgError = error; }
