// The main window: its components and their settings, start-up with the first-run
// defaults, the tray, About and Help, the end of the program, the status bar, and the
// files beside the program.
#include "app/Main.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

#include "app/About.h"
#include "app/MainInternal.h"
#include "app/ProgramPicture.h"
#include "desktop/ThemeMgr.h"
#include "desktop/TrayIcon.h"
#include "html/ProfDHTMLEdit.h"
#include "image/formats/dadiravio.h"
#include "image/formats/giflzw.h"
#include "image/io/dadiravio.h"
#include "image/views/dadirav.h"
#include "net/HttpProt.h"
#include "platform/dde/DdeMan.h"
#include "platform/media/MediaPlayers.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Strings.h"
#include "platform/shell/NotifyAreaPresenter.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Timer.h"
#include "platform/win/Gdi.h"
#include "platform/win/MessageBox.h"

namespace {

// The window's height as designed and that of its bottom panel of pages, at 96 DPI.
constexpr Integer kDesignedHeight = 720;
constexpr Integer kPagesHeight = 370;
// The player panels' heights in the designed window: the two Windows Media players', and
// the QuickTime control's.
constexpr Integer kPlayerPanelHeight = 348, kQtPanelHeight = 350;
// The least width the window is usable at, at 96 DPI: its caption holds the title
// beside the three boxes, the menu bar its titles on one line, the list a column of
// thumbnails and the status bar the start of a link.
constexpr Integer kLeastWidth = 320;

// The height of the window's frame, caption and menu bar (of one line): what the
// window is higher than its client area.
Integer FrameHeight() {
  return 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU);
}

TMenuItem* AddMenuItem(TComponent* owner, TMenuItem* parent, const AnsiString& caption) {
  auto* item = new TMenuItem(owner);
  item->SetCaption(caption);
  parent->Add(item);
  return item;
}

TTabSheet* AddTab(TComponent* owner, TPageControl* pages, const AnsiString& caption) {
  auto* sheet = new TTabSheet(owner);
  sheet->SetPageControl(pages);
  sheet->SetCaption(caption);
  return sheet;
}

TPanel* AddPanel(TComponent* owner, TWinControl* parent) {
  auto* panel = new TPanel(owner);
  panel->SetParent(parent);
  panel->SetBevelOuter(bvNone);
  return panel;
}

void SetUpHttpClient(THttpCli* http, const AnsiString& contentTypePost) {
  http->SetLocalAddr("0.0.0.0");
  http->SetProxyPort("80");
  http->SetAgent("Mozilla/4.0 (compatible; Larkspool)");
  http->SetAccept("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
  http->SetNoCache(false);
  http->SetContentTypePost(contentTypePost);
  http->SetMultiThreaded(false);
  http->SetRequestVer("1.0");
  http->SetFollowRelocation(true);
}

TProfDHTMLEdit* AddPageView(TComponent* owner, TWinControl* parent) {
  auto* html = new TProfDHTMLEdit(owner);
  html->SetParent(parent);
  html->SetAlign(alClient);
  html->SetTimeout(30);
  return html;
}

// Runs an event handler's work; an exception from it goes to failed, and is never
// left to the component that raised the event (a socket's drops it).
template <class Work>
void Guarded(const std::function<void(const AnsiString&)>& failed, Work&& work) {
  try {
    work();
  } catch (const Exception& e) {
    failed(e.Message());
  } catch (const std::exception& e) {
    failed(e.what());
  }
}

// A view that shows its image fitted into it both ways, smoothly.
void SetUpFittedView(TDadirAv* view) {
  view->SetZoomFilter(rfBicubic);
  view->SetScrollBars(ssNone);
  view->AutoStretch = true;
  view->AutoShrink = true;
}

}  // namespace

TMn::TMn(TComponent* owner) : TForm(owner), FeedUrls(std::make_unique<TStringList>()) {
  // GIF channel images are read (and written) through the GIF coders.
  DefGIF_LZWDECOMPFUNC = GIFLZWDecompress;
  DefGIF_LZWCOMPFUNC = GIFNONLZWCompress;
  IEUpdateGIFStatus();
  Application->SetHelpFile(ProgramFolder() + "Larkspool.hlp");
  try {
    Construct();
  } catch (...) {
    // The window's handlers would run on a half-built window as the form goes away.
    OnCloseQuery = nullptr;
    OnDestroy = nullptr;
    OnResize = nullptr;
    throw;
  }
}

void TMn::Construct() {
  BuildComponents();
  // With the pages starting up, each item tab is shown once (htmlCreate).
  pcItems->SetActivePage(tsItem[kItemTabs - 1]);
  // The wheel neither scrolls nor zooms the page views and the channel image.
  imRecentEpisodes->GetMouseWheelParams()->Action = iemwNone;
  im300x300->GetMouseWheelParams()->Action = iemwNone;

  // A start that finds no ini but its backup (a rewrite ended between the two)
  // takes the backup back. Only a start with neither is the first run: the default
  // subscriptions and their images beside the program, when they are there, become
  // the program's own, and the window stays in view.
  // What a rewrite killed halfway left beside the ini goes first.
  RemoveStaleRewriteFiles();
  const AnsiString ini = IniFileName();
  const AnsiString backup = ChangeFileExt(ini, ".~ini");
  bool firstRun = false;
  if (!FileExists(ini)) {
    if (FileExists(backup)) {
      if (!RenameFile(backup, ini)) CopyFile(backup.c_str(), ini.c_str(), TRUE);
    } else {
      firstRun = true;
      const AnsiString defaults = ProgramFolder() + "Default/";
      if (FileExists(defaults + "Larkspool.ini")) {
        CopyFile((defaults + "Larkspool.ini").c_str(), ini.c_str(), FALSE);
        for (Integer n = 1; n <= kMaxStoredFeeds; ++n) {
          DeleteFile(ImageFileName(n));
          const AnsiString source = defaults + "feed" + IntToStr(n) + ".bmp";
          if (FileExists(source)) CopyFile(source.c_str(), ImageFileName(n).c_str(), FALSE);
        }
      }
    }
  }
  if (!firstRun) {
    StartHidden = true;
    OfferBackupOfEmptyList();
  }

  const Integer size = TIniFile(IniFileName()).ReadInteger(kSubscriptionsSection, "ThumbnailSize", 1);
  miSize50->SetChecked(size == 0);
  miSize75->SetChecked(size == 1);
  miSize100->SetChecked(size == 2);
  LoadSubscriptions();
  Timer->SetEnabled(true);
}

TMn::~TMn() {
  // OnDestroy while the window's members are all still there.
  BeforeDestruction();
  // The clients' events call back into the window: no late event may find it gone.
  httpFeed->OnHeaderEnd = nullptr;
  httpFeed->OnDocData = nullptr;
  httpFeed->OnDocEnd = nullptr;
  httpFeed->OnRequestDone = nullptr;
  httpDownload->OnHeaderEnd = nullptr;
  httpDownload->OnDocBegin = nullptr;
  httpDownload->OnDocData = nullptr;
  httpImage->OnHeaderEnd = nullptr;
  httpImage->OnDocData = nullptr;
  httpImage->OnDocEnd = nullptr;
  httpImage->OnRequestDone = nullptr;
  tmImage->SetEnabled(false);
  httpFeed->Abort();
  httpDownload->Abort();
  httpImage->Abort();
}

void TMn::BuildComponents() {
  SetCaption(kProgramTitle);
  SetBounds(277, 103, 984, kDesignedHeight);
  SetPosition(poScreenCenter);
  OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
  OnDestroy = [this](TObject* sender) { FormDestroy(sender); };
  OnResize = [this](TObject* sender) { FormResize(sender); };

  imIcon = new TImage(this);
  imIcon->SetParent(this);
  imIcon->SetBounds(0, 0, 41, 41);
  imIcon->SetVisible(false);
  {
    TBitmap picture;
    MakeProgramPicture(&picture, 41);
    imIcon->GetPicture()->Assign(&picture);
  }

  Bevel1 = new TBevel(this);
  Bevel1->SetParent(this);
  Bevel1->SetShape(bsTopLine);
  Bevel1->SetAlign(alTop);
  Bevel1->SetHeight(4);

  BuildPages();
  BuildStatusBar();
  BuildSubscriptionList();
  BuildTimers();
  BuildMenus();
  BuildHttpClients();
  BuildTray();

  // The status bar below the item pages: bottom-aligned controls stack by their
  // bottom edges.
  StatusBar->SetTop(GetClientHeight());
}

// The bottom half: the players, the item tabs with their pages on image views, and the
// tab of the shown file.
void TMn::BuildPages() {
  pnlBottom = AddPanel(this, this);
  pnlBottom->SetAlign(alBottom);
  pnlBottom->SetHeight(kPagesHeight);
  BuildPlayers();
  pcItems = new TPageControl(this);
  pcItems->SetParent(pnlBottom);
  pcItems->SetAlign(alClient);
  pcItems->OnChange = [this](TObject* sender) { pcItemsChange(sender); };
  tsLatestItem = AddTab(this, pcItems, "Latest Item");
  tsItem[0] = tsLatestItem;
  for (int k = 1; k < kItemTabs; ++k) tsItem[k] = AddTab(this, pcItems, "Item -" + IntToStr(k));
  tsShowFile = AddTab(this, pcItems, "ShowFile");
  // The tabs show once a feed has been opened.
  for (TTabSheet* sheet : tsItem) sheet->SetTabVisible(false);
  tsShowFile->SetTabVisible(false);
  imRecentEpisodes = new TDadirAvView(this);
  imRecentEpisodes->SetParent(tsLatestItem);
  imRecentEpisodes->SetAlign(alClient);
  imRecentEpisodes->SetScrollBars(ssNone);
  // The page lies on it: white, as the page is, until the page is drawn.
  imRecentEpisodes->SetBackGround(clWhite);
  imRecentEpisodes->Blank();
  im100x100 = new TDadirAv(this);
  im100x100->SetParent(imRecentEpisodes);
  im100x100->SetBounds(0, 0, 52, 49);
  im100x100->SetVisible(false);
  DadirAvView[0] = imRecentEpisodes;
  DadirAv[0] = im100x100;
  for (int k = 1; k < kItemTabs; ++k) {
    DadirAvView[k] = new TDadirAvView(this);
    DadirAvView[k]->SetParent(tsItem[k]);
    DadirAvView[k]->SetAlign(alClient);
    DadirAvView[k]->SetScrollBars(ssNone);
    DadirAvView[k]->SetBackGround(clWhite);
    DadirAvView[k]->Blank();
    DadirAv[k] = new TDadirAv(this);
    DadirAv[k]->SetParent(DadirAvView[k]);
    DadirAv[k]->SetBounds(0, 0, 52, 49);
    DadirAv[k]->SetVisible(false);
  }
  // One page control per tab, filling it: the item pages lie on their views, the
  // channel page on its tab.
  for (int k = 0; k < kItemTabs; ++k) htmlEpisode[k] = AddPageView(this, DadirAvView[k]);
  htmlLatestEpisode = htmlEpisode[0];
  htmlShowFile = AddPageView(this, tsShowFile);
  for (int page = 0; page <= kShowFilePage; ++page) {
    TProfDHTMLEdit* html = PageControl(page);
    html->OnCreate = [this](TObject* sender) { htmlCreate(sender); };
    html->OnMouseMove = [this](TObject* sender, TShiftState shift, Integer x, Integer y) {
      htmlMouseMove(sender, shift, x, y);
    };
  }
}

// The status bar: the link under the mouse and the progress of a download, drawn by
// the window.
void TMn::BuildStatusBar() {
  StatusBar = new TStatusBar(this);
  StatusBar->SetParent(this);
  for (Integer width : {400, 100, 50}) {
    TStatusPanel* panel = StatusBar->GetPanels()->Add();
    panel->SetWidth(width);
  }
  StatusBar->GetPanels()->GetItem(0)->SetStyle(psOwnerDraw);
  StatusBar->GetPanels()->GetItem(1)->SetStyle(psOwnerDraw);
  StatusBar->OnDrawPanel = [this](TStatusBar* bar, TStatusPanel* panel, const TRect& rect) {
    StatusBarDrawPanel(bar, panel, rect);
  };
}

// The top half: the list of subscriptions with their channel images as thumbnails,
// and the hidden view that fits a channel image into one.
void TMn::BuildSubscriptionList() {
  im300x300 = new TDadirAv(this);
  im300x300->SetParent(this);
  im300x300->SetVisible(false);
  SetUpFittedView(im300x300);

  ImageList = new TImageList(this);
  ImageList->SetWidth(50);
  ImageList->SetHeight(50);

  PageControl1 = new TPageControl(this);
  PageControl1->SetParent(this);
  PageControl1->SetAlign(alClient);
  tsSubscriptions = AddTab(this, PageControl1, "Subscriptions");
  lvSubscriptions = new TListView(this);
  lvSubscriptions->SetParent(tsSubscriptions);
  lvSubscriptions->SetAlign(alClient);
  lvSubscriptions->SetLargeImages(ImageList);
  lvSubscriptions->SetSmallImages(ImageList);
  lvSubscriptions->OnClick = [this](TObject* sender) { lvSubscriptionsClick(sender); };
  lvSubscriptions->OnKeyPress = [this](TObject* sender, char& key) {
    lvSubscriptionsKeyPress(sender, key);
  };
}

// The browser poll's conversation and its timer, and the balloon's timer.
void TMn::BuildTimers() {
  Dde = new TDdeClientConv(this);
  Timer = new TTimer(this);
  Timer->SetEnabled(false);
  Timer->SetInterval(1000);
  Timer->SetOnTimer([this](TObject* sender) { TimerTimer(sender); });
  tmBalloonHint = new TTimer(this);
  tmBalloonHint->SetEnabled(false);
  tmBalloonHint->SetInterval(10000);
  tmBalloonHint->SetOnTimer([this](TObject* sender) { tmBalloonHintTimer(sender); });
}

// The main menu, the list's popup menu and the tray icon's menu.
void TMn::BuildMenus() {
  MainMenu1 = new TMainMenu(this);
  TMenuItem* file = AddMenuItem(this, MainMenu1->GetItems(), "File");
  miExit = AddMenuItem(this, file, "Exit");
  miExit->OnClick = [this](TObject* sender) { miTrayExitClick(sender); };
  miSubscriptions = AddMenuItem(this, MainMenu1->GetItems(), "Subscriptions");
  miSubscriptions->OnClick = [this](TObject* sender) { miSubscriptionsClick(sender); };
  miAddFeed = AddMenuItem(this, miSubscriptions, "Add Feed");
  miAddFeed->OnClick = [this](TObject* sender) { miAddFeedClick(sender); };
  miUnsubscribe = AddMenuItem(this, miSubscriptions, "Unsubscribe");
  miUnsubscribe->OnClick = [this](TObject* sender) { pmiUnsubscribeClick(sender); };
  TMenuItem* sizes = AddMenuItem(this, miSubscriptions, "Size Thumbnails");
  TMenuItem** sizeItems[] = {&miSize50, &miSize75, &miSize100};
  const char* sizeCaptions[] = {"50x50", "75x75", "100x100"};
  for (int s = 0; s < 3; ++s) {
    TMenuItem* item = AddMenuItem(this, sizes, sizeCaptions[s]);
    item->SetRadioItem(true);
    item->SetGroupIndex(1);
    item->SetTag(s);
    item->OnClick = [this](TObject* sender) { miSubscriptionsSizeThumbnailsClick(sender); };
    *sizeItems[s] = item;
  }
  TMenuItem* help = AddMenuItem(this, MainMenu1->GetItems(), "Help");
  miHelp = AddMenuItem(this, help, "Help");
  miHelp->OnClick = [this](TObject* sender) { miHelpClick(sender); };
  AddMenuItem(this, help, "-");
  miAbout = AddMenuItem(this, help, "About");
  miAbout->OnClick = [this](TObject* sender) { miAboutClick(sender); };
  SetMenu(MainMenu1);

  pmSubscriptions = new TPopupMenu(this);
  pmiUnsubscribe = AddMenuItem(this, pmSubscriptions->GetItems(), "Unsubscribe");
  pmiUnsubscribe->OnClick = [this](TObject* sender) { pmiUnsubscribeClick(sender); };
  pmSubscriptions->OnPopup = [this](TObject* sender) { pmSubscriptionsPopup(sender); };
  lvSubscriptions->SetPopupMenu(pmSubscriptions);

  pmTray = new TPopupMenu(this);
  miTrayShow = AddMenuItem(this, pmTray->GetItems(), "Show");
  miTrayShow->OnClick = [this](TObject* sender) { miTrayShowClick(sender); };
  miTrayAddFeed = AddMenuItem(this, pmTray->GetItems(), "Add Feed");
  miTrayAddFeed->OnClick = [this](TObject* sender) { miTrayAddFeedClick(sender); };
  AddMenuItem(this, pmTray->GetItems(), "-");
  miTrayExit = AddMenuItem(this, pmTray->GetItems(), "Exit");
  miTrayExit->OnClick = [this](TObject* sender) { miTrayExitClick(sender); };
}

// The three downloads (the feed, the enclosure and the channel image) and the channel
// image's time limit.
void TMn::BuildHttpClients() {
  // The handlers of the feed and its channel image: a failure ends the feed and is
  // reported; one of the enclosure's tag ends that download and is reported.
  const std::function<void(const AnsiString&)> feedFailed = [this](const AnsiString& message) {
    HandlerFailed((FeedShow ? "Cannot open " : "Cannot subscribe to ") + FeedAddress, message);
  };
  const std::function<void(const AnsiString&)> tagFailed = [this](const AnsiString& message) {
    httpDownload->Abort();
    ShowMessage("Cannot read the enclosure's tag: " + message);
  };
  httpFeed = new THttpCli(this);
  SetUpHttpClient(httpFeed, "text/xml");
  httpFeed->OnHeaderEnd = [this, feedFailed](TObject* sender) {
    Guarded(feedFailed, [&] { httpFeedHeaderEnd(sender); });
  };
  httpFeed->OnDocData = [this, feedFailed](TObject* sender, const void* buffer, Integer len) {
    Guarded(feedFailed, [&] { httpFeedDocData(sender, buffer, len); });
  };
  httpFeed->OnDocEnd = [this, feedFailed](TObject* sender) {
    Guarded(feedFailed, [&] { httpFeedDocEnd(sender); });
  };
  httpFeed->OnRequestDone = [this, feedFailed](TObject* sender, THttpRequest, Word) {
    Guarded(feedFailed, [&] { httpFeedRequestDone(sender); });
  };
  httpDownload = new THttpCli(this);
  SetUpHttpClient(httpDownload, "application/x-www-form-urlencoded");
  httpDownload->OnHeaderEnd = [this, tagFailed](TObject* sender) {
    Guarded(tagFailed, [&] { httpDownloadHeaderEnd(sender); });
  };
  httpDownload->OnDocBegin = [this, tagFailed](TObject* sender) {
    Guarded(tagFailed, [&] { httpDownloadDocBegin(sender); });
  };
  httpDownload->OnDocData = [this, tagFailed](TObject* sender, const void* buffer, Integer len) {
    Guarded(tagFailed, [&] { httpDownloadDocData(sender, buffer, len); });
  };
  httpImage = new THttpCli(this);
  SetUpHttpClient(httpImage, "application/x-www-form-urlencoded");
  httpImage->OnHeaderEnd = [this, feedFailed](TObject* sender) {
    Guarded(feedFailed, [&] { httpImageHeaderEnd(sender); });
  };
  httpImage->OnDocData = [this, feedFailed](TObject* sender, const void* buffer, Integer len) {
    Guarded(feedFailed, [&] { httpImageDocData(sender, buffer, len); });
  };
  httpImage->OnDocEnd = [this, feedFailed](TObject* sender) {
    Guarded(feedFailed, [&] { httpImageDocEnd(sender); });
  };
  httpImage->OnRequestDone = [this, feedFailed](TObject* sender, THttpRequest, Word) {
    Guarded(feedFailed, [&] { httpImageRequestDone(sender); });
  };
  tmImage = new TTimer(this);
  tmImage->SetEnabled(false);
  tmImage->SetInterval(ChannelImageTimeLimit);
  tmImage->SetOnTimer([this, feedFailed](TObject* sender) {
    Guarded(feedFailed, [&] { tmImageTimer(sender); });
  });
}

// The theme manager and the icon in the notification area.
void TMn::BuildTray() {
  ThemeManager1 = new TThemeManager(this);

  TrayIcon = new TTrayIcon(this);
  TrayIcon->SetHint(kProgramTitle);
  {
    TIcon icon;
    // Drawn at the size of a small icon on this screen.
    icon.SetHandle(MakeProgramIcon(GetSystemMetrics(SM_CXSMICON)));
    TrayIcon->SetIcon(&icon);
  }
  TrayIcon->SetIconIndex(0);
  TrayIcon->SetCycleInterval(0);
  TrayIcon->SetPopupMenu(pmTray);
  TrayIcon->OnDblClick = [this](TObject* sender) { miTrayShowClick(sender); };
  // Shown in the notification area; where none takes it, the window never hides.
  TrayIconShown = TrayIcon->AddTrayIcon();
}

void TMn::BuildPlayers() {
  pnlPlayers = AddPanel(this, pnlBottom);
  pnlPlayers->SetAlign(alRight);
  pnlPlayers->SetWidth(326);
  pnlPlayers->SetVisible(false);
  Panel2 = AddPanel(this, pnlPlayers);
  Panel2->SetAlign(alTop);
  Panel2->SetHeight(20);

  pnlWmp = AddPanel(this, pnlPlayers);
  pnlWmp->SetBounds(2, 20, 304, kPlayerPanelHeight);
  imPlayer = new TDadirAv(this);
  imPlayer->SetParent(pnlWmp);
  imPlayer->SetBounds(0, 0, 304, 304);
  imPlayer->SetAlign(alTop);
  SetUpFittedView(imPlayer);
  pmPlayer = new TPopupMenu(this);
  pmPlayer->SetAutoHotkeys(maManual);
  EncodedBy1 = AddMenuItem(this, pmPlayer->GetItems(), "Encoded By");
  imPlayer->SetPopupMenu(pmPlayer);

  pnlWmpVideo = AddPanel(this, pnlPlayers);
  pnlWmpVideo->SetBounds(2, 20, 320, kPlayerPanelHeight);
  pnlQt = AddPanel(this, pnlPlayers);
  pnlQt->SetBounds(2, 20, 324, kQtPanelHeight);
  pnlQt->SetVisible(false);
  // In a window too short for the pages' whole height the players' feet stay in view
  // (the transport bars), and the picture above gives way. Each panel's height follows
  // the players' panel's, whether it was shown or hidden when that changed (a panel
  // hidden as the window shrank, shown later, would otherwise keep its old height).
  pnlPlayers->OnResize = [this](TObject*) { FitPlayerPanels(); };
  // The QuickTime control keeps its size: its picture follows the part the panel shows.
  pnlQt->OnResize = [this](TObject*) {
    if (QtPlayer) QtPlayer->Invalidate();
  };

  // Without the media framework the window still works; nothing plays, and an
  // enclosure selected says so in the status bar.
  try {
    Wmp = new TWindowsMediaPlayer(this);
    Wmp->SetParent(pnlWmp);
    Wmp->SetBounds(0, 304, 304, 45);
    Wmp->SetAlign(alBottom);
    // Where the panel is shorter than designed the cover gives way to the bar.
    pnlWmp->OnResize = [this](TObject*) {
      const Integer designed = MulDiv(kPlayerPanelHeight, GetPixelsPerInch(), 96);
      const Integer cover = MulDiv(304, GetPixelsPerInch(), 96);
      imPlayer->SetHeight(pnlWmp->GetHeight() >= designed
                              ? cover
                              : std::max<Integer>(0, pnlWmp->GetClientHeight() - Wmp->GetHeight()));
    };
    WmpVideo = new TWindowsMediaPlayer(this);
    WmpVideo->SetParent(pnlWmpVideo);
    WmpVideo->SetAlign(alClient);
    Wmp->OnPlayStateChange = [this](TObject* sender, WMPPlayState) { PlayerPlayStateChange(sender); };
    WmpVideo->OnPlayStateChange = [this](TObject* sender, WMPPlayState) { PlayerPlayStateChange(sender); };
  } catch (const EMediaError& e) {
    PlayerProblem = e.Message();
  }
}

AnsiString TMn::IniFileName() { return ChangeFileExt(ProgramFileName(), ".ini"); }

AnsiString TMn::ImageFileName(Integer number) {
  return ProgramFolder() + "feed" + IntToStr(number) + ".bmp";
}

// --- Lifecycle --------------------------------------------------------------------

void TMn::htmlCreate(TObject* sender) {
  // A page shown before its control had started did not reach it: it does now.
  for (int page = 0; page <= kShowFilePage; ++page)
    if (PageControl(page) == sender && !PageSource[page].empty())
      ShowPage(page, AnsiString(PageSource[page]), AnsiString(PageStyle[page]));
  // Each page in turn, ending on the latest item: every tab is shown once.
  for (int k = kItemTabs - 1; k >= 1; --k)
    if (pcItems->GetActivePage() == tsItem[k]) pcItems->SetActivePage(k == 1 ? tsShowFile : tsItem[k - 1]);
  if (pcItems->GetActivePage() == tsShowFile) pcItems->SetActivePage(tsLatestItem);
  for (TTabSheet* sheet : tsItem) sheet->SetTabVisible(false);
  tsShowFile->SetTabVisible(false);
  // Hidden only where the icon is there to bring the window back: the area took it
  // and something shows the area to the person.
  if (StartHidden && TrayShowsIcon()) TrayIcon->HideMainForm();
}

void TMn::htmlMouseMove(TObject* sender, TShiftState, Integer x, Integer y) {
  auto* html = dynamic_cast<TCustomProfDHTMLEdit*>(sender);
  if (!html) return;
  // A link's address shows while the mouse is over it and goes when it leaves; a move
  // that was never over a link leaves what the status says (a failure, "Ready").
  const AnsiString href = WideToAnsi(html->HrefAtPoint(x, y));
  if (href.empty() && !StatusShowsLink) return;
  ShowStatus(href);
  StatusShowsLink = !href.empty();
}

TProfDHTMLEdit* TMn::PageControl(int page) const {
  if (page == kShowFilePage) return htmlShowFile;
  if (page < 0 || page >= kItemTabs) return nullptr;
  return htmlEpisode[page];
}

bool TMn::TrayShowsIcon() const { return TrayIconShown && larkshell::NotifyAreaPresented(); }

void TMn::FormCloseQuery(TObject*, bool& canClose) {
  PausePlayers();
  canClose = AllowClose;
  if (AllowClose || TrayShowsIcon()) {
    TrayIcon->HideMainForm();
    return;
  }
  // No tray shows the icon, so a hidden window could never be brought back: the close
  // box ends the program as Exit does, after the same question (Cancel keeps the
  // window in view, and the program goes on).
  miTrayExitClick(this);
}

void TMn::Dispatch(TMessage& message) {
  if (message.Msg == WM_GETMINMAXINFO) {
    TForm::Dispatch(message);
    auto* info = reinterpret_cast<MINMAXINFO*>(message.LParam);
    // Asked as the window is made too, before its controls have windows to measure.
    if (info != nullptr && PageControl1 != nullptr && PageControl1->HandleAllocated() &&
        lvSubscriptions != nullptr && lvSubscriptions->HandleAllocated()) {
      const TSize least = MinimumSize();
      info->ptMinTrackSize.x = std::max(info->ptMinTrackSize.x, least.cx);
      info->ptMinTrackSize.y = std::max(info->ptMinTrackSize.y, least.cy);
    }
    return;
  }
  if (message.Msg == WM_QUERYENDSESSION) {
    WMQueryEndSession(message);
    return;
  }
  if (message.Msg == larkshell::NotifyAreaGoneMessage()) {
    NotifyAreaGone();
    return;
  }
  TForm::Dispatch(message);
}

void TMn::NotifyAreaGone() {
  if (GetVisible() || TrayShowsIcon()) return;
  TrayIcon->RestoreMainForm();
}

void TMn::WMQueryEndSession(TMessage& message) {
  AllowClose = true;
  message.Result = 1;
}

void TMn::FormDestroy(TObject*) {
  StopPlayers();
  FreeQtPlayer();
  StopFeed();
  httpDownload->Abort();
  // The window is going away: a size that cannot be written is not reported.
  try {
    SaveThumbnailSize();
  } catch (const Exception&) {
  }
  Timer->SetEnabled(false);
}

void TMn::FitPlayerPanels() {
  const Integer room = pnlPlayers->GetClientHeight();
  const std::pair<TPanel*, Integer> panels[] = {
      {pnlWmp, kPlayerPanelHeight}, {pnlWmpVideo, kPlayerPanelHeight}, {pnlQt, kQtPanelHeight}};
  for (const auto& [panel, designed] : panels) {
    const Integer height =
        std::min(MulDiv(designed, GetPixelsPerInch(), 96), std::max<Integer>(0, room - panel->GetTop()));
    if (panel->GetHeight() != height) panel->SetHeight(height);
  }
}

void TMn::FormResize(TObject*) {
  if (lvSubscriptions) lvSubscriptions->Arrange(arDefault);
}

Integer TMn::ListLeastHeight() {
  const TRect page = PageControl1->DisplayRect();
  // Above the page, its tab row and inset; below it, the inset again (the left one).
  return page.top + page.left + 2 * GetSystemMetrics(SM_CYEDGE) + lvSubscriptions->CellSize().cy;
}

Integer TMn::PagesHeightFor(Integer clientHeight) {
  // The form is laid out at the screen's resolution.
  const Integer pages = ScaleToSystemDpi(kPagesHeight);
  const Integer room = clientHeight - Bevel1->GetHeight() - StatusBar->GetHeight();
  // The list's height in the window of the designed size.
  const Integer designedList = ScaleToSystemDpi(kDesignedHeight) - FrameHeight() - Bevel1->GetHeight() - pages -
                               StatusBar->GetHeight();
  if (room >= designedList + pages) return pages;
  const Integer list = std::max(ListLeastHeight(), std::min(room, designedList));
  return std::clamp(room - list, Integer{0}, pages);
}

void TMn::AlignControls(TControl* control, TRect& rect) {
  if (pnlBottom != nullptr && StatusBar != nullptr && PageControl1 != nullptr && lvSubscriptions != nullptr) {
    const Integer height = PagesHeightFor(rect.bottom - rect.top);
    // Its bottom edge stays where it is, above the status bar (bottom-aligned controls
    // stack by their bottom edges).
    if (pnlBottom->GetHeight() != height)
      pnlBottom->SetBounds(pnlBottom->GetLeft(), pnlBottom->GetTop() + pnlBottom->GetHeight() - height,
                           pnlBottom->GetWidth(), height);
  }
  TForm::AlignControls(control, rect);
}

TSize TMn::MinimumSize() {
  return TSize{ScaleToSystemDpi(kLeastWidth),
               FrameHeight() + Bevel1->GetHeight() + ListLeastHeight() + StatusBar->GetHeight()};
}

void TMn::miTrayExitClick(TObject*) {
  if (Application->MessageBox(kExitQuestion, kExitCaption, MB_OKCANCEL) == IDOK)
    Application->Terminate();
}

void TMn::miTrayShowClick(TObject*) { TrayIcon->RestoreMainForm(); }

void TMn::miTrayAddFeedClick(TObject* sender) { miAddFeedClick(sender); }

void TMn::miAboutClick(TObject*) {
  if (About) {
    About->ShowModal();
    return;
  }
  TAbout about(nullptr);
  about.ShowModal();
}

void TMn::miHelpClick(TObject*) { Application->HelpContext(kHelpContext); }

void TMn::tmBalloonHintTimer(TObject*) {
  TrayIcon->HideBalloonHint();
  tmBalloonHint->SetEnabled(false);
}

void TMn::HandlerFailed(const AnsiString& what, const AnsiString& message) {
  const AnsiString address = StopFeed();
  if (!address.empty()) EndFeed("Failed: " + address);
  ShowMessage(what + ": " + message);
}

// --- Status bar -------------------------------------------------------------------

// The status bar's icon and text sit where they do at 96 DPI, in lengths grown with
// the screen's resolution as the bar is.
void TMn::StatusBarDrawPanel(TStatusBar* statusBar, TStatusPanel* panel, const TRect& rect) {
  const Integer edge = ScaleToSystemDpi(16);
  if (const HICON icon = MakeProgramIcon(edge)) {
    DrawIconEx(statusBar->GetCanvas()->GetHandle(), ScaleToSystemDpi(2), ScaleToSystemDpi(5), icon, edge, edge, 0, 0,
               DI_NORMAL);
    DestroyIcon(icon);
  }
  if (!ProgressBar) {
    ProgressBar = new TProgressBar(statusBar);
    ProgressBar->SetParent(statusBar);
    ProgressBar->SetRange(0, 100);
  }
  // The status text stays through every repaint of the bar (an expose, a resize, a
  // change of another panel) until something replaces it.
  if (panel->GetIndex() == 0) PaintStatusText();
  if (panel->GetIndex() == 1)
    ProgressBar->SetBounds(rect.left, rect.top + 1, rect.right - rect.left - 4,
                           rect.bottom - rect.top - 2);
}

void TMn::SetProgress(Integer position) {
  if (ProgressBar) ProgressBar->SetPosition(position);
}

void TMn::ShowStatus(const AnsiString& text) {
  StatusText = text;
  StatusShowsLink = false;
  // Painted at once (a step that keeps the loop busy does not hide it), and again
  // by each repaint of the bar.
  if (StatusBar->HandleAllocated()) PaintStatusText();
}

void TMn::PaintStatusText() {
  TCanvas* canvas = StatusBar->GetCanvas();
  // Beside the icon, within the panel's frame: the frame's lower edge stays.
  const TRect rect{ScaleToSystemDpi(18), ScaleToSystemDpi(4), StatusBar->GetPanels()->GetItem(0)->GetWidth() - 4,
                   StatusBar->PanelRect(0).bottom};
  canvas->SetFont(StatusBar->GetFont());
  canvas->GetFont()->SetColor(clBtnText);
  canvas->GetBrush()->SetColor(clBtnFace);
  canvas->GetBrush()->SetStyle(bsSolid);
  canvas->FillRect(rect);
  canvas->TextRect(rect, ScaleToSystemDpi(22), ScaleToSystemDpi(6), StatusText);
}
