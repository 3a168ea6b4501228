// Internal to the platform layer: how a display backend shares the clipboard's text
// with the other programs on its display. Without a bridge the clipboard is the
// process's own.
#pragma once

#include <string>

namespace larkwin {

// Whose text a read of the display's clipboard found.
enum class OutsideText {
  Ours,    // the program itself holds the clipboard: what it put there stands
  Text,    // another program holds it and gave its text
  NoText,  // nobody holds it, or its holder gave no text (refused, went, never answered)
};

class ClipboardBridge {
 public:
  virtual ~ClipboardBridge() = default;
  // The program put text (CF_TEXT, Windows-1252) on the clipboard.
  virtual void TextPut(const std::string& text) = 0;
  // Asks the display whose the clipboard is now; with Text, text receives the
  // holder's text in Windows-1252.
  virtual OutsideText TextFromOutside(std::string* text) = 0;
};

// Installs the bridge (null: none). The caller keeps it alive until it is replaced.
void SetClipboardBridge(ClipboardBridge* bridge);

}  // namespace larkwin
