#include "glob/pattern.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace skorra::glob {

Subject::Subject(std::string_view path) : text(path) {
  const void* nl = std::memchr(path.data(), '\n', path.size());
  firstNewline = nl ? static_cast<const char*>(nl) - path.data() : std::string_view::npos;
  lastNewline = nl ? path.rfind('\n') : std::string_view::npos;
  for (size_t i = 0; i < path.size(); ++i)
    if (path[i] == '/') slashes.push_back(i);
}

Pattern::Pattern(std::string_view text) {
  std::string_view inner = text;
  if (!inner.empty() && inner.front() == '/') inner.remove_prefix(1);
  if (!inner.empty() && inner.back() == '/') inner.remove_suffix(1);
  anchored_ = (!text.empty() && text.front() == '/') || inner.find('/') != std::string_view::npos;

  std::string_view body = text;
  if (!body.empty() && body.front() == '/') body.remove_prefix(1);
  if (!body.empty() && body.back() == '/') {
    dirOnly_ = true;
    body.remove_suffix(1);
  }

  // Neighbouring wildcards that together stand for the same texts as one of them are kept as
  // that one, so a line of a thousand "*" costs what "**" costs: ".*.*", ".*(?:.*/)?" and
  // "(?:.*/)?.*" are ".*", and "(?:.*/)?(?:.*/)?" is "(?:.*/)?".
  auto wildcard = [](std::vector<Token>& tokens, Op op) {
    if (!tokens.empty()) {
      Op& prev = tokens.back().op;
      const bool spans = op == Op::AnyRun || op == Op::AnyDirs;
      if ((prev == Op::AnyRun && spans) || (prev == Op::AnyDirs && op == Op::AnyDirs)) return;
      if (prev == Op::AnyDirs && op == Op::AnyRun) {
        prev = Op::AnyRun;
        return;
      }
    }
    tokens.push_back({op, {}, {}, true});
  };

  std::vector<Token> body_tokens;
  auto literal = [&]() -> Token& {
    if (body_tokens.empty() || body_tokens.back().op != Op::Literal)
      body_tokens.push_back({Op::Literal, {}, {}, true});
    return body_tokens.back();
  };
  for (size_t i = 0; i < body.size();) {
    if (body[i] == '*' && i + 1 < body.size() && body[i + 1] == '*') {
      const bool dirs = i + 2 < body.size() && body[i + 2] == '/';
      wildcard(body_tokens, dirs ? Op::AnyDirs : Op::AnyRun);
      i += dirs ? 3 : 2;
    } else if (body[i] == '*') {
      body_tokens.push_back({Op::Star, {}, {}, true});
      ++i;
    } else if (body[i] == '?') {
      body_tokens.push_back({Op::AnyChar, {}, {}, true});
      ++i;
    } else {
      // Wildcards are ASCII, so a literal run decodes alone as it does inside the pattern.
      const utf8::Decoded d = utf8::decode(body, i);
      Token& lit = literal();
      lit.bytes.append(body.substr(i, d.len));
      lit.chars.push_back(d.ch);
      if (d.ch & utf8::kInvalidByte) lit.wellFormed = false;
      i += d.len;
    }
  }

  // "**/" at the start of the body repeats what the unanchored prefix already allows.
  size_t skip = 0;
  while (skip < body_tokens.size() && body_tokens[skip].op == Op::AnyDirs) ++skip;
  if (skip > 0) {
    anchored_ = false;
    body_tokens.erase(body_tokens.begin(), body_tokens.begin() + skip);
  }

  segmented_ = true;
  for (const Token& t : body_tokens)
    if (t.op == Op::AnyRun || t.op == Op::AnyDirs) segmented_ = false;

  if (!segmented_) {
    if (!anchored_) wildcard(tokens_, Op::AnyDirs);
    for (Token& t : body_tokens) {
      if (t.op == Op::Literal)
        tokens_.push_back(std::move(t));
      else
        wildcard(tokens_, t.op);
    }
    tokens_.push_back({dirOnly_ ? Op::EndDir : Op::EndPlain, {}, {}, true});
    return;
  }

  // Without "**" nothing in the body crosses a "/" except the literal ones, so the body splits
  // into pieces that each match exactly one path component.
  segments_.push_back({});
  for (const Token& t : body_tokens) {
    switch (t.op) {
      case Op::Star:
        segments_.back().elements.push_back({Element::Star, 0});
        break;
      case Op::AnyChar:
        segments_.back().elements.push_back({Element::AnyChar, 0});
        break;
      case Op::Literal:
        for (utf8::Char c : t.chars) {
          if (c == '/')
            segments_.push_back({});
          else
            segments_.back().elements.push_back({Element::Char, c});
        }
        break;
      default:
        break;
    }
  }
  for (Segment& seg : segments_) {
    size_t chars = 0, stars = 0, others = 0;
    bool wellFormed = true;
    for (const Element& e : seg.elements) {
      if (e.kind == Element::Char) {
        ++chars;
        if (e.ch & utf8::kInvalidByte) wellFormed = false;
      } else if (e.kind == Element::Star) {
        ++stars;
      } else {
        ++others;
      }
    }
    seg.literal = stars == 0 && others == 0;
    seg.starThenLiteral =
        stars == 1 && others == 0 && wellFormed && seg.elements.front().kind == Element::Star;
    if (seg.literal || seg.starThenLiteral) {
      for (const Element& e : seg.elements) {
        if (e.kind != Element::Char) continue;
        if (e.ch & utf8::kInvalidByte) {
          seg.text.push_back(static_cast<char>(e.ch & 0xFF));
        } else {
          // Re-encode the code point: the segment only keeps characters.
          const utf8::Char c = e.ch;
          if (c < 0x80) {
            seg.text.push_back(static_cast<char>(c));
          } else if (c < 0x800) {
            seg.text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            seg.text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
          } else if (c < 0x10000) {
            seg.text.push_back(static_cast<char>(0xE0 | (c >> 12)));
            seg.text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            seg.text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
          } else {
            seg.text.push_back(static_cast<char>(0xF0 | (c >> 18)));
            seg.text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            seg.text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            seg.text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
          }
        }
      }
    }
  }
  if (!anchored_ && segments_.size() == 1) {
    if (segments_.front().literal) shape_ = Shape::Name;
    if (segments_.front().starThenLiteral) shape_ = Shape::Ending;
  }
}

bool Pattern::matches(const Subject& subject) const {
  return segmented_ ? matchesSegments(subject) : matchesTokens(subject);
}

bool Pattern::segmentMatches(const Segment& seg, std::string_view comp) const {
  // Equal bytes decode to equal characters when both run to the end of a component.
  if (seg.literal) return comp == seg.text;
  if (seg.starThenLiteral) {
    // A well-formed literal starts on a character boundary wherever its bytes are found.
    return comp.size() >= seg.text.size() &&
           std::memcmp(comp.data() + comp.size() - seg.text.size(), seg.text.data(),
                       seg.text.size()) == 0;
  }
  // The classic wildcard walk: on a mismatch, let the last star take one more character.
  const std::vector<Element>& el = seg.elements;
  size_t pi = 0, j = 0;
  size_t star = el.size(), starJ = 0;
  while (j < comp.size()) {
    if (pi < el.size()) {
      if (el[pi].kind == Element::Star) {
        star = pi++;
        starJ = j;
        continue;
      }
      const utf8::Decoded d = utf8::decode(comp, j);
      if (el[pi].kind == Element::AnyChar || el[pi].ch == d.ch) {
        ++pi;
        j += d.len;
        continue;
      }
    }
    if (star == el.size()) return false;
    pi = star + 1;
    starJ += utf8::charLen(comp, starJ);
    j = starJ;
  }
  while (pi < el.size() && el[pi].kind == Element::Star) ++pi;
  return pi == el.size();
}

bool Pattern::matchesSegments(const Subject& subject) const {
  const size_t m = segments_.size();
  const size_t n = subject.components();
  if (n < m) return false;
  const size_t len = subject.text.size();
  const size_t lastFirst = anchored_ ? 0 : n - m;
  for (size_t k = 0; k <= lastFirst; ++k) {
    if (!subject.reachable(k)) break;
    const size_t e = subject.end(k + m - 1);
    if (e == len ? dirOnly_ : !subject.noNewlineAfter(e)) continue;
    bool all = true;
    for (size_t i = 0; i < m && all; ++i) {
      const size_t s = subject.start(k + i);
      all = segmentMatches(segments_[i], subject.text.substr(s, subject.end(k + i) - s));
    }
    if (all) return true;
  }
  return false;
}

bool Pattern::matchesTokens(const Subject& subject) const {
  const std::string_view s = subject.text;
  const size_t n = s.size();
  // The positions the tokens so far can end at, one flag per byte offset of the path, carried
  // from token to token: a token costs at most the path's length whatever the pattern, and no
  // recursion is needed. Only offsets on character boundaries are ever set, and the flags count
  // only from the first set offset `lo` to the last one `hi`.
  thread_local std::vector<uint8_t> reachBuf, nextBuf;
  if (reachBuf.size() < n + 1) {
    reachBuf.resize(n + 1);
    nextBuf.resize(n + 1);
  }
  uint8_t* reach = reachBuf.data();
  uint8_t* next = nextBuf.data();
  reach[0] = 1;
  size_t lo = 0, hi = 0;

  auto literalAt = [&](const Token& t, size_t p) {
    if (n - p < t.bytes.size()) return false;
    if (std::memcmp(s.data() + p, t.bytes.data(), t.bytes.size()) != 0) return false;
    if (t.wellFormed) return true;
    // Stray bytes at the end of the literal may be the start of a longer character in the path.
    size_t q = p;
    for (utf8::Char c : t.chars) {
      const utf8::Decoded d = utf8::decode(s, q);
      if (d.ch != c) return false;
      q += d.len;
    }
    return true;
  };
  auto reached = [&](size_t p) { return p <= hi && reach[p]; };
  // The next character boundary after p < n.
  auto step = [&](size_t p) { return p + utf8::charLen(s, p); };

  const size_t last = tokens_.size() - 1;  // the end token
  for (size_t ti = 0; ti < last; ++ti) {
    const Token& tok = tokens_[ti];
    // The offsets this token can reach lie in [from, to].
    size_t from = lo, to = n;
    if (tok.op == Op::Literal) {
      if (n - lo < tok.bytes.size()) return false;
      from = lo + tok.bytes.size();
      to = std::min(n, hi + tok.bytes.size());
    } else if (tok.op == Op::AnyChar) {
      if (lo == n) return false;
      from = lo + 1;
      to = std::min(n, hi + 4);
    }
    std::memset(next + from, 0, to - from + 1);
    size_t nextLo = std::string_view::npos, nextHi = 0;
    auto set = [&](size_t q) {
      next[q] = 1;
      if (nextLo == std::string_view::npos) nextLo = q;
      nextHi = q;
    };
    // Runs that cannot cross `stop` ("[^/]*" cannot cross a "/", ".*" not a newline): an offset
    // is reached when some reached offset before it has no stop in between.
    auto run = [&](char stop) {
      bool open = false;
      for (size_t p = lo;; p = step(p)) {
        open = open || reached(p);
        if (open) set(p);
        if (p == n) break;
        if (s[p] == stop) open = false;
      }
    };
    switch (tok.op) {
      case Op::Literal:
        for (size_t p = lo; p <= hi; p = p == n ? p + 1 : step(p))
          if (reach[p] && literalAt(tok, p)) set(p + tok.bytes.size());
        break;
      case Op::AnyChar:
        for (size_t p = lo; p <= hi && p < n; p = step(p))
          if (reach[p] && s[p] != '/') set(step(p));
        break;
      case Op::Star:
        run('/');
        break;
      case Op::AnyRun:
        run('\n');
        break;
      case Op::AnyDirs: {
        // Nothing at all, or a newline-free run that ends just after a "/".
        bool open = false;
        for (size_t p = lo;; p = step(p)) {
          if (reached(p)) {
            set(p);
            open = true;
          }
          if (p == n) break;
          if (s[p] == '\n')
            open = false;
          else if (s[p] == '/' && open)
            set(p + 1);
        }
        break;
      }
      case Op::EndPlain:
      case Op::EndDir:
        break;
    }
    if (nextLo == std::string_view::npos) return false;
    std::swap(reach, next);
    lo = nextLo;
    hi = nextHi;
  }

  // The suffix: the path ends here, or (not for a directory-only pattern) a "/" follows with
  // no newline after it.
  if (tokens_[last].op == Op::EndPlain && reached(n)) return true;
  for (size_t p = lo; p <= hi && p < n; p = step(p))
    if (reach[p] && s[p] == '/' && subject.noNewlineAfter(p)) return true;
  return false;
}

}  // namespace skorra::glob
