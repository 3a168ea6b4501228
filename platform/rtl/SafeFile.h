// Replacing a file so that it holds, at every moment and after a crash at any
// point, either its old content or the new one, complete.
#pragma once

#include <string_view>

#include "platform/rtl/Types.h"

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
