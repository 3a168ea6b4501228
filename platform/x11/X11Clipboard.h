// The clipboard's text on the X display's CLIPBOARD selection (internal to the X11
// backend). The program's text is offered to other clients as UTF-8 and Latin-1;
// another client's text is fetched when the program reads the clipboard.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/ClipboardBridge.h"
#include "platform/x11/XlibIncludes.h"

namespace larkx11 {

class X11Clipboard : public larkwin::ClipboardBridge {
 public:
  // eventsRead: called after the requests made outside the backend's drain of events,
  // which read the events that have come meanwhile into Xlib's queue (the descriptor
  // no longer announces them).
  // drawMeanwhile: handles an exposure or a move or size of a window while the
  // clipboard waits for another client, so that the windows keep their pixels on the
  // screen; the other events wait in Xlib's queue, in their order, for the drain.
  X11Clipboard(Display* dpy, Window root, std::function<void()> eventsRead, std::function<void(XEvent&)> drawMeanwhile);
  ~X11Clipboard() override;
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  void TextPut(const std::string& text) override;
  larkwin::OutsideText TextFromOutside(std::string* text) override;
  // Takes the selection events addressed to the clipboard's windows; false for others.
  bool Handle(const XEvent& event);

 private:
  // How a request for one target ended.
  enum class Reply {
    Data,     // the owner's bytes came, with their type
    Refused,  // the owner cannot give that target
    Failed,   // no answer in time, the owner went, or the transfer broke off
  };

  larkwin::OutsideText FetchText(std::string* text);
  // Asks the owner for the selection as target and takes its answer.
  Reply Request(Window owner, Atom target, Atom* type, std::string* bytes);
  // The rest of a transfer the owner makes piecewise (INCR): each piece is a new value
  // of the property, taken and deleted (which asks for the next) until an empty one.
  // asked: the clock when the first piece was asked for.
  Reply ReadPieces(Window owner, Window requestor, Atom property, uint64_t asked, uint64_t transferDeadline,
                   Atom* type, std::string* bytes);
  // Waits until the sim clock reaches deadline for an event that matches: true with it
  // in event. Meanwhile the clipboard's own events are taken (an answer to an earlier
  // request is dropped, a request of another client answered), and exposures, moves
  // and sizes go to drawMeanwhile. False at the deadline, when the owner's window
  // goes, or when the connection fails.
  bool Await(Window owner, const std::function<bool(const XEvent&)>& matches, uint64_t deadline, XEvent* event);
  // Reads the property of the window and deletes it: its type, format and length in
  // bytes, and (of 8-bit data) as much as fits in room bytes. False when it is not
  // there.
  bool TakeProperty(Window window, Atom property, size_t room, Atom* type, int* format, size_t* length,
                    std::string* bytes);
  // An answer that came for a request no longer awaited: its value is deleted, so that
  // the server does not keep it (a piecewise offer is left, which its owner gives up).
  void DropAnswer(const XSelectionEvent& answer);
  // The window the next request goes from (made on first use).
  Window NextRequestor();
  bool IsRequestor(Window window) const;
  void Answer(const XSelectionRequestEvent& request);

  Display* dpy_;
  Window root_;
  std::function<void()> eventsRead_;
  std::function<void(XEvent&)> drawMeanwhile_;
  Window window_;  // owns the selection when the program's text is on it
  // Each request goes from a window of its own, taken in turn, so that an answer
  // belongs to exactly one request; those that come late are told apart and dropped.
  static constexpr int kRequestors = 8;
  Window requestors_[kRequestors] = {};
  int nextRequestor_ = 0;
  Atom clipboard_, utf8String_, targets_, textTarget_, property_, incr_;
  std::string text_;  // what the program put, Windows-1252
  bool owned_ = false;
};

// The clipboard of the installed X11 backend (null when none runs).
X11Clipboard* ActiveClipboard();

}  // namespace larkx11
