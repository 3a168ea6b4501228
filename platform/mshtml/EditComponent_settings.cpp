// The editing component's settings: its properties by DISPID (IDispatch) and the
// stream that keeps them (IPersistStreamInit).
#include <cstring>

#include "platform/mshtml/Commands.h"
#include "platform/mshtml/EditComponent.h"
#include "platform/mshtml/EditComponentInternal.h"
#include "platform/win/Window.h"

namespace mshtml {

using editcomponent::AsBool;
using editcomponent::AsInt;
using editcomponent::AsText;
using editcomponent::Failure;
using editcomponent::NoTypeInfo;
using editcomponent::NoTypeInfoCount;
using editcomponent::TheKnobs;
using editcomponent::WriteAll;

namespace {

void PutBool(VARIANT* v, bool value) {
  VariantInit(v);
  v->vt = VT_BOOL;
  v->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}
void PutInt(VARIANT* v, Integer value) {
  VariantInit(v);
  v->vt = VT_I4;
  v->lVal = value;
}
void PutText(VARIANT* v, const WideString& value) {
  VariantInit(v);
  v->vt = VT_BSTR;
  v->bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
}

}  // namespace

// --- IDispatch: properties by DISPID ---

HRESULT EditComponent::GetTypeInfoCount(UINT* count) { return NoTypeInfoCount(count); }
HRESULT EditComponent::GetTypeInfo(UINT, LCID, ITypeInfo** info) { return NoTypeInfo(info); }
HRESULT EditComponent::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT EditComponent::Invoke(DISPID id, REFIID, LCID, Word flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO*, UINT* argErr) {
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if (params == nullptr || params->cArgs < 1) return DISP_E_PARAMNOTFOUND;
    const HRESULT hr = PropertyPut(id, params->rgvarg[0]);
    if (hr == DISP_E_TYPEMISMATCH && argErr) *argErr = 0;
    return hr;
  }
  if (flags & DISPATCH_PROPERTYGET) {
    if (const HRESULT failure = Failure(TheKnobs().FailedProperties, id); FAILED(failure))
      return failure;
    VARIANT value;
    VariantInit(&value);
    const HRESULT hr = PropertyGet(id, &value);
    if (FAILED(hr)) return hr;
    if (result) {
      VariantClear(result);
      *result = value;
    } else {
      VariantClear(&value);
    }
    return S_OK;
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT EditComponent::PropertyGet(DISPID id, VARIANT* v) {
  switch (id) {
    case DISPID_DHTMLEDIT_SHOWDETAILS: PutBool(v, showDetails_); return S_OK;
    case DISPID_DHTMLEDIT_SHOWBORDERS: PutBool(v, showBorders_); return S_OK;
    case DISPID_DHTMLEDIT_APPEARANCE: PutInt(v, appearance_); return S_OK;
    case DISPID_DHTMLEDIT_SCROLLBARS: PutBool(v, scrollbars_); return S_OK;
    case DISPID_DHTMLEDIT_SCROLLBARAPPEARANCE: PutInt(v, scrollbarAppearance_); return S_OK;
    case DISPID_DHTMLEDIT_SOURCECODEPRESERVATION: PutBool(v, sourcePreservation_); return S_OK;
    case DISPID_DHTMLEDIT_DOCUMENTHTML:
      if (job_) return E_PENDING;
      PutText(v, sourcePreservation_ && !document_->GetLoadedSource().empty() ? document_->GetLoadedSource()
                                                                              : document_->GetHTML());
      return S_OK;
    case DISPID_DHTMLEDIT_ISDIRTY:
      PutBool(v, !job_ && (modifiedByCommand_ || document_->GetChangeCount() != savedChangeCount_));
      return S_OK;
    case DISPID_DHTMLEDIT_CURRENTDOCUMENTPATH: PutText(v, filePath_); return S_OK;
    case DISPID_DHTMLEDIT_BASEURL: PutText(v, baseUrl_); return S_OK;
    case DISPID_DHTMLEDIT_DOCUMENTTITLE:
      if (job_) return E_PENDING;
      PutText(v, document_->GetTitle());
      return S_OK;
    case DISPID_DHTMLEDIT_BROWSEMODE: PutBool(v, browseMode_); return S_OK;
    case DISPID_DHTMLEDIT_USEDIVONCR: PutBool(v, useDiv_); return S_OK;
    case DISPID_DHTMLEDIT_BUSY: PutBool(v, job_ != nullptr); return S_OK;
    default: return DISP_E_MEMBERNOTFOUND;
  }
}

HRESULT EditComponent::PropertyPut(DISPID id, const VARIANT& value) {
  bool b = false;
  Integer n = 0;
  WideString text;
  auto setBool = [&](bool& field) {
    const HRESULT hr = AsBool(value, &b);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    if (field != b) settingsDirty_ = true;
    field = b;
    return S_OK;
  };
  switch (id) {
    case DISPID_DHTMLEDIT_SHOWDETAILS: {
      const HRESULT hr = setBool(showDetails_);
      if (SUCCEEDED(hr)) {
        ClearCommentAndBreakGlyphs(*document_);
        if (layout_) layout_->SetShowGlyphs(showDetails_);
        SyncGlyphs();
      }
      if (docWindow_) InvalidateRect(docWindow_, nullptr, TRUE);
      return hr;
    }
    case DISPID_DHTMLEDIT_SHOWBORDERS: {
      const HRESULT hr = setBool(showBorders_);
      if (docWindow_) InvalidateRect(docWindow_, nullptr, TRUE);
      return hr;
    }
    case DISPID_DHTMLEDIT_SCROLLBARS: {
      const HRESULT hr = setBool(scrollbars_);
      UpdateScrollBars();
      return hr;
    }
    case DISPID_DHTMLEDIT_SOURCECODEPRESERVATION: return setBool(sourcePreservation_);
    case DISPID_DHTMLEDIT_USEDIVONCR: return setBool(useDiv_);
    case DISPID_DHTMLEDIT_APPEARANCE:
    case DISPID_DHTMLEDIT_SCROLLBARAPPEARANCE: {
      if (FAILED(AsInt(value, &n))) return DISP_E_TYPEMISMATCH;
      Integer& field = id == DISPID_DHTMLEDIT_APPEARANCE ? appearance_ : scrollbarAppearance_;
      if (field != n) settingsDirty_ = true;
      field = n;
      return S_OK;
    }
    case DISPID_DHTMLEDIT_BROWSEMODE: {
      const bool before = browseMode_;
      const HRESULT hr = setBool(browseMode_);
      if (SUCCEEDED(hr) && before != browseMode_ && everLoaded_) {
        // The component reloads its document in the new mode.
        auto job = std::make_unique<LoadJob>();
        job->What = LoadJob::Markup;
        job->Html = document_->GetHTML();
        StartLoad(std::move(job));
      }
      return hr;
    }
    case DISPID_DHTMLEDIT_DOCUMENTHTML: {
      if (FAILED(AsText(value, &text))) return DISP_E_TYPEMISMATCH;
      auto job = std::make_unique<LoadJob>();
      job->What = LoadJob::Markup;
      job->Html = text;
      job->SetsPath = true;  // a text has no file
      StartLoad(std::move(job));
      return S_OK;
    }
    case DISPID_DHTMLEDIT_BASEURL: {
      if (FAILED(AsText(value, &text))) return DISP_E_TYPEMISMATCH;
      baseUrl_ = text;
      auto job = std::make_unique<LoadJob>();
      job->What = LoadJob::Keep;
      StartLoad(std::move(job));
      return S_OK;
    }
    case DISPID_DHTMLEDIT_ISDIRTY:
    case DISPID_DHTMLEDIT_CURRENTDOCUMENTPATH:
    case DISPID_DHTMLEDIT_DOCUMENTTITLE:
    case DISPID_DHTMLEDIT_BUSY:
      return DISP_E_MEMBERNOTFOUND;  // read-only
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// --- IPersistStreamInit: the settings ---
//
// "LKDE", a version byte, then the eight settings: ShowDetails, ShowBorders,
// Appearance, Scrollbars, ScrollbarAppearance, SourceCodePreservation, BrowseMode,
// UseDivOnCarriageReturn as 32-bit little-endian integers.

HRESULT EditComponent::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = browser_ ? CLSID_WebBrowser : CLSID_DHTMLEdit;
  return S_OK;
}
HRESULT EditComponent::IsDirty() { return settingsDirty_ ? S_OK : S_FALSE; }

namespace {
constexpr char kSettingsMagic[] = "LKDE";
constexpr size_t kSettingsSize = 4 + 1 + 8 * 4;
}  // namespace

HRESULT EditComponent::Load(IStream* stream) {
  if (stream == nullptr) return E_POINTER;
  char buffer[kSettingsSize];
  ULONG got = 0;
  const HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
  if (FAILED(hr)) return hr;
  if (got != sizeof buffer || std::memcmp(buffer, kSettingsMagic, 4) != 0 || buffer[4] != 1) return E_FAIL;
  Integer v[8];
  for (int i = 0; i < 8; ++i) {
    uint32_t u = 0;
    for (int k = 3; k >= 0; --k) u = (u << 8) | static_cast<unsigned char>(buffer[5 + i * 4 + k]);
    v[i] = static_cast<Integer>(u);
  }
  showDetails_ = v[0] != 0;
  showBorders_ = v[1] != 0;
  appearance_ = v[2];
  scrollbars_ = v[3] != 0;
  scrollbarAppearance_ = v[4];
  sourcePreservation_ = v[5] != 0;
  browseMode_ = v[6] != 0;
  useDiv_ = v[7] != 0;
  settingsDirty_ = false;
  return S_OK;
}

HRESULT EditComponent::Save(IStream* stream, BOOL clearDirty) {
  if (stream == nullptr) return E_POINTER;
  std::string bytes(kSettingsMagic, 4);
  bytes.push_back(1);
  const Integer v[8] = {showDetails_, showBorders_, appearance_, scrollbars_, scrollbarAppearance_,
                        sourcePreservation_, browseMode_, useDiv_};
  for (Integer x : v)
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>((static_cast<uint32_t>(x) >> (8 * k)) & 0xFF));
  const HRESULT hr = WriteAll(stream, bytes);
  if (SUCCEEDED(hr) && clearDirty) settingsDirty_ = false;
  return hr;
}
HRESULT EditComponent::GetSizeMax(uint64_t* size) {
  if (size == nullptr) return E_POINTER;
  *size = kSettingsSize;
  return S_OK;
}
HRESULT EditComponent::InitNew() {
  settingsDirty_ = false;
  return S_OK;
}

}  // namespace mshtml
