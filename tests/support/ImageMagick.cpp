#include "tests/support/ImageMagick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Peers.h"

namespace larktest {

namespace {

const char* Name(MagickTool tool) {
  switch (tool) {
    case MagickTool::Convert:
      return "convert";
    case MagickTool::Identify:
      return "identify";
    case MagickTool::Compare:
      return "compare";
    case MagickTool::Import:
      return "import";
  }
  return "convert";
}

// Looked up on every call (a handful of stat calls): the tests are not run with a
// PATH that changes, and a lookup kept from before would hide nothing either.
std::vector<std::string> Find(MagickTool tool) {
  const std::string six = FindProgram(std::string(Name(tool)) + "-im6.q16");
  if (!six.empty()) return {six};
  const std::string seven = FindProgram("magick");
  if (!seven.empty()) {
    if (tool == MagickTool::Convert) return {seven};
    return {seven, Name(tool)};
  }
  return {};
}

// A word for sh: in single quotes, each quote in it written as '\''.
std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

std::vector<std::string> MagickCommand(MagickTool tool) {
  std::vector<std::string> command = Find(tool);
  if (command.empty())
    ADD_FAILURE() << "ImageMagick's " << Name(tool) << " (" << Name(tool)
                  << "-im6.q16 or magick) is not installed; run scripts/install-deps";
  return command;
}

std::vector<std::string> MagickCommand(MagickTool tool, const std::vector<std::string>& args) {
  std::vector<std::string> command = MagickCommand(tool);
  if (!command.empty()) command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::string MagickShell(MagickTool tool) {
  std::string line;
  for (const std::string& word : MagickCommand(tool)) line += (line.empty() ? "" : " ") + Quoted(word);
  return line;
}

}  // namespace larktest
