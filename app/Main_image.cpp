// The channel image (downloaded on the message loop once per processed feed, within
// a total time, a byte and a pixel limit, fitted into 300 x 300, written as temp.bmp
// and, for a subscription, as its image file), the thumbnails, and subscribing a new
// feed with its balloon over the tray icon.
#include "app/Main.h"
#include "app/MainInternal.h"

#include "desktop/TrayIcon.h"
#include "image/formats/dadiravio.h"
#include "image/views/dadirav.h"
#include "net/HttpProt.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Timer.h"

void TMn::StartChannelImage(const AnsiString& address) {
  ImageData.clear();
  ImageRelocating = false;
  // (Abort on a client that is ready raises its request-done event at once.)
  if (httpImage->GetState() != httpReady) httpImage->Abort();
  // Only a plain web address is fetched, and one with a blank or a control character
  // not at all: no part of it may end up in a request line.
  bool fetch = LowerCase(Copy(address, 1, 7)) == "http://";
  for (unsigned char ch : address)
    if (ch <= 0x20 || ch == 0x7F) fetch = false;
  if (!fetch) {
    ChannelImageDone(false);
    return;
  }
  httpImage->SetURL(address);
  try {
    httpImage->GetASync();
  } catch (const Exception&) {
    ChannelImageDone(false);
    return;
  }
  tmImage->SetEnabled(false);
  tmImage->SetInterval(ChannelImageTimeLimit);
  tmImage->SetEnabled(true);
}

void TMn::httpImageHeaderEnd(TObject*) {
  if (FeedStep != TFeedStep::Image) {
    httpImage->Abort();
    return;
  }
  ImageRelocating = IsFollowedRelocation(httpImage);
  ImageData.clear();
}

void TMn::httpImageDocData(TObject*, const void* buffer, Integer len) {
  if (FeedStep != TFeedStep::Image || ImageRelocating || len <= 0) return;
  if (ImageData.size() + static_cast<size_t>(len) > kMaxChannelImageBytes) {
    ChannelImageDone(false);
    return;
  }
  ImageData.append(static_cast<const char*>(buffer), static_cast<size_t>(len));
}

void TMn::httpImageDocEnd(TObject*) {
  if (FeedStep != TFeedStep::Image || ImageRelocating) return;
  // Only a successful response is an image: an error page, even one that happens to
  // decode, is not.
  const Integer status = httpImage->GetStatusCode();
  ChannelImageDone(status >= 200 && status <= 299);
}

void TMn::httpImageRequestDone(TObject*) { ChannelImageDone(false); }

void TMn::tmImageTimer(TObject*) {
  tmImage->SetEnabled(false);
  ChannelImageDone(false);
}

bool TMn::TakeChannelImage(const AnsiString& data) {
  bool loaded = false;
  if (!data.empty()) {
    // The header first: an image of too many pixels is not decoded at all.
    TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<Integer>(data.size()));
    stream.SetPosition(0);
    im300x300->ParamsFromStream(&stream);
    const Int64 width = im300x300->GetIOParams()->Width;
    const Int64 height = im300x300->GetIOParams()->Height;
    if (!im300x300->GetAborting() && width > 0 && height > 0 && width * height <= kMaxChannelImagePixels) {
      // The load marks the bitmap modified exactly when it succeeded.
      im300x300->GetFBitmap()->SetModified(false);
      stream.SetPosition(0);
      im300x300->LoadFromStream(&stream);
      loaded = im300x300->GetFBitmap()->GetModified() && !im300x300->GetAborting();
    }
  }
  if (!loaded) im300x300->Assign(imIcon->GetPicture()->GetBitmap());
  // Stored in full colour, whatever the image was read from: the writer would
  // otherwise keep the source's depth (or an earlier image's), and a 1-bit or 4-bit
  // image, once fitted, is no longer one of two or sixteen colours.
  im300x300->GetIOParams()->BitsPerSample = 8;
  im300x300->GetIOParams()->SamplesPerPixel = 3;

  // Fitted into 300 x 300, never enlarged.
  TBitmap* image = im300x300->GetFBitmap();
  if (image->GetWidth() >= image->GetHeight() && image->GetWidth() > kChannelImageEdge)
    im300x300->Resample(kChannelImageEdge, -1, rfFastLinear);
  image = im300x300->GetFBitmap();
  if (image->GetWidth() < image->GetHeight() && image->GetHeight() > kChannelImageEdge)
    im300x300->Resample(-1, kChannelImageEdge, rfFastLinear);
  im300x300->SaveToFile(ProgramFolder() + kChannelImageFile);
  return loaded;
}

// The channel image is resampled from its own pixels straight to the thumbnail's edge
// on the screen (at 192 DPI a 75 x 75 thumbnail is 150 x 150, drawn from up to 300).
void TMn::DrawThumbnail() {
  const Integer edge = ThumbnailEdge();
  TBitmap* image = im300x300->GetFBitmap();
  if (image->GetWidth() >= image->GetHeight()) im300x300->Resample(edge, -1, rfFastLinear);
  image = im300x300->GetFBitmap();
  if (image->GetWidth() < image->GetHeight()) im300x300->Resample(-1, edge, rfFastLinear);
  image = im300x300->GetFBitmap();

  TBitmap* thumbnail = im100x100->GetFBitmap();
  if (thumbnail->GetWidth() != edge || thumbnail->GetHeight() != edge) {
    thumbnail->SetSize(edge, edge);
    im100x100->Update();
  }
  im100x100->SetBackGround(0xFFFFFF);
  im100x100->Clear();
  thumbnail = im100x100->GetFBitmap();
  thumbnail->GetCanvas()->Draw((edge - image->GetWidth()) / 2, (edge - image->GetHeight()) / 2, image);
  im100x100->Update();
}

Integer TMn::SubscribeFeed(const AnsiString& address, const AnsiString& title, bool loaded) {
  // The ini keeps at most kMaxStoredFeeds entries.
  if (FeedUrls->GetCount() >= kMaxStoredFeeds) {
    ShowMessage("At most " + IntToStr(kMaxStoredFeeds) + " subscriptions");
    return -1;
  }
  miSubscriptions->SetEnabled(false);
  ScopeGuard menuBack([this] { miSubscriptions->SetEnabled(true); });
  // The image list is parallel to the addresses; its entry is added below, with
  // nothing painted before.
  const Integer position = FeedUrls->GetCount();
  TListItem* item = lvSubscriptions->GetItems()->Add();
  item->SetImageIndex(position);
  item->SetCaption(title);
  FeedUrls->Add(address);
  try {
    SaveSubscriptions();
  } catch (...) {
    // The ini still holds the list without the new entry: so does the window. The
    // caller reports it.
    FeedUrls->Delete(FeedUrls->GetCount() - 1);
    item->Delete();
    throw;
  }
  // The image file once the ini holds the entry and its files are numbered by
  // position (a file of another entry may have waited under this number). A file
  // left there by a process killed halfway is not the new entry's. An image that
  // cannot be written leaves the entry the program picture until its feed is opened
  // again. The thumbnail after it: drawing it shrinks the channel image.
  const AnsiString imageFile = ImageFileName(position + 1);
  try {
    if (loaded)
      im300x300->SaveToFile(imageFile);
    else
      DeleteFile(imageFile);
  } catch (const Exception&) {
    DeleteFile(imageFile);
  }
  DrawThumbnail();
  ImageList->Add(im100x100->GetFBitmap(), nullptr);
  // Announced once the ini holds it.
  TrayIcon->ShowBalloonHint(
      title, "You have subscribed to " + title + ". You can now close the browser window.",
      bitInfo, 0);
  tmBalloonHint->SetInterval(10000);
  tmBalloonHint->SetEnabled(true);
  return position;
}

void TMn::RefreshChannelImage(Integer i, bool loaded) {
  const AnsiString file = ImageFileName(i + 1);
  // Under a gapped ini not yet renumbered, the number may be another entry's.
  if (!loaded || FileExists(file) || !PendingImageMoves.empty()) return;
  im300x300->SaveToFile(file);
  DrawThumbnail();
  if (i < ImageList->GetCount()) ImageList->Replace(i, im100x100->GetFBitmap(), nullptr);
  // The fitted channel image again, for the player picture.
  im300x300->LoadFromFile(file);
}
