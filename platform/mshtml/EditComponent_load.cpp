// The editing component's load jobs: a load (markup, a file, an address or a
// stream) is a job that completes on a later pass of the loop, with the document's
// events; the IDHTMLEdit calls that start them, and saving the document to a file or
// a stream.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/mshtml/DocumentInternal.h"
#include "platform/mshtml/EditComponent.h"
#include "platform/mshtml/EditComponentInternal.h"
#include "platform/mshtml/Undo.h"
#include "platform/rtl/SafeFile.h"
#include "platform/win/CommDlg.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

namespace mshtml {

using editcomponent::AsBool;
using editcomponent::AsText;
using editcomponent::kDisplayChangedMessage;
using editcomponent::kJobMessage;
using editcomponent::Knobs;
using editcomponent::TheKnobs;
using editcomponent::WriteAll;

namespace {

// An omitted optional argument: null, VT_EMPTY or VT_ERROR.
bool Omitted(const VARIANT* v) { return v == nullptr || v->vt == VT_EMPTY || v->vt == VT_ERROR; }

bool StartsWithNoCase(const WideString& text, const char16_t* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    char16_t a = text[i], b = prefix[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// The component's own file dialog, open or save as, starting from start: a file name,
// or a folder followed by a pattern such as "*.htm*" (the dialog then opens in that
// folder). The path chosen, or empty when the person cancelled.
WideString AskForDocument(HWND owner, const WideString& start, bool save) {
  const std::string first = WideToUtf8(start);
  const size_t slash = first.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : first.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? first : first.substr(slash + 1);
  if (name.find_first_of("*?") != std::string::npos) name.clear();
  std::vector<char> file(4096, '\0');
  std::copy_n(name.begin(), std::min(name.size(), file.size() - 1), file.begin());
  OPENFILENAME ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = "HTML Documents\0*.htm;*.html\0All Files\0*\0";
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrDefExt = "htm";
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  if (!(save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn))) return {};
  return Utf8ToWide(file.data());
}

bool ReadFileBytes(const WideString& path, std::string* bytes) {
  // A folder opens as a stream on Linux but cannot be read: it is no document.
  std::error_code error;
  if (!std::filesystem::is_regular_file(WideToUtf8(path), error)) return false;
  try {
    std::ifstream in(WideToUtf8(path), std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
  } catch (const std::exception&) {
    return false;
  }
}

// The bytes of a saved document: the UTF-16 byte-order mark and the text.
std::string SavedBytes(const WideString& text) {
  std::string out("\xFF\xFE", 2);
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

HRESULT ReadAll(IStream* stream, std::string* bytes) {
  if (!stream) return E_POINTER;
  char buffer[8192];
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
    if (FAILED(hr)) return hr;
    bytes->append(buffer, got);
    if (got == 0) return S_OK;
  }
}

}  // namespace

// --- load jobs ---

void EditComponent::StartLoad(std::unique_ptr<LoadJob> job) {
  designBeforeLoad_ = document_->GetDesignMode() == u"On" ? u"on" : u"off";
  const Knobs& knobs = TheKnobs();
  job->PassesLeft = knobs.Delay;
  job->Held = knobs.Hold;
  // A request while another is pending replaces it: one completion for the last one.
  job_ = std::move(job);
  if (!job_->Held) PostJob();
}

void EditComponent::PostJob() {
  if (jobWindow_) PostMessage(jobWindow_, kJobMessage, 0, 0);
}

void EditComponent::ResumeHeldLoad() {
  if (!job_ || !job_->Held) return;
  // The first document waits for activation, not for the knob.
  if (!everLoaded_ && !outerWindow_) return;
  job_->Held = false;
  PostJob();
}

void EditComponent::OnJobMessage() {
  if (!job_ || job_->Held) return;
  if (job_->PassesLeft > 0) {
    --job_->PassesLeft;
    PostJob();
    return;
  }
  CompleteLoad();
}

void EditComponent::CompleteLoad() {
  ComPtr<IDHTMLEdit> hold(this);
  LoadJob& job = *job_;
  const bool replaces = job.What != LoadJob::Keep;
  // The page's relative addresses (its pictures) resolve against the base address
  // given, else against the file it came from.
  auto locate = [&] { document_->SetLocation(baseUrl_.empty() ? filePath_ : baseUrl_); };
  if (replaces) {
    for (ChangeLog* log : changeLogs_) log->Detach();
    changeLogs_.clear();
    ++editDepth_;  // a load is no edit: no change notification
    try {
      if (job.What == LoadJob::Bytes)
        document_->LoadHTML(DecodePageBytes(job.Raw));
      else
        document_->LoadHTML(job.Html.empty() ? WideString(u" ") : job.Html);
    } catch (const EOleSysError&) {
      document_->LoadHTML(u"<P>&nbsp;</P>");
    }
    designModeSeen_ = true;
    WideString mode = browseMode_ ? u"off" : u"on";
    if (browser_) {
      // A navigation makes a document in browse mode; markup loaded into the
      // document keeps the mode it had. A new document has no attached sinks.
      mode = job.Navigation ? WideString(u"off") : designBeforeLoad_;
      attached_.clear();
    }
    lastDesignMode_ = mode;
    auto hook = std::move(document_->OnDesignModeChange);
    document_->SetDesignMode(mode);
    document_->OnDesignModeChange = std::move(hook);
    --editDepth_;
    changedSinceNotify_ = false;
    if (job.SetsPath) filePath_ = job.Path;
    locate();
    hover_ = nullptr;
    MakeLayout();
    if (auto range = document_->CreateTextRange()) {
      range->Collapse(true);
      document_->GetSelection()->Select(*range);
    }
  } else {
    if (job.SetsPath) filePath_ = job.Path;
    locate();
    if (layout_) layout_->Invalidate();
  }
  everLoaded_ = true;
  lastLoadNavigated_ = job.Navigated;
  SyncGlyphs();  // the glyphs follow the mode
  savedChangeCount_ = document_->GetChangeCount();
  modifiedByCommand_ = false;
  Fire(DISPID_EV_ONREADYSTATECHANGE);
  job_.reset();
  if (browser_ && replaces) {
    // The host says how the new document behaves: Enter makes a DIV instead of a P,
    // no scroll bars. (A flat border and flat scroll bars look no different here.)
    if (auto host = HostHandler()) {
      DOCHOSTUIINFO info;
      info.cbSize = sizeof info;
      if (SUCCEEDED(host->GetHostInfo(&info))) {
        useDiv_ = (info.dwFlags & DOCHOSTUIFLAG_DIV_BLOCKDEFAULT) != 0;
        scrollbars_ = (info.dwFlags & DOCHOSTUIFLAG_SCROLL_NO) == 0;
      }
    }
  }
  UpdateScrollBars();
  if (docWindow_) InvalidateRect(docWindow_, nullptr, TRUE);
  Fire(DISPID_EV_DOCUMENTCOMPLETE);
  PostDisplayChanged();
}

void EditComponent::PostDisplayChanged() {
  if (displayChangedPosted_ || !jobWindow_) return;
  displayChangedPosted_ = true;
  PostMessage(jobWindow_, kDisplayChangedMessage, 0, 0);
}

void EditComponent::DesignModeWritten(const WideString& before) {
  if (before == document_->GetDesignMode()) return;
  // Edits made in the other mode cannot be undone from this one.
  ClearUndo(*document_);
  SyncGlyphs();
  if (job_) return;  // the pending load completes and reports anyway
  auto job = std::make_unique<LoadJob>();
  job->What = LoadJob::Keep;
  StartLoad(std::move(job));
  if (docWindow_) InvalidateRect(docWindow_, nullptr, TRUE);
}

// --- IDHTMLEdit ---

HRESULT EditComponent::get_DOM(IDispatch** document) {
  if (document == nullptr) return E_POINTER;
  *document = nullptr;
  if (!everLoaded_) return E_UNEXPECTED;
  *document = static_cast<IDispatch*>(static_cast<IHTMLDocument2*>(docObject_.Get()));
  (*document)->AddRef();
  return S_OK;
}

HRESULT EditComponent::NewDocument() {
  auto job = std::make_unique<LoadJob>();
  job->What = LoadJob::Markup;
  job->Html = u"<P>&nbsp;</P>";
  job->SetsPath = true;
  StartLoad(std::move(job));
  return S_OK;
}

HRESULT EditComponent::UrlJob(const WideString& address, std::unique_ptr<LoadJob>* out) {
  auto job = std::make_unique<LoadJob>();
  job->SetsPath = true;
  if (address.empty() || StartsWithNoCase(address, u"about:blank")) {
    job->What = LoadJob::Markup;
    job->Html = u"<P>&nbsp;</P>";
  } else {
    const WideString path = LocalPath(address);
    if (path.empty() || !ReadFileBytes(path, &job->Raw)) return INET_E_RESOURCE_NOT_FOUND;
    job->What = LoadJob::Bytes;
    job->Path = path;
  }
  *out = std::move(job);
  return S_OK;
}

HRESULT EditComponent::LoadURL(const OLECHAR* url) {
  std::unique_ptr<LoadJob> job;
  const HRESULT hr = UrlJob(url ? WideString(url) : WideString(), &job);
  if (FAILED(hr)) return hr;
  StartLoad(std::move(job));
  return S_OK;
}

HRESULT EditComponent::LoadDocument(VARIANT* path, VARIANT* promptUser) {
  bool prompt = false;
  if (!Omitted(promptUser) && FAILED(AsBool(*promptUser, &prompt))) return E_INVALIDARG;
  WideString name;
  if (prompt) {
    // The person chooses the file; a cancelled dialog loads nothing.
    WideString start;
    if (!Omitted(path) && FAILED(AsText(*path, &start))) return E_INVALIDARG;
    name = AskForDocument(docWindow_, start, false);
    if (name.empty()) return S_OK;
  } else if (Omitted(path) || FAILED(AsText(*path, &name)) || name.empty()) {
    return E_INVALIDARG;
  }
  const WideString local = LocalPath(name);
  auto job = std::make_unique<LoadJob>();
  if (local.empty() || !ReadFileBytes(local, &job->Raw)) return STG_E_FILENOTFOUND;
  job->What = LoadJob::Bytes;
  job->Path = local;
  job->SetsPath = true;
  StartLoad(std::move(job));
  return S_OK;
}

HRESULT EditComponent::SaveDocument(VARIANT* path, VARIANT* promptUser) {
  bool prompt = false;
  if (!Omitted(promptUser) && FAILED(AsBool(*promptUser, &prompt))) return E_INVALIDARG;
  if (job_) return E_PENDING;
  WideString name;
  if (prompt) {
    // The person chooses the name; a cancelled dialog saves nothing.
    WideString start;
    if (!Omitted(path) && FAILED(AsText(*path, &start))) return E_INVALIDARG;
    name = AskForDocument(docWindow_, start.empty() ? filePath_ : start, true);
    if (name.empty()) return S_OK;
  } else if (Omitted(path) || FAILED(AsText(*path, &name)) || name.empty()) {
    name = filePath_;
  }
  const WideString local = LocalPath(name);
  if (local.empty()) return E_INVALIDARG;
  // Written beside the target, flushed to the disk and renamed over it: a failed
  // write, or a crash at any point, leaves the old file whole.
  if (!ReplaceFileContent(WideToUtf8(local), SavedBytes(document_->GetHTML()))) return STG_E_ACCESSDENIED;
  filePath_ = local;
  savedChangeCount_ = document_->GetChangeCount();
  modifiedByCommand_ = false;
  return S_OK;
}

// --- the document's markup through streams ---

HRESULT EditComponent::SaveDocumentTo(IStream* stream) {
  if (job_) return E_PENDING;
  return WriteAll(stream, SavedBytes(document_->GetHTML()));
}

HRESULT EditComponent::LoadDocumentFrom(IStream* stream) {
  auto job = std::make_unique<LoadJob>();
  const HRESULT hr = ReadAll(stream, &job->Raw);
  if (FAILED(hr)) return hr;
  job->What = LoadJob::Bytes;
  StartLoad(std::move(job));
  return S_OK;
}

}  // namespace mshtml
