// Replacing a file so that it holds, at every moment and after a crash at any
// point, either its old content or the new one, complete.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Types.h"

// A file written under a temporary name in the target's folder and put in the
// target's place by Commit: until then, and whenever the writing fails, the target
// keeps its old content (or stays absent). Every writer that replaces a user's file
// goes through it.
class TReplacingFile {
 public:
  // Creates the temporary file; raises EFCreateError naming the target when the
  // folder takes no new file.
  explicit TReplacingFile(const AnsiString& target);
  // Removes the temporary file unless it was committed.
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  // Where the new content goes; null after Close or Commit.
  TStream* Stream() const noexcept { return stream_.get(); }
  // Closes the temporary file, so that it can be rewritten by name (TempName)
  // before Commit.
  void Close() { stream_.reset(); }
  const AnsiString& TempName() const noexcept { return temp_; }
  const AnsiString& Target() const noexcept { return target_; }
  // Flushes the temporary file to the disk and renames it over the target (an
  // existing target's permission bits are kept), then flushes the folder so that
  // the rename lasts too. False, with the reason in why (when given), when any of
  // that fails: the temporary file is then removed and the target is as it was.
  bool Commit(AnsiString* why = nullptr);

 private:
  AnsiString target_;
  AnsiString temp_;
  std::unique_ptr<TFileStream> stream_;
  bool committed_ = false;
};

// Replaces fileName by what write puts into the stream it is handed, through a
// TReplacingFile. Raises what write raises, EFCreateError when the temporary file
// cannot be made and EWriteError when it cannot be put in place; fileName is then
// as it was.
void SaveReplacingFile(const AnsiString& fileName, const std::function<void(TStream*)>& write);

// Writes content to a new file in fileName's folder, flushes it to the disk and
// renames it over fileName (an existing file's permission bits are kept), then
// flushes the folder so that the rename lasts too. On any failure the new file is
// removed, fileName is as it was, and the answer is false with the reason in why
// (when given).
bool ReplaceFileContent(const AnsiString& fileName, std::string_view content,
                        AnsiString* why = nullptr);

// Makes copyName a complete copy of fileName: a hard link to it (or, where the file
// system has none, a flushed copy) under a temporary name in copyName's folder,
// renamed over copyName. copyName stays as it was until the rename, and keeps its
// old content when the answer is false.
bool ReplaceWithCopy(const AnsiString& fileName, const AnsiString& copyName);
