#include "platform/x11/X11Clipboard.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>
#include <utility>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Descriptors.h"
#include "platform/win/SimHooks.h"
#include "platform/x11/X11ErrorTrap.h"

namespace larkx11 {

namespace {

// The most text taken from another client: a larger text is cut to it.
constexpr size_t kMaxClipboardBytes = size_t{16} << 20;
// How long another client has to answer a request, and to send each piece of a text
// it sends piecewise, before the clipboard reads as having no text.
constexpr uint64_t kAnswerTimeoutMs = 2000;
// How long a text sent piecewise may take in all.
constexpr uint64_t kTransferTimeoutMs = 30000;
// While the virtual clock runs, waits are cut into short real slices so that a test
// moving the clock from another thread is seen.
constexpr int kVirtualSliceMs = 10;
// The most bytes one read of a property asks for.
constexpr size_t kReadChunkBytes = size_t{4} << 20;

// A descriptor that becomes readable when a signal ending the session (SIGTERM,
// SIGINT, SIGHUP) is pending, for those the thread blocks to read them in its loop
// (the application's run does); none when it blocks none of them. Polling it leaves
// the signal pending for the loop.
ScopedFd EndOfSessionSignals() {
  sigset_t blocked, ending;
  sigemptyset(&ending);
  if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0) return {};
  for (const int sig : {SIGTERM, SIGINT, SIGHUP})
    if (sigismember(&blocked, sig) == 1) sigaddset(&ending, sig);
  if (sigisemptyset(&ending)) return {};
  return ScopedFd(signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC));
}

std::string Latin1ToUtf8(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xc0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
  }
  return out;
}

// UTF-8 cut at a number of bytes: a character the cut went through is left out.
void DropCutCharacter(std::string* utf8) {
  size_t start = utf8->size();
  // Back over the continuation bytes to the lead byte of the last character.
  while (start > 0 && utf8->size() - start < 4 && (static_cast<unsigned char>((*utf8)[start - 1]) & 0xc0) == 0x80) {
    --start;
  }
  if (start == 0) return;
  const auto lead = static_cast<unsigned char>((*utf8)[start - 1]);
  const size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
  if (utf8->size() - (start - 1) < length) utf8->resize(start - 1);
}

}  // namespace

X11Clipboard::X11Clipboard(Display* dpy, Window root, std::function<void()> eventsRead,
                           std::function<void(XEvent&)> drawMeanwhile)
    : dpy_(dpy), root_(root), eventsRead_(std::move(eventsRead)), drawMeanwhile_(std::move(drawMeanwhile)) {
  XSetWindowAttributes attrs{};
  attrs.event_mask = PropertyChangeMask;
  window_ = XCreateWindow(dpy_, root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attrs);
  clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
  utf8String_ = XInternAtom(dpy_, "UTF8_STRING", False);
  targets_ = XInternAtom(dpy_, "TARGETS", False);
  textTarget_ = XInternAtom(dpy_, "TEXT", False);
  property_ = XInternAtom(dpy_, "LARK_CLIPBOARD", False);
  incr_ = XInternAtom(dpy_, "INCR", False);
  larkwin::SetClipboardBridge(this);
}

X11Clipboard::~X11Clipboard() {
  larkwin::SetClipboardBridge(nullptr);
  for (Window requestor : requestors_) {
    if (requestor != None) XDestroyWindow(dpy_, requestor);
  }
  XDestroyWindow(dpy_, window_);
}

void X11Clipboard::TextPut(const std::string& text) {
  text_ = text;
  XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
  owned_ = XGetSelectionOwner(dpy_, clipboard_) == window_;
  XFlush(dpy_);
  eventsRead_();
}

larkwin::OutsideText X11Clipboard::TextFromOutside(std::string* text) {
  const larkwin::OutsideText found = FetchText(text);
  eventsRead_();
  return found;
}

larkwin::OutsideText X11Clipboard::FetchText(std::string* text) {
  const Window owner = XGetSelectionOwner(dpy_, clipboard_);
  if (owner == window_) return larkwin::OutsideText::Ours;
  owned_ = false;  // another took it, or it was dropped (its notice may still come)
  if (owner == None) return larkwin::OutsideText::NoText;
  // The owner's window goes with it: its end ends the wait at once. (A client that
  // names the root window as the owner is waited for in time only.)
  const bool watched = owner != root_ && TrapErrors(dpy_, [&] { XSelectInput(dpy_, owner, StructureNotifyMask); });
  if (owner != root_ && !watched) return larkwin::OutsideText::NoText;  // gone already
  larkwin::OutsideText found = larkwin::OutsideText::NoText;
  for (Atom target : {utf8String_, XA_STRING}) {
    Atom type = None;
    std::string bytes;
    const Reply reply = Request(owner, target, &type, &bytes);
    if (reply == Reply::Failed) break;
    if (reply == Reply::Refused) continue;
    // The text is read by the type the answer names, whatever was asked.
    if (type == utf8String_) {
      if (bytes.size() >= kMaxClipboardBytes) DropCutCharacter(&bytes);
      *text = Utf8ToAnsi(bytes);
    } else if (type == XA_STRING) {
      *text = Utf8ToAnsi(Latin1ToUtf8(bytes));
    } else {
      continue;  // not text in a form we read
    }
    found = larkwin::OutsideText::Text;
    break;
  }
  if (watched) TrapErrors(dpy_, [&] { XSelectInput(dpy_, owner, NoEventMask); });
  return found;
}

Window X11Clipboard::NextRequestor() {
  Window& requestor = requestors_[nextRequestor_];
  nextRequestor_ = (nextRequestor_ + 1) % kRequestors;
  if (requestor == None) {
    // The pieces of a piecewise answer are told by the property's changes.
    XSetWindowAttributes attrs{};
    attrs.event_mask = PropertyChangeMask;
    requestor = XCreateWindow(dpy_, root_, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attrs);
  }
  return requestor;
}

bool X11Clipboard::IsRequestor(Window window) const {
  return window != None && std::find(std::begin(requestors_), std::end(requestors_), window) != std::end(requestors_);
}

X11Clipboard::Reply X11Clipboard::Request(Window owner, Atom target, Atom* type, std::string* bytes) {
  const Window requestor = NextRequestor();
  // What a late answer to this window's last request may have left.
  XDeleteProperty(dpy_, requestor, property_);
  // The wait counts from before the request leaves: the owner may act on it (and a
  // clock moved by another thread may move on) before this thread runs again.
  const uint64_t start = sim::NowMs();
  XConvertSelection(dpy_, clipboard_, target, property_, requestor, CurrentTime);
  XFlush(dpy_);
  XEvent answer;
  const bool answered = Await(
      owner,
      [&](const XEvent& event) {
        return event.type == SelectionNotify && event.xselection.requestor == requestor &&
               event.xselection.selection == clipboard_ && event.xselection.target == target;
      },
      start + kAnswerTimeoutMs, &answer);
  if (!answered) return Reply::Failed;
  const Atom property = answer.xselection.property;
  if (property == None) return Reply::Refused;
  int format = 0;
  size_t length = 0;
  const uint64_t firstAsked = sim::NowMs();
  if (!TakeProperty(requestor, property, kMaxClipboardBytes, type, &format, &length, bytes)) {
    return Reply::Refused;
  }
  // Deleting the INCR property (done) asks the owner for the first piece.
  if (*type == incr_) {
    return ReadPieces(owner, requestor, property, firstAsked, start + kTransferTimeoutMs, type, bytes);
  }
  return format == 8 ? Reply::Data : Reply::Refused;
}

X11Clipboard::Reply X11Clipboard::ReadPieces(Window owner, Window requestor, Atom property, uint64_t asked,
                                             uint64_t transferDeadline, Atom* type, std::string* bytes) {
  *type = None;
  bytes->clear();
  for (;;) {
    XEvent changed;
    // Each piece has its time from when it was asked (the last piece's deletion).
    const uint64_t deadline = std::min(asked + kAnswerTimeoutMs, transferDeadline);
    const bool came = Await(
        owner,
        [&](const XEvent& event) {
          return event.type == PropertyNotify && event.xproperty.window == requestor &&
                 event.xproperty.atom == property && event.xproperty.state == PropertyNewValue;
        },
        deadline, &changed);
    if (!came) return Reply::Failed;
    Atom pieceType = None;
    int format = 0;
    size_t length = 0;
    std::string piece;
    asked = sim::NowMs();
    // Not there: a notice of a piece already taken (an owner that appends may write
    // twice before we read).
    if (!TakeProperty(requestor, property, kMaxClipboardBytes - bytes->size(), &pieceType, &format, &length, &piece)) {
      continue;
    }
    if (*type == None) *type = pieceType;
    if (length == 0) return Reply::Data;  // the empty piece ends the transfer
    if (format != 8) return Reply::Failed;
    bytes->append(piece);
    // Enough: the rest is not asked for (the owner gives up on it).
    if (bytes->size() >= kMaxClipboardBytes) return Reply::Data;
  }
}

bool X11Clipboard::TakeProperty(Window window, Atom property, size_t room, Atom* type, int* format, size_t* length,
                                std::string* bytes) {
  bytes->clear();
  *length = 0;
  long offset = 0;  // in 32-bit units, as the request counts
  for (;;) {
    const size_t want = std::min(room - std::min(room, bytes->size()), kReadChunkBytes);
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, window, property, offset, static_cast<long>((want + 3) / 4), False, AnyPropertyType,
                           &actualType, &actualFormat, &count, &after, &data) != Success) {
      return false;
    }
    if (actualType == None) {
      if (data != nullptr) XFree(data);
      return false;
    }
    *type = actualType;
    *format = actualFormat;
    const size_t unit = actualFormat == 8 ? 1 : actualFormat == 16 ? 2 : 4;
    if (offset == 0) *length = count * unit + after;
    if (actualFormat == 8) {
      bytes->append(reinterpret_cast<const char*>(data), std::min<size_t>(count, room - std::min(room, bytes->size())));
    }
    if (data != nullptr) XFree(data);
    if (after == 0 || actualFormat != 8 || bytes->size() >= room || count == 0) break;
    offset += static_cast<long>(count / 4);
  }
  XDeleteProperty(dpy_, window, property);
  return true;
}

bool X11Clipboard::Await(Window owner, const std::function<bool(const XEvent&)>& matches, uint64_t deadline,
                         XEvent* event) {
  struct Scope {
    const X11Clipboard* self;
    Window owner;
  } scope{this, owner};
  // The events taken during the wait; the others stay queued, in their order.
  const auto taken = [](Display*, XEvent* e, XPointer arg) -> Bool {
    const auto* s = reinterpret_cast<const Scope*>(arg);
    switch (e->type) {
      case Expose:
      case ConfigureNotify:
        return True;
      case DestroyNotify:
        return e->xdestroywindow.window == s->owner ? True : False;
      case SelectionNotify:
      case SelectionRequest:
      case SelectionClear:
      case PropertyNotify:
        return e->xany.window == s->self->window_ || s->self->IsRequestor(e->xany.window) ? True : False;
      default:
        return False;
    }
  };
  // The end of the session is not held up by another client's answer: the wait gives
  // up, and the loop reads the signal.
  const ScopedFd ending = EndOfSessionSignals();
  for (;;) {
    // Also reads what has come on the connection.
    XEvent next;
    while (XCheckIfEvent(dpy_, &next, taken, reinterpret_cast<XPointer>(&scope))) {
      if (next.type == DestroyNotify) return false;  // the owner has gone
      if (next.type == Expose || next.type == ConfigureNotify) {
        drawMeanwhile_(next);
      } else if (matches(next)) {
        *event = next;
        return true;
      } else {
        Handle(next);
      }
    }
    const uint64_t now = sim::NowMs();
    if (now >= deadline) return false;
    const int slice =
        sim::IsVirtualClock() ? kVirtualSliceMs : static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX));
    pollfd pfd[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {ending.Get(), POLLIN, 0}};
    const int ready = poll(pfd, ending ? 2 : 1, slice);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && (pfd[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    if (ready > 0 && (pfd[1].revents & POLLIN)) return false;
  }
}

void X11Clipboard::DropAnswer(const XSelectionEvent& answer) {
  if (answer.property == None) return;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool read = XGetWindowProperty(dpy_, answer.requestor, answer.property, 0, 0, False, AnyPropertyType, &type,
                                       &format, &count, &after, &data) == Success;
  if (data != nullptr) XFree(data);
  // Deleting an INCR property would ask its owner for pieces nobody reads.
  if (read && type != None && type != incr_) XDeleteProperty(dpy_, answer.requestor, answer.property);
}

bool X11Clipboard::Handle(const XEvent& event) {
  if (IsRequestor(event.xany.window)) {
    // Outside a wait every answer is one no request awaits any more.
    if (event.type == SelectionNotify) DropAnswer(event.xselection);
    return true;
  }
  if (event.xany.window != window_) return false;
  if (event.type == SelectionClear) {
    owned_ = false;
  } else if (event.type == SelectionRequest) {
    Answer(event.xselectionrequest);
  }
  return true;
}

void X11Clipboard::Answer(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  // Old clients name no property: the target's name is the property then.
  const Atom property = request.property == None ? request.target : request.property;
  reply.property = None;
  // The requestor's window is another client's, which may be gone by now (the client
  // ended while it waited): the requests that fail then must not end the program.
  TrapErrors(dpy_, [&] {
    if (owned_ && request.selection == clipboard_) {
      if (request.target == targets_) {
        const Atom offered[] = {targets_, utf8String_, XA_STRING, textTarget_};
        XChangeProperty(dpy_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 4);
        reply.property = property;
      } else if (request.target == utf8String_ || request.target == XA_STRING || request.target == textTarget_) {
        // TEXT leaves the encoding to the owner: it is given as STRING.
        const Atom type = request.target == utf8String_ ? utf8String_ : XA_STRING;
        std::string bytes = AnsiToUtf8(text_);
        if (type == XA_STRING) {
          // Latin-1: what Windows-1252 and Latin-1 share, '?' for the rest.
          bytes.clear();
          for (char16_t c : AnsiToWide(text_)) bytes.push_back(c < 0x100 ? static_cast<char>(c) : '?');
        }
        XChangeProperty(dpy_, request.requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        reply.property = property;
      }
    }
    XSendEvent(dpy_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  });
  eventsRead_();
}

}  // namespace larkx11
