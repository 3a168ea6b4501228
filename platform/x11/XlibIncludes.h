// The one way the display backend includes Xlib, beside our own headers.
//
// Xlib declares the type Time, which the runtime library's Time() (the time of day)
// would clash with in the global namespace: here Xlib's type is named XTime. Its
// type Screen would clash the same way with the framework's Screen object: here it
// is named XScreen; and its type Region with gdi::Region, which the GDI and window
// sources name at file scope: here it is named XRegion. Its macros None, True,
// False, Bool, Status (and X.h's constants such as GrayScale) stay defined, as
// Xlib's own headers and code written against them expect; our headers use none of
// those names (scripts/check-headers compiles every header after this one to keep
// it so). The utility, atom, cursor-font, keyboard-extension, shared-memory and
// monitor (RandR, Xinerama) headers come here too, under the same renaming.
#pragma once

#define Time XTime
#define Screen XScreen
#define Region XRegion
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#undef Region
#undef Screen
#undef Time
