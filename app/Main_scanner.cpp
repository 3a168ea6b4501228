// The scan of a downloaded feed and what follows from it: the channel image and
// page, the subscription of a new address, the item pages and the latest item's
// enclosure.
#include "app/Main.h"

#include <algorithm>
#include <exception>

#include "image/views/dadirav.h"
#include "net/HttpProt.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Lists.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Timer.h"

bool TMn::ProcessFeed(AnsiString address, const AnsiString& text, bool show) {
  TFeedChannel channel;
  if (!ScanFeed(text, channel)) {
    EndFeed(show ? AnsiString("Ready") : NotAFeedStatus(address));
    return false;
  }
  SetProgress(70);
  FeedAddress = std::move(address);
  FeedShow = show;
  FeedChannel = std::move(channel);
  FeedStep = TFeedStep::Image;
  StartChannelImage(FeedChannel.ImageUrl);
  return true;
}

void TMn::ChannelImageDone(bool fetched) {
  if (FeedStep != TFeedStep::Image) return;
  // The step first: the events the abort raises find the download over.
  FeedStep = TFeedStep::Pages;
  tmImage->SetEnabled(false);
  if (!fetched) {
    ImageData.clear();
    httpImage->Abort();
  }
  if (BuildingPages) {
    // Pages of an earlier feed are being built (their control pumps messages): this
    // feed follows once they are.
    FinishDeferred = true;
    DeferredFetched = fetched;
    return;
  }
  for (;;) {
    const unsigned serial = FeedSerial;
    const AnsiString address = FeedAddress;
    const bool show = FeedShow;
    AnsiString failure;
    BuildingPages = true;
    try {
      BuildFeed(fetched, serial);
    } catch (const Exception& e) {
      failure = e.Message();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    BuildingPages = false;
    if (!failure.empty()) {
      // Reported, and the status bar reset unless a later feed has it now.
      if (serial == FeedSerial) EndFeed("Failed: " + address);
      ShowMessage((show ? "Cannot open " : "Cannot subscribe to ") + address + ": " + failure);
    }
    if (!FinishDeferred) return;
    FinishDeferred = false;
    fetched = DeferredFetched;
  }
}

void TMn::BuildFeed(bool fetched, unsigned serial) {
  const AnsiString address = FeedAddress;
  const bool show = FeedShow;
  const TFeedChannel channel = std::move(FeedChannel);
  FeedChannel = {};
  const AnsiString data = fetched ? std::move(ImageData) : AnsiString();
  ImageData.clear();
  const bool loaded = TakeChannelImage(data);
  BuildChannelPage(channel.Title, channel.Description, address, channel.ImageUrl, show);
  // Showing a page pumps messages: a later request or an unsubscription may have
  // dropped this feed meanwhile, and then nothing more of it happens.
  if (serial != FeedSerial) return;

  SetProgress(80);
  Integer result = FeedUrls->IndexOf(address);
  if (result == -1)
    result = SubscribeFeed(address, channel.Title, loaded);
  else if (loaded)
    RefreshChannelImage(result, loaded);

  SetProgress(90);
  if (show) {
    imPlayer->Blank();
    for (AnsiString& url : EnclosureUrls) url.clear();
    for (AnsiString& title : EnclosureTitles) title.clear();
  }
  const int shown = static_cast<int>(std::min<size_t>(channel.Items.size(), kItemTabs));
  for (int k = 0; k < shown; ++k) {
    ShowItemPage(k, channel.Title, channel.Link, channel.Items[static_cast<size_t>(k)], show);
    if (serial != FeedSerial) return;
  }

  if (show) {
    // The tabs of this feed's items alone, shown from the first, which is selected
    // (however far the row was scrolled for the feed before).
    for (int t = shown; t < kItemTabs; ++t) tsItem[t]->SetTabVisible(false);
    pcItems->SetActivePage(tsLatestItem);
    pcItemsChange(pcItems);
  }
  SetProgress(100);
  EndFeed(show ? "Ready" : "");
}
