// The main window: the subscription list and its ini file, the feed download, the
// scan of a feed and the pages built from it, the channel image, the tray icon, the
// browser poll of one-click subscription and the enclosure players.
//
// The pages are HTML text that the window hands to one HTML control per tab; the
// window also keeps each page's source (and the style rule added after it) where
// GetPageSource and GetPageStyle read it.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "app/BrowserWatch.h"
#include "app/FeedScanner.h"
#include "app/Id3Tag.h"
#include "platform/rtl/Types.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Geometry.h"

class TComponent;
class TObject;
class TPanel;
class TPageControl;
class TTabSheet;
class TListView;
class TImageList;
class TStatusBar;
class TStatusPanel;
class TProgressBar;
class TMainMenu;
class TPopupMenu;
class TMenuItem;
class TStringList;
class THttpCli;
class TImage;
class TBevel;
class TTimer;
class TDadirAv;
class TDadirAvView;
class TTrayIcon;
class TThemeManager;
class TWindowsMediaPlayer;
class TQTControl;
class TProfDHTMLEdit;


// Download modes: open a subscription and show it, or subscribe an address when it
// is new.
inline constexpr int kFetchShow = 2;
inline constexpr int kFetchSubscribe = 3;

// Item tabs (0 the latest item, 1..7 the older ones) and the channel page's tab.
inline constexpr int kItemTabs = 8;
inline constexpr int kShowFilePage = 8;

// Subscriptions read back from the ini file at start.
inline constexpr int kMaxStoredFeeds = 100;

// The largest feed response taken (every byte counts, kept or not); the download of
// a longer one ends there and the response is dropped whole.
inline constexpr size_t kMaxFeedText = 32 * 1024 * 1024;

// The largest channel image kept (a larger one is fitted into it), and the scratch
// file the channel page shows it from.
inline constexpr Integer kChannelImageEdge = 300;
inline constexpr char kChannelImageFile[] = "temp.bmp";
// The channel image is downloaded on the message loop: at most this many bytes, in
// at most this much time in all, and decoded only when it has at most this many
// pixels (enough for the 3000 x 3000 artwork that podcast directories ask for, far
// below what the codecs would take).
inline constexpr size_t kMaxChannelImageBytes = 16 * 1024 * 1024;
inline constexpr Int64 kMaxChannelImagePixels = Int64{4096} * 4096;
inline constexpr Cardinal kChannelImageTimeLimitMs = 20000;

// The window's texts.
inline constexpr char kProgramTitle[] = "Larkspool";
inline constexpr char kExitQuestion[] =
    "Do you really wish to exit the program and disable one click subscription?";
inline constexpr char kExitCaption[] = "Exit program?";
inline constexpr char kTakeBackCaption[] = "Take back the subscriptions?";
inline constexpr Integer kHelpContext = 1000;

class TMn : public TForm {
 public:
  LARK_CLASS_NAME(TMn)
  explicit TMn(TComponent* owner);
  ~TMn() override;

  // Enclosure address of the item shown on item tab 0..7, and the item's title (the
  // enclosure's name in the desktop's sound mixer).
  AnsiString EnclosureUrls[kItemTabs];
  AnsiString EnclosureTitles[kItemTabs];
  // Set only when the session ends (logoff, shutdown): the close box then closes.
  bool AllowClose = false;
  // The window goes to the tray once the pages have started (every start but the
  // first, which copies the default subscriptions).
  bool StartHidden = false;
  // The QuickTime player, made when an enclosure needs it; null otherwise.
  TQTControl* QtPlayer = nullptr;
  // The ID3v2 tag of the MP3 enclosure being downloaded (its ReadingId3 says whether
  // chunks are examined).
  TId3TagReader Id3;
  // The addresses last taken from the browsers.
  TBrowserUrls BrowserUrls;
  // Subscribed feed addresses, parallel to the list items, the image list, the ini
  // keys FeedN and the image files feedN.bmp.
  std::unique_ptr<TStringList> FeedUrls;
  // Image files still under the numbers of an ini with gaps in its keys, whose
  // renumbering could not be written: (the file's number, its entry's position + 1),
  // for the list as it was loaded. The next ini rewrite moves them; until then no
  // image file is written under a position's number.
  std::vector<std::pair<Integer, Integer>> PendingImageMoves;
  // Made when the status bar is first painted; progress before that is skipped.
  TProgressBar* ProgressBar = nullptr;
  // The total time the channel image's download may take (kChannelImageTimeLimitMs).
  Cardinal ChannelImageTimeLimit = kChannelImageTimeLimitMs;

  // Components.
  TImage* imIcon = nullptr;  // the program picture: the channel image of a feed without one
  TBevel* Bevel1 = nullptr;
  TPanel* pnlBottom = nullptr;
  TPageControl* pcItems = nullptr;
  TTabSheet* tsLatestItem = nullptr;
  TTabSheet* tsItem[kItemTabs] = {};  // [0] is tsLatestItem, [1..7] tsItem1..tsItem7
  TTabSheet* tsShowFile = nullptr;
  TDadirAvView* imRecentEpisodes = nullptr;  // under the latest item's page
  // The views under the pages of item tabs 1..7 ([0] is imRecentEpisodes), and their
  // hidden canvases ([0] is im100x100).
  TDadirAvView* DadirAvView[kItemTabs] = {};
  TDadirAv* DadirAv[kItemTabs] = {};
  // The page of each item tab ([0] is htmlLatestEpisode) and the channel page.
  TProfDHTMLEdit* htmlEpisode[kItemTabs] = {};
  TProfDHTMLEdit* htmlLatestEpisode = nullptr;
  TProfDHTMLEdit* htmlShowFile = nullptr;
  TDadirAv* im100x100 = nullptr;             // the thumbnail canvas
  TDadirAv* im300x300 = nullptr;             // the channel image while a feed is processed
  TPanel* pnlPlayers = nullptr;
  TPanel* Panel2 = nullptr;
  TPanel* pnlWmp = nullptr;
  TDadirAv* imPlayer = nullptr;  // the player picture: channel image or the MP3's cover
  TWindowsMediaPlayer* Wmp = nullptr;       // audio; null when no player can be made
  TPanel* pnlWmpVideo = nullptr;
  TWindowsMediaPlayer* WmpVideo = nullptr;  // video; null when no player can be made
  TPanel* pnlQt = nullptr;
  TPageControl* PageControl1 = nullptr;
  TTabSheet* tsSubscriptions = nullptr;
  TListView* lvSubscriptions = nullptr;
  TImageList* ImageList = nullptr;
  TStatusBar* StatusBar = nullptr;
  TMainMenu* MainMenu1 = nullptr;
  TMenuItem* miExit = nullptr;
  TMenuItem* miSubscriptions = nullptr;
  TMenuItem* miAddFeed = nullptr;
  TMenuItem* miUnsubscribe = nullptr;
  TMenuItem* miSize50 = nullptr;
  TMenuItem* miSize75 = nullptr;
  TMenuItem* miSize100 = nullptr;
  TMenuItem* miHelp = nullptr;
  TMenuItem* miAbout = nullptr;
  TPopupMenu* pmSubscriptions = nullptr;
  TMenuItem* pmiUnsubscribe = nullptr;
  TPopupMenu* pmTray = nullptr;
  TMenuItem* miTrayShow = nullptr;
  TMenuItem* miTrayAddFeed = nullptr;
  TMenuItem* miTrayExit = nullptr;
  TPopupMenu* pmPlayer = nullptr;
  TMenuItem* EncodedBy1 = nullptr;
  THttpCli* httpFeed = nullptr;
  THttpCli* httpDownload = nullptr;
  THttpCli* httpImage = nullptr;  // the channel image of the feed being processed
  TTimer* tmImage = nullptr;      // ends that download after ChannelImageTimeLimit
  TDdeClientConv* Dde = nullptr;
  TTimer* Timer = nullptr;          // the browser poll, once a second
  TTimer* tmBalloonHint = nullptr;  // hides the subscription balloon
  TThemeManager* ThemeManager1 = nullptr;
  TTrayIcon* TrayIcon = nullptr;

  // Lifecycle: the close box hides the window to the tray (where no tray shows the
  // icon it asks as Exit does and ends the program); the end of the session lets it
  // close; Exit asks and ends the program.
  void FormCloseQuery(TObject* sender, bool& canClose);
  void FormDestroy(TObject* sender);
  void FormResize(TObject* sender);
  // WM_GETMINMAXINFO: the least size asked of the desktop is MinimumSize's.
  void Dispatch(TMessage& message) override;
  // The least size at which the window is usable, frame included: its caption and
  // menu bar, the list with one row of thumbnails and their titles, and the status bar.
  TSize MinimumSize();
  void WMQueryEndSession(TMessage& message);
  // The tray that showed the icon went away: a window hidden there comes back into
  // view, as nothing else could bring it back (unless another tray shows the icon now).
  void NotifyAreaGone();
  // The pages have started: the item tabs are shown once, then hidden, and the
  // window goes to the tray unless this is the first start.
  // A window hidden to a tray whose icon could not be shown could never come back:
  // then it stays in view.
  void htmlCreate(TObject* sender);
  // The status bar shows the address of the link under the mouse (nothing off links).
  void htmlMouseMove(TObject* sender, TShiftState shift, Integer x, Integer y);
  // The control that shows item tab 0..7 or the channel tab (kShowFilePage).
  TProfDHTMLEdit* PageControl(int page) const;
  void miTrayExitClick(TObject* sender);
  void miTrayShowClick(TObject* sender);
  void miTrayAddFeedClick(TObject* sender);
  void miAboutClick(TObject* sender);
  void miHelpClick(TObject* sender);
  void tmBalloonHintTimer(TObject* sender);

  // Files beside the program.
  static AnsiString IniFileName();
  static AnsiString ImageFileName(Integer number);  // "feed" + number + ".bmp"

  // Subscription list and ini file.
  // 0, 1 or 2 from the checked size item (2 when none is checked); the thumbnail
  // edge is 50 + 25 x that in pixels of a 96-DPI screen.
  Integer ThumbnailSizeIndex() const;
  // The thumbnail's edge on the screen: the size's edge at the resolution the
  // interface is drawn at, as the window's layout and the list's cells are.
  Integer ThumbnailEdge() const;
  void LoadSubscriptions();
  void SaveSubscriptions();
  // Writes the thumbnail size into the ini, changing that line alone. An ini that
  // has gone or holds nothing is written whole from the list instead, never as the
  // size alone.
  void SaveThumbnailSize();
  // At a start that finds an ini without subscriptions beside a backup with some:
  // asks whether to take them back from the backup. Yes makes the ini a copy of the
  // backup; No makes the backup a copy of the ini, so that an empty list kept on
  // purpose is not asked about again.
  void OfferBackupOfEmptyList();
  // Removes the temporary files that a rewrite of the ini or of its backup left
  // beside them when its process was killed ("Larkspool.ini.~" or "Larkspool.~ini.~"
  // and the eight lower-case letters or digits of the rewrite's own names; nothing
  // else). Only one copy of the program runs, so none of them is being written.
  static void RemoveStaleRewriteFiles();
  void lvSubscriptionsClick(TObject* sender);
  void lvSubscriptionsKeyPress(TObject* sender, char& key);
  void pmiUnsubscribeClick(TObject* sender);
  void miSubscriptionsClick(TObject* sender);
  void pmSubscriptionsPopup(TObject* sender);
  void miSubscriptionsSizeThumbnailsClick(TObject* sender);

  // Feed download. One feed at a time is downloaded and processed (its text, its
  // channel image, its pages): the last request wins (see MakeWayForRequest), and
  // the status bar says which one was dropped for it. However it ends, the status
  // bar is reset.
  // quiet: a fetch nobody asked for (the browser poll), whose failures end it
  // without a word.
  void FetchFeed(int mode, const AnsiString& address, bool quiet = false);
  void httpFeedHeaderEnd(TObject* sender);
  void httpFeedDocData(TObject* sender, const void* buffer, Integer len);
  void httpFeedDocEnd(TObject* sender);
  void httpFeedRequestDone(TObject* sender);
  void miAddFeedClick(TObject* sender);
  // The text of the download in progress.
  const AnsiString& GetFeedText() const noexcept { return FeedText; }
  // A feed is being downloaded or processed.
  bool FeedInProgress() const noexcept { return FeedStep != TFeedStep::Idle; }
  // Stops the feed in progress, whatever its step: nothing it was doing happens
  // afterwards. Answers its address ("" when none was in progress).
  AnsiString StopFeed();
  // The feed in progress gives way to a new request (a download, an unsubscription):
  // a new address waiting only for its channel image is subscribed first, without
  // it; anything else is stopped, and an Add Feed lost so is told in a message box.
  // Answers the address of what was stopped ("" when nothing was).
  AnsiString MakeWayForRequest();
  // The feed's processing has ended (status is shown when not empty): the status bar
  // is reset.
  void EndFeed(const AnsiString& status = {});

  // The scan of a downloaded feed: false when the text is not RSS 2.0 (and nothing
  // was done); else its channel image is fetched, and ChannelImageDone follows.
  bool ProcessFeed(AnsiString address, const AnsiString& text, bool show);
  // The channel image's download has ended (fetched: its bytes are there): the
  // image, the pages, the subscription of a new address. Never while pages are
  // being built: then it follows once they are.
  void ChannelImageDone(bool fetched);

  // Pages.
  void BuildChannelPage(const AnsiString& title, const AnsiString& description,
                        const AnsiString& feedAddress, const AnsiString& imageAddress, bool show);
  void ShowItemPage(int k, const AnsiString& channelTitle, const AnsiString& channelLink,
                    const TFeedItem& item, bool show);
  // The source last shown on item tab 0..7 or on the channel tab (kShowFilePage).
  const AnsiString& GetPageSource(int page) const { return PageSource[page]; }
  // The style rule added to that page after its source.
  const AnsiString& GetPageStyle(int page) const { return PageStyle[page]; }

  // The channel image: decoded from the bytes downloaded into im300x300 (the program
  // picture when that fails or it has more than kMaxChannelImagePixels), fitted into
  // 300 x 300 and written as temp.bmp. Answers whether the image was loaded.
  bool TakeChannelImage(const AnsiString& data);
  void httpImageHeaderEnd(TObject* sender);
  void httpImageDocData(TObject* sender, const void* buffer, Integer len);
  void httpImageDocEnd(TObject* sender);
  void httpImageRequestDone(TObject* sender);
  void tmImageTimer(TObject* sender);
  // Subscribing a new address: the list entry, the ini rewrite, the image file (when
  // loaded), the thumbnail and then the balloon.
  // Answers the entry's position; -1, with a message, when the list holds
  // kMaxStoredFeeds entries already. A rewrite that fails takes the entry away again
  // and raises, with no balloon: the list stays what the ini holds.
  Integer SubscribeFeed(const AnsiString& address, const AnsiString& title, bool loaded);
  // A known subscription without an image file gets one from a loaded image.
  void RefreshChannelImage(Integer i, bool loaded);
  // The image of im300x300 as a thumbnail on im100x100.
  void DrawThumbnail();

  // One-click subscription: the once-a-second poll of the browsers.
  void TimerTimer(TObject* sender);

  // Enclosure playback: the player for the selected item tab's enclosure, and the
  // ID3v2 tag read from the head of an MP3 enclosure.
  void pcItemsChange(TObject* sender);
  void PausePlayers();
  void StopPlayers();
  void httpDownloadHeaderEnd(TObject* sender);
  void httpDownloadDocBegin(TObject* sender);
  void httpDownloadDocData(TObject* sender, const void* buffer, Integer len);

  void StatusBarDrawPanel(TStatusBar* statusBar, TStatusPanel* panel, const TRect& rect);
  void SetProgress(Integer position);
  // Shows text in the first panel of the status bar, where it stays until the next
  // status (repaints of the bar draw it again).
  void ShowStatus(const AnsiString& text);
  // The text last given to ShowStatus.
  const AnsiString& GetStatusText() const noexcept { return StatusText; }
  // An exception from an event handler: the feed in progress ends and the person is
  // told (what names what failed).
  void HandlerFailed(const AnsiString& what, const AnsiString& message);

 protected:
  // Fits the bottom panel of pages to the client area before the children are laid
  // out (PagesHeightFor).
  void AlignControls(TControl* control, TRect& rect) override;

 private:
  // The bottom panel's height for a client area of that height. From the designed
  // window's up it keeps its designed height and the list takes the rest; in a shorter
  // window it gives way first, then the list's rows below the first, so that the list
  // keeps one row of thumbnails with their titles between the menu bar and the status
  // bar.
  Integer PagesHeightFor(Integer clientHeight);
  // The least height of the list's page control: its tab row and frame, the list's
  // edges and one row of its cells.
  Integer ListLeastHeight();
  // The constructor's work; a failure leaves no handler of the window behind.
  void Construct();
  void BuildComponents();
  void BuildPages();
  void BuildStatusBar();
  void BuildSubscriptionList();
  void BuildTimers();
  void BuildMenus();
  void BuildHttpClients();
  void BuildTray();
  void BuildPlayers();
  // The three player panels as tall as designed, or as the players' panel has room
  // for below its header where it is shorter (their feet, the transport bars, in view).
  void FitPlayerPanels();
  // Every page reaches the screen here: the source first, then its style rule.
  void ShowPage(int page, const AnsiString& source, const AnsiString& style = {});
  void FreeQtPlayer();
  void SetPlayerUrl(TWindowsMediaPlayer* player, const AnsiString& url, const AnsiString& title = {});
  // Playback that cannot start says why in the status bar: the player is missing
  // (why it could not be made is in PlayerProblem) or it failed on the enclosure.
  void ShowPlaybackProblem(const AnsiString& why);
  // Draws the status text beside the icon in the first panel of the status bar.
  void PaintStatusText();
  void PlayerPlayStateChange(TObject* sender);

  // What the status bar says when the response to a request that was to subscribe
  // held no feed: the address, with the HTTP status when it was not a success;
  // nothing for a quiet request.
  AnsiString NotAFeedStatus(const AnsiString& address) const;
  // The pages of one feed, built from what ProcessFeed kept (serial: the feed's).
  void BuildFeed(bool fetched, unsigned serial);
  // Starts the channel image's download (ChannelImageDone at once when the address
  // is not one to fetch).
  void StartChannelImage(const AnsiString& address);

  AnsiString FeedText;
  AnsiString StatusText;
  // The status text is the address of the link under the mouse (a move off the link
  // clears it).
  bool StatusShowsLink = false;
  // Why the media players could not be made; empty when they were.
  AnsiString PlayerProblem;
  // The status text a player's failure put up, cleared once a player plays again, and
  // the text it covered, shown again then.
  AnsiString PlaybackProblemShown;
  AnsiString StatusBeforeProblem;
  // True while the response being received is a relocation notice the client follows.
  bool FeedRelocating = false;
  // The feed in progress: its step, its address and mode (copies, which no later
  // request changes), its channel, and its serial, which grows with every request
  // and every stop, so that a step of a dropped feed finds it changed.
  enum class TFeedStep { Idle, Download, Image, Pages };
  TFeedStep FeedStep = TFeedStep::Idle;
  AnsiString FeedAddress;
  bool FeedShow = false;
  bool FeedQuiet = false;
  TFeedChannel FeedChannel;
  unsigned FeedSerial = 0;
  // The channel image's bytes, and whether a relocation notice is being received.
  AnsiString ImageData;
  bool ImageRelocating = false;
  // Pages are being built (their controls pump messages): a feed whose image comes
  // meanwhile is finished once they are.
  bool BuildingPages = false;
  bool FinishDeferred = false;
  bool DeferredFetched = false;
  // The enclosure download is receiving a relocation notice.
  bool DownloadRelocating = false;
  // Whether the notification area took the tray icon.
  bool TrayIconShown = false;
  // The icon is in a tray that a person sees now: the window may hide there.
  bool TrayShowsIcon() const;
  AnsiString PageSource[kItemTabs + 1];
  AnsiString PageStyle[kItemTabs + 1];
};
