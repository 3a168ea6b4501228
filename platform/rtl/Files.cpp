/*
 * Implements the framework's file and folder calls on POSIX; CopyFile reports failures as platform
 * error codes through SetLastError. Renames never replace an existing name, and CopyFile writes
 * into a temporary file beside the target that is renamed into place only after every byte is
 * synced. The path helpers split names at '/', '\' and ':', while ForceDirectories separates
 * folders only at '/'. sim hooks can make deletes, renames, file creation and writes fail, and
 * tests can set the program's own path.
 */
#include "platform/rtl/Files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/rtl/Descriptors.h"
#include "platform/rtl/LastError.h"
#include "platform/rtl/Mutex.h"
#include "platform/rtl/SimHooks.h"

namespace {

bool IsPathDelimiter(char c) { return c == '/' || c == '\\'; }
// ':' counts as the drive delimiter, so "c:x" splits into "c:" and "x".
bool IsDelimiter(char c) { return c == '/' || c == '\\' || c == ':'; }

// Index of the last delimiter, or npos.
size_t LastDelimiter(const AnsiString& s) {
  for (size_t i = s.size(); i > 0; --i)
    if (IsDelimiter(s[i - 1])) return i - 1;
  return AnsiString::npos;
}

// Index of the '.' that starts the extension, or npos: the last of '.' and the
// delimiters must be a '.', so a dot in a folder's name is never taken for one.
size_t ExtensionStart(const AnsiString& s) {
  for (size_t i = s.size(); i > 0; --i) {
    const char c = s[i - 1];
    if (c == '.') return i - 1;
    if (IsDelimiter(c)) return AnsiString::npos;
  }
  return AnsiString::npos;
}

// Renames without replacing: renameat2 where the file system has it, else a hard
// link (which fails on an existing name) and an unlink.
bool RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // Only errors meaning the file system lacks RENAME_NOREPLACE fall through; EEXIST and the rest
  // fail here with errno kept.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (link(from, to) == 0) {
    if (unlink(from) == 0) return true;
    // The source could not be removed: the new link is dropped so only the old name remains, and
    // the unlink's errno is what the caller sees.
    const int saved = errno;
    unlink(to);
    errno = saved;
    return false;
  }
  // Any link failure other than EPERM, including EEXIST, is final.
  if (errno != EPERM) return false;
  // Folders cannot be linked: check and rename, the best this file system allows.
  struct stat st;
  if (lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from, to) == 0;
}

// write may take fewer bytes than asked, so the loop advances by what each call wrote; a sim fault
// is checked before every write.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    if (sim::ShouldFail(sim::Fault::FileWrite)) {
      errno = EIO;
      return false;
    }
    const ssize_t n = RetryOnEintr([&] { return write(fd, data, size); });
    if (n < 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Any errno not listed maps to ERROR_ACCESS_DENIED.
DWORD ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_ACCESS_DENIED;
  }
}

BOOL CopyFailed(int err) {
  SetLastError(ErrorFromErrno(err));
  return 0;
}

Mutex gProgramMutex;
AnsiString gProgramPath LARK_GUARDED_BY(gProgramMutex);  // set by tests; empty means the real executable

}  // namespace

bool FileExists(const AnsiString& fileName) {
  struct stat st;
  return !fileName.empty() && stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const AnsiString& directory) {
  struct stat st;
  return !directory.empty() && stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const AnsiString& fileName) {
  if (fileName.empty() || sim::ShouldFail(sim::Fault::FileDelete)) return false;
  return unlink(fileName.c_str()) == 0;
}

bool RenameFile(const AnsiString& oldName, const AnsiString& newName) {
  if (oldName.empty() || newName.empty() || sim::ShouldFail(sim::Fault::FileRename)) return false;
  return RenameNoReplace(oldName.c_str(), newName.c_str());
}

BOOL CopyFile(const char* existingFileName, const char* newFileName, BOOL failIfExists) {
  if (existingFileName == nullptr || newFileName == nullptr || *existingFileName == '\0' ||
      *newFileName == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const ScopedFd src(open(existingFileName, O_RDONLY | O_CLOEXEC));
  if (!src) return CopyFailed(errno);
  struct stat st;
  // A folder given as the source fails as EACCES, that is ERROR_ACCESS_DENIED.
  const int statErr = fstat(src.Get(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EACCES : 0;
  if (statErr != 0) return CopyFailed(statErr);
  if (failIfExists) {
    struct stat existing;
    if (lstat(newFileName, &existing) == 0) return CopyFailed(EEXIST);
  }

  const AnsiString target = newFileName;
  // For "out/x.txt" the temporary is "out/.x.txt.XXXXXX", which mkostemp fills in; a bare "x.txt"
  // gives ".x.txt.XXXXXX" in the working folder.
  AnsiString temp = ExtractFilePath(target) + "." + ExtractFileName(target) + ".XXXXXX";
  if (sim::ShouldFail(sim::Fault::FileCreate)) return CopyFailed(EACCES);
  ScopedFd dst(mkostemp(temp.data(), O_CLOEXEC));
  // mkostemp answers ENOENT when the target's folder is missing; it is reported as ENOTDIR, so
  // ERROR_PATH_NOT_FOUND.
  if (!dst) return CopyFailed(errno == ENOENT ? ENOTDIR : errno);  // the target's folder is missing

  // The copy gets the source's permission bits; if that fails, ok is false and the copy loop is
  // skipped.
  bool ok = fchmod(dst.Get(), st.st_mode & 07777) == 0;
  std::vector<char> buffer(64 * 1024);
  while (ok) {
    const ssize_t n = RetryOnEintr([&] { return read(src.Get(), buffer.data(), buffer.size()); });
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = WriteAll(dst.Get(), buffer.data(), static_cast<size_t>(n));
  }
  if (ok) ok = fdatasync(dst.Get()) == 0;
  // errno is taken before Close can change it; Close's own errno replaces it only when every
  // earlier step succeeded.
  int err = errno;
  if (dst.Close() != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok) {
    if (sim::ShouldFail(sim::Fault::FileRename)) {
      ok = false;
      err = EACCES;
    } else if (failIfExists ? !RenameNoReplace(temp.c_str(), newFileName)
                            : rename(temp.c_str(), newFileName) != 0) {
      ok = false;
      err = errno;
    }
  }
  if (!ok) {
    // On every failure after mkostemp the temporary is removed, so no partial file remains.
    unlink(temp.c_str());
    return CopyFailed(err);
  }
  return 1;
}

AnsiString ExtractFilePath(const AnsiString& fileName) {
  const size_t i = LastDelimiter(fileName);
  return i == AnsiString::npos ? AnsiString() : fileName.substr(0, i + 1);
}

AnsiString ExtractFileName(const AnsiString& fileName) {
  const size_t i = LastDelimiter(fileName);
  return i == AnsiString::npos ? fileName : fileName.substr(i + 1);
}

AnsiString ExtractFileDir(const AnsiString& fileName) {
  const size_t i = LastDelimiter(fileName);
  if (i == AnsiString::npos) return AnsiString();
  // "/a/b" gives "/a", but "/a" gives "/" and "c:\" stays "c:\", because the delimiter there is
  // the first character or follows another delimiter.
  if (i > 0 && IsPathDelimiter(fileName[i]) && !IsDelimiter(fileName[i - 1]))
    return fileName.substr(0, i);
  return fileName.substr(0, i + 1);
}

AnsiString ExtractFileExt(const AnsiString& fileName) {
  const size_t i = ExtensionStart(fileName);
  return i == AnsiString::npos ? AnsiString() : fileName.substr(i);
}

AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& extension) {
  const size_t i = ExtensionStart(fileName);
  return (i == AnsiString::npos ? fileName : fileName.substr(0, i)) + extension;
}

AnsiString IncludeTrailingPathDelimiter(const AnsiString& path) {
  if (!path.empty() && path.back() == PathDelim) return path;
  return path + PathDelim;
}

AnsiString ExcludeTrailingPathDelimiter(const AnsiString& path) {
  if (!path.empty() && path.back() == PathDelim) return path.substr(0, path.size() - 1);
  return path;
}

bool CreateDir(const AnsiString& dir) { return !dir.empty() && mkdir(dir.c_str(), 0777) == 0; }

bool RemoveDir(const AnsiString& dir) { return !dir.empty() && rmdir(dir.c_str()) == 0; }

bool ForceDirectories(const AnsiString& dir) {
  AnsiString path = dir;
  while (!path.empty() && path.back() == PathDelim) path.pop_back();
  // dir was all slashes: the root, which always exists; an empty dir gives false.
  if (path.empty()) return !dir.empty();  // the root
  if (DirectoryExists(path)) return true;
  // Only '/' separates folders on this system: "a:b" is one name.
  const size_t slash = path.rfind(PathDelim);
  // Parents are made first, recursing from the last '/' toward the root.
  if (slash != AnsiString::npos && !ForceDirectories(path.substr(0, slash + 1))) return false;
  // Another process may have made it meanwhile.
  return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(path));
}

AnsiString GetCurrentDir() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return AnsiString(buffer.data());
    // Only ERANGE grows the buffer, doubling it until it exceeds 1 MiB; then "" is answered.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return AnsiString();
    buffer.resize(buffer.size() * 2);
  }
}

namespace sim {

void SetProgramPath(const std::string& path) {
  MutexLock lock(gProgramMutex);
  gProgramPath = path;
}

}  // namespace sim

AnsiString ProgramFileName() {
  {
    MutexLock lock(gProgramMutex);
    // A path set through sim::SetProgramPath takes the place of the executable's.
    if (!gProgramPath.empty()) return gProgramPath;
  }
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return AnsiString();
    // readlink does not null-terminate and truncates silently, so a result that fills the buffer
    // may be cut and the buffer is doubled.
    if (static_cast<size_t>(n) < buffer.size()) return AnsiString(buffer.data(), static_cast<size_t>(n));
    if (buffer.size() > (1u << 20)) return AnsiString();
    buffer.resize(buffer.size() * 2);
  }
}

AnsiString ParamStr0() { return ProgramFileName(); }

// ExtractFilePath keeps the trailing '/', so "/opt/app/run" gives "/opt/app/".
AnsiString ProgramFolder() { return ExtractFilePath(ProgramFileName()); }
