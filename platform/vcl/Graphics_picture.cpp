// TGraphic, the base of every picture, and TPicture, which holds one.
#include <typeinfo>

#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/Graphics.h"

// ---------------------------------------------------------------------------------
// TGraphic

void TGraphic::Changed(TObject*) {
  // The flag is set before OnChange runs, so a handler that reads the modified state already sees
  // true.
  modified_ = true;
  if (OnChange) OnChange(this);
}

void TGraphic::SetModified(bool value) {
  // Setting true goes through Changed, so listeners hear of it; clearing the flag fires no event.
  if (value) Changed(this);
  else modified_ = false;
}

void TGraphic::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  Changed(this);
}

void TGraphic::LoadFromFile(const AnsiString& fileName) {
  // The stream is opened for reading with writers shut out, and its destructor closes it when
  // LoadFromStream returns or throws.
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TGraphic::SaveToFile(const AnsiString& fileName) {
  // Encoded in memory first, so a picture that cannot be written leaves no file.
  TMemoryStream encoded;
  SaveToStream(&encoded);
  encoded.SaveToFile(fileName);
}

// ---------------------------------------------------------------------------------
// TPicture

TPicture::~TPicture() = default;

void TPicture::Changed(TObject*) {
  if (OnChange) OnChange(this);
}

void TPicture::Hold(std::unique_ptr<TGraphic> graphic) {
  graphic_ = std::move(graphic);
  // Changes made to the held graphic reach the picture's OnChange with the graphic as sender.
  if (graphic_) graphic_->OnChange = [this](TObject* sender) { Changed(sender); };
  // This fires even when the new graphic is null, so emptying the picture is reported too.
  Changed(this);
}

void TPicture::SetGraphic(TGraphic* value) {
  if (value == graphic_.get()) return;
  std::unique_ptr<TGraphic> copy;
  if (value) {
    // The picture never shares value. It holds a new graphic of value's class filled by Assign,
    // and the caller keeps ownership of value.
    copy = value->NewEmpty();
    copy->Assign(value);
  }
  Hold(std::move(copy));
}

TBitmap* TPicture::GetBitmap() {
  // Any other graphic, or none, is replaced by an empty bitmap. Calling this on a picture that
  // holds an icon therefore discards the icon and fires OnChange.
  if (!dynamic_cast<TBitmap*>(graphic_.get())) Hold(std::make_unique<TBitmap>());
  return static_cast<TBitmap*>(graphic_.get());
}

TIcon* TPicture::GetIcon() {
  if (!dynamic_cast<TIcon*>(graphic_.get())) Hold(std::make_unique<TIcon>());
  return static_cast<TIcon*>(graphic_.get());
}

void TPicture::Assign(TPersistent* source) {
  if (source == nullptr) {
    SetGraphic(nullptr);
  } else if (auto* picture = dynamic_cast<TPicture*>(source)) {
    if (picture != this) SetGraphic(picture->graphic_.get());
  } else if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
    SetGraphic(graphic);
  } else {
    // A source that is neither a picture nor a graphic goes to the base class.
    TPersistent::Assign(source);
  }
}

void TPicture::AssignTo(TPersistent* dest) {
  // A graphic of the same class takes the picture's graphic.
  const TGraphic* graphic = graphic_.get();
  // typeid compares exact dynamic classes, so a destination whose class only derives from the
  // graphic's class falls through to the base AssignTo.
  if (graphic && dest && typeid(*dest) == typeid(*graphic)) {
    dest->Assign(graphic_.get());
    return;
  }
  TPersistent::AssignTo(dest);
}

void TPicture::LoadFromFile(const AnsiString& fileName) {
  AnsiString ext = LowerCase(ExtractFileExt(fileName));
  std::unique_ptr<TGraphic> graphic;
  // The extension is compared after lowering its case. For example, "Photo.BMP" gives ".bmp",
  // which loads a TBitmap.
  if (ext == ".bmp") graphic = std::make_unique<TBitmap>();
  else if (ext == ".ico") graphic = std::make_unique<TIcon>();
  else throw EInvalidGraphic("Unknown picture file extension (" + ext + ")");
  // The graphic is loaded before Hold, so a load that throws leaves the current graphic in place
  // and fires no event.
  graphic->LoadFromFile(fileName);
  Hold(std::move(graphic));
}

void TPicture::SaveToFile(const AnsiString& fileName) {
  // An empty picture writes nothing and creates no file.
  if (graphic_) graphic_->SaveToFile(fileName);
}
