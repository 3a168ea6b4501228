// One-click subscription: once a second the program asks the web browsers over DDE
// for the address of the page they show, and takes a new address that may be a feed.
// The main window owns the DDE conversation and the timer; these functions are the
// poll and the test of an address, with the two addresses remembered between polls.
#pragma once

#include "platform/dde/DdeMan.h"
#include "platform/rtl/Types.h"

// The browsers' window-information conversation.
inline constexpr char kIeService[] = "IExplore";
inline constexpr char kFirefoxService[] = "Firefox";
inline constexpr char kBrowserTopic[] = "WWW_GetWindowInfo";
inline constexpr char kBrowserItem[] = "0xFFFFFFFF,sURL,sTitle";
// The search engine whose pages are never fetched.
inline constexpr char kSearchEngineHost[] = "www.google.com";

// The poll runs on the window's thread and must never hold it long: each wait of a
// conversation (the browser's acceptance, its answer) is cut at kBrowserWaitMs, so
// a conversation takes well under a second. A browser that lets a wait run out is
// left alone for kBrowserFirstBackOffMs, then twice as long each time it does so
// again, up to kBrowserMaxBackOffMs.
inline constexpr DWORD kBrowserWaitMs = 200;
inline constexpr UInt64 kBrowserFirstBackOffMs = 2000;
inline constexpr UInt64 kBrowserMaxBackOffMs = 60000;

// When a browser that kept the poll waiting is asked again (on GetTickCount64's
// clock), and how long it rested last; zero for a browser that answers.
struct TBrowserBackOff {
  UInt64 ResumeAtMs = 0;
  UInt64 DelayMs = 0;
};

// The addresses taken from each browser, kept for the whole run, and each browser's
// back-off.
struct TBrowserUrls {
  AnsiString LastIeUrl;
  AnsiString LastFirefoxUrl;
  TBrowserBackOff IeBackOff;
  TBrowserBackOff FirefoxBackOff;
};

// One poll through Dde: Internet Explorer first, Firefox when Internet Explorer has
// nothing new; a browser resting in its back-off is passed over as one that has
// nothing. Answers an address not returned before, or empty. Failures of the DDE
// layer never leave it.
AnsiString GetBrowserUrl(TDdeClientConv& Dde, TBrowserUrls& Urls);

// Whether the timer fetches u (in the feed download's mode 3): a plain web address
// that is not the search engine's, a blank page or a media file.
bool IsBrowserUrlToFetch(const AnsiString& u);
