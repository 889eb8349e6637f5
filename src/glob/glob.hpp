#pragma once
// The ignore-pattern matcher: decides whether a path inside a deployed directory is left out of
// the upload archive, given the lines of the ignore files.
//
// A line is a gitignore-like pattern ("*.log", "/build", "docs/**/*.md", "!keep.log", "cache/").
// The last matching line wins. Each distinct pattern is compiled once per process, whatever list
// it comes from, and the compiled patterns are shared by every thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace skorra::glob {

// Whether `path` ("/"-separated, relative; one leading "/" is ignored; a trailing "/" marks the
// directory form) is excluded by the ordered pattern lines. Lines are taken as read from an
// ignore file: blank lines, comments, carriage returns and surrounding white space are cleaned
// here. Never fails.
bool match(const std::vector<std::string>& lines, std::string_view path);

// A pattern list cleaned and compiled once, for callers that test many paths against one list.
// match() above keeps one per thread for the list it saw last.
class Matcher {
 public:
  explicit Matcher(const std::vector<std::string>& lines);
  bool match(std::string_view path) const;

 private:
  struct Compiled;
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace skorra::glob
