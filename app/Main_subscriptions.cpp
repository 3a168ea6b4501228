// The subscription list: its four parallel stores (FeedUrls, the list items, the
// image list, the ini keys with the image files feedN.bmp), loading, saving with a
// backup, opening and unsubscribing.
#include "app/Main.h"
#include "app/MainInternal.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "image/views/dadirav.h"
#include "net/HttpProt.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/SafeFile.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menus.h"
#include "platform/win/Gdi.h"
#include "platform/win/MessageBox.h"

namespace {

// A line break or other control character in a value would end or break its ini
// line; each becomes a blank.
AnsiString IniValue(AnsiString value) {
  for (char& c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return value;
}

// name is prefix followed by the eight characters of a rewrite's temporary name.
bool IsRewriteFileName(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i)
    if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'z'))) return false;
  return true;
}

// The subscriptions that an ini file lists among the keys that are read; -1 when
// the file cannot be read.
Integer ListedFeeds(const AnsiString& name) {
  try {
    const TMemIniFile ini(name);
    Integer count = 0;
    for (Integer n = 1; n <= kMaxStoredFeeds; ++n)
      if (!ini.ReadString(kSubscriptionsSection, "Feed" + IntToStr(n), "").empty()) ++count;
    return count;
  } catch (const Exception&) {
    return -1;
  }
}

}  // namespace

void TMn::RemoveStaleRewriteFiles() {
  const AnsiString ini = IniFileName();
  const AnsiString folder = ExtractFilePath(ini);
  const std::string prefixes[] = {ExtractFileName(ini) + ".~",
                                  ExtractFileName(ChangeFileExt(ini, ".~ini")) + ".~"};
  std::vector<AnsiString> stale;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    for (const std::string& prefix : prefixes)
      if (IsRewriteFileName(name, prefix) && entry.is_regular_file(error)) stale.push_back(folder + name);
  }
  for (const AnsiString& file : stale) DeleteFile(file);
}

Integer TMn::ThumbnailSizeIndex() const {
  if (miSize50->GetChecked()) return 0;
  if (miSize75->GetChecked()) return 1;
  return 2;
}

Integer TMn::ThumbnailEdge() const { return ScaleToSystemDpi(50 + 25 * ThumbnailSizeIndex()); }

void TMn::LoadSubscriptions() {
  const Integer edge = ThumbnailEdge();
  ImageList->Clear();
  ImageList->SetWidth(edge);
  ImageList->SetHeight(edge);
  // The list's least height is a row of cells of that size.
  Realign();
  lvSubscriptions->GetItems()->Clear();
  FeedUrls->Clear();
  im100x100->GetFBitmap()->SetSize(edge, edge);
  im100x100->Update();

  TIniFile ini(IniFileName());
  // After a gap in the keys, an entry and its image file move to the number of its
  // position, where every later step looks for them. The files move only once the
  // ini numbers the entries so (SaveSubscriptions): (from, to) for each.
  std::vector<std::pair<Integer, Integer>>& moves = PendingImageMoves;
  moves.clear();
  for (Integer n = 1; n <= kMaxStoredFeeds; ++n) {
    const AnsiString address = ini.ReadString(kSubscriptionsSection, "Feed" + IntToStr(n), "");
    if (address.empty()) continue;
    const Integer position = FeedUrls->GetCount();
    if (position != n - 1) moves.emplace_back(n, position + 1);
    FeedUrls->Add(address);
    // The entry's image file, or the program picture when it has none.
    const AnsiString image = ImageFileName(n);
    if (FileExists(image))
      im300x300->LoadFromFile(image);
    else
      im300x300->Assign(imIcon->GetPicture()->GetBitmap());
    DrawThumbnail();
    ImageList->Add(im100x100->GetFBitmap(), nullptr);
    TListItem* item = lvSubscriptions->GetItems()->Add();
    item->SetCaption(ini.ReadString(kSubscriptionsSection, "Title" + IntToStr(n), ""));
    item->SetImageIndex(position);
  }
  if (moves.empty()) return;
  // Keys numbered 1..count again, then the files. A rewrite that fails leaves keys
  // and files as they were, the moves waiting for the next rewrite (or load).
  try {
    SaveSubscriptions();
  } catch (const Exception& e) {
    ShowMessage("The subscriptions could not be renumbered: " + e.Message());
  }
}

void TMn::SaveSubscriptions() {
  const AnsiString name = IniFileName();
  // The new file is made whole in memory from the one on disk: its other sections
  // and keys, and keys beyond the numbers the list uses, stay as they are.
  TMemIniFile ini(name);
  // An ini of no bytes lists nothing: the backup keeps the list it has.
  const bool backUp = !ini.Empty();
  for (Integer n = 1; n <= kMaxStoredFeeds; ++n) {
    ini.DeleteKey(kSubscriptionsSection, "Feed" + IntToStr(n));
    ini.DeleteKey(kSubscriptionsSection, "Title" + IntToStr(n));
  }
  ini.DeleteKey(kSubscriptionsSection, "ThumbnailSize");
  TListItems* items = lvSubscriptions->GetItems();
  for (Integer i = 0; i < FeedUrls->GetCount() && i < kMaxStoredFeeds; ++i) {
    ini.WriteString(kSubscriptionsSection, "Feed" + IntToStr(i + 1),
                    IniValue(FeedUrls->Strings(i)));
    const AnsiString title = i < items->GetCount() ? items->GetItem(i)->GetCaption() : AnsiString();
    ini.WriteString(kSubscriptionsSection, "Title" + IntToStr(i + 1), IniValue(title));
  }
  // The size chosen is kept with the subscriptions, so an end without the
  // program's own shutdown keeps it too.
  ini.WriteInteger(kSubscriptionsSection, "ThumbnailSize", ThumbnailSizeIndex());

  // The previous list becomes the backup, replaced in one step; then the ini is
  // replaced in one step. At every moment both are complete files.
  if (backUp && FileExists(name) && !ReplaceWithCopy(name, ChangeFileExt(name, ".~ini")))
    throw EIniFileException("Cannot keep a backup of the ini file \"" + name + "\"");
  ini.UpdateFile();

  // The ini numbers the entries by position now: image files still under the
  // numbers of a gapped ini follow it. The moves are for the list as it was loaded;
  // an unsubscription since shifts the files after this, from those numbers. In
  // rising order each target is free or held by a file that belonged to no entry or
  // has moved already.
  for (const auto& [from, to] : PendingImageMoves) {
    DeleteFile(ImageFileName(to));
    RenameFile(ImageFileName(from), ImageFileName(to));
  }
  PendingImageMoves.clear();
}

void TMn::SaveThumbnailSize() {
  // Read once and written back with the one line changed. An ini deleted while the
  // program ran (or emptied) would be made anew holding the size alone, and the next
  // start would find no subscriptions: it gets the whole list the window holds.
  TMemIniFile ini(IniFileName());
  if (ini.Empty()) {
    SaveSubscriptions();
    return;
  }
  const AnsiString size = IntToStr(ThumbnailSizeIndex());
  if (ini.ReadString(kSubscriptionsSection, "ThumbnailSize", "") == size) return;
  ini.WriteString(kSubscriptionsSection, "ThumbnailSize", size);
  ini.UpdateFile();
}

void TMn::OfferBackupOfEmptyList() {
  const AnsiString ini = IniFileName();
  const AnsiString backup = ChangeFileExt(ini, ".~ini");
  // The backup is the ini before the last rewrite, so it lists subscriptions also
  // after the last one was unsubscribed on purpose. Nothing in the two files tells
  // that from a list lost to another program: the person decides.
  if (!FileExists(backup) || ListedFeeds(ini) != 0) return;
  const Integer count = ListedFeeds(backup);
  if (count <= 0) return;
  const AnsiString text = ExtractFileName(ini) + " lists no subscriptions, but its backup " + ExtractFileName(backup) +
                          " lists " + IntToStr(count) +
                          ". Take them back from the backup? No keeps the list empty and makes the backup a "
                          "copy of it.";
  // Each file is replaced by a copy of the other in one step (a copy of its own, not
  // a link that an edit in place would change with it); a copy that fails leaves
  // both as they were, and the question comes again at the next start.
  if (Application->MessageBox(text.c_str(), kTakeBackCaption, MB_YESNO) == IDYES) {
    if (!CopyFile(backup.c_str(), ini.c_str(), FALSE))
      ShowMessage("The subscriptions could not be taken back from \"" + backup + "\"");
  } else {
    CopyFile(ini.c_str(), backup.c_str(), FALSE);
  }
}

void TMn::lvSubscriptionsClick(TObject*) {
  const TListItem* item = lvSubscriptions->GetSelected();
  if (!item) return;
  const Integer index = item->GetIndex();
  if (index < FeedUrls->GetCount()) FetchFeed(kFetchShow, FeedUrls->Strings(index));
}

void TMn::lvSubscriptionsKeyPress(TObject* sender, char& key) {
  if (key == '\r') lvSubscriptionsClick(sender);
}

void TMn::pmiUnsubscribeClick(TObject*) {
  TListItem* item = lvSubscriptions->GetSelected();
  if (!item) return;
  const AnsiString text = "Unsubscribe from " + item->GetCaption() + "?";
  if (Application->MessageBox(text.c_str(), "Unsubscribe?", MB_YESNO) != IDYES) return;
  // The feed in progress gives way, whatever its step (a relocation that the client
  // goes on to follow included): no download that was running adds an address again
  // afterwards.
  const AnsiString dropped = MakeWayForRequest();
  if (!dropped.empty()) EndFeed("Dropped the download of " + dropped);
  miSubscriptions->SetEnabled(false);
  // The menu comes back however this ends.
  struct Reenable {
    TMenuItem* menu;
    ~Reenable() { menu->SetEnabled(true); }
  } reenable{miSubscriptions};
  // The abort may have ended a download whose scan changed the list: ask again.
  item = lvSubscriptions->GetSelected();
  if (!item) return;
  const Integer i = item->GetIndex();
  if (i < FeedUrls->GetCount()) FeedUrls->Delete(i);
  item->Delete();
  if (i < ImageList->GetCount()) ImageList->Delete(i);
  TListItems* items = lvSubscriptions->GetItems();
  for (Integer j = i; j < items->GetCount(); ++j) items->GetItem(j)->SetImageIndex(j);

  // The ini first: the image files follow the list it holds.
  try {
    SaveSubscriptions();
  } catch (const Exception& e) {
    ShowMessage("Cannot unsubscribe: " + e.Message());
    // The list as the ini and the image files still have it.
    LoadSubscriptions();
    lvSubscriptions->Arrange(arDefault);
    return;
  }
  DeleteFile(ImageFileName(i + 1));
  for (Integer j = i; j < FeedUrls->GetCount(); ++j) {
    DeleteFile(ImageFileName(j + 1));
    RenameFile(ImageFileName(j + 2), ImageFileName(j + 1));
  }
  lvSubscriptions->Arrange(arDefault);
}

void TMn::miSubscriptionsClick(TObject*) {
  miUnsubscribe->SetEnabled(lvSubscriptions->GetSelected() != nullptr);
}

void TMn::pmSubscriptionsPopup(TObject*) {
  pmiUnsubscribe->SetEnabled(lvSubscriptions->GetSelected() != nullptr);
}

void TMn::miSubscriptionsSizeThumbnailsClick(TObject* sender) {
  auto* item = dynamic_cast<TMenuItem*>(sender);
  if (!item) return;
  // A click on the item already checked leaves none of the three checked (100 x 100).
  const bool check = !item->GetChecked();
  item->SetChecked(check);
  LoadSubscriptions();
  lvSubscriptions->Arrange(arDefault);
}
