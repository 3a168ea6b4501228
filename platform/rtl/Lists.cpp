/*
 * Holds the pointer list and the string lists. TList keeps raw pointers and its own capacity
 * count. TStrings builds text, name=value, delimited and stream handling on the Strings, Objects,
 * Insert and Delete that TStringList supplies. TStringList stores string and object pairs with
 * optional sorting, duplicate rules and change events. Both lists sort through one local stable
 * merge sort, and UpdateScope wraps multi-step edits in BeginUpdate/EndUpdate so that TStringList
 * reports each batch once.
 */
#include "platform/rtl/Lists.h"

#include <algorithm>
#include <exception>
#include <numeric>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SafeFile.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace {

// Stable bottom-up merge sort. Unlike std::sort it stays inside the vector whatever
// the comparison answers, so a careless compare function cannot corrupt memory.
template <class T, class Less>
void MergeSort(std::vector<T>& v, Less less) {
  // Each pass merges neighbouring sorted runs of width elements into merged and swaps it back, so
  // runs of 2*width are sorted after it; for n = 5 the passes use widths 1, 2 and 4. On a tie the
  // left element is taken, which keeps equal items in their first order.
  const size_t n = v.size();
  if (n < 2) return;
  std::vector<T> merged(n);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n);
      const size_t hi = std::min(lo + 2 * width, n);
      // The runs cover every index from 0 to n-1 in each pass, so nothing left in merged by the
      // previous swap survives.
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) merged[k++] = less(v[j], v[i]) ? v[j++] : v[i++];
      while (i < mid) merged[k++] = v[i++];
      while (j < hi) merged[k++] = v[j++];
    }
    v.swap(merged);
  }
}

// Builds "what (index)", for example "List index out of bounds (7)".
AnsiString IndexMessage(const char* what, Integer index) {
  return AnsiString(what) + " (" + std::to_string(index) + ")";
}

// Bytes 1 to 32 count as blanks; NUL does not, and ParseDelimited stops at a NUL anyway.
bool IsBlank(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= ' ';
}

// BeginUpdate/EndUpdate around a block. An OnChange raised from EndUpdate while
// another exception unwinds is dropped: the first error is the one that matters.
class UpdateScope {
 public:
  // Records how many exceptions were in flight when the scope opened, so the destructor can tell
  // whether it runs during unwinding.
  explicit UpdateScope(TStrings& strings)
      : strings_(strings), uncaught_(std::uncaught_exceptions()) {
    strings_.BeginUpdate();
  }
  ~UpdateScope() noexcept(false) {
    // On a normal exit an error from EndUpdate, such as one thrown by an OnChange handler, reaches
    // the caller.
    if (std::uncaught_exceptions() == uncaught_) {
      strings_.EndUpdate();
      return;
    }
    // During unwinding a second exception leaving the destructor would end the program, so it is
    // swallowed here.
    try {
      strings_.EndUpdate();
    } catch (...) {
    }
  }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;

 private:
  TStrings& strings_;
  int uncaught_;
};

}  // namespace

// --- TList ---------------------------------------------------------------------

void TList::CheckIndex(Integer index) const {
  if (index < 0 || index >= GetCount())
    throw EListError(IndexMessage("List index out of bounds", index));
}

// Grows by 4 while the capacity is at most 8, by 16 while it is at most 64, then by a quarter,
// capped at MaxListSize; from 0 this gives 4, 8, 12, 28, 44, 60, 76, 95.
void TList::Grow() {
  Integer delta = capacity_ > 64 ? capacity_ / 4 : (capacity_ > 8 ? 16 : 4);
  SetCapacity(std::min(capacity_ + delta, MaxListSize));
}

// capacity_ is a count kept apart from the vector's own storage; Expand raises it only when the
// count has reached it.
TList* TList::Expand() {
  if (GetCount() == capacity_) Grow();
  return this;
}

Integer TList::Add(void* item) {
  Expand();
  items_.push_back(item);
  return GetCount() - 1;
}

// An index equal to the count appends.
void TList::Insert(Integer index, void* item) {
  if (index < 0 || index > GetCount())
    throw EListError(IndexMessage("List index out of bounds", index));
  Expand();
  items_.insert(items_.begin() + index, item);
}

void TList::Delete(Integer index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

// Returns the index the first matching pointer had, or -1 when it is not in the list.
Integer TList::Remove(void* item) {
  Integer index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void* TList::Extract(void* item) {
  Integer index = IndexOf(item);
  if (index < 0) return nullptr;
  items_.erase(items_.begin() + index);
  return item;
}

Integer TList::IndexOf(void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<Integer>(it - items_.begin());
}

void* TList::Items(Integer index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)];
}

void TList::SetItems(Integer index, void* item) {
  CheckIndex(index);
  items_[static_cast<size_t>(index)] = item;
}

// Growing fills the new slots with nullptr and raises the capacity to the new count if needed;
// shrinking drops the tail and leaves the capacity as it was.
void TList::SetCount(Integer newCount) {
  if (newCount < 0 || newCount > MaxListSize)
    throw EListError(IndexMessage("List count out of bounds", newCount));
  if (newCount > capacity_) SetCapacity(newCount);
  items_.resize(static_cast<size_t>(newCount), nullptr);
}

// The capacity may not fall below the count or exceed MaxListSize; only the number is recorded and
// the vector's storage is left alone.
void TList::SetCapacity(Integer newCapacity) {
  if (newCapacity < GetCount() || newCapacity > MaxListSize)
    throw EListError(IndexMessage("List capacity out of bounds", newCapacity));
  capacity_ = newCapacity;
}

// Unlike SetCount(0), this also frees the storage and resets the capacity to zero.
void TList::Clear() {
  items_.clear();
  items_.shrink_to_fit();
  capacity_ = 0;
}

void TList::Exchange(Integer index1, Integer index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
}

// newIndex is the item's final position: Move(0, 2) on [a, b, c] erases a, then inserts it at 2,
// which gives [b, c, a].
void TList::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  void* item = items_[static_cast<size_t>(curIndex)];
  items_.erase(items_.begin() + curIndex);
  items_.insert(items_.begin() + newIndex, item);
}

// Removes every nullptr entry and leaves the capacity unchanged.
void TList::Pack() { std::erase(items_, nullptr); }

// A negative compare result puts a before b; items that compare equal keep their order because the
// merge sort is stable.
void TList::Sort(const TListSortCompare& compare) {
  MergeSort(items_, [&](void* a, void* b) { return compare(a, b) < 0; });
}

// --- TStrings ------------------------------------------------------------------

void TStrings::Error(const AnsiString& message, Integer data) const {
  throw EStringListError(IndexMessage(message.c_str(), data));
}

// The object is saved before the line is deleted and is put back with the new string; the scope
// turns the delete and the insert into one batched update.
void TStrings::SetStrings(Integer index, const AnsiString& s) {
  TObject* object = Objects(index);
  UpdateScope scope(*this);
  Delete(index);
  InsertObject(index, s, object);
}

// The base class stores no objects: every object reads as nullptr and a set is ignored.
// TStringList overrides both to store them.
TObject* TStrings::Objects(Integer) const { return nullptr; }

void TStrings::SetObjects(Integer, TObject*) {}

// Appends through Insert at the current count and returns that count as the new index.
Integer TStrings::Add(const AnsiString& s) {
  Integer index = GetCount();
  Insert(index, s);
  return index;
}

Integer TStrings::AddObject(const AnsiString& s, TObject* object) {
  Integer index = Add(s);
  SetObjects(index, object);
  return index;
}

void TStrings::InsertObject(Integer index, const AnsiString& s, TObject* object) {
  Insert(index, s);
  SetObjects(index, object);
}

void TStrings::AddStrings(TStrings* strings) {
  if (strings == nullptr) return;
  UpdateScope scope(*this);
  // The count is taken first, so a list can append itself.
  const Integer count = strings->GetCount();
  // Each line comes with its object through AddObject, so a sorted TStringList target places the
  // lines by its own order and duplicate rule.
  for (Integer i = 0; i < count; ++i) AddObject(strings->Strings(i), strings->Objects(i));
}

// A source that is not a TStrings goes to TPersistent::Assign, and assigning a list to itself does
// nothing. Otherwise the delimiter, quote and name-value separator settings are copied before the
// lines and their objects.
void TStrings::Assign(TPersistent* source) {
  auto* strings = dynamic_cast<TStrings*>(source);
  if (strings == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  if (strings == this) return;
  UpdateScope scope(*this);
  Clear();
  delimiter_ = strings->delimiter_;
  quoteChar_ = strings->quoteChar_;
  nameValueSeparator_ = strings->nameValueSeparator_;
  AddStrings(strings);
}

// Works only through the virtual accessors; the first string and object are saved before index1 is
// overwritten.
void TStrings::Exchange(Integer index1, Integer index2) {
  UpdateScope scope(*this);
  AnsiString s1 = Strings(index1);
  TObject* o1 = Objects(index1);
  SetStrings(index1, Strings(index2));
  SetObjects(index1, Objects(index2));
  SetStrings(index2, s1);
  SetObjects(index2, o1);
}

void TStrings::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex) return;
  // Both indexes are checked before anything is taken out, so a bad one loses nothing.
  AnsiString s = Strings(curIndex);
  TObject* object = Objects(curIndex);
  // Valid targets are 0 to count-1, the positions the item can occupy once it has been deleted and
  // reinserted.
  if (newIndex < 0 || newIndex >= GetCount()) Error("List index out of bounds", newIndex);
  UpdateScope scope(*this);
  Delete(curIndex);
  InsertObject(newIndex, s, object);
}

Integer TStrings::CompareStrings(const AnsiString& s1, const AnsiString& s2) const {
  return AnsiCompareText(s1, s2);
}

// Goes through CompareStrings, which ignores case in this class, and returns the first match.
Integer TStrings::IndexOf(const AnsiString& s) const {
  const Integer count = GetCount();
  for (Integer i = 0; i < count; ++i) {
    if (CompareStrings(Strings(i), s) == 0) return i;
  }
  return -1;
}

// Only the text before the first separator is the name, so "a=b=c" matches "a", and a line without
// a separator never matches.
Integer TStrings::IndexOfName(const AnsiString& name) const {
  const Integer count = GetCount();
  for (Integer i = 0; i < count; ++i) {
    AnsiString s = Strings(i);
    size_t sep = s.find(nameValueSeparator_);
    if (sep != AnsiString::npos && CompareStrings(s.substr(0, sep), name) == 0) return i;
  }
  return -1;
}

Integer TStrings::IndexOfObject(TObject* object) const {
  const Integer count = GetCount();
  for (Integer i = 0; i < count; ++i) {
    if (Objects(i) == object) return i;
  }
  return -1;
}

AnsiString TStrings::Names(Integer index) const {
  AnsiString s = Strings(index);
  size_t sep = s.find(nameValueSeparator_);
  return sep == AnsiString::npos ? AnsiString() : s.substr(0, sep);
}

// A missing name and an empty value both give an empty string.
AnsiString TStrings::Values(const AnsiString& name) const {
  Integer index = IndexOfName(name);
  return index < 0 ? AnsiString() : ValueFromIndex(index);
}

// An empty value deletes the line instead of storing "name="; otherwise the first line with that
// name is replaced, or a new line is appended.
void TStrings::SetValues(const AnsiString& name, const AnsiString& value) {
  Integer index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  AnsiString line = name + nameValueSeparator_ + value;
  if (index < 0)
    Add(line);
  else
    SetStrings(index, line);
}

// Returns everything after the first separator, so "a=b=c" gives "b=c"; a negative index gives an
// empty string instead of raising.
AnsiString TStrings::ValueFromIndex(Integer index) const {
  if (index < 0) return AnsiString();
  AnsiString s = Strings(index);
  size_t sep = s.find(nameValueSeparator_);
  return sep == AnsiString::npos ? AnsiString() : s.substr(sep + 1);
}

// Every line, the last one included, is followed by CR LF; an empty list gives an empty string.
AnsiString TStrings::GetText() const {
  AnsiString text;
  const Integer count = GetCount();
  for (Integer i = 0; i < count; ++i) {
    text += Strings(i);
    text += "\r\n";
  }
  return text;
}

// CR, LF and CR LF each end a line, and a final line break adds no empty line. LF followed by CR
// counts as two breaks, so "a\n\rb" gives a, an empty line and b.
void TStrings::SetText(const AnsiString& text) {
  UpdateScope scope(*this);
  Clear();
  const size_t n = text.size();
  size_t start = 0;
  while (start < n) {
    size_t p = start;
    while (p < n && text[p] != '\r' && text[p] != '\n') ++p;
    Add(text.substr(start, p - start));
    if (p < n && text[p] == '\r') ++p;
    if (p < n && text[p] == '\n') ++p;
    start = p;
  }
}

// A lone empty string is written as two quote chars, so it differs from an empty list; an empty
// item among several is written as nothing. Items that hold a blank, control byte, quote or
// delimiter are quoted with inner quotes doubled: say "hi" becomes "say ""hi""".
AnsiString TStrings::JoinDelimited(char delimiter, char quote) const {
  const Integer count = GetCount();
  if (count == 1 && Strings(0).empty()) return AnsiString(2, quote);
  AnsiString result;
  for (Integer i = 0; i < count; ++i) {
    AnsiString s = Strings(i);
    bool needsQuotes = std::any_of(s.begin(), s.end(), [&](char c) {
      return static_cast<unsigned char>(c) <= ' ' || c == quote || c == delimiter;
    });
    if (needsQuotes) {
      AnsiString quoted(1, quote);
      for (char c : s) {
        quoted += c;
        if (c == quote) quoted += c;
      }
      quoted += quote;
      s = std::move(quoted);
    }
    if (i > 0) result += delimiter;
    result += s;
  }
  return result;
}

// With comma and double quote, the input a, "b ""c""", traces to a, then b "c", then an empty last
// item for the trailing comma. Outside quotes a blank also ends an item, so a b gives two items.
void TStrings::ParseDelimited(const AnsiString& text, char delimiter, char quote) {
  UpdateScope scope(*this);
  Clear();
  // As in the framework, a NUL ends the text.
  const size_t n = std::min(text.find('\0'), text.size());
  size_t p = 0;
  while (p < n && IsBlank(text[p])) ++p;
  while (p < n) {
    AnsiString item;
    if (text[p] == quote) {
      // Up to the closing quote (or the end); doubled quotes stand for one.
      ++p;
      while (p < n) {
        if (text[p] != quote) {
          item += text[p++];
        } else if (p + 1 < n && text[p + 1] == quote) {
          item += quote;
          p += 2;
        } else {
          ++p;
          break;
        }
      }
    } else {
      size_t start = p;
      while (p < n && static_cast<unsigned char>(text[p]) > ' ' && text[p] != delimiter) ++p;
      item = text.substr(start, p - start);
    }
    Add(item);
    while (p < n && IsBlank(text[p])) ++p;
    if (p < n && text[p] == delimiter) {
      // A delimiter that ends the text stands before an empty last item.
      if (p + 1 == n) Add(AnsiString());
      do {
        ++p;
      } while (p < n && IsBlank(text[p]));
    }
  }
}

// Always uses comma and double quote, whatever delimiter_ and quoteChar_ hold.
AnsiString TStrings::GetCommaText() const { return JoinDelimited(',', '"'); }

void TStrings::SetCommaText(const AnsiString& text) { ParseDelimited(text, ',', '"'); }

AnsiString TStrings::GetDelimitedText() const { return JoinDelimited(delimiter_, quoteChar_); }

void TStrings::SetDelimitedText(const AnsiString& text) {
  ParseDelimited(text, delimiter_, quoteChar_);
}

// Only the outermost call runs SetUpdateState(true), and it runs before the count rises; EndUpdate
// runs SetUpdateState(false) after the count is back at zero, and an EndUpdate with no matching
// BeginUpdate is ignored.
void TStrings::BeginUpdate() {
  if (updateCount_ == 0) SetUpdateState(true);
  ++updateCount_;
}

void TStrings::EndUpdate() {
  if (updateCount_ == 0) return;
  --updateCount_;
  if (updateCount_ == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

// Reads from the current position to the end. More than 0x7FFFFFFF bytes raises EReadError, a
// position past the end gives an empty list, and a short Read keeps only the bytes it returned.
void TStrings::LoadFromStream(TStream* stream) {
  Int64 size = stream->GetSize() - stream->GetPosition();
  if (size > 0x7FFFFFFF) throw EReadError("Stream read error");
  AnsiString text(static_cast<size_t>(std::max<Int64>(size, 0)), '\0');
  Integer got = text.empty() ? 0 : stream->Read(text.data(), static_cast<Integer>(text.size()));
  text.resize(static_cast<size_t>(std::max(got, 0)));
  SetText(text);
}

// The file is opened for reading with other writers shut out while it loads.
void TStrings::LoadFromFile(const AnsiString& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TStrings::SaveToStream(TStream* stream) const {
  AnsiString text = GetText();
  stream->WriteBuffer(text.data(), static_cast<Integer>(text.size()));
}

void TStrings::SaveToFile(const AnsiString& fileName) const {
  SaveReplacingFile(fileName, [this](TStream* stream) { SaveToStream(stream); });
}

// --- TStringList ---------------------------------------------------------------

TStringList::~TStringList() {
  OnChange = nullptr;
  OnChanging = nullptr;
}

void TStringList::CheckIndex(Integer index) const {
  if (index < 0 || index >= GetCount()) Error("List index out of bounds", index);
}

AnsiString TStringList::Strings(Integer index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].string;
}

// Rejected on a sorted list, where a new string could break the order.
void TStringList::SetStrings(Integer index, const AnsiString& s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index);
  Changing();
  CheckIndex(index);  // OnChanging may have changed the list
  items_[static_cast<size_t>(index)].string = s;
  Changed();
}

TObject* TStringList::Objects(Integer index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].object;
}

// Allowed on a sorted list, since objects play no part in the order.
void TStringList::SetObjects(Integer index, TObject* object) {
  CheckIndex(index);
  Changing();
  CheckIndex(index);
  items_[static_cast<size_t>(index)].object = object;
  Changed();
}

Integer TStringList::Add(const AnsiString& s) { return AddObject(s, nullptr); }

// An unsorted list appends. A sorted list takes the position Find gives. On a match, dupIgnore
// returns the existing item's index without adding anything, dupError raises, and dupAccept
// inserts before the equal items.
Integer TStringList::AddObject(const AnsiString& s, TObject* object) {
  Integer index = GetCount();
  if (sorted_ && Find(s, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
  }
  InsertItem(index, s, object);
  return index;
}

void TStringList::Insert(Integer index, const AnsiString& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(Integer index, const AnsiString& s, TObject* object) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  if (index < 0 || index > GetCount()) Error("List index out of bounds", index);
  InsertItem(index, s, object);
}

// The count is checked again after OnChanging because a handler may have removed items; every
// caller has already rejected a negative index.
void TStringList::InsertItem(Integer index, const AnsiString& s, TObject* object) {
  Changing();
  if (index > GetCount()) Error("List index out of bounds", index);
  items_.insert(items_.begin() + index, Item{s, object});
  Changed();
}

void TStringList::Delete(Integer index) {
  CheckIndex(index);
  Changing();
  CheckIndex(index);
  items_.erase(items_.begin() + index);
  Changed();
}

// An empty list raises no events.
void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

void TStringList::Exchange(Integer index1, Integer index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
  Changed();
}

Integer TStringList::IndexOf(const AnsiString& s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  Integer index = -1;
  return Find(s, index) ? index : -1;
}

// Binary search over items ordered by CompareStrings. On a miss, index is the insertion point: b
// in [a, c] gives 1. On a hit with dupAccept the search keeps going left to the first equal item,
// so b in [b, b, b] gives 0; otherwise it stops at the first equal item it probes, which is 1
// there.
bool TStringList::Find(const AnsiString& s, Integer& index) const {
  bool found = false;
  Integer lo = 0;
  Integer hi = GetCount() - 1;
  while (lo <= hi) {
    Integer mid = lo + (hi - lo) / 2;
    Integer c = CompareStrings(items_[static_cast<size_t>(mid)].string, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (duplicates_ != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::Sort() {
  SortBy([](TStringList* list, Integer a, Integer b) {
    return list->CompareStrings(list->items_[static_cast<size_t>(a)].string,
                                list->items_[static_cast<size_t>(b)].string);
  });
}

// Does nothing on a sorted list, whose order must stay that of CompareStrings.
void TStringList::CustomSort(const TStringListSortCompare& compare) {
  if (!sorted_) SortBy(compare);
}

// compare gets the list and two indexes into the items, which stay in place until the permutation
// is complete; after that they are moved into the new order. Fewer than two items raise no events.
void TStringList::SortBy(const TStringListSortCompare& compare) {
  if (GetCount() < 2) return;
  Changing();
  // Sort a permutation: compare sees the list unchanged while it runs.
  std::vector<Integer> order(items_.size());
  std::iota(order.begin(), order.end(), 0);
  MergeSort(order, [&](Integer a, Integer b) { return compare(this, a, b) < 0; });
  if (order.size() != items_.size())
    throw EStringListError("List changed while it was sorted");
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (Integer i : order) sorted.push_back(std::move(items_[static_cast<size_t>(i)]));
  items_ = std::move(sorted);
  Changed();
}

// Turning sorting on sorts the items first; turning it off keeps the current order.
void TStringList::SetSorted(bool value) {
  if (value == sorted_) return;
  if (value) Sort();
  sorted_ = value;
}

// A sorted list is sorted again because the new comparison may order the items differently.
void TStringList::SetCaseSensitive(bool value) {
  if (value == caseSensitive_) return;
  caseSensitive_ = value;
  if (sorted_) Sort();
}

Integer TStringList::CompareStrings(const AnsiString& s1, const AnsiString& s2) const {
  return caseSensitive_ ? AnsiCompareStr(s1, s2) : AnsiCompareText(s1, s2);
}

// Together with BeginUpdate and EndUpdate, this gives one OnChanging at the start of a batch and
// one OnChange at its end.
void TStringList::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}

// Nothing is raised while an update is open, so the edits inside a batch stay silent.
void TStringList::Changing() {
  if (UpdateCount() != 0 || !OnChanging) return;
  TNotifyEvent handler = OnChanging;  // the handler may reassign the event
  handler(this);
}

void TStringList::Changed() {
  if (UpdateCount() != 0 || !OnChange) return;
  TNotifyEvent handler = OnChange;
  handler(this);
}
