// TIEIPTCInfoList: IPTC items, their stream form and the IPTC-IIM block.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "image/model/ieutils.h"
#include "image/model/ieutils_internal.h"

using namespace ieutils_detail;

namespace {

// Every IIM dataset starts with this byte. The loader also uses it to find the first dataset, and
// it stops at the first position where the byte is missing.
constexpr Byte kTagMarker = 0x1C;
constexpr char kPhotoshopSignature[] = "Photoshop 3.0";  // followed by a 0 byte
// The 13 signature characters plus their terminating 0, so both the comparison and the copy into a
// saved block include the 0 byte.
constexpr Integer kPhotoshopSignatureLength = 14;
constexpr Word kIptcResource = 0x0404;

// Reads four bytes, most significant first, with no bounds check; callers make sure four bytes lie
// before the end.
DWORD BigEndian32(const Byte* p) {
  return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) |
         (static_cast<DWORD>(p[2]) << 8) | p[3];
}

Word BigEndian16(const Byte* p) { return static_cast<Word>((p[0] << 8) | p[1]); }

void PutBigEndian32(Byte* p, DWORD v) {
  p[0] = static_cast<Byte>(v >> 24);
  p[1] = static_cast<Byte>(v >> 16);
  p[2] = static_cast<Byte>(v >> 8);
  p[3] = static_cast<Byte>(v);
}

// In a Photoshop block, the IIM datasets are the data of image resource 0x0404; the
// other resources hold binary data in which a tag marker byte means nothing. Finds
// that resource and narrows [start, end) to it; false when the block has none.
bool FindIptcResource(const Byte* p, Int64& start, Int64& end) {
  // Each resource is a 4-byte signature, a 2-byte id, a padded Pascal name, a 4-byte size and data
  // padded to even length. 12 bytes is the smallest such header (empty name), so the loop stops on
  // a tail too short for another one.
  Int64 pos = kPhotoshopSignatureLength;
  while (pos + 12 <= end && IEImageResourceSignature(p + pos)) {
    const Word id = BigEndian16(p + pos + 4);
    // The length byte is counted too: a name length of 0 gives 2, 3 gives 4, and 4 gives 6.
    const Int64 nameLength = (p[pos + 6] + 2) & ~1;  // Pascal string padded to even
    const Int64 sizeAt = pos + 6 + nameLength;
    // A long name can push the size field past the end, so the size field is checked apart from
    // the loop condition.
    if (sizeAt + 4 > end) return false;
    const Int64 size = BigEndian32(p + sizeAt);
    const Int64 dataAt = sizeAt + 4;
    if (id == kIptcResource) {
      start = dataAt;
      // The declared size may claim more than the buffer holds; end keeps the smaller of the two.
      end = std::min(end, dataAt + size);
      return true;
    }
    // Resource data is padded to an even size, so a 5-byte resource puts the next one 6 bytes
    // after its data.
    pos = dataAt + size + (size & 1);
  }
  return false;
}

}  // namespace

// p must have four readable bytes; a match with any of the five signatures counts as a resource
// header.
bool IEImageResourceSignature(const Byte* p) {
  for (const char* signature : {"8BIM", "MeSa", "AgHg", "PHUT", "DCSR"})
    if (std::memcmp(p, signature, 4) == 0) return true;
  return false;
}

TIEIPTCInfoList::~TIEIPTCInfoList() = default;

// A length of zero or less gives an item with DataLength 0 and no bytes. With a null data pointer
// the bytes are zero-filled, which LoadFromStream relies on before it reads into them.
TIEIPTCInfoList::Item TIEIPTCInfoList::MakeItem(Integer recordNumber, Integer dataSet,
                                                const void* data, Integer length) {
  Item item;
  item.info = {recordNumber, dataSet, length > 0 ? length : 0};
  if (length > 0) {
    item.data.resize(static_cast<size_t>(length));
    if (data != nullptr) std::memcpy(item.data.data(), data, item.data.size());
  }
  return item;
}

// With allowCount, index may equal the count, the place where an insertion appends. Any other
// index out of range raises EListError.
void TIEIPTCInfoList::CheckIndex(Integer index, bool allowCount) const {
  if (index < 0 || index > GetCount() || (index == GetCount() && !allowCount))
    ListIndexError(index);
}

// Unlike the other getters, an index out of range gives an empty string instead of raising. The
// bytes are copied as they are, zeros included.
AnsiString TIEIPTCInfoList::GetStrings(Integer index) const {
  if (index < 0 || index >= GetCount()) return {};
  const std::vector<Byte>& data = items_[index].data;
  return AnsiString(data.begin(), data.end());
}

void TIEIPTCInfoList::SetStrings(Integer index, const AnsiString& value) {
  CheckIndex(index);
  // Record and dataset are kept; the data and DataLength come from the string.
  Item& item = items_[index];
  item = MakeItem(item.info.RecordNumber, item.info.DataSet, value.data(),
                  static_cast<Integer>(value.size()));
  modified_ = true;
}

Integer TIEIPTCInfoList::GetRecordNumber(Integer index) const {
  CheckIndex(index);
  return items_[index].info.RecordNumber;
}

void TIEIPTCInfoList::SetRecordNumber(Integer index, Integer value) {
  CheckIndex(index);
  // Every change to the list sets modified_; only LoadFromStandardBuffer clears it.
  items_[index].info.RecordNumber = value;
  modified_ = true;
}

Integer TIEIPTCInfoList::GetDataSet(Integer index) const {
  CheckIndex(index);
  return items_[index].info.DataSet;
}

void TIEIPTCInfoList::SetDataSet(Integer index, Integer value) {
  CheckIndex(index);
  items_[index].info.DataSet = value;
  modified_ = true;
}

// The reference points into the item vector and may be invalidated by any call that adds, inserts
// or removes items.
const TIPTCInfo& TIEIPTCInfoList::GetInfo(Integer index) const {
  CheckIndex(index);
  return items_[index].info;
}

// For an item without data the pointer may be null.
const Byte* TIEIPTCInfoList::GetData(Integer index) const {
  CheckIndex(index);
  return items_[index].data.data();
}

Integer TIEIPTCInfoList::AddStringItem(Integer recordNumber, Integer dataSet,
                                       const AnsiString& value) {
  return AddBufferItem(recordNumber, dataSet, value.data(), static_cast<Integer>(value.size()));
}

Integer TIEIPTCInfoList::AddBufferItem(Integer recordNumber, Integer dataSet, const void* buffer,
                                       Integer bufferLength) {
  items_.push_back(MakeItem(recordNumber, dataSet, buffer, bufferLength));
  modified_ = true;
  // The new item is always last, so its index is count - 1.
  return GetCount() - 1;
}

void TIEIPTCInfoList::InsertStringItem(Integer index, Integer recordNumber, Integer dataSet,
                                       const AnsiString& value) {
  // An index equal to the count appends.
  CheckIndex(index, true);
  items_.insert(items_.begin() + index, MakeItem(recordNumber, dataSet, value.data(),
                                                 static_cast<Integer>(value.size())));
  modified_ = true;
}

// The first item whose record and dataset both match is returned; -1 when none does.
Integer TIEIPTCInfoList::IndexOf(Integer recordNumber, Integer dataSet) const {
  for (Integer i = 0; i < GetCount(); ++i)
    if (items_[i].info.RecordNumber == recordNumber && items_[i].info.DataSet == dataSet)
      return i;
  return -1;
}

void TIEIPTCInfoList::DeleteItem(Integer index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
  modified_ = true;
}

void TIEIPTCInfoList::Clear() {
  items_.clear();
  modified_ = true;
}

// A null source or the list itself changes nothing; otherwise the items and their bytes are
// copied.
void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* source) {
  if (source == nullptr || source == this) return;
  items_ = source->items_;
  modified_ = true;
}

// The form is little-endian int32s: a 0, the count, then for each item its record, dataset and
// length, followed by the data. One item of 3 bytes makes 8 + 12 + 3 = 23 bytes.
void TIEIPTCInfoList::SaveToStream(TStream* stream) const {
  WriteInt32(stream, 0);
  WriteInt32(stream, GetCount());
  for (const Item& item : items_) {
    WriteInt32(stream, item.info.RecordNumber);
    WriteInt32(stream, item.info.DataSet);
    WriteInt32(stream, item.info.DataLength);
    stream->WriteBuffer(item.data.data(), item.info.DataLength);
  }
}

// The list is cleared first, so on false it holds the items read before the failure. The leading
// int32 is read but not used.
bool TIEIPTCInfoList::LoadFromStream(TStream* stream) {
  Clear();
  Integer ignored = 0;
  Integer count = 0;
  if (!ReadInt32(stream, ignored) || !ReadInt32(stream, count) || count < 0) return false;
  // Every item takes at least 12 bytes, so the loop ends with the stream.
  for (Integer i = 0; i < count; ++i) {
    TIPTCInfo info;
    if (!ReadInt32(stream, info.RecordNumber) || !ReadInt32(stream, info.DataSet) ||
        !ReadInt32(stream, info.DataLength))
      return false;
    // The length is bounded by the bytes left, so a corrupt length fails here instead of
    // allocating.
    if (info.DataLength < 0 || info.DataLength > Remaining(stream)) return false;
    Item item = MakeItem(info.RecordNumber, info.DataSet, nullptr, info.DataLength);
    if (info.DataLength > 0 && stream->Read(item.data.data(), info.DataLength) != info.DataLength)
      return false;
    items_.push_back(std::move(item));
  }
  return true;
}

// With writeHeader, the block is the Photoshop signature plus one 8BIM resource 0x0404 with an
// empty name, and its size is patched in at the end. Without it, the block starts with its own
// dataset 2:0. Items 2:0 of the list are never written, in either form.
void TIEIPTCInfoList::SaveToStandardBuffer(std::unique_ptr<Byte[]>& buffer,
                                           Integer& bufferLength, bool writeHeader) const {
  std::vector<Byte> out;
  if (writeHeader) {
    out.assign(kPhotoshopSignature, kPhotoshopSignature + kPhotoshopSignatureLength);
    const Byte resource[] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0x00, 0x00, 0, 0, 0, 0};
    out.insert(out.end(), resource, resource + sizeof resource);
  } else {
    // The record version: record 2, dataset 0, length 2, value 2.
    const Byte version[] = {kTagMarker, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};
    out.assign(version, version + sizeof version);
  }
  Int64 resourceSize = 0;
  for (const Item& item : items_) {
    if (item.info.RecordNumber == 2 && item.info.DataSet == 0) continue;
    const auto length = static_cast<DWORD>(item.info.DataLength);
    out.push_back(kTagMarker);
    out.push_back(static_cast<Byte>(item.info.RecordNumber));
    out.push_back(static_cast<Byte>(item.info.DataSet));
    // Lengths up to 0x7FFF take the 2-byte form with 5 header bytes, so a 10-byte item adds 15 to
    // resourceSize. A 40000-byte item takes the extended form and adds 9 + 40000.
    if (length <= 0x7FFF) {
      out.push_back(static_cast<Byte>(length >> 8));
      out.push_back(static_cast<Byte>(length));
      resourceSize += 5 + Int64{length};
    } else {
      // Extended dataset: bit 15 set and the number of length bytes (4), then the length.
      out.push_back(0x80);
      out.push_back(0x04);
      Byte big[4];
      PutBigEndian32(big, length);
      out.insert(out.end(), big, big + 4);
      resourceSize += 9 + Int64{length};
    }
    out.insert(out.end(), item.data.begin(), item.data.end());
    // bufferLength is an Integer, so the block may not reach INT32_MAX bytes.
    if (out.size() >= static_cast<size_t>(INT32_MAX))
      throw EOutOfMemory("IPTC block too large");
  }
  // The pad byte is left out of resourceSize; it is the even padding FindIptcResource skips after
  // resource data. The header form has 26 bytes before the items, so an odd resourceSize is
  // exactly what needs the pad.
  if (out.size() % 2 != 0) out.push_back(0);
  // 22 = 14 signature bytes + "8BIM" + 2 id bytes + 2 bytes of empty name, which is the size field
  // of the resource header written above.
  if (writeHeader) PutBigEndian32(out.data() + 22, static_cast<DWORD>(resourceSize));
  buffer = std::make_unique<Byte[]>(out.size());
  std::memcpy(buffer.get(), out.data(), out.size());
  bufferLength = static_cast<Integer>(out.size());
}

// The list is emptied and marked unmodified before anything is checked, so a null or empty buffer
// leaves an empty list.
void TIEIPTCInfoList::LoadFromStandardBuffer(const void* buffer, Integer bufferLength) {
  items_.clear();
  modified_ = false;
  if (buffer == nullptr || bufferLength <= 0) return;
  const auto* p = static_cast<const Byte*>(buffer);
  Int64 i = 0;
  Int64 end = bufferLength;
  // A Photoshop block is read only within its IPTC resource, and one without that resource gives
  // an empty list. Any other buffer is scanned whole.
  if (end >= kPhotoshopSignatureLength &&
      std::memcmp(p, kPhotoshopSignature, kPhotoshopSignatureLength) == 0 &&
      !FindIptcResource(p, i, end))
    return;
  while (i < end && p[i] != kTagMarker) ++i;
  // Bytes before the first tag marker are skipped. Reading then stops at a byte that is not a
  // marker, a truncated header or a length past the end; the items already read stay.
  while (i < end) {
    // A dataset header is 5 bytes; one that ends the buffer exactly is an item
    // without data, which is read like any other.
    if (p[i] != kTagMarker || i + 5 > end) break;
    // Record and dataset are single bytes, so loaded items have numbers 0..255.
    const Byte record = p[i + 1];
    const Byte dataSet = p[i + 2];
    Int64 length = 0;
    Int64 dataStart = 0;
    if (p[i + 3] & 0x80) {
      // Extended dataset: four length bytes are assumed.
      if (i + 9 > end) break;
      // The four bytes after the flag are taken as the length whatever the flag bytes say. It can
      // be up to 0xFFFFFFFF in an Int64 and is checked against the bytes left before being
      // narrowed to Integer.
      length = BigEndian32(p + i + 5);
      dataStart = i + 9;
    } else {
      length = BigEndian16(p + i + 3);
      dataStart = i + 5;
    }
    if (length > end - dataStart) break;
    items_.push_back(MakeItem(record, dataSet, p + dataStart, static_cast<Integer>(length)));
    // The next dataset must start right after this one's data.
    i = dataStart + length;
  }
}
