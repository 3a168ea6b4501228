// ImageMagick's command-line tools as the tests run them, found by what the system's
// release calls them: ImageMagick 6 under its versioned names (convert-im6.q16,
// identify-im6.q16, compare-im6.q16, import-im6.q16) where they are installed, else
// ImageMagick 7's single program (`magick` in convert's place, `magick identify`,
// `magick compare`, `magick import`). Never a bare `convert`, which another package
// may provide.
//
// ImageMagick 7's `magick` reads its options in order, as a convert command line is
// written anyway (settings, then images, then operators): the tests write theirs so.
#pragma once

#include <string>
#include <vector>

namespace larktest {

enum class MagickTool { Convert, Identify, Compare, Import };

// The words that run tool, its program's full path first. When ImageMagick is not
// installed the test fails with a message naming it, and the answer is empty (a
// command that RunCommand cannot start).
std::vector<std::string> MagickCommand(MagickTool tool);
// MagickCommand(tool) followed by args (empty when ImageMagick is missing).
std::vector<std::string> MagickCommand(MagickTool tool, const std::vector<std::string>& args);
inline std::vector<std::string> MagickConvert(const std::vector<std::string>& args = {}) {
  return MagickCommand(MagickTool::Convert, args);
}
inline std::vector<std::string> MagickIdentify(const std::vector<std::string>& args = {}) {
  return MagickCommand(MagickTool::Identify, args);
}
inline std::vector<std::string> MagickCompare(const std::vector<std::string>& args = {}) {
  return MagickCommand(MagickTool::Compare, args);
}
inline std::vector<std::string> MagickImport(const std::vector<std::string>& args = {}) {
  return MagickCommand(MagickTool::Import, args);
}
// MagickCommand(tool) as the start of a shell command line, each word quoted.
std::string MagickShell(MagickTool tool = MagickTool::Convert);
// MagickShell(MagickTool::Convert) for a program that does not link the tests' support
// library (the benchmarks): the same choice, made by the shell as the line runs.
inline constexpr char kMagickConvertShell[] = "\"$(command -v convert-im6.q16 || command -v magick)\"";

}  // namespace larktest
