// The characters the engine's parser would not read back as themselves from raw
// text, and the numeric references written for them instead; and what a SCRIPT's raw
// text needs after it for its end tag to end it. The engine's own serialization and
// any writer of markup the engine reads again (the HTML control's source formatter)
// share these rules, so both write such characters and scripts alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rtl/Types.h"

namespace mshtml {

// A carriage return (read as a line feed), the control characters and the
// non-characters (read as U+FFFD).
bool NeedsCharacterReference(uint32_t code);
// Appends "&#" + the decimal code + ";".
void AppendNumericReference(WideString& out, uint32_t code);
// The code point at text[i] (a surrogate pair as one) and how many units it takes.
uint32_t CodePointAt(const WideString& text, size_t i, size_t& units);

// What must be written after a SCRIPT's text for the "</SCRIPT>" that follows to end
// the script when the parser reads it again. Empty, except when the text leaves the
// parser inside a comment that holds a "<script" start tag ("<!--<script>", the
// "script data double escaped" state, as a script cut off by the end of the page
// may): there an end tag only leaves the inner script, so the rest of the page would
// become script text. Then it is what completes the comment's "-->" (">", "->" or
// "-->"): the text reads back with it, and from then on unchanged.
WideString ScriptTextCloser(const WideString& scriptText);

}  // namespace mshtml
