// What the runtime library's tests share: whole files as bytes, the items of a string
// list, the names in a folder, and the Python that checks answers.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/Lists.h"
#include "tests/image/file_test_util.h"

namespace rtltest {

using file_test::ReadFile;
using file_test::WriteFile;

using Strings = std::vector<std::string>;

inline const char* const Python = "/usr/bin/python3";

inline Strings Items(const TStrings& list) {
  Strings items;
  for (Integer i = 0; i < list.GetCount(); ++i) items.push_back(list.Strings(i));
  return items;
}

using file_test::FolderEntries;

}  // namespace rtltest
