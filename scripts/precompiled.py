"""What the compile checks (check-sources, check-headers) share: the headers a file
reads for certain, found from its text, and the precompiled header of those that a
group of compiles reads anyway.

A check compiles each file on its own. Most of that time goes to reading headers that
many of the files read: the standard library, GoogleTest, the lower layers of our own
code. Those a file reads anyway can be compiled once, into a precompiled header, and
put in front of the file: that adds nothing the file would not read on its own, so it
cannot hide a missing include; it only moves headers the file reads anyway to its
start.

Which headers a file reads for certain is read from its text, not asked of the
preprocessor (which takes a fifth of a syntax check): its #include lines outside any
#if, #ifdef or #ifndef block, with comments and string literals (raw ones too) left
out, and for each header so included by a quoted name, found as the compiler finds it
(the including file's folder, then the -I folders), the same again. A header included
by <name> counts by that name; what it includes in turn is not followed, nor a quoted
include that is not found in those folders. So the set found is never more than the
file reads: a header that is included only under a condition, by a macro's name, or
from a system header's own includes is left out, which can only make a precompiled
header serve fewer files, never hide a missing include.
"""
import os
import re
import subprocess

DIRECTIVE = re.compile(r'^\s*#\s*(\w+)\s*(.*)$')
INCLUDE_NAME = re.compile(r'^(?:"([^"]+)"|<([^>]+)>)')
HEX_DIGITS = "0123456789abcdefABCDEF"
RAW_DELIMITER = re.compile(r'([^()\\\s"]{0,16})\(')
# Never precompiled: Xlib's macros would reach the headers after them.
NOT_SHARED = ("X11/", "platform/x11/")
# The shares of a group that a header must be read by to be precompiled, tried in turn.
SHARES = (1.0, 0.9, 0.75, 0.5)
# A second precompiled header takes seconds to make: it is made for this many compiles
# or more, or half of a smaller group.
MIN_SERVED = 6


def run(command, cwd, limit):
    """Runs a compiler within limit seconds; None when it did not finish."""
    try:
        return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=limit)
    except subprocess.TimeoutExpired:
        return None


def raw_delimiter(text, i):
    """The delimiter of the raw string literal whose quote is at text[i], or None when
    the quote does not open one (R, u8R, uR, UR or LR before it, as a whole token)."""
    if i == 0 or text[i - 1] != "R":
        return None
    start = i - 1
    for prefix in ("u8", "u", "U", "L"):
        if text[max(0, start - len(prefix)):start] == prefix:
            start -= len(prefix)
            break
    if start > 0 and (text[start - 1].isalnum() or text[start - 1] == "_"):
        return None
    m = RAW_DELIMITER.match(text, i + 1)
    return m.group(1) if m else None


def _blank(part):
    """part with every character but a newline made a space."""
    return "".join(ch if ch == "\n" else " " for ch in part)


def _literal_end(text, i):
    """Where the string or character literal whose quote is at text[i] ends: after its
    closing quote, or at the end of its line."""
    end = i + 1
    while end < len(text) and text[end] not in text[i] + "\n":
        end += 2 if text[end] == "\\" else 1
    return min(end + 1, len(text))


def code_only(text):
    """text (its continued lines joined) with its comments and the insides of its
    string and character literals blanked out, one character for one, so that only
    real directives start a line."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
        elif c == "/" and text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
        elif c == '"':
            delim = raw_delimiter(text, i)
            if delim is not None:
                # R"delim( ... )delim"
                close = ")" + delim + '"'
                end = text.find(close, i + 1 + len(delim) + 1)
                end = n if end < 0 else end + len(close)
            else:
                end = _literal_end(text, i)
        elif c == "'" and not (i > 0 and text[i - 1] in HEX_DIGITS and i + 1 < n and text[i + 1] in HEX_DIGITS):
            # (A quote between digits separates them: 1'000.)
            end = _literal_end(text, i)
        else:
            end = i + 1
            while end < n and text[end] not in "/\"'":
                end += 1
            out.append(text[i:end])
            i = end
            continue
        out.append(text[i] + _blank(text[i + 1:end]))
        i = end
    return "".join(out)


def certain_includes(text):
    """The headers text includes outside any conditional block, as (quoted, name)."""
    found = []
    depth = 0
    # Directives as the preprocessor reads them: continued lines joined first. The
    # names of includes are read from the text itself (code_only blanks literals, one
    # character for one, so its lines match the text's).
    joined = text.replace("\\\n", "")
    lines = joined.split("\n")
    blanked = code_only(joined).split("\n")
    for line, code in zip(lines, blanked):
        m = DIRECTIVE.match(code)
        if not m:
            continue
        word = m.group(1)
        if word in ("if", "ifdef", "ifndef"):
            depth += 1
        elif word == "endif":
            depth = max(0, depth - 1)
        elif word == "include" and depth == 0:
            name = INCLUDE_NAME.match(DIRECTIVE.match(line).group(2))
            if name:
                found.append((name.group(1) is not None, name.group(1) or name.group(2)))
    return found


def include_dirs(flags, cwd):
    """The -I folders of a compile's flags, in order."""
    dirs = []
    it = iter(flags)
    for flag in it:
        if flag == "-I":
            path = next(it, None)
        elif flag.startswith("-I"):
            path = flag[2:]
        else:
            continue
        if path:
            dirs.append(os.path.normpath(os.path.join(cwd, path)))
    return dirs


class Reader:
    """Finds the headers files read for certain (see above), for compiles with the
    given -I folders. A header included by a quoted name counts by its absolute path,
    one of the system by <name>."""

    def __init__(self, dirs):
        self.dirs = dirs
        self.direct = {}  # a file -> the headers it includes itself for certain
        self.closed = {}  # a file -> the headers it reads for certain

    def _find(self, name, beside):
        for folder in [beside] + self.dirs:
            path = os.path.normpath(os.path.join(folder, name))
            if os.path.isfile(path):
                return path
        return None

    def _direct(self, path):
        """The headers path itself includes for certain."""
        if path not in self.direct:
            found = []
            try:
                with open(path, errors="replace") as f:
                    text = f.read()
            except OSError:
                text = ""
            for quoted, name in certain_includes(text):
                header = self._find(name, os.path.dirname(path)) if quoted else "<%s>" % name
                if header is not None:
                    found.append(header)
            self.direct[path] = found
        return self.direct[path]

    def reads(self, path):
        """The headers path reads for certain, itself not among them (it may read
        itself back through an include cycle)."""
        if path not in self.closed:
            found = set()
            todo = [path]
            while todo:
                for header in self._direct(todo.pop()):
                    if header not in found:
                        found.add(header)
                        if not header.startswith("<"):
                            todo.append(header)
            found.discard(path)
            self.closed[path] = found
        return self.closed[path]


def _lines(names):
    """Include lines for headers: the system's first, then GoogleTest, then ours."""
    names = sorted(names, key=lambda h: (not h.startswith("<"), h.startswith(("<gtest/", "<gmock/")), h))
    return ["#include %s\n" % h if h.startswith("<") else '#include "%s"\n' % h for h in names]


def plan(reads, top, shares=SHARES, most=2):
    """The precompiled headers for a group of compiles, as a list of levels, each its
    include lines and the compiles (by index) that take it. reads holds each
    compile's headers (Reader.reads). A level holds the headers that a share of the
    compiles read (shares, largest first: the first level those all of them read),
    and each compile takes the largest level whose headers it reads every one of. A
    level after the first is made only for enough compiles (MIN_SERVED, or half of a
    smaller group) and when it adds headers; of those, the ones that spare the most
    reading (compiles served times the headers they add) are made, up to `most`
    levels in all."""
    if len(reads) < 2:
        return []
    count = {}
    for read in reads:
        for header in read:
            count[header] = count.get(header, 0) + 1
    shareable = {h: c for h, c in count.items() if not h.strip("<>").startswith(NOT_SHARED) and
                 not (h.startswith(top) and h[len(top):].startswith(NOT_SHARED))}
    base = {h for h, c in shareable.items() if c >= shares[0] * len(reads)}
    candidates = []
    previous = base
    for share in shares[1:]:
        names = {h for h, c in shareable.items() if c >= share * len(reads)}
        served = [i for i, read in enumerate(reads) if names <= read]
        if len(served) >= min(MIN_SERVED, len(reads) // 2) and names > previous:
            candidates.append((len(served) * len(names - base), names))
            previous = names
    chosen = ([base] if base else []) + [names for _, names in sorted(candidates, key=lambda c: -c[0])]
    chosen = sorted(chosen[:most], key=len)
    taken = {}
    for i, read in enumerate(reads):
        fits = [k for k, names in enumerate(chosen) if names <= read]
        if fits:
            taken.setdefault(fits[-1], []).append(i)
    return [(_lines(chosen[k]), taken[k]) for k in range(len(chosen)) if len(taken.get(k, ())) >= 2]


def write_precompiled(compiler, flags, cwd, lines, header, limit, clang=False):
    """Writes header (the include lines) and its precompiled form beside it (g++'s or,
    with clang, clang's). Answers whether it could."""
    with open(header, "w") as f:
        f.writelines(lines)
    if clang:
        command = [compiler] + flags + ["-x", "c++-header", header, "-o", header + ".pch",
                                        "-fpch-instantiate-templates"]
    else:
        command = [compiler] + flags + ["-x", "c++-header", header, "-o", header + ".gch"]
    result = run(command, cwd, limit)
    return result is not None and result.returncode == 0


def prefixed(command, header, clang=False):
    """command (compiler first) with the precompiled header in front of its file."""
    if not header:
        return command
    return command[:1] + (["-include-pch", header + ".pch"] if clang else
                          ["-include", header, "-Winvalid-pch"]) + command[1:]
