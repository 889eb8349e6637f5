#pragma once
// One compiled ignore pattern.
//
// A pattern stands for the expression   prefix body suffix   over the characters of a path:
//   prefix  "^" when anchored, else "^(?:.*/)?" (the body may start after leading directories);
//   body    "**/" -> "(?:.*/)?", "**" -> ".*", "*" -> "[^/]*", "?" -> "[^/]", anything else
//           literally;
//   suffix  "/.*$" for a directory-only pattern (trailing "/"), else "(?:/.*)?$".
// "." stands for any character but a newline, so "**" and the prefix never cross a newline in a
// path, while "*" and "?" do. Instead of handing that to a regular-expression engine, the pattern
// is matched directly: most patterns never use "**" and then each "/"-separated piece of the body
// lines up with one component of the path, which needs no backtracking across components. The
// rest carry the set of path positions the tokens so far can end at from token to token, so a
// path costs at most its length per token, and neighbouring wildcards that mean one of them are
// merged: no line, however long or starry, can make matching explode.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "glob/utf8.hpp"

namespace skorra::glob {

// A path cut into its "/"-separated components, with the facts every pattern asks about.
struct Subject {
  explicit Subject(std::string_view path);

  std::string_view text;
  size_t firstNewline;  // npos when there is none
  size_t lastNewline;
  std::vector<size_t> slashes;  // positions of every "/"

  size_t components() const { return slashes.size() + 1; }
  // Whether the unanchored prefix ".*/" can reach component k (it cannot run over a newline).
  bool reachable(size_t k) const {
    return firstNewline == std::string_view::npos || start(k) <= firstNewline;
  }
  size_t start(size_t k) const { return k == 0 ? 0 : slashes[k - 1] + 1; }
  size_t end(size_t k) const { return k < slashes.size() ? slashes[k] : text.size(); }
  // Whether ".*" may run from just after position p to the end (no newline after p).
  bool noNewlineAfter(size_t p) const {
    return lastNewline == std::string_view::npos || lastNewline < p;
  }
};

class Pattern {
 public:
  // `text` is a trimmed line without its "!".
  explicit Pattern(std::string_view text);

  bool matches(const Subject& subject) const;

  // Most ignore lines are a bare name ("node_modules/", ".env") or a star and an ending
  // ("*.log"): such a pattern matches when some component of the path is that name (has that
  // ending) and may end the body there. A list can look those up instead of trying each.
  enum class Shape { Name, Ending, General };
  Shape shape() const { return shape_; }
  const std::string& literal() const { return segments_.front().text; }  // Name and Ending
  // Whether the body may end with component k (newlines and the directory-only rule allow it).
  bool mayEndAt(const Subject& subject, size_t k) const {
    const size_t e = subject.end(k);
    return e == subject.text.size() ? !dirOnly_ : subject.noNewlineAfter(e);
  }

 private:
  enum class Op { Literal, AnyChar, Star, AnyRun, AnyDirs, EndPlain, EndDir };
  struct Token {
    Op op;
    std::string bytes;              // Literal: its bytes
    std::vector<utf8::Char> chars;  // Literal: its characters
    bool wellFormed = true;         // Literal: no stray bytes, so comparing bytes is enough
  };
  // One element of a "/"-free piece of the body; each consumes one character, a star any run.
  struct Element {
    enum Kind { Char, AnyChar, Star } kind;
    utf8::Char ch;
  };
  struct Segment {
    bool literal;          // no wildcards: compare bytes
    std::string text;      // literal: the bytes
    bool starThenLiteral;  // "*" and a well-formed literal: compare the end
    std::vector<Element> elements;
  };

  bool segmentMatches(const Segment& seg, std::string_view component) const;
  bool matchesSegments(const Subject& subject) const;
  bool matchesTokens(const Subject& subject) const;

  Shape shape_ = Shape::General;
  bool anchored_ = false;
  bool dirOnly_ = false;
  bool segmented_ = false;
  std::vector<Segment> segments_;  // when segmented_
  std::vector<Token> tokens_;      // otherwise: prefix, body and suffix
};

}  // namespace skorra::glob
