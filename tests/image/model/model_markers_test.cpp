// TIEMarkerList: the JPEG markers of an image and their stream form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/model/ieutils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "tests/image/model/model_test_util.h"

using modeltest::Bytes;
using modeltest::Int32;

namespace {

// Copies GetMarkerLength bytes from GetMarkerData, so zero bytes and empty markers compare
// correctly.
std::string Data(TIEMarkerList& list, Integer i) {
  return std::string(static_cast<const char*>(list.GetMarkerData(i)),
                     static_cast<size_t>(list.GetMarkerLength(i)));
}

// COM "hello", an empty APP0, APP13 "IPTC".
void AddThreeMarkers(TIEMarkerList& list) {
  list.AddMarker(254, "hello", 5);
  list.AddMarker(224, nullptr, 0);
  list.AddMarker(237, "IPTC", 4);
}

TEST(MarkerList, StreamFormIsCountThenCodeLengthAndData) {
  TIEMarkerList empty;
  TMemoryStream emptyStream;
  empty.SaveToStream(&emptyStream);
  // An empty list saves as a zero byte followed by a zero 32-bit count.
  EXPECT_EQ(Bytes(emptyStream), std::string(5, '\0'));

  TIEMarkerList list;
  AddThreeMarkers(list);
  TMemoryStream stream;
  list.SaveToStream(&stream);
  // The form is one leading zero byte and the 32-bit count, then per marker a 1-byte code, a
  // 32-bit length and the data.
  const std::string expected = std::string(1, '\0') + Int32(3) + "\xFE" + Int32(5) + "hello" +
                               "\xE0" + Int32(0) + "\xED" + Int32(4) + "IPTC";
  EXPECT_EQ(Bytes(stream), expected);

  TIEMarkerList loaded;
  // The load replaces the list's contents, so this "old" marker must be gone afterwards.
  loaded.AddMarker(1, "old", 3);
  stream.SetPosition(0);
  EXPECT_TRUE(loaded.LoadFromStream(&stream));
  ASSERT_EQ(loaded.GetCount(), 3);
  EXPECT_EQ(loaded.GetMarkerType(0), 254);
  EXPECT_EQ(Data(loaded, 0), "hello");
  EXPECT_EQ(loaded.GetMarkerType(1), 224);
  EXPECT_EQ(loaded.GetMarkerLength(1), 0);
  EXPECT_EQ(Data(loaded, 2), "IPTC");
}

TEST(MarkerList, EditingOperations) {
  TIEMarkerList list;
  AddThreeMarkers(list);
  list.AddMarker(254, "second", 6);
  // IndexOf returns the first marker carrying the code.
  EXPECT_EQ(list.IndexOf(254), 0) << "the first of two";
  EXPECT_EQ(list.IndexOf(225), -1);

  list.InsertMarker(1, "exif", 225, 4);  // data before the code
  EXPECT_EQ(list.GetMarkerType(1), 225);
  EXPECT_EQ(Data(list, 1), "exif");
  // Inserting at the count appends; at count + 1 it raises, as IndexesOutsideTheListRaise checks.
  list.InsertMarker(list.GetCount(), "end", 239, 3);
  EXPECT_EQ(list.GetMarkerType(list.GetCount() - 1), 239);

  list.SetMarker(0, 238, "replaced", 8);
  EXPECT_EQ(list.GetMarkerType(0), 238);
  EXPECT_EQ(Data(list, 0), "replaced");

  TMemoryStream* stream = list.GetMarkerStream(0);
  stream->Seek(Int64{3}, soBeginning);
  // Fetching the marker's stream again gives position 0, so a reader's earlier seek does not carry
  // over.
  EXPECT_EQ(list.GetMarkerStream(0)->GetPosition(), 0);

  list.DeleteMarker(0);
  EXPECT_EQ(list.GetMarkerType(0), 225);
  // 4 markers + 2 inserted - 1 deleted = 5.
  EXPECT_EQ(list.GetCount(), 5);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(MarkerList, IndexesOutsideTheListRaise) {
  TIEMarkerList list;
  AddThreeMarkers(list);
  EXPECT_THROW(list.GetMarkerData(3), EListError);
  EXPECT_THROW(list.GetMarkerType(-1), EListError);
  EXPECT_THROW(list.GetMarkerLength(3), EListError);
  EXPECT_THROW(list.SetMarker(3, 1, "x", 1), EListError);
  EXPECT_THROW(list.DeleteMarker(-1), EListError);
  EXPECT_THROW(list.InsertMarker(4, "x", 1, 1), EListError);
  // None of the refused calls changed the list.
  EXPECT_EQ(list.GetCount(), 3);
}

// A marker longer than a JPEG segment can only come from a stream form; copying the
// list must keep all of it (a 16-bit length would keep 70000 mod 65536 bytes).
TEST(MarkerList, AssignCopiesLongMarkersWhole) {
  const std::string big(70000, 'x');
  TMemoryStream stream;
  const std::string form = std::string(1, '\0') + Int32(1) + "\xE1" + Int32(70000) + big;
  stream.WriteBuffer(form.data(), static_cast<Integer>(form.size()));
  stream.SetPosition(0);
  TIEMarkerList loaded;
  ASSERT_TRUE(loaded.LoadFromStream(&stream));
  // 70000 is above 65535; a 16-bit length would keep only 70000 - 65536 = 4464 bytes.
  EXPECT_EQ(loaded.GetMarkerLength(0), 70000);

  TIEMarkerList copy;
  copy.Assign(&loaded);
  ASSERT_EQ(copy.GetCount(), 1);
  EXPECT_EQ(copy.GetMarkerLength(0), 70000);
  EXPECT_EQ(Data(copy, 0), big);
  // Distinct data pointers show that the copy owns its bytes.
  EXPECT_NE(copy.GetMarkerData(0), loaded.GetMarkerData(0)) << "a copy, not shared";
}

TEST(MarkerList, AssignFromItselfOrNothingKeepsTheMarkers) {
  TIEMarkerList list;
  AddThreeMarkers(list);
  list.Assign(&list);
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(Data(list, 0), "hello");
  // A null source leaves the list as it was instead of clearing it.
  list.Assign(nullptr);
  EXPECT_EQ(list.GetCount(), 3);
}

// Damaged stream forms: the load stops at the end of the stream, keeps the markers
// it read whole, and never allocates more than the stream holds.
TEST(MarkerList, DamagedStreamFormsStopAtTheEndOfTheData) {
  TIEMarkerList list;
  AddThreeMarkers(list);
  TMemoryStream stream;
  list.SaveToStream(&stream);
  const std::string whole = Bytes(stream);
  // Offsets where each marker of the saved form ends.
  const size_t ends[] = {5 + 10, 5 + 10 + 5, whole.size()};
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    TMemoryStream damaged;
    damaged.WriteBuffer(whole.data(), static_cast<Integer>(cut));
    damaged.SetPosition(0);
    TIEMarkerList loaded;
    EXPECT_FALSE(loaded.LoadFromStream(&damaged)) << cut;
    Integer complete = 0;
    for (size_t end : ends) complete += cut >= end ? 1 : 0;
    // Each cut form fails and keeps exactly the markers that ended at or before the cut.
    EXPECT_EQ(loaded.GetCount(), complete) << cut;
  }

  struct Case {
    const char* what;
    std::string form;
  };
  // In each form the count or length disagrees with the bytes present, so the load fails and keeps
  // at most the one marker it could read.
  const Case cases[] = {
      {"negative count", std::string(1, '\0') + Int32(-1)},
      {"huge count", std::string(1, '\0') + Int32(0x7FFFFFFF) + "\x01" + Int32(1) + "a"},
      {"negative length", std::string(1, '\0') + Int32(1) + "\x01" + Int32(-5) + "abcde"},
      {"length beyond the data", std::string(1, '\0') + Int32(1) + "\x01" + Int32(0x7FFFFFFF) +
                                     "abc"},
  };
  for (const Case& c : cases) {
    TMemoryStream damaged;
    damaged.WriteBuffer(c.form.data(), static_cast<Integer>(c.form.size()));
    damaged.SetPosition(0);
    TIEMarkerList loaded;
    EXPECT_FALSE(loaded.LoadFromStream(&damaged)) << c.what;
    EXPECT_LE(loaded.GetCount(), 1) << c.what;
  }
}

}  // namespace
