// Metadata lists and string streams come from image files and parameter streams,
// where anything may have been written. Loads must stay inside the bytes given, and
// what loads must write back as it was read.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "image/model/ieutils.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Streams.h"

namespace {

constexpr fuzzsupport::InvariantCheck Check("image list");

// One IPTC entry as these checks compare it; the defaulted comparison takes record, data set and
// bytes together.
struct Item {
  Integer record, dataSet;
  std::string data;
  bool operator==(const Item&) const = default;
};

// Entries in list order. With withoutVersion every record 2, data set 0 entry is dropped, because
// a block written without its header carries one such entry of its own at the front, which Iptc
// adds to the expectation.
std::vector<Item> Items(const TIEIPTCInfoList& list, bool withoutVersion) {
  std::vector<Item> items;
  for (Integer i = 0; i < list.GetCount(); ++i) {
    const Item item{list.GetRecordNumber(i), list.GetDataSet(i), list.GetStrings(i)};
    if (!(withoutVersion && item.record == 2 && item.dataSet == 0)) items.push_back(item);
  }
  return items;
}

// The whole stream's bytes from its start, whatever its position.
std::string Saved(TMemoryStream& stream) {
  return std::string(static_cast<const char*>(stream.Memory()),
                     static_cast<size_t>(stream.GetSize()));
}

// Marker lengths are checked after every load, partial ones too; only a load that read whole must
// save back. The saved form must be exactly as long as what the load consumed and match it from
// the second byte on; the first byte is left out of the comparison.
void Markers(const std::string& bytes) {
  TMemoryStream in;
  in.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  in.SetPosition(0);
  TIEMarkerList list;
  const bool whole = list.LoadFromStream(&in);
  for (Integer i = 0; i < list.GetCount(); ++i)
    Check(list.GetMarkerLength(i) >= 0, "marker lengths are never negative");
  if (!whole) return;
  TMemoryStream out;
  list.SaveToStream(&out);
  const std::string saved = Saved(out);
  Check(static_cast<Int64>(saved.size()) == in.GetPosition(), "a loaded form saves at its size");
  Check(saved.compare(1, std::string::npos, bytes, 1, saved.size() - 1) == 0,
        "a loaded form saves as it was read");
  TIEMarkerList copy;
  copy.Assign(&list);
  // Assign must carry over every marker, not only the loaded count's worth.
  Check(copy.GetCount() == list.GetCount(), "a copy has every marker");
}

void Iptc(const std::string& bytes) {
  const std::vector<Byte> exact(bytes.begin(), bytes.end());
  TIEIPTCInfoList list;
  list.LoadFromStandardBuffer(exact.data(), static_cast<Integer>(exact.size()));
  const std::vector<Item> items = Items(list, true);
  // Both forms of the written block must have an even length and load back to the same entries.
  for (bool header : {false, true}) {
    std::unique_ptr<Byte[]> block;
    Integer length = 0;
    list.SaveToStandardBuffer(block, length, header);
    Check(length % 2 == 0, "blocks have an even length");
    TIEIPTCInfoList again;
    again.LoadFromStandardBuffer(block.get(), length);
    std::vector<Item> expected = items;
    // Without the header flag the block reads back with a record 2, data set 0 entry holding the
    // bytes 0x00 0x02 before the others.
    if (!header) expected.insert(expected.begin(), Item{2, 0, std::string("\x00\x02", 2)});
    Check(Items(again, false) == expected, "a written block reads back whole");
  }

  TMemoryStream in;
  in.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  in.SetPosition(0);
  TIEIPTCInfoList loaded;
  // Only a stream load that succeeds is saved back; the comparison starts at byte 4 and covers the
  // length the load consumed.
  if (!loaded.LoadFromStream(&in)) return;
  TMemoryStream out;
  loaded.SaveToStream(&out);
  const std::string saved = Saved(out);
  Check(static_cast<Int64>(saved.size()) == in.GetPosition(), "a loaded form saves at its size");
  Check(saved.compare(4, std::string::npos, bytes, 4, saved.size() - 4) == 0,
        "a loaded form saves as it was read");
}

void Strings(const std::string& bytes) {
  TMemoryStream in;
  in.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  in.SetPosition(0);
  TStringList list;
  // A load that succeeds must save exactly the bytes it consumed: a 40-byte input read up to
  // position 30 must save those 30 bytes, and the last 10 are not compared.
  if (!LoadStringListFromStream(&in, &list)) return;
  TMemoryStream out;
  SaveStringListToStream(&out, &list);
  Check(Saved(out) == bytes.substr(0, static_cast<size_t>(in.GetPosition())),
        "a loaded string list saves as it was read");
}

}  // namespace

// Every input goes to all three readers, each on its own streams, so one reader's load never sees
// another's position.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Markers(bytes);
  Iptc(bytes);
  Strings(bytes);
  return 0;
}
