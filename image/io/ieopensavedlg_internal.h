// What the picture dialogs' sources share beside the dialogs' own header.
#pragma once

#include "image/model/iedefs.h"
#include "platform/win/Window.h"

namespace ieopensavedlg_detail {

// The module the picture dialogs' templates are registered under.
constexpr HINSTANCE kIEModule = 0x1E0;

// The file dialog's buffer: a path of the platform's length, or many names.
constexpr size_t kFileBuffer = 260;
constexpr size_t kMultiFileBuffer = 65519;

// The extension a pattern names: from its first "." up to its first ";" or its end.
inline AnsiString PatternExtension(const AnsiString& pattern) {
  const size_t dot = pattern.find('.');
  if (dot == AnsiString::npos) return {};
  const size_t end = pattern.find(';', dot);
  return pattern.substr(dot, end == AnsiString::npos ? AnsiString::npos : end - dot);
}

}  // namespace ieopensavedlg_detail
