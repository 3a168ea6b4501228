#include "platform/rtl/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/Descriptors.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/RtlInternal.h"
#include "platform/rtl/SimHooks.h"

namespace {

bool Refuse(AnsiString* why, const char* what, int err) {
  if (why != nullptr) *why = AnsiString(what) + " (" + std::strerror(err) + ")";
  return false;
}

// Flushes the folder that holds fileName, so that a rename in it survives a crash.
void SyncFolderOf(const AnsiString& fileName) {
  const size_t slash = fileName.find_last_of('/');
  const AnsiString dir = slash == AnsiString::npos ? AnsiString(".")
                         : slash == 0              ? AnsiString("/")
                                                   : fileName.substr(0, slash);
  const ScopedFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd) ::fsync(dirFd.Get());
}

}  // namespace

bool ReplaceFileContent(const AnsiString& fileName, std::string_view content, AnsiString* why) {
  struct stat old {};
  const bool existed = ::stat(fileName.c_str(), &old) == 0;
  if (sim::ShouldFail(sim::Fault::FileCreate))
    return Refuse(why, "cannot create a temporary file", EIO);

  AnsiString tempName;
  ScopedFd fd;
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    tempName = fileName + ".~" + larkrtl::TempSuffix();
    fd.Reset(RetryOnEintr(
        [&] { return ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }));
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) return Refuse(why, "cannot create a temporary file", errno);

  auto abandon = [&](const char* what, int err) {
    fd.Reset();
    ::unlink(tempName.c_str());
    return Refuse(why, what, err);
  };
  if (existed) ::fchmod(fd.Get(), old.st_mode & 07777);

  size_t written = 0;
  while (written < content.size()) {
    if (sim::ShouldFail(sim::Fault::FileWrite)) return abandon("cannot write", EIO);
    const ssize_t n = RetryOnEintr(
        [&] { return ::write(fd.Get(), content.data() + written, content.size() - written); });
    if (n <= 0) return abandon("cannot write", n < 0 ? errno : EIO);
    written += static_cast<size_t>(n);
  }
  if (::fsync(fd.Get()) != 0) return abandon("cannot flush", errno);
  if (fd.Close() != 0) return abandon("cannot write", errno);
  if (sim::ShouldFail(sim::Fault::FileRename)) return abandon("cannot replace it", EIO);
  if (::rename(tempName.c_str(), fileName.c_str()) != 0) return abandon("cannot replace it", errno);
  SyncFolderOf(fileName);
  return true;
}

bool ReplaceWithCopy(const AnsiString& fileName, const AnsiString& copyName) {
  if (fileName.empty() || copyName.empty()) return false;
  AnsiString tempName;
  bool linked = false;
  for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
    tempName = copyName + ".~" + larkrtl::TempSuffix();
    if (::link(fileName.c_str(), tempName.c_str()) == 0) {
      linked = true;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (!linked) {
    // No hard links here (or none across these folders): a copy, which is itself
    // written beside copyName and renamed over it.
    if (errno == ENOENT || !FileExists(fileName)) return false;
    return CopyFile(fileName.c_str(), copyName.c_str(), /*failIfExists=*/0) != 0;
  }
  if (sim::ShouldFail(sim::Fault::FileRename) ||
      ::rename(tempName.c_str(), copyName.c_str()) != 0) {
    ::unlink(tempName.c_str());
    return false;
  }
  SyncFolderOf(copyName);
  return true;
}
