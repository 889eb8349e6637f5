#include "pack/tar_writer.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "text/text.hpp"

namespace skorra::pack {

namespace {

// Offsets and widths of the ustar header fields.
struct Field {
  size_t offset, width;
};
constexpr Field kName{0, 100};
constexpr Field kMode{100, 8};
constexpr Field kUid{108, 8};
constexpr Field kGid{116, 8};
constexpr Field kSize{124, 12};
constexpr Field kMtime{136, 12};
constexpr Field kChecksum{148, 8};
constexpr Field kTypeflag{156, 1};
constexpr Field kLinkname{157, 100};
constexpr Field kMagic{257, 6};
constexpr Field kVersion{263, 2};
constexpr Field kDevmajor{329, 8};
constexpr Field kDevminor{337, 8};
constexpr Field kPrefix{345, 155};

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool fitsOctal11(int64_t v) {
  return v >= 0 && v <= kTarOctal11Max;
}

void putText(char* block, Field f, std::string_view s) {
  std::memcpy(block + f.offset, s.data(), std::min(s.size(), f.width));
}

// Zero-padded octal digits filling the field but its last byte, which stays NUL.
void putOctal(char* block, Field f, uint64_t v) {
  for (size_t i = f.width - 1; i-- > 0; v >>= 3)
    block[f.offset + i] = static_cast<char>('0' + (v & 7));
}

// Where a path too long for the name field splits into prefix and name: the last "/" that leaves
// at most 155 bytes before it and a non-empty name of at most 100 bytes after it (a directory's
// own trailing "/" belongs to the name). npos when there is none.
size_t splitPoint(std::string_view path) {
  if (path.size() <= kName.width) return std::string_view::npos;
  const size_t last = std::min(kPrefix.width, path.size() - 2);
  const size_t slash = path.rfind('/', last);
  if (slash == std::string_view::npos || path.size() - slash - 1 > kName.width)
    return std::string_view::npos;
  return slash;
}

// One "length key=value\n" record; the length counts the whole record, its own digits included.
void appendRecord(std::string& out, std::string_view key, std::string_view value) {
  const size_t body = 1 + key.size() + 1 + value.size() + 1;  // " key=value\n"
  size_t length = body + 1;
  while (std::to_string(length).size() + body != length)
    length = std::to_string(length).size() + body;
  out += std::to_string(length);
  out += ' ';
  out += key;
  out += '=';
  out += value;
  out += '\n';
}

void finishBlock(char* block, char typeflag) {
  block[kTypeflag.offset] = typeflag;
  putText(block, kMagic, std::string_view("ustar\0", 6));
  putText(block, kVersion, "00");
  putOctal(block, kDevmajor, 0);
  putOctal(block, kDevminor, 0);
  // The checksum is taken with its own field read as blanks, and written as six digits, a NUL
  // and a blank.
  std::memset(block + kChecksum.offset, ' ', kChecksum.width);
  unsigned sum = 0;
  for (size_t i = 0; i < kTarBlock; ++i) sum += static_cast<unsigned char>(block[i]);
  for (size_t i = 6; i-- > 0; sum >>= 3)
    block[kChecksum.offset + i] = static_cast<char>('0' + (sum & 7));
  block[kChecksum.offset + 6] = '\0';
}

// A new zeroed block at the end of `out`.
char* newBlock(std::string& out) {
  out.append(kTarBlock, '\0');
  return out.data() + out.size() - kTarBlock;
}

// The name of the pax header block itself, for readers that do not know pax and extract it as a
// file: "PaxHeader/" and the entry's last component, cut to fit and kept ASCII.
std::string paxHeaderName(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string name(path.substr(path.rfind('/') + 1));
  for (char& c : name)
    if (static_cast<unsigned char>(c) >= 0x80) c = '_';
  name.resize(std::min(name.size(), kName.width - 10));
  return "PaxHeader/" + name;
}

}  // namespace

void appendTarHeader(const TarEntry& e, std::string& out) {
  std::string path = e.path;
  if (e.type == TarEntry::Type::Directory) path += '/';
  const bool file = e.type == TarEntry::Type::File;
  const int64_t size = file ? e.size : 0;
  const bool link = e.type == TarEntry::Type::Symlink;

  const bool asciiPath = isAscii(path);
  const size_t split = splitPoint(path);
  const bool pathFits = asciiPath && (path.size() <= kName.width || split != std::string::npos);
  const bool linkFits = !link || (isAscii(e.linkTarget) && e.linkTarget.size() <= kLinkname.width);

  std::string records;
  // Raw bytes in a name are declared rather than reinterpreted by the reader.
  if ((!pathFits && !validUtf8(path)) || (!linkFits && !validUtf8(e.linkTarget)))
    appendRecord(records, "hdrcharset", "BINARY");
  if (!pathFits) appendRecord(records, "path", path);
  if (!linkFits) appendRecord(records, "linkpath", e.linkTarget);
  if (!fitsOctal11(size)) appendRecord(records, "size", std::to_string(size));
  if (!fitsOctal11(e.mtime)) appendRecord(records, "mtime", std::to_string(e.mtime));

  if (!records.empty()) {
    char* pax = newBlock(out);
    putText(pax, kName, paxHeaderName(path));
    putOctal(pax, kMode, 0644);
    putOctal(pax, kUid, 0);
    putOctal(pax, kGid, 0);
    putOctal(pax, kSize, records.size());
    putOctal(pax, kMtime, fitsOctal11(e.mtime) ? static_cast<uint64_t>(e.mtime) : 0);
    finishBlock(pax, 'x');
    out += records;
    out.append(tarPadding(static_cast<int64_t>(records.size())), '\0');
  }

  // Fields that do not fit hold what they can (or 0); the pax record above is what counts.
  char* h = newBlock(out);
  const std::string_view p = path;
  if (split != std::string_view::npos && p.size() > kName.width) {
    putText(h, kPrefix, p.substr(0, split));
    putText(h, kName, p.substr(split + 1));
  } else {
    putText(h, kName, p);
  }
  putOctal(h, kMode, e.mode & 07777);
  putOctal(h, kUid, 0);
  putOctal(h, kGid, 0);
  putOctal(h, kSize, fitsOctal11(size) ? static_cast<uint64_t>(size) : 0);
  putOctal(h, kMtime, fitsOctal11(e.mtime) ? static_cast<uint64_t>(e.mtime) : 0);
  if (link) putText(h, kLinkname, e.linkTarget);
  finishBlock(h, file ? '0' : link ? '2' : '5');
}

}  // namespace skorra::pack
