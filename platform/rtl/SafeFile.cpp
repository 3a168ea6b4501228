#include "platform/rtl/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/rtl/Descriptors.h"
#include "platform/rtl/Exceptions.h"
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

TReplacingFile::TReplacingFile(const AnsiString& target) : target_(target) {
  // The temporary name starts with the target's own, so that a leftover tells
  // whose it was; a name too long for that gets a short one in the same folder.
  const size_t slash = target.find_last_of('/');
  const AnsiString folder = slash == AnsiString::npos ? AnsiString() : target.substr(0, slash + 1);
  int error = 0;
  for (int attempt = 0; attempt < 100 && temp_.empty(); ++attempt) {
    const AnsiString suffix = ".~" + larkrtl::TempSuffix();
    AnsiString candidate = target + suffix;
    int fd = RetryOnEintr(
        [&] { return ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    if (fd < 0 && errno == ENAMETOOLONG) {
      candidate = folder + suffix;
      fd = RetryOnEintr(
          [&] { return ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    }
    if (fd >= 0) {
      ::close(fd);
      temp_ = candidate;
    } else if (errno != EEXIST) {
      error = errno;
      break;
    }
  }
  if (temp_.empty())
    throw EFCreateError("Cannot create file \"" + target + "\". " +
                        std::strerror(error != 0 ? error : EEXIST));
  try {
    stream_ = std::make_unique<TFileStream>(temp_, fmCreate);
  } catch (...) {
    ::unlink(temp_.c_str());
    throw;
  }
}

TReplacingFile::~TReplacingFile() {
  stream_.reset();
  if (!committed_) ::unlink(temp_.c_str());
}

bool TReplacingFile::Commit(AnsiString* why) {
  if (committed_) return true;
  auto abandon = [&](const char* what, int err) {
    stream_.reset();
    ::unlink(temp_.c_str());
    temp_.clear();
    committed_ = true;  // nothing is left to remove
    return Refuse(why, what, err);
  };
  if (temp_.empty()) return Refuse(why, "cannot replace it", ENOENT);
  // The stream's own descriptor is flushed while it is open, so that a write-back
  // error it met is reported here; a file rewritten by name is opened again.
  ScopedFd reopened;
  int fd = stream_ != nullptr ? stream_->GetHandle() : -1;
  if (fd < 0) {
    reopened.Reset(RetryOnEintr([&] { return ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!reopened) return abandon("cannot flush", errno);
    fd = reopened.Get();
  }
  // A replaced file keeps its permissions; a new one has the usual ones.
  struct stat old {};
  if (::stat(target_.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
  if (::fsync(fd) != 0) return abandon("cannot flush", errno);
  reopened.Reset();
  stream_.reset();
  if (sim::ShouldFail(sim::Fault::FileRename)) return abandon("cannot replace it", EIO);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return abandon("cannot replace it", errno);
  committed_ = true;
  SyncFolderOf(target_);
  return true;
}

void SaveReplacingFile(const AnsiString& fileName, const std::function<void(TStream*)>& write) {
  TReplacingFile file(fileName);
  write(file.Stream());
  AnsiString why;
  if (!file.Commit(&why)) throw EWriteError("Cannot write file \"" + fileName + "\": " + why);
}

bool ReplaceFileContent(const AnsiString& fileName, std::string_view content, AnsiString* why) {
  std::unique_ptr<TReplacingFile> file;
  try {
    file = std::make_unique<TReplacingFile>(fileName);
  } catch (const Exception&) {
    return Refuse(why, "cannot create a temporary file", errno != 0 ? errno : EIO);
  }
  // In pieces, each within a stream count.
  constexpr size_t kPiece = size_t{1} << 20;
  for (size_t written = 0; written < content.size();) {
    const size_t piece = std::min(kPiece, content.size() - written);
    errno = 0;
    if (file->Stream()->Write(content.data() + written, static_cast<Integer>(piece)) !=
        static_cast<Integer>(piece))
      return Refuse(why, "cannot write", errno != 0 ? errno : EIO);
    written += piece;
  }
  return file->Commit(why);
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
    return CopyFile(fileName.c_str(), copyName.c_str(), FALSE) != 0;
  }
  if (sim::ShouldFail(sim::Fault::FileRename) ||
      ::rename(tempName.c_str(), copyName.c_str()) != 0) {
    ::unlink(tempName.c_str());
    return false;
  }
  SyncFolderOf(copyName);
  return true;
}
