/*
 * Keeps a registry tree of keys and values under three roots for the whole process, read from a
 * text file on first use and written back whole through a temporary file and a rename. TRegistry
 * objects resolve a path against their open key and take the store's mutex to read or change the
 * tree. A change marks the tree dirty, and Changed then either saves at once or, with lazy
 * writing, leaves the save to CloseKey. The sim hooks switch where the tree lives (default file,
 * chosen file, memory) and install prefix denials that Denied checks before access. SaveStore and
 * Relocate take saveMutex before the tree mutex; the file itself is written outside the tree lock.
 */
#include "platform/rtl/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "platform/rtl/Descriptors.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Mutex.h"
#include "platform/rtl/NoDestructor.h"
#include "platform/rtl/RtlInternal.h"
#include "platform/rtl/SimHooks.h"
#include "platform/rtl/Strings.h"

using larkrtl::HexValue;
using larkrtl::TempSuffix;

namespace {

// Limits of the platform: a key name of 255 characters, 512 levels of keys. The file
// is read only up to kMaxFileSize.
constexpr size_t kMaxKeyName = 255;
// Parse counts levels per key line and Resolve counts the whole path, inherited part included, so
// no key in the tree is deeper than this; WriteKey recurses once per level.
constexpr size_t kMaxDepth = 512;
// A file that would pass this size is not cut short: ReadFile reports it as a load problem.
constexpr size_t kMaxFileSize = 64 * 1024 * 1024;
// Written as the first line by Serialize; Parse rejects a file whose first line differs.
constexpr const char* kHeader = "LARKSPOOL REGISTRY 1";

// type holds whatever number was stored or parsed, including codes GetDataInfo reports as
// rdUnknown; data holds the raw bytes.
struct Value {
  AnsiString name;
  DWORD type = REG_NONE;
  std::vector<Byte> data;
};

// Lookups ignore case through the upper-cased map key while name keeps the spelling the key was
// first made with; values are searched one by one with AnsiSameText.
struct Key {
  AnsiString name;
  std::map<AnsiString, std::unique_ptr<Key>> children;  // by upper-cased name
  std::vector<Value> values;                            // in the order they were made

  Value* FindValue(const AnsiString& valueName) {
    for (Value& v : values)
      if (AnsiSameText(v.name, valueName)) return &v;
    return nullptr;
  }
  Key* Child(const AnsiString& childName) {
    auto it = children.find(AnsiUpperCase(childName));
    return it == children.end() ? nullptr : it->second.get();
  }
  // Returns the existing child when one matches in any case and keeps its first spelling, so
  // AddChild("Foo") after AddChild("FOO") gives the key named FOO.
  Key* AddChild(const AnsiString& childName) {
    auto& slot = children[AnsiUpperCase(childName)];
    if (!slot) {
      slot = std::make_unique<Key>();
      slot->name = childName;
    }
    return slot.get();
  }
};

// Denied treats a root of 0 as any root; a Write denial only blocks write checks, and any other
// kind blocks reads too.
struct Denial {
  HKEY root;
  std::vector<AnsiString> prefix;  // upper-cased
  sim::RegistryDenial what;
};

// Default asks DefaultFile each time, File uses Store::file, and Memory has no file, so nothing is
// read or written.
enum class Place { Default, File, Memory };

struct Store {
  Mutex mutex;      // the tree and everything below
  Mutex saveMutex;  // one file write at a time, in order
  Place place LARK_GUARDED_BY(mutex) = Place::Default;
  std::string file LARK_GUARDED_BY(mutex);
  bool loaded LARK_GUARDED_BY(mutex) = false;
  bool dirty LARK_GUARDED_BY(mutex) = false;
  std::string loadProblem LARK_GUARDED_BY(mutex);
  Key roots[3] LARK_GUARDED_BY(mutex);
  std::vector<Denial> denials LARK_GUARDED_BY(mutex);
  // Atomic rather than guarded, because ChangeKey draws handles without holding mutex; each open
  // key takes the next value, 4 apart.
  std::atomic<uintptr_t> nextHandle{0x1000};
};

// A function-local static, made on first call and shared by every TRegistry and sim hook.
Store& GetStore() {
  static NoDestructor<Store> store;
  return *store;
}

// Only these three roots are kept; -1 makes Find answer null and SetRootKey throw.
int RootIndex(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return 0;
    case HKEY_CURRENT_USER: return 1;
    case HKEY_LOCAL_MACHINE: return 2;
    default: return -1;
  }
}

// Indexed the same way as RootIndex and Store::roots.
const char* const kRootNames[3] = {"HKCR", "HKCU", "HKLM"};
const HKEY kRoots[3] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};

// XDG_CONFIG_HOME counts only when absolute; otherwise HOME/.config, or /tmp/.config without HOME.
// Trailing slashes are trimmed, so "/cfg//" gives "/cfg/larkspool/registry".
std::string DefaultFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (config != nullptr && config[0] == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home != nullptr && home[0] != '\0' ? home : "/tmp") + "/.config";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/larkspool/registry";
}

// Empty for Memory; EnsureLoaded and SaveStore read an empty name as "no file".
std::string FileOf(const Store& s) LARK_REQUIRES(s.mutex) {
  switch (s.place) {
    case Place::Default: return DefaultFile();
    case Place::File: return s.file;
    case Place::Memory: break;
  }
  return {};
}

// --- The file ---

bool Printable(unsigned char c) { return c > 0x20 && c < 0x7F && c != '%' && c != '\\'; }

// Bytes outside the printable range, plus '%' and backslash, become %HH in capitals: "a b" becomes
// "a%20b". Escaped names therefore never hold the blank Tokens splits on or the backslash that
// separates path segments.
std::string Escape(const AnsiString& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (Printable(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Inverse of Escape. It refuses a '%' without two more characters ("%4" fails as i + 2 reaches the
// size), bad hex digits, and raw bytes Escape would have encoded; "%41" gives 65.
bool Unescape(const std::string& text, AnsiString& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (Printable(c)) {
      out.push_back(text[i]);
    } else {
      return false;
    }
  }
  return true;
}

// Writes a K line for every key, even one without values, so empty keys survive a reload; a root
// has the empty path ":". A value named "" of type 1 with no data gives "V 1 : :". Children follow
// in map order, by upper-cased name.
void WriteKey(std::string& out, int root, const std::string& path, const Key& key) {
  out += "K ";
  out += kRootNames[root];
  out += " :";
  out += path;
  out += '\n';
  static const char hex[] = "0123456789abcdef";
  for (const Value& v : key.values) {
    out += "V " + std::to_string(v.type) + " :" + Escape(v.name) + " :";
    for (const Byte b : v.data) {
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    }
    out += '\n';
  }
  for (const auto& [folded, child] : key.children)
    WriteKey(out, root, path.empty() ? Escape(child->name) : path + '\\' + Escape(child->name), *child);
}

// The header, then the roots in the order HKCR, HKCU, HKLM.
std::string Serialize(const Store& s) LARK_REQUIRES(s.mutex) {
  std::string out = std::string(kHeader) + '\n';
  for (int r = 0; r < 3; ++r) WriteKey(out, r, "", s.roots[r]);
  return out;
}

// Splits on single blanks.
std::vector<std::string> Tokens(const std::string& line) {
  // Every single blank splits, so two blanks in a row give an empty token, and every line gives at
  // least one token; Parse reads t[0] without a check. "K HKCU :" gives {"K", "HKCU", ":"}.
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t blank = line.find(' ', start);
    out.push_back(line.substr(start, blank - start));
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  return out;
}

// Reads the file's text into roots; answers what is wrong with it, or "".
std::string Parse(const std::string& text, Key (&roots)[3]) {
  // Keys and values go straight into roots as they are read; on a problem EnsureLoaded clears
  // whatever was added.
  size_t at = 0;
  size_t lineNumber = 0;
  // The key of the latest K line; each V line attaches its value there.
  Key* current = nullptr;
  auto problem = [&](const std::string& what) { return "line " + std::to_string(lineNumber) + ": " + what; };
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    // The text must end with a newline; any bytes after the last one make the file damaged.
    if (end == std::string::npos) {
      ++lineNumber;
      return problem("the last line is cut off");
    }
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    if (lineNumber == 1) {
      if (line != kHeader) return problem("not a registry file");
      continue;
    }
    const std::vector<std::string> t = Tokens(line);
    if (t[0] == "K") {
      // A key line is exactly "K <root> :<path>", and an empty path names the root itself. A K
      // line for an existing key reopens it through AddChild, so its values add to or replace
      // earlier ones.
      if (t.size() != 3 || t[2].empty() || t[2][0] != ':') return problem("a key line is malformed");
      int root = -1;
      for (int r = 0; r < 3; ++r)
        if (t[1] == kRootNames[r]) root = r;
      if (root < 0) return problem("unknown root \"" + t[1].substr(0, 16) + "\"");
      current = &roots[root];
      const std::string path = t[2].substr(1);
      if (!path.empty()) {
        size_t start = 0;
        size_t depth = 0;
        for (;;) {
          const size_t sep = path.find('\\', start);
          AnsiString name;
          // A decoded backslash (%5C) is refused because Resolve could never reach such a name as
          // one segment.
          if (!Unescape(path.substr(start, sep - start), name) || name.empty() || name.size() > kMaxKeyName ||
              name.find('\\') != AnsiString::npos)
            return problem("a key name is malformed");
          if (++depth > kMaxDepth) return problem("keys nested too deeply");
          current = current->AddChild(name);
          if (sep == std::string::npos) break;
          start = sep + 1;
        }
      }
    } else if (t[0] == "V") {
      if (current == nullptr) return problem("a value before any key");
      // A value line is exactly "V <type> :<name> :<hex>", with the name escaped and the data as
      // lowercase or uppercase hex pairs.
      if (t.size() != 4 || t[2].empty() || t[2][0] != ':' || t[3].empty() || t[3][0] != ':')
        return problem("a value line is malformed");
      char* stop = nullptr;
      errno = 0;
      const unsigned long type = std::strtoul(t[1].c_str(), &stop, 10);
      // strtoul accepts a leading sign and negates, so signs are refused explicitly; the range
      // check keeps the type within 32 bits.
      if (t[1].empty() || *stop != '\0' || errno != 0 || type > 0xFFFFFFFFul || t[1][0] == '-' || t[1][0] == '+')
        return problem("a value type is malformed");
      Value v;
      v.type = static_cast<DWORD>(type);
      if (!Unescape(t[2].substr(1), v.name)) return problem("a value name is malformed");
      const std::string& hex = t[3];
      // t[3] starts with ':', so the pairs begin at index 1: ":0a01" gives the bytes 0x0a and
      // 0x01, and ":" alone gives empty data.
      if ((hex.size() - 1) % 2 != 0) return problem("value data is malformed");
      v.data.reserve((hex.size() - 1) / 2);
      for (size_t i = 1; i < hex.size(); i += 2) {
        const int hi = HexValue(hex[i]);
        const int lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return problem("value data is malformed");
        v.data.push_back(static_cast<Byte>(hi * 16 + lo));
      }
      // A repeated name replaces the earlier value in place, keeping its first position.
      if (Value* existing = current->FindValue(v.name))
        *existing = std::move(v);
      else
        current->values.push_back(std::move(v));
    } else {
      return problem("unknown line");
    }
  }
  // Only zero bytes reach here with no lines; a file holding just the header loads as an empty
  // tree.
  if (lineNumber == 0) return "the file is empty";
  return {};
}

// Replaces the file with content: a temporary file beside it, flushed, then renamed
// over it. Answers what went wrong, or "" (the old file stays whole on failure).
std::string WriteFileAtomically(const std::string& fileName, const std::string& content) {
  const size_t slash = fileName.find_last_of('/');
  // "reg" gives ".", "/reg" gives "/", "/a/b/reg" gives "/a/b".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
  if (!DirectoryExists(dir) && !ForceDirectories(dir)) return "cannot make the folder " + dir;
  // Simulated faults report EIO, like a real failure at that step.
  if (sim::ShouldFail(sim::Fault::FileCreate)) return std::string("cannot create a temporary file (") + std::strerror(EIO) + ")";
  std::string tempName;
  ScopedFd fd;
  // O_EXCL with a fresh suffix each try; only a name collision (EEXIST) tries again, up to 100
  // times, and any other error stops at once.
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    tempName = fileName + ".~" + TempSuffix();
    fd.Reset(RetryOnEintr([&] { return ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }));
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) return std::string("cannot create a temporary file (") + std::strerror(errno) + ")";
  // Closes and removes the temporary file, so a failed write leaves nothing beside the target and
  // the old file untouched.
  auto abandon = [&](const std::string& why) {
    fd.Reset();
    ::unlink(tempName.c_str());
    return why;
  };
  size_t written = 0;
  while (written < content.size()) {
    if (sim::ShouldFail(sim::Fault::FileWrite)) return abandon(std::string("cannot write (") + std::strerror(EIO) + ")");
    const ssize_t n =
        RetryOnEintr([&] { return ::write(fd.Get(), content.data() + written, content.size() - written); });
    // Short writes continue from where they stopped; a write of zero bytes is reported as EIO.
    if (n <= 0) return abandon(std::string("cannot write (") + std::strerror(n < 0 ? errno : EIO) + ")");
    written += static_cast<size_t>(n);
  }
  // Flushing before the rename means the name never points at a file whose data has not reached
  // the disk.
  if (::fsync(fd.Get()) != 0) return abandon(std::string("cannot flush (") + std::strerror(errno) + ")");
  if (fd.Close() != 0) return abandon(std::string("cannot write (") + std::strerror(errno) + ")");
  if (sim::ShouldFail(sim::Fault::FileRename)) return abandon(std::string("cannot replace it (") + std::strerror(EIO) + ")");
  if (::rename(tempName.c_str(), fileName.c_str()) != 0)
    return abandon(std::string("cannot replace it (") + std::strerror(errno) + ")");
  // Syncs the folder so the rename itself is recorded; a failure here is not reported, since the
  // file is already replaced.
  const ScopedFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd) ::fsync(dirFd.Get());
  return {};
}

// Reads the file, up to kMaxFileSize; answers what went wrong, or "" (also for a
// missing file, which reads as absent).
std::string ReadFile(const std::string& fileName, std::string& content, bool& exists) {
  content.clear();
  // exists turns true once the file opens, even if reading then fails, so EnsureLoaded may move
  // aside a file it could not read.
  exists = false;
  ScopedFd fd(RetryOnEintr([&] { return ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd) return errno == ENOENT ? std::string() : std::string("cannot open it (") + std::strerror(errno) + ")";
  exists = true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = RetryOnEintr([&] { return ::read(fd.Get(), buffer, sizeof buffer); });
    if (n < 0) return std::string("cannot read it (") + std::strerror(errno) + ")";
    if (n == 0) break;
    // Checked before appending, so content never grows past kMaxFileSize.
    if (content.size() + static_cast<size_t>(n) > kMaxFileSize)
      return "it is larger than " + std::to_string(kMaxFileSize) + " bytes";
    content.append(buffer, static_cast<size_t>(n));
  }
  return {};
}

// The three root Key objects stay; only their children and values go.
void ClearTree(Store& s) LARK_REQUIRES(s.mutex) {
  for (Key& root : s.roots) {
    root.children.clear();
    root.values.clear();
  }
}

// Reads the tree from the file on first use.
void EnsureLoaded(Store& s) LARK_REQUIRES(s.mutex) {
  // loaded is set first, so a place is tried once even when loading fails; Relocate clears it to
  // allow another try.
  if (s.loaded) return;
  s.loaded = true;
  s.dirty = false;
  s.loadProblem.clear();
  ClearTree(s);
  const std::string file = FileOf(s);
  if (file.empty()) return;
  std::string content;
  bool exists = false;
  std::string problem = ReadFile(file, content, exists);
  // A missing file is not a problem: the registry starts empty and the first save creates the
  // file.
  if (problem.empty() && exists) problem = Parse(content, s.roots);
  if (problem.empty()) return;
  // A partly parsed tree is thrown away, so a damaged file gives an empty registry rather than
  // half of one.
  ClearTree(s);
  s.loadProblem = problem;
  // Keep the damaged file for whoever wants to look at it, out of the way of the next write.
  const std::string aside = file + ".damaged";
  // Moving the file aside lets the next save write a fresh file under the original name.
  const bool kept = exists && ::rename(file.c_str(), aside.c_str()) == 0;
  std::fprintf(stderr, "larkspool: the registry file %s is damaged (%s)%s; the registry starts empty.\n",
               file.c_str(), problem.c_str(), kept ? (", kept as " + aside).c_str() : "");
}

// Writes the tree when it changed. Answers what went wrong, or "".
std::string SaveStore() {
  Store& s = GetStore();
  // Held through the whole write, so saves reach the file one after another and Relocate cannot
  // change the place midway.
  MutexLock saving(s.saveMutex);
  std::string content;
  std::string file;
  {
    MutexLock lock(s.mutex);
    if (!s.dirty) return {};
    file = FileOf(s);
    // dirty is cleared under the lock before writing, so a change made during the write sets it
    // again and gets its own save. The snapshot is taken under the lock and written after it is
    // released, so tree access need not wait on the disk.
    s.dirty = false;
    // In memory, clearing dirty is all a save does.
    if (file.empty()) return {};
    content = Serialize(s);
  }
  std::string why = WriteFileAtomically(file, content);
  if (!why.empty()) {
    MutexLock lock(s.mutex);
    // Only when the place is still the same: the changes are kept for the next write.
    if (FileOf(s) == file) s.dirty = true;
    std::fprintf(stderr, "larkspool: cannot write the registry file %s: %s\n", file.c_str(), why.c_str());
    return "cannot write the registry file " + file + ": " + why;
  }
  return {};
}

// A denial matches when its root is 0 or equal, its kind applies, and its upper-cased prefix is a
// leading part of path. The prefix {SOFTWARE} matches Software\X but not Soft, and an empty prefix
// matches every key of its root.
bool Denied(const Store& s, HKEY root, const std::vector<AnsiString>& path, bool write)
    LARK_REQUIRES(s.mutex) {
  for (const Denial& d : s.denials) {
    if (d.root != 0 && d.root != root) continue;
    if (d.what == sim::RegistryDenial::Write && !write) continue;
    if (d.prefix.size() > path.size()) continue;
    bool match = true;
    for (size_t i = 0; i < d.prefix.size() && match; ++i) match = AnsiUpperCase(path[i]) == d.prefix[i];
    if (match) return true;
  }
  return false;
}

// True when the mask holds any of the write bits.
bool WantsWrite(DWORD access) { return (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK)) != 0; }

// The key at path, or null.
Key* Find(Store& s, HKEY root, const std::vector<AnsiString>& path) LARK_REQUIRES(s.mutex) {
  // Most tree access goes through here, so the first use after a Relocate loads the file. An empty
  // path answers the root key.
  EnsureLoaded(s);
  const int r = RootIndex(root);
  if (r < 0) return nullptr;
  Key* key = &s.roots[r];
  for (const AnsiString& name : path) {
    key = key->Child(name);
    if (key == nullptr) return nullptr;
  }
  return key;
}

// Joins names with backslashes and no leading one, as GetCurrentPath reports them.
AnsiString JoinPath(const std::vector<AnsiString>& path) {
  AnsiString out;
  for (const AnsiString& name : path) {
    if (!out.empty()) out += '\\';
    out += name;
  }
  return out;
}

[[noreturn]] void ReadError(const AnsiString& name) {
  throw ERegistryException("Invalid data type for '" + name + "'");
}

}  // namespace

// --- TRegistry ---

TRegistry::TRegistry(DWORD access) : access_(access) {}

// Closing the key saves any change left pending by lazy writing.
TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY root) {
  // An unknown root throws before the open key is closed; a valid one closes it, saving what is
  // pending.
  if (RootIndex(root) < 0) throw ERegistryException("Invalid root key");
  CloseKey();
  rootKey_ = root;
}

AnsiString TRegistry::GetCurrentPath() const { return open_ ? JoinPath(currentPath_) : AnsiString(); }

// A leading backslash starts from the root; otherwise the path continues from the open key. One
// trailing backslash is dropped, and a key of "" or "\" gives the root or the open key. With A\B
// open, "C\D" gives {A,B,C,D}, "\C" gives {C}, and "\\C" or "A\\B" fail on the empty name.
bool TRegistry::Resolve(const AnsiString& key, std::vector<AnsiString>& path) const {
  path.clear();
  size_t start = 0;
  if (!key.empty() && key[0] == '\\') {
    start = 1;
  } else if (open_) {
    path = currentPath_;
  }
  AnsiString rest = key.substr(start);
  if (!rest.empty() && rest[0] == '\\') return false;  // an empty name after the root
  if (!rest.empty() && rest.back() == '\\') rest.pop_back();
  if (rest.empty()) return true;
  size_t from = 0;
  for (;;) {
    const size_t sep = rest.find('\\', from);
    AnsiString name = rest.substr(from, sep == AnsiString::npos ? AnsiString::npos : sep - from);
    if (name.empty() || name.size() > kMaxKeyName) return false;
    path.push_back(std::move(name));
    if (path.size() > kMaxDepth) return false;
    if (sep == AnsiString::npos) break;
    from = sep + 1;
  }
  return true;
}

// CloseKey runs first, so a change pending on the previous key is saved before the new key opens.
void TRegistry::ChangeKey(std::vector<AnsiString> path, DWORD access) {
  CloseKey();
  currentPath_ = std::move(path);
  currentAccess_ = access;
  currentKey_ = GetStore().nextHandle.fetch_add(4);
  open_ = true;
}

bool TRegistry::OpenKey(const AnsiString& key, bool canCreate) {
  std::vector<AnsiString> path;
  if (!Resolve(key, path)) return false;
  Store& s = GetStore();
  bool created = false;
  {
    MutexLock lock(s.mutex);
    // Checked with the write-ness of the access this object was made with; making a missing key
    // also needs write permission.
    if (Denied(s, rootKey_, path, WantsWrite(access_))) return false;
    if (Find(s, rootKey_, path) == nullptr) {
      if (!canCreate || Denied(s, rootKey_, path, true)) return false;
      // Every missing level of the path is made, not only the last.
      Key* k = &s.roots[RootIndex(rootKey_)];
      for (const AnsiString& name : path) k = k->AddChild(name);
      s.dirty = true;
      created = true;
    }
  }
  ChangeKey(std::move(path), access_);
  // After the lock is released: Changed may call SaveStore, which takes the same non-recursive
  // mutex. It comes after ChangeKey, because ChangeKey's CloseKey would otherwise save at once and
  // clear the pending change.
  if (created) Changed();
  return true;
}

bool TRegistry::OpenKeyReadOnly(const AnsiString& key) {
  std::vector<AnsiString> path;
  if (!Resolve(key, path)) return false;
  Store& s = GetStore();
  {
    MutexLock lock(s.mutex);
    if (Denied(s, rootKey_, path, false) || Find(s, rootKey_, path) == nullptr) return false;
  }
  // Opened with KEY_READ, so PutData, DeleteValue and RenameValue refuse on it.
  ChangeKey(std::move(path), KEY_READ);
  return true;
}

void TRegistry::CloseKey() {
  open_ = false;
  currentPath_.clear();
  currentKey_ = 0;
  currentAccess_ = 0;
  // A failed save here is reported by SaveStore on stderr only, and the tree stays dirty for a
  // later save.
  if (changed_) {
    changed_ = false;
    SaveStore();
  }
}

void TRegistry::Changed() {
  changed_ = true;
  // With lazy writing the save waits for CloseKey; otherwise it happens now and a failure throws.
  if (!lazyWrite_) {
    changed_ = false;
    const std::string why = SaveStore();
    if (!why.empty()) throw ERegistryException("Failed to write the registry: " + why);
  }
}

// Throws rather than answering false, and leaves the open key as it was; an existing key needs
// only read permission.
bool TRegistry::CreateKey(const AnsiString& key) {
  std::vector<AnsiString> path;
  bool ok = Resolve(key, path);
  bool created = false;
  if (ok) {
    Store& s = GetStore();
    MutexLock lock(s.mutex);
    if (Find(s, rootKey_, path) == nullptr) {
      if (Denied(s, rootKey_, path, true)) {
        ok = false;
      } else {
        Key* k = &s.roots[RootIndex(rootKey_)];
        for (const AnsiString& name : path) k = k->AddChild(name);
        s.dirty = true;
        created = true;
      }
    } else if (Denied(s, rootKey_, path, false)) {
      ok = false;
    }
  }
  if (!ok) throw ERegistryException("Failed to create key " + key);
  if (created) Changed();
  return true;
}

bool TRegistry::DeleteKey(const AnsiString& key) {
  std::vector<AnsiString> path;
  // An empty path, the root itself, is never deleted.
  if (!Resolve(key, path) || path.empty()) return false;
  Store& s = GetStore();
  std::unique_ptr<Key> doomed;
  {
    MutexLock lock(s.mutex);
    if (Denied(s, rootKey_, path, true)) return false;
    const AnsiString last = path.back();
    path.pop_back();
    Key* parent = Find(s, rootKey_, path);
    if (parent == nullptr) return false;
    auto it = parent->children.find(AnsiUpperCase(last));
    if (it == parent->children.end()) return false;
    // The subtree is moved out so it is destroyed when the function returns, after the lock is
    // released. Another TRegistry open inside it then finds nothing.
    doomed = std::move(it->second);
    parent->children.erase(it);
    s.dirty = true;
  }
  Changed();
  return true;
}

bool TRegistry::KeyExists(const AnsiString& key) {
  std::vector<AnsiString> path;
  if (!Resolve(key, path)) return false;
  Store& s = GetStore();
  MutexLock lock(s.mutex);
  // A denied key looks absent rather than failing in another way.
  return !Denied(s, rootKey_, path, false) && Find(s, rootKey_, path) != nullptr;
}

bool TRegistry::HasSubKeys() {
  if (!open_) return false;
  Store& s = GetStore();
  MutexLock lock(s.mutex);
  Key* k = Find(s, rootKey_, currentPath_);
  return k != nullptr && !k->children.empty();
}

void TRegistry::GetKeyNames(TStrings* strings) {
  strings->Clear();
  if (!open_) return;
  std::vector<AnsiString> names;
  {
    Store& s = GetStore();
    MutexLock lock(s.mutex);
    Key* k = Find(s, rootKey_, currentPath_);
    if (k == nullptr) return;
    // Names come in upper-cased order and are added to strings after the lock is released, so
    // TStrings code runs without the store mutex.
    for (const auto& [folded, child] : k->children) names.push_back(child->name);
  }
  for (const AnsiString& name : names) strings->Add(name);
}

void TRegistry::GetValueNames(TStrings* strings) {
  strings->Clear();
  if (!open_) return;
  std::vector<AnsiString> names;
  {
    Store& s = GetStore();
    MutexLock lock(s.mutex);
    Key* k = Find(s, rootKey_, currentPath_);
    if (k == nullptr) return;
    // Values keep the order they were made in.
    for (const Value& v : k->values) names.push_back(v.name);
  }
  for (const AnsiString& name : names) strings->Add(name);
}

bool TRegistry::ValueExists(const AnsiString& name) {
  TRegDataInfo info;
  return GetDataInfo(name, info);
}

bool TRegistry::GetDataInfo(const AnsiString& name, TRegDataInfo& info) {
  // Reset first, so a missing value leaves info empty.
  info = TRegDataInfo{};
  if (!open_) return false;
  Store& s = GetStore();
  MutexLock lock(s.mutex);
  Key* k = Find(s, rootKey_, currentPath_);
  Value* v = k ? k->FindValue(name) : nullptr;
  if (v == nullptr) return false;
  switch (v->type) {
    case REG_SZ: info.RegData = rdString; break;
    case REG_EXPAND_SZ: info.RegData = rdExpandString; break;
    case REG_DWORD: info.RegData = rdInteger; break;
    case REG_BINARY: info.RegData = rdBinary; break;
    default: info.RegData = rdUnknown; break;
  }
  // The size in bytes, including the NUL that WriteString stores.
  info.DataSize = static_cast<Integer>(v->data.size());
  return true;
}

Integer TRegistry::GetDataSize(const AnsiString& name) {
  TRegDataInfo info;
  return GetDataInfo(name, info) ? info.DataSize : -1;
}

TRegDataType TRegistry::GetDataType(const AnsiString& name) {
  TRegDataInfo info;
  return GetDataInfo(name, info) ? info.RegData : rdUnknown;
}

std::vector<Byte> TRegistry::GetData(const AnsiString& name, DWORD* type) {
  if (open_) {
    Store& s = GetStore();
    MutexLock lock(s.mutex);
    Key* k = Find(s, rootKey_, currentPath_);
    if (Value* v = k ? k->FindValue(name) : nullptr) {
      *type = v->type;
      // Returns a copy, so the caller holds no reference into the tree after the lock is released.
      return v->data;
    }
  }
  throw ERegistryException("Failed to get data for '" + name + "'");
}

void TRegistry::PutData(const AnsiString& name, const void* data, size_t size, DWORD type) {
  bool ok = false;
  // Needs KEY_SET_VALUE on the open key as well as no write denial; a read-only open fails here.
  if (open_ && (currentAccess_ & KEY_SET_VALUE) != 0) {
    Store& s = GetStore();
    MutexLock lock(s.mutex);
    Key* k = Find(s, rootKey_, currentPath_);
    if (k != nullptr && !Denied(s, rootKey_, currentPath_, true)) {
      Value* v = k->FindValue(name);
      if (v == nullptr) {
        // A new value goes at the end of the value list.
        k->values.push_back(Value{name, type, {}});
        v = &k->values.back();
      }
      v->type = type;
      const auto* bytes = static_cast<const Byte*>(data);
      v->data.assign(bytes, bytes + size);
      s.dirty = true;
      ok = true;
    }
  }
  if (!ok) throw ERegistryException("Failed to set data for '" + name + "'");
  Changed();
}

bool TRegistry::DeleteValue(const AnsiString& name) {
  if (!open_ || (currentAccess_ & KEY_SET_VALUE) == 0) return false;
  {
    Store& s = GetStore();
    MutexLock lock(s.mutex);
    Key* k = Find(s, rootKey_, currentPath_);
    if (k == nullptr || Denied(s, rootKey_, currentPath_, true)) return false;
    Value* v = k->FindValue(name);
    if (v == nullptr) return false;
    // The index comes from the pointer's place in the vector; the other values keep their order.
    k->values.erase(k->values.begin() + (v - k->values.data()));
    s.dirty = true;
  }
  Changed();
  return true;
}

void TRegistry::RenameValue(const AnsiString& oldName, const AnsiString& newName) {
  {
    Store& s = GetStore();
    MutexLock lock(s.mutex);
    Key* k = open_ ? Find(s, rootKey_, currentPath_) : nullptr;
    Value* v = k ? k->FindValue(oldName) : nullptr;
    if (v == nullptr) throw ERegistryException("Failed to get data for '" + oldName + "'");
    // Renaming to the same name (in any case) changes the spelling only.
    if ((!AnsiSameText(oldName, newName) && k->FindValue(newName) != nullptr) ||
        (currentAccess_ & KEY_SET_VALUE) == 0 || Denied(s, rootKey_, currentPath_, true))
      throw ERegistryException("Failed to set data for '" + newName + "'");
    // The value keeps its place in the list; only its spelling changes.
    v->name = newName;
    s.dirty = true;
  }
  Changed();
}

AnsiString TRegistry::ReadString(const AnsiString& name) {
  // A missing value (size -1) or an empty one answers "" without throwing.
  if (GetDataSize(name) <= 0) return {};
  DWORD type = REG_NONE;
  const std::vector<Byte> data = GetData(name, &type);
  if (type != REG_SZ && type != REG_EXPAND_SZ) ReadError(name);
  AnsiString text(data.begin(), data.end());
  const size_t nul = text.find('\0');
  // Cut at the first NUL: "abc" is stored as 4 bytes by WriteString and reads back as "abc".
  if (nul != AnsiString::npos) text.resize(nul);
  return text;
}

Integer TRegistry::ReadInteger(const AnsiString& name) {
  DWORD type = REG_NONE;
  const std::vector<Byte> data = GetData(name, &type);
  // Exactly 4 bytes, copied as they lie in memory, the way WriteInteger stores them.
  if (type != REG_DWORD || data.size() != 4) ReadError(name);
  Integer value;
  std::memcpy(&value, data.data(), 4);
  return value;
}

bool TRegistry::ReadBool(const AnsiString& name) { return ReadInteger(name) != 0; }

double TRegistry::ReadFloat(const AnsiString& name) {
  DWORD type = REG_NONE;
  const std::vector<Byte> data = GetData(name, &type);
  // Only a REG_BINARY value of exactly sizeof(double) bytes, as WriteFloat makes it.
  if (type != REG_BINARY || data.size() != sizeof(double)) ReadError(name);
  double value;
  std::memcpy(&value, data.data(), sizeof value);
  return value;
}

TDateTime TRegistry::ReadDateTime(const AnsiString& name) { return ReadFloat(name); }

Integer TRegistry::ReadBinaryData(const AnsiString& name, void* buffer, Integer bufSize) {
  TRegDataInfo info;
  // A missing value answers 0 rather than throwing.
  if (!GetDataInfo(name, info)) return 0;
  if ((info.RegData != rdBinary && info.RegData != rdUnknown) || info.DataSize > bufSize) ReadError(name);
  DWORD type = REG_NONE;
  const std::vector<Byte> data = GetData(name, &type);
  // Checked again because the lock is released between GetDataInfo and GetData.
  if (static_cast<Integer>(data.size()) > bufSize) ReadError(name);  // changed meanwhile
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return static_cast<Integer>(data.size());
}

void TRegistry::WriteString(const AnsiString& name, const AnsiString& value) {
  // Stores the terminating NUL as well, so the size is the length plus one.
  PutData(name, value.c_str(), value.size() + 1, REG_SZ);
}

void TRegistry::WriteExpandString(const AnsiString& name, const AnsiString& value) {
  PutData(name, value.c_str(), value.size() + 1, REG_EXPAND_SZ);
}

void TRegistry::WriteInteger(const AnsiString& name, Integer value) { PutData(name, &value, 4, REG_DWORD); }

void TRegistry::WriteBool(const AnsiString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteFloat(const AnsiString& name, double value) {
  PutData(name, &value, sizeof value, REG_BINARY);
}

void TRegistry::WriteDateTime(const AnsiString& name, TDateTime value) { WriteFloat(name, value); }

void TRegistry::WriteBinaryData(const AnsiString& name, const void* buffer, Integer bufSize) {
  // A null buffer is allowed only with a size of 0.
  if (bufSize < 0 || (bufSize > 0 && buffer == nullptr)) throw ERegistryException("Failed to set data for '" + name + "'");
  PutData(name, buffer, static_cast<size_t>(bufSize), REG_BINARY);
}

// --- The simulated world's hooks ---

namespace sim {

namespace {

void Relocate(Place place, const std::string& file) {
  Store& s = GetStore();
  // saveMutex first, the same order as SaveStore, so no save is in flight while the place changes.
  // Unsaved changes are dropped, and the next access loads from the new place.
  MutexLock saving(s.saveMutex);
  MutexLock lock(s.mutex);
  s.place = place;
  s.file = file;
  s.loaded = false;
  s.dirty = false;
  s.loadProblem.clear();
  ClearTree(s);
}

}  // namespace

void UseRegistryFile(const std::string& path) { Relocate(Place::File, path); }
void UseMemoryRegistry() { Relocate(Place::Memory, {}); }
void UseDefaultRegistryFile() { Relocate(Place::Default, {}); }

// Empty when the registry lives in memory.
std::string RegistryFilePath() {
  Store& s = GetStore();
  MutexLock lock(s.mutex);
  return FileOf(s);
}

std::string RegistryLoadProblem() {
  Store& s = GetStore();
  MutexLock lock(s.mutex);
  return s.loadProblem;
}

void DenyRegistryAccess(uintptr_t root, const std::string& path, RegistryDenial what) {
  Denial d{root, {}, what};
  // Splits on backslashes and skips empty segments, so "\Software\\X\" gives {SOFTWARE, X} and an
  // empty path denies the whole root, or every root with root 0.
  size_t from = 0;
  while (from < path.size()) {
    size_t sep = path.find('\\', from);
    if (sep == std::string::npos) sep = path.size();
    if (sep > from) d.prefix.push_back(AnsiUpperCase(path.substr(from, sep - from)));
    from = sep + 1;
  }
  Store& s = GetStore();
  MutexLock lock(s.mutex);
  s.denials.push_back(std::move(d));
}

void AllowRegistryAccess() {
  Store& s = GetStore();
  MutexLock lock(s.mutex);
  // Removes every denial at once; there is no way to lift just one.
  s.denials.clear();
}

}  // namespace sim
