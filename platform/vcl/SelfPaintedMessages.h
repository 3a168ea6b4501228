// The messages that the controls drawing themselves on a canvas answer alike: each
// control names the ones it takes and keeps the rest of its Dispatch to itself.
#pragma once

#include "platform/vcl/Controls.h"

// Which of the shared cases a control takes (bits, combined with |).
enum SelfPaintedMessages : unsigned {
  // WM_SETFOCUS / WM_KILLFOCUS: the focus look changes, so repaint, then go on.
  kRepaintOnFocus = 1u << 0,
  // WM_ERASEBKGND: answered 1, as Paint covers the whole client area.
  kPaintCoversBackground = 1u << 1,
  // CM_ENABLEDCHANGED: go on, then repaint in the enabled or disabled look.
  kRepaintWhenEnabledChanges = 1u << 2,
};

// Handles message when it is one of the cases taken; answers whether it did.
inline bool DispatchSelfPaintedMessage(TCustomControl& control, TMessage& message, unsigned taken) {
  switch (message.Msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (!(taken & kRepaintOnFocus)) return false;
      control.Invalidate();
      control.TCustomControl::Dispatch(message);
      return true;
    case WM_ERASEBKGND:
      if (!(taken & kPaintCoversBackground)) return false;
      message.Result = 1;
      return true;
    case CM_ENABLEDCHANGED:
      if (!(taken & kRepaintWhenEnabledChanges)) return false;
      control.TCustomControl::Dispatch(message);
      control.Invalidate();
      return true;
    default:
      return false;
  }
}
