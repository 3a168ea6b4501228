// TIEIPTCInfoList: IPTC items, their stream form and the IPTC-IIM block.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/model/ieutils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "tests/image/model/model_test_util.h"

using modeltest::Int32;

namespace {

// Returns the block that SaveToStandardBuffer fills, built with an explicit length so its zero
// bytes are kept.
std::string IptcBlock(const TIEIPTCInfoList& list, bool writeHeader) {
  std::unique_ptr<Byte[]> buffer;
  Integer length = -1;
  list.SaveToStandardBuffer(buffer, length, writeHeader);
  return std::string(reinterpret_cast<const char*>(buffer.get()), static_cast<size_t>(length));
}

// From a heap block of exactly the block's size, so that a read past its end is seen.
void LoadBlock(TIEIPTCInfoList& list, const std::string& block) {
  const std::vector<Byte> exact(block.begin(), block.end());
  list.LoadFromStandardBuffer(exact.data(), static_cast<Integer>(exact.size()));
}

// The defaulted == lets EXPECT_EQ compare whole item lists, data bytes included.
struct Item {
  Integer record, dataSet;
  std::string data;
  bool operator==(const Item&) const = default;
};

std::vector<Item> IptcItems(const TIEIPTCInfoList& list) {
  std::vector<Item> items;
  for (Integer i = 0; i < list.GetCount(); ++i)
    items.push_back({list.GetRecordNumber(i), list.GetDataSet(i), list.GetStrings(i)});
  return items;
}

// gtest prints an Item through this; it shows the data length instead of the bytes, so the
// 0x8000-byte items do not flood a failure message.
void PrintTo(const Item& item, std::ostream* os) {
  *os << item.record << ":" << item.dataSet << " (" << item.data.size() << " bytes)";
}

TEST(IPTC, EmptyListsBuildTheirFixedForms) {
  TIEIPTCInfoList list;
  TMemoryStream stream;
  list.SaveToStream(&stream);
  // An empty list's stream form is the leading 0 and a count of 0, two 32-bit values.
  EXPECT_EQ(std::string(static_cast<const char*>(stream.Memory()), 8), std::string(8, '\0'));
  EXPECT_EQ(stream.GetSize(), 8);

  // Without the header, even an empty list gets the writer's record-version dataset: record 2,
  // dataset 0, length 2, data 00 02. One pad byte then makes the 7 bytes even.
  EXPECT_EQ(IptcBlock(list, false), std::string("\x1C\x02\x00\x00\x02\x00\x02\x00", 8));
  const std::string header = IptcBlock(list, true);
  // With the header, the size at bytes 22..25 is zero and nothing follows: no record-version item,
  // 26 bytes in all.
  EXPECT_EQ(header, std::string("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0\0", 26));
}

TEST(IPTC, DatasetLengthsUseTheExtendedFormAbove0x7FFF) {
  TIEIPTCInfoList list;
  // 0x7FFF is the largest length the 2-byte form holds; 0x8000 needs the extended header.
  list.AddStringItem(2, 120, std::string(0x7FFF, 'a'));
  list.AddStringItem(2, 25, std::string(0x8000, 'b'));
  const std::string block = IptcBlock(list, false);
  // Offset 7 skips the record-version item; then come the marker, record 2, dataset 0x78 (120) and
  // length 7F FF.
  EXPECT_EQ(block.substr(7, 5), std::string("\x1C\x02\x78\x7F\xFF", 5));
  // The second dataset starts at 7 + 5 + 0x7FFF = 32783.
  const size_t second = 7 + 5 + 0x7FFF;
  // The extended header takes 9 bytes: marker, record, dataset 0x19 (25), 80 04, then the length
  // as 4 big-endian bytes.
  EXPECT_EQ(block.substr(second, 9), std::string("\x1C\x02\x19\x80\x04\x00\x00\x80\x00", 9));
  // 32783 + 9 + 0x8000 = 65560, which is even, so there is no pad byte.
  EXPECT_EQ(block.size(), second + 9 + 0x8000);
  // "odds" adds 5 + 4 = 9 bytes. That makes 65569, which is odd, so one pad byte follows.
  list.AddStringItem(2, 5, "odds");
  EXPECT_EQ(IptcBlock(list, false).size(), second + 9 + 0x8000 + 5 + 4 + 1)
      << "padded to an even length";
  list.DeleteItem(2);

  // With the Photoshop header, bytes 22..25 hold the size of the datasets.
  const std::string withHeader = IptcBlock(list, true);
  // The header size counts only the two datasets, 5 + 0x7FFF + 9 + 0x8000 = 65549 = 0x1000D, and
  // not the record-version item.
  const DWORD datasets = 5 + 0x7FFF + 9 + 0x8000;
  // The size is compared as the big-endian bytes 00 01 00 0D.
  EXPECT_EQ(withHeader.substr(22, 4),
            (std::string{static_cast<char>(datasets >> 24), static_cast<char>(datasets >> 16),
                         static_cast<char>(datasets >> 8), static_cast<char>(datasets)}));

  TIEIPTCInfoList loaded;
  LoadBlock(loaded, withHeader);
  EXPECT_EQ(IptcItems(loaded), IptcItems(list));
}

TEST(IPTC, RecordVersionItemIsWrittenOnlyByTheWriter) {
  TIEIPTCInfoList list;
  list.AddBufferItem(2, 0, "\x00\x04", 2);  // a record version from a file
  list.AddStringItem(2, 5, "Title");
  list.AddStringItem(2, 25, "keyword");

  TIEIPTCInfoList withHeader;
  LoadBlock(withHeader, IptcBlock(list, true));
  // With the header, the caller's 2:0 item is not written, so only the two text items come back.
  EXPECT_EQ(IptcItems(withHeader), (std::vector<Item>{{2, 5, "Title"}, {2, 25, "keyword"}}));

  TIEIPTCInfoList plain;
  LoadBlock(plain, IptcBlock(list, false));
  // Without the header, the writer's own 2:0 item with 00 02 takes the place of the caller's 00
  // 04, so exactly one record-version item comes back.
  EXPECT_EQ(IptcItems(plain), (std::vector<Item>{{2, 0, std::string("\x00\x02", 2)},
                                             {2, 5, "Title"},
                                             {2, 25, "keyword"}}));
}

// The resource size in the Photoshop header is binary: when one of its bytes is the
// tag marker 0x1C, a parser that looks for the first 0x1C byte starts inside it.
TEST(IPTC, PhotoshopBlocksAreReadFromTheirIptcResource) {
  TIEIPTCInfoList list;
  list.AddStringItem(2, 120, std::string(23, 'c'));  // 5 + 23 = 0x1C bytes of datasets
  const std::string block = IptcBlock(list, true);
  // Byte 25, the low byte of the size, is 0x1C, directly before the first real marker at offset
  // 26.
  ASSERT_EQ(block[25], '\x1C');
  TIEIPTCInfoList loaded;
  LoadBlock(loaded, block);
  // The items still match, so the load went by the header and not by the first 0x1C byte.
  EXPECT_EQ(IptcItems(loaded), IptcItems(list));

  // Another resource before the IPTC one, holding tag-marker bytes of its own.
  const std::string other = std::string("8BIM\x03\xED\0\0\0\0\0\x06", 12) + "\x1C\x1C\x1C\x1C\x1C\x1C";
  // Size 8: a 5-byte header for 2:5 with length 3, then "abc".
  const std::string iptc = std::string("8BIM\x04\x04\0\0\0\0\0\x08", 12) +
                           std::string("\x1C\x02\x05\0\x03", 5) + "abc";
  LoadBlock(loaded, std::string("Photoshop 3.0\0", 14) + other + iptc);
  EXPECT_EQ(IptcItems(loaded), (std::vector<Item>{{2, 5, "abc"}}));
  // Each load replaces what the list held, so this one leaves it empty.
  LoadBlock(loaded, std::string("Photoshop 3.0\0", 14) + other);
  EXPECT_EQ(loaded.GetCount(), 0) << "no IPTC resource, no items";
  // Resources of other writers' signatures before it are passed over the same way.
  for (const char* signature : {"MeSa", "AgHg", "PHUT", "DCSR"}) {
    std::string theirs = other;
    theirs.replace(0, 4, signature);
    LoadBlock(loaded, std::string("Photoshop 3.0\0", 14) + theirs + iptc);
    EXPECT_EQ(IptcItems(loaded), (std::vector<Item>{{2, 5, "abc"}})) << signature;
  }
}

// Every item saved comes back, whatever the block ends with: an item without data
// last (its header then ends the datasets, before the pad byte or at the buffer's
// end), an odd or even total, with and without the Photoshop header.
TEST(IPTC, SavedBlocksReadBackWhole) {
  // Without the header, the first list is 7 + 8 + 5 = 20 bytes, which is even, so the empty 2:80
  // header ends the buffer. The second list is 19 bytes, so a pad byte follows its empty header.
  const std::vector<std::vector<Item>> lists = {
      {{2, 25, "abc"}, {2, 80, ""}},
      {{2, 25, "ab"}, {2, 80, ""}},
      {{2, 80, ""}},
      {{2, 80, ""}, {2, 5, ""}},
      {{2, 120, std::string(0x8000, 'x')}, {2, 80, ""}},
      {{2, 5, "Title"}, {2, 25, "keyword"}},
  };
  for (const std::vector<Item>& items : lists) {
    TIEIPTCInfoList list;
    for (const Item& item : items) list.AddStringItem(item.record, item.dataSet, item.data);
    for (bool header : {true, false}) {
      SCOPED_TRACE(testing::PrintToString(items) + (header ? " with the header" : " without"));
      TIEIPTCInfoList loaded;
      LoadBlock(loaded, IptcBlock(list, header));
      std::vector<Item> expected = items;
      // Without the header, the writer's record-version item, 2:0 with 00 02, comes first.
      if (!header) expected.insert(expected.begin(), Item{2, 0, std::string("\x00\x02", 2)});
      EXPECT_EQ(IptcItems(loaded), expected);
    }
  }
}

TEST(IPTC, ParsingStopsAtTheFirstIncompleteDataset) {
  const std::string first = std::string("\x1C\x02\x05\x00\x03", 5) + "one";
  const std::string second = std::string("\x1C\x02\x19\x00\x03", 5) + "two";
  struct Case {
    const char* what;
    std::string block;
    std::vector<Item> items;
  };
  // Junk is passed over only before the first 0x1C; after that, a byte that is not the marker ends
  // the parse. A zero-length dataset is whole once its 5 header bytes are present.
  const Case cases[] = {
      {"junk before the first marker", "junk" + first + second,
       {{2, 5, "one"}, {2, 25, "two"}}},
      {"last data cut short", first + second.substr(0, 7), {{2, 5, "one"}}},
      {"empty data field ending the buffer", first + std::string("\x1C\x02\x06\x00\x00", 5),
       {{2, 5, "one"}, {2, 6, ""}}},
      {"dataset header cut to 4 bytes", first + std::string("\x1C\x02\x06\x00", 4),
       {{2, 5, "one"}}},
      {"empty data field followed by a byte", first + std::string("\x1C\x02\x06\x00\x00\x00", 6),
       {{2, 5, "one"}, {2, 6, ""}}},
      {"no marker where a dataset should start", first + "x" + second, {{2, 5, "one"}}},
      // Extended headers need 9 bytes; fewer must not be read past.
      {"extended header cut to 6 bytes", first + std::string("\x1C\x02\x07\x80\x04\x00", 6),
       {{2, 5, "one"}}},
      {"extended header cut to 8 bytes",
       first + std::string("\x1C\x02\x07\x80\x04\x00\x00\x00", 8), {{2, 5, "one"}}},
      {"extended length beyond every buffer",
       first + std::string("\x1C\x02\x07\x80\x04\xFF\xFF\xFF\xF0zz", 11), {{2, 5, "one"}}},
      {"extended length with only its top bit",
       first + std::string("\x1C\x02\x07\x80\x04\x80\x00\x00\x00zz", 11), {{2, 5, "one"}}},
      {"extended length that fits", std::string("\x1C\x02\x07\x80\x04\x00\x00\x00\x02zz", 11),
       {{2, 7, "zz"}}},
  };
  for (const Case& c : cases) {
    TIEIPTCInfoList list;
    // A stale item that each load must replace, so the expected lists also show that nothing is
    // appended to old contents.
    list.AddStringItem(9, 9, "stale");
    LoadBlock(list, c.block);
    EXPECT_EQ(IptcItems(list), c.items) << c.what;
    // A standard load leaves the list unmodified even when it stopped early.
    EXPECT_FALSE(list.GetModified()) << c.what;
  }
  TIEIPTCInfoList list;
  // A null buffer and a negative length both leave the list empty.
  list.LoadFromStandardBuffer(nullptr, 10);
  list.LoadFromStandardBuffer(first.data(), -1);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(IPTC, ModifiedFollowsEveryChangeAndOnlyStandardLoadsClearIt) {
  TIEIPTCInfoList source;
  source.AddStringItem(2, 5, "x");
  TMemoryStream form;
  source.SaveToStream(&form);
  const std::string block = IptcBlock(source, true);

  struct Case {
    const char* what;
    std::function<void(TIEIPTCInfoList&)> change;
  };
  const Case cases[] = {
      {"SetStrings", [](TIEIPTCInfoList& l) { l.SetStrings(0, "new"); }},
      {"SetRecordNumber", [](TIEIPTCInfoList& l) { l.SetRecordNumber(0, 1); }},
      {"SetDataSet", [](TIEIPTCInfoList& l) { l.SetDataSet(0, 1); }},
      {"AddStringItem", [](TIEIPTCInfoList& l) { l.AddStringItem(2, 5, "a"); }},
      {"AddBufferItem", [](TIEIPTCInfoList& l) { l.AddBufferItem(2, 5, "a", 1); }},
      {"InsertStringItem", [](TIEIPTCInfoList& l) { l.InsertStringItem(0, 2, 5, "a"); }},
      {"DeleteItem", [](TIEIPTCInfoList& l) { l.DeleteItem(0); }},
      {"Clear", [](TIEIPTCInfoList& l) { l.Clear(); }},
      {"Assign", [&](TIEIPTCInfoList& l) { l.Assign(&source); }},
      {"LoadFromStream", [&](TIEIPTCInfoList& l) {
         // SaveToStream left the stream at its end, so it is rewound before the load.
         form.SetPosition(0);
         EXPECT_TRUE(l.LoadFromStream(&form));
       }},
  };
  for (const Case& c : cases) {
    TIEIPTCInfoList list;
    EXPECT_FALSE(list.GetModified());
    LoadBlock(list, block);  // one item, not modified
    ASSERT_EQ(list.GetCount(), 1);
    // Every change must set the flag, Assign and a stream load included; only the standard load
    // below clears it.
    c.change(list);
    EXPECT_TRUE(list.GetModified()) << c.what;
    LoadBlock(list, block);
    EXPECT_FALSE(list.GetModified()) << c.what;
  }
}

TEST(IPTC, ItemOperations) {
  TIEIPTCInfoList list;
  // Add returns the new item's index, 0 and then 1.
  EXPECT_EQ(list.AddStringItem(2, 5, "Title"), 0);
  EXPECT_EQ(list.AddBufferItem(2, 25, "k\0w", 3), 1);
  list.InsertStringItem(0, 2, 80, "Author");
  // Inserting at the count appends; one past the count raises, as checked below.
  list.InsertStringItem(list.GetCount(), 2, 116, "Copyright");
  EXPECT_EQ(IptcItems(list), (std::vector<Item>{{2, 80, "Author"},
                                            {2, 5, "Title"},
                                            {2, 25, std::string("k\0w", 3)},
                                            {2, 116, "Copyright"}}));
  // IndexOf needs both record and dataset to match; no item has record 1, so the result is -1.
  EXPECT_EQ(list.IndexOf(2, 25), 2);
  EXPECT_EQ(list.IndexOf(1, 25), -1);
  EXPECT_EQ(list.GetInfo(2).DataLength, 3);
  list.SetStrings(1, "Longer title");
  EXPECT_EQ(list.GetInfo(1).DataLength, 12);
  // GetStrings answers "" outside 0..3, where the other indexed calls raise EListError.
  EXPECT_EQ(list.GetStrings(-1), "");
  EXPECT_EQ(list.GetStrings(4), "");
  EXPECT_THROW(list.GetRecordNumber(4), EListError);
  EXPECT_THROW(list.SetDataSet(-1, 0), EListError);
  EXPECT_THROW(list.DeleteItem(4), EListError);
  EXPECT_THROW(list.InsertStringItem(5, 2, 5, "x"), EListError);

  list.Assign(&list);
  EXPECT_EQ(list.GetCount(), 4) << "assigning a list to itself keeps it";
  TIEIPTCInfoList copy;
  copy.Assign(&list);
  EXPECT_EQ(IptcItems(copy), IptcItems(list));
}

TEST(IPTC, StreamFormRoundTripsAndDamagedFormsStop) {
  TIEIPTCInfoList list;
  list.AddStringItem(2, 5, "Title");
  // An item with no data: a null buffer with length 0.
  list.AddBufferItem(3, 7, nullptr, 0);
  TMemoryStream stream;
  list.SaveToStream(&stream);
  const std::string whole(static_cast<const char*>(stream.Memory()),
                          static_cast<size_t>(stream.GetSize()));
  // The form is a leading 0 and the count, then per item its record, dataset and length as 32-bit
  // values followed by the data: 8 + 17 + 12 = 37 bytes.
  EXPECT_EQ(whole, Int32(0) + Int32(2) + Int32(2) + Int32(5) + Int32(5) + "Title" + Int32(3) +
                       Int32(7) + Int32(0));
  stream.SetPosition(0);
  TIEIPTCInfoList loaded;
  EXPECT_TRUE(loaded.LoadFromStream(&stream));
  EXPECT_EQ(IptcItems(loaded), IptcItems(list));

  for (size_t cut = 0; cut < whole.size(); ++cut) {
    TMemoryStream damaged;
    damaged.WriteBuffer(whole.data(), static_cast<Integer>(cut));
    damaged.SetPosition(0);
    EXPECT_FALSE(loaded.LoadFromStream(&damaged)) << cut;
    // The first item is whole at 8 + 12 + 5 = 25 bytes; before that point the list is empty.
    EXPECT_EQ(loaded.GetCount(), cut >= 8 + 17 ? 1 : 0) << cut;
    // A stream load marks the list modified even when it fails.
    EXPECT_TRUE(loaded.GetModified());
  }
  // The cases are a negative count, a negative length, a length far past the 3 bytes present, and
  // a count far past the one item present.
  const std::string hostile[] = {
      Int32(0) + Int32(-3),
      Int32(0) + Int32(1) + Int32(2) + Int32(5) + Int32(-1),
      Int32(0) + Int32(1) + Int32(2) + Int32(5) + Int32(0x7FFFFFFF) + "abc",
      Int32(0) + Int32(0x7FFFFFFF) + Int32(2) + Int32(5) + Int32(1) + "a",
  };
  for (const std::string& form : hostile) {
    TMemoryStream damaged;
    damaged.WriteBuffer(form.data(), static_cast<Integer>(form.size()));
    damaged.SetPosition(0);
    EXPECT_FALSE(loaded.LoadFromStream(&damaged));
    EXPECT_LE(loaded.GetCount(), 1);
  }
}

}  // namespace
