// Enclosure playback: the player chosen by the enclosure's extension for the item tab
// selected, and the ID3v2 tag read from the head of an MP3 enclosure (the encoder in
// the player picture's menu, the cover in the player picture).
#include "app/Main.h"
#include "app/MainInternal.h"

#include <cstdio>

#include "image/proc/dadiravproc_basic.h"
#include "image/views/dadirav.h"
#include "net/HttpProt.h"
#include "platform/media/MediaPlayers.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/win/Gdi.h"

namespace {

// The extension of an address in lower case without its dot: the text after the last
// dot, unless a colon or a backslash follows it (a slash does not end the search).
AnsiString EnclosureExtension(const AnsiString& url) {
  for (size_t i = url.size(); i-- > 0;) {
    const char c = url[i];
    if (c == ':' || c == '\\') return {};
    if (c == '.') return LowerCase(url.substr(i + 1));
  }
  return {};
}

// A length of the window's 96-DPI layout at the resolution the window was built for
// (the window's controls are scaled to it when it is made).
Integer Scaled(const TCustomForm* form, Integer length) { return MulDiv(length, form->GetPixelsPerInch(), 96); }

void ShowPlayerPanel(TPanel* players, Integer width, TPanel* shown, TPanel* hidden1, TPanel* hidden2) {
  players->SetWidth(width);
  players->SetVisible(true);
  hidden1->SetVisible(false);
  hidden2->SetVisible(false);
  shown->SetVisible(true);
}

}  // namespace

void TMn::SetPlayerUrl(TWindowsMediaPlayer* player, const AnsiString& url, const AnsiString& title) {
  if (!player) return;
  player->SetStreamTitle(title);
  player->SetURL(url);
}

void TMn::ShowPlaybackProblem(const AnsiString& why) { ShowStatus("Cannot play this file: " + why); }

void TMn::PlayerPlayStateChange(TObject* sender) {
  AnsiString why;
  bool playing = false;
  if (auto* player = dynamic_cast<TWindowsMediaPlayer*>(sender)) {
    why = player->GetErrorDescription();
    playing = player->GetplayState() == wmppsPlaying;
  } else if (auto* qt = dynamic_cast<TQTControl*>(sender)) {
    why = qt->GetErrorDescription();
    playing = qt->GetPlaying();
  } else {
    return;
  }
  if (!why.empty()) {
    // What the failure covers (such as "Ready"), unless it is the address of a link
    // under the mouse or an earlier failure.
    if (PlaybackProblemShown.empty()) StatusBeforeProblem = StatusShowsLink ? AnsiString() : StatusText;
    ShowPlaybackProblem(why);
    PlaybackProblemShown = StatusText;
  } else if (playing && !PlaybackProblemShown.empty()) {
    // It plays again (the sound server came back): the failure no longer holds, and the
    // status bar says again what it said before. Text shown since, such as a link's
    // address, stays.
    if (StatusText == PlaybackProblemShown) ShowStatus(StatusBeforeProblem);
    PlaybackProblemShown.clear();
  }
}

void TMn::FreeQtPlayer() {
  delete QtPlayer;
  QtPlayer = nullptr;
}

void TMn::pcItemsChange(TObject*) {
  const Integer p = pcItems->GetActivePageIndex();
  AnsiString u;
  AnsiString x;
  AnsiString title;
  if (p >= 0 && p < kItemTabs) {
    u = EnclosureUrls[p];
    x = EnclosureExtension(u);
    title = EnclosureTitles[p];
  }
  // The tag of the enclosure shown before is no longer wanted: its cover would come
  // into the picture of this one.
  httpDownload->Abort();

  if (u.empty()) {
    SetPlayerUrl(Wmp, "");
    SetPlayerUrl(WmpVideo, "");
    FreeQtPlayer();
    pnlPlayers->SetVisible(false);
  } else if (x == "mp3") {
    if (!Wmp) ShowPlaybackProblem(PlayerProblem);
    SetPlayerUrl(WmpVideo, "");
    FreeQtPlayer();
    ShowPlayerPanel(pnlPlayers, pnlWmp->GetWidth() + Scaled(this, 4), pnlWmp, pnlQt, pnlWmpVideo);
    SetPlayerUrl(Wmp, u, title);
    httpDownload->SetURL(u);
    httpDownload->GetASync();
  } else if (x == "wmv") {
    if (!WmpVideo) ShowPlaybackProblem(PlayerProblem);
    if (QtPlayer) QtPlayer->Stop();
    SetPlayerUrl(Wmp, "");
    ShowPlayerPanel(pnlPlayers, Scaled(this, 324), pnlWmpVideo, pnlQt, pnlWmp);
    SetPlayerUrl(WmpVideo, u, title);
  } else if (x == "m4a" || x == "m4v" || x == "mov") {
    if (!QtPlayer) {
      try {
        QtPlayer = new TQTControl(pnlQt);
        QtPlayer->OnStatusChange = [this](TObject* sender) { PlayerPlayStateChange(sender); };
      } catch (const EMediaError&) {
        QtPlayer = nullptr;
      }
    }
    if (QtPlayer) {
      QtPlayer->SetVisible(false);
      QtPlayer->SetParent(pnlQt);
      QtPlayer->SetControllerVisible(false);
      QtPlayer->SetBounds(0, 0, Scaled(this, 350), Scaled(this, 324));
      QtPlayer->SetVisible(true);
    } else {
      ShowMessage("Cannot play this file: QuickTime 7 not (properly) installed.");
    }
    SetPlayerUrl(Wmp, "");
    SetPlayerUrl(WmpVideo, "");
    ShowPlayerPanel(pnlPlayers, Scaled(this, 326), pnlQt, pnlWmp, pnlWmpVideo);
    if (QtPlayer) {
      QtPlayer->Stop();
      QtPlayer->SetStreamTitle(title);
      QtPlayer->SetURL(u);
      QtPlayer->Play();
      const TRGB rgb = TColor2TRGB(pnlQt->GetColor());
      char color[8];
      std::snprintf(color, sizeof color, "#%02X%02X%02X", rgb.r, rgb.g, rgb.b);
      QtPlayer->SetBgColor(color);
    }
  } else {
    SetPlayerUrl(Wmp, "");
    SetPlayerUrl(WmpVideo, "");
    FreeQtPlayer();
  }
}

void TMn::PausePlayers() {
  if (Wmp) Wmp->Getcontrols()->pause();
  if (WmpVideo) WmpVideo->Getcontrols()->pause();
  if (QtPlayer) QtPlayer->Stop();
}

void TMn::StopPlayers() {
  if (Wmp) Wmp->Getcontrols()->stop();
  if (WmpVideo) WmpVideo->Getcontrols()->stop();
  if (QtPlayer) QtPlayer->Stop();
}

void TMn::httpDownloadHeaderEnd(TObject*) { DownloadRelocating = IsFollowedRelocation(httpDownload); }

void TMn::httpDownloadDocBegin(TObject*) {
  // A relocation notice is not the enclosure: its tag is read from the new location.
  if (DownloadRelocating) return;
  EncodedBy1->SetCaption(Id3.DocBegin());
}

void TMn::httpDownloadDocData(TObject*, const void* buffer, Integer len) {
  if (DownloadRelocating || !Id3.ReadingId3 || len <= 0) return;
  TId3ChunkResult result = Id3.DocData(static_cast<const BYTE*>(buffer), len);
  if (result.AbortDownload) httpDownload->Abort();
  if (result.HasPicture) {
    // The cover goes through a file so that its format is told by its extension.
    const AnsiString file = ProgramFolder() + result.PictureFile;
    if (FILE* out = std::fopen(file.c_str(), "wb")) {
      const bool written = std::fwrite(result.Picture.data(), 1, result.Picture.size(), out) ==
                           result.Picture.size();
      if (std::fclose(out) == 0 && written) imPlayer->LoadFromFile(file);
    }
  }
  if (result.CaptionChanged) EncodedBy1->SetCaption(result.Caption);
}
