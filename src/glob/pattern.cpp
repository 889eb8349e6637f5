#include "glob/pattern.hpp"

#include <cstring>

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

  std::vector<Token> body_tokens;
  auto literal = [&]() -> Token& {
    if (body_tokens.empty() || body_tokens.back().op != Op::Literal)
      body_tokens.push_back({Op::Literal, {}, {}, true});
    return body_tokens.back();
  };
  for (size_t i = 0; i < body.size();) {
    if (body[i] == '*' && i + 1 < body.size() && body[i + 1] == '*') {
      const bool dirs = i + 2 < body.size() && body[i + 2] == '/';
      body_tokens.push_back({dirs ? Op::AnyDirs : Op::AnyRun, {}, {}, true});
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
    if (!anchored_) tokens_.push_back({Op::AnyDirs, {}, {}, true});
    for (Token& t : body_tokens) tokens_.push_back(std::move(t));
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

namespace {

// Backtracking over (token, position) with every failed pair remembered, so each pair is tried
// once and no pattern can make matching explode.
class TokenRun {
 public:
  TokenRun(size_t length, size_t tokens) : width_(length + 1) {
    thread_local std::vector<uint64_t> scratch;
    const size_t bits = tokens * width_;
    scratch.assign((bits + 63) / 64, 0);
    failed_ = scratch.data();
  }

  bool tried(size_t t, size_t p) const {
    const size_t bit = t * width_ + p;
    return failed_[bit / 64] >> (bit % 64) & 1;
  }
  void fail(size_t t, size_t p) {
    const size_t bit = t * width_ + p;
    failed_[bit / 64] |= uint64_t{1} << (bit % 64);
  }

  size_t width_;
  uint64_t* failed_;
};

}  // namespace

bool Pattern::matchesTokens(const Subject& subject) const {
  const std::string_view s = subject.text;
  TokenRun run(s.size(), tokens_.size());

  auto literalAt = [&](const Token& t, size_t p) {
    if (s.size() - p < t.bytes.size()) return false;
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

  auto go = [&](auto& self, size_t t, size_t p) -> bool {
    if (run.tried(t, p)) return false;
    const Token& tok = tokens_[t];
    bool ok = false;
    switch (tok.op) {
      case Op::Literal:
        ok = literalAt(tok, p) && self(self, t + 1, p + tok.bytes.size());
        break;
      case Op::AnyChar:
        if (p < s.size() && s[p] != '/') ok = self(self, t + 1, p + utf8::charLen(s, p));
        break;
      case Op::Star:
        for (size_t q = p;; q += utf8::charLen(s, q)) {
          if (self(self, t + 1, q)) {
            ok = true;
            break;
          }
          if (q == s.size() || s[q] == '/') break;
        }
        break;
      case Op::AnyRun:
        for (size_t q = p;; q += utf8::charLen(s, q)) {
          if (self(self, t + 1, q)) {
            ok = true;
            break;
          }
          if (q == s.size() || s[q] == '\n') break;
        }
        break;
      case Op::AnyDirs:
        if (self(self, t + 1, p)) {
          ok = true;
          break;
        }
        for (size_t q = p; q < s.size() && s[q] != '\n'; q += utf8::charLen(s, q)) {
          if (s[q] == '/' && self(self, t + 1, q + 1)) {
            ok = true;
            break;
          }
        }
        break;
      case Op::EndPlain:
        ok = p == s.size() || (s[p] == '/' && subject.noNewlineAfter(p));
        break;
      case Op::EndDir:
        ok = p < s.size() && s[p] == '/' && subject.noNewlineAfter(p);
        break;
    }
    if (!ok) run.fail(t, p);
    return ok;
  };
  return go(go, 0, 0);
}

}  // namespace skorra::glob
