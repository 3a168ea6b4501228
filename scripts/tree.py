"""The tree's code folders and the platform's levels: the one list that the check
scripts (check-layering, check-headers, units-index) read."""

# The system's code, the platform first. Each folder is one library (image/ with its
# subfolders).
CODE_FOLDERS = ["platform", "net", "image", "html", "desktop", "app"]
# The folders above the platform.
SYSTEM_FOLDERS = CODE_FOLDERS[1:]

# The platform's folders, lowest level first; folders on one line share a level. A
# folder includes from its own level and the levels below it. The runtime library
# (rtl) is the ground: it needs nothing of the platform above it.
PLATFORM_LEVELS = [
    {"rtl"},
    {"win"},
    {"winsock", "wininet", "ole", "x11", "shell", "uxtheme", "printer"},
    {"vcl", "mshtml"},
    {"dde", "media", "avifile", "twain"},
    {"start"},
    {"sim"},
]

# The display backend (platform/x11) is the only code that includes Xlib, whose
# macros (None, True, Bool, Status, KeyPress, Button1, ...) it then carries into
# everything it includes after: the platform's folders up to its own level.
XLIB_FOLDER = "x11"


def xlib_visible_folders():
    """The platform folders whose headers the display backend may include after Xlib."""
    seen = set()
    for folders in PLATFORM_LEVELS:
        seen |= folders
        if XLIB_FOLDER in folders:
            return sorted(seen)
    raise ValueError("the display backend's folder is missing from the levels")
