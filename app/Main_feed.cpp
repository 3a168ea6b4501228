// The feed download: one HTTP client fetching a feed's text in chunks, then the scan.
#include "app/Main.h"
#include "app/MainInternal.h"

#include <algorithm>
#include <cstring>

#include "net/HttpProt.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Timer.h"

bool IsFollowedRelocation(const THttpCli* http) {
  if (!http->GetFollowRelocation()) return false;
  const TStrings* lines = http->GetResponseHeaderLines();
  for (Integer i = 0; i < lines->GetCount(); ++i)
    if (SameText(Copy(lines->Strings(i), 1, 9), "location:")) return true;
  return false;
}

void TMn::FetchFeed(int mode, const AnsiString& address, bool quiet) {
  // A copy: the address may live in what the stop below changes.
  const AnsiString wanted = address;
  // The last request wins: the feed in progress gives way, whatever its step.
  const AnsiString dropped = MakeWayForRequest();
  // Opening a subscription stops what plays, and the cover download with it.
  if (mode == kFetchShow) {
    SetPlayerUrl(Wmp, "");
    SetPlayerUrl(WmpVideo, "");
    FreeQtPlayer();
    httpDownload->Abort();
  }
  FeedText.clear();
  FeedAddress = wanted;
  FeedShow = mode == kFetchShow;
  FeedQuiet = quiet;
  FeedStep = TFeedStep::Download;
  ++FeedSerial;
  SetProgress(1);
  StatusBar->GetPanels()->GetItem(2)->SetText(wanted);
  // What the status said of an earlier request does not stand beside this one; the
  // browser poll's quiet requests leave it.
  if (!dropped.empty())
    ShowStatus("Dropped the download of " + dropped);
  else if (!quiet)
    ShowStatus("");
  httpFeed->SetTag(mode);
  httpFeed->SetURL(wanted);
  FeedRelocating = false;
  try {
    httpFeed->GetASync();
  } catch (const Exception&) {
    EndFeed();
    throw;
  }
}

AnsiString TMn::StopFeed() {
  const AnsiString address = FeedStep == TFeedStep::Idle ? AnsiString() : FeedAddress;
  // The step first: the events the aborts raise find nothing in progress.
  FeedStep = TFeedStep::Idle;
  ++FeedSerial;
  FinishDeferred = false;
  FeedText.clear();
  ImageData.clear();
  tmImage->SetEnabled(false);
  httpFeed->Abort();
  httpImage->Abort();
  return address;
}

AnsiString TMn::MakeWayForRequest() {
  const auto isNew = [this] { return FeedUrls->IndexOf(FeedAddress) == -1; };
  // A new address that waits for nothing but its channel image is subscribed now,
  // with the program picture (the next opening fetches the image and makes its
  // file). Not while pages are being built: it would be finished after them.
  if (FeedStep == TFeedStep::Image && !FeedShow && !BuildingPages && isNew()) ChannelImageDone(false);
  // An Add Feed that is dropped before its subscription was made is lost: the person
  // is told in a message that stays until read (the status bar is soon written
  // over). A feed being shown or one the browser poll tried is dropped with a word
  // in the status bar alone.
  const bool lost = !FeedShow && !FeedQuiet && isNew() &&
                    (FeedStep == TFeedStep::Download || FeedStep == TFeedStep::Image || FinishDeferred);
  const AnsiString dropped = StopFeed();
  if (lost)
    ShowMessage("The subscription to " + dropped +
                " was not made: its download was dropped for a newer request. Please add it again.");
  return dropped;
}

void TMn::EndFeed(const AnsiString& status) {
  FeedStep = TFeedStep::Idle;
  tmImage->SetEnabled(false);
  SetProgress(0);
  StatusBar->GetPanels()->GetItem(2)->SetText("");
  if (!status.empty()) ShowStatus(status);
}

void TMn::httpFeedHeaderEnd(TObject*) {
  // A request that went on after its feed was stopped (a relocation) ends here.
  if (FeedStep != TFeedStep::Download) {
    httpFeed->Abort();
    return;
  }
  FeedRelocating = IsFollowedRelocation(httpFeed);
}

void TMn::httpFeedDocData(TObject*, const void* buffer, Integer len) {
  if (FeedStep != TFeedStep::Download || FeedRelocating || len <= 0) return;
  const Integer received = std::min<Integer>(httpFeed->GetRcvdCount(), 100000);
  Integer length = httpFeed->GetContentLength();
  if (length <= 0) length = 100000;
  SetProgress(received * 50 / length);

  // Text up to the chunk's first NUL byte.
  const auto* bytes = static_cast<const char*>(buffer);
  const size_t count = strnlen(bytes, static_cast<size_t>(len));
  // Every byte received counts, kept or not: an endless response ends here.
  if (static_cast<size_t>(httpFeed->GetRcvdCount()) > kMaxFeedText ||
      FeedText.size() + count > kMaxFeedText) {
    // Too long to be a feed: nothing of it is scanned.
    FeedText.clear();
    FeedText.shrink_to_fit();
    StopFeed();
    EndFeed(FeedQuiet ? AnsiString()
                      : "Not a feed (longer than " + IntToStr(static_cast<Integer>(kMaxFeedText >> 20)) +
                            " MB): " + FeedAddress);
    return;
  }
  FeedText.append(bytes, count);

  // A response that says it is not XML is dropped with what it sent, and ends as a
  // feed ends: "Ready" when it was to be shown, why there is no subscription when
  // it was to be subscribed.
  const AnsiString& type = httpFeed->GetContentType();
  if (!type.empty() && Pos("xml", type) == 0) {
    FeedText.clear();
    const AnsiString status = FeedShow ? AnsiString("Ready") : NotAFeedStatus(FeedAddress);
    StopFeed();
    EndFeed(status);
  }
}

AnsiString TMn::NotAFeedStatus(const AnsiString& address) const {
  if (FeedQuiet) return {};
  const Integer status = httpFeed->GetStatusCode();
  if (status > 0 && (status < 200 || status > 299))
    return "Not a feed (HTTP status " + IntToStr(status) + "): " + address;
  return "Not a feed: " + address;
}

void TMn::httpFeedDocEnd(TObject*) {
  // The end of a relocation notice: the client now requests the new location.
  if (FeedStep != TFeedStep::Download || FeedRelocating) return;
  const AnsiString text = std::move(FeedText);
  FeedText.clear();
  ProcessFeed(FeedAddress, text, FeedShow);
}

void TMn::httpFeedRequestDone(TObject*) {
  // Ended without a document that was scanned (an empty body, a refused connection,
  // an address that names no host, too many relocations): ended all the same.
  if (FeedStep != TFeedStep::Download) return;
  FeedText.clear();
  EndFeed(FeedQuiet ? AnsiString() : "Could not download " + FeedAddress);
}

void TMn::miAddFeedClick(TObject*) {
  AnsiString value;
  if (!InputQuery("Add Subscription", "Please enter RSS feed", value)) return;
  if (Pos("feed://", value) > 0) value = Copy(value, 8, 999);
  if (!value.empty()) FetchFeed(kFetchSubscribe, value);
}
