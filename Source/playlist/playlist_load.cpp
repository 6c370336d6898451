// Reading playlist files: PLS, M3U (M3U8, LST, PHP answers), the binary PLT, ASX read line by line,
// and fetched remote playlists that stand in for one entry.
#include <algorithm>
#include <cstring>

#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/text/search.h"
#include "foundation/text/text_file.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/case.h"
#include "platform/text/number.h"
#include "platform/text/utf.h"
#include "playlist/playlist.h"
#include "playlist/xml_documents.h"

namespace orv {

namespace {

namespace files = plat::files;
using plat::text::EndsWithNoCase;
using plat::text::StartsWithNoCase;

bool IsBlank(char16_t c) { return plat::text::IsSpace(c); }

void TrimRight(std::u16string& s) {
  size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  s.resize(n);
}

size_t SkipBlanks(std::u16string_view s, size_t i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
  return i;
}

// "scheme://rest": at least one unit other than ':' before "://" and something after it.
bool LooksLikeUrl(std::u16string_view s) {
  size_t colon = s.find(u':');
  return colon != std::u16string_view::npos && colon > 0 && s.substr(colon, 3) == u"://" && s.size() > colon + 3;
}

// A whole decimal number with an optional sign and leading blanks; false when no digit comes first.
// Values beyond 64 bits are held at the limit.
bool ParseNumber(std::u16string_view s, int64_t* value, size_t* end) {
  size_t stop = 0;
  bool overflow = false;
  int64_t v = plat::text::WcsToI64(s, &stop, 10, &overflow);
  if (stop == 0) return false;
  *value = v;
  if (end) *end = stop;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Desktop programs name local files as "file:" URIs ("file:///home/u/Caf%C3%A9.mp3", "file://localhost/...",
// "file:/..."): their percent-decoded bytes are the file-system name. A URI with any other host names
// another machine and stays as it is.
bool LocalPathOfFileUri(std::u16string_view uri, std::u16string* path) {
  if (!StartsWithNoCase(uri, u"file:")) return false;
  std::u16string_view rest = uri.substr(5);
  if (rest.starts_with(u"//")) {
    rest.remove_prefix(2);
    if (StartsWithNoCase(rest, u"localhost/")) rest.remove_prefix(9);
  }
  if (!rest.starts_with(u'/')) return false;
  const std::string bytes = plat::text::PathToNative(rest);
  std::string decoded;
  decoded.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int hi = bytes[i] == '%' && i + 2 < bytes.size() ? HexValue(bytes[i + 1]) : -1;
    const int lo = hi >= 0 ? HexValue(bytes[i + 2]) : -1;
    if (lo < 0) {
      decoded.push_back(bytes[i]);
      continue;
    }
    decoded.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // A 0 byte would end the name early and open another file than the one named.
  if (decoded.find('\0') != std::string::npos) return false;
  *path = plat::text::PathFromNative(decoded);
  return true;
}

// The path step: trailing blanks go, a local "file:" URI becomes its path, stored '\' separators become
// '/', and a relative path is completed with the playlist's folder. False when nothing usable is left.
bool CompletePath(std::u16string_view playlistPath, std::u16string* line) {
  TrimRight(*line);
  if (line->empty()) return false;
  if (std::u16string local; LocalPathOfFileUri(*line, &local)) {
    *line = std::move(local);
    return true;
  }
  if (LooksLikeUrl(*line)) return true;
  *line = NormalizeSeparators(*line);
  if ((*line)[0] == kPathSeparator) return true;
  std::u16string folder(playlistPath);
  folder = NormalizeSeparators(folder);
  RemoveFileSpec(folder);
  std::u16string joined;
  // A completed path that would not fit is dropped rather than kept relative.
  if (!CombinePath(joined, folder.empty() ? std::u16string_view(u"/") : std::u16string_view(folder), *line))
    return false;
  *line = std::move(joined);
  return true;
}

int32_t ParsePls(std::u16string_view playlistPath, std::u16string* line, int32_t* lengthMs) {
  std::u16string_view s(*line);
  size_t i = SkipBlanks(s, 0);
  if (i < s.size() && s[i] == u'[') {
    size_t close = s.find(u']', i + 1);
    if (close != std::u16string_view::npos && close > i + 1) return 0;  // a section header
  }
  size_t eq = s.find(u'=', i);
  if (eq == std::u16string_view::npos || eq == i || eq + 1 >= s.size()) return 0;
  std::u16string_view key = s.substr(i, eq - i);
  std::u16string value(s.substr(eq + 1));
  if (StartsWithNoCase(key, u"File")) {
    *line = std::move(value);
    return CompletePath(playlistPath, line) ? 1 : 0;
  }
  if (StartsWithNoCase(key, u"Title")) {
    TrimRight(value);
    *line = std::move(value);
    *lengthMs = kLengthUnknown;
    return -1;
  }
  if (StartsWithNoCase(key, u"Lengt")) {
    int64_t seconds = 0;
    if (!ParseNumber(value, &seconds, nullptr)) return 0;
    line->clear();
    *lengthMs = LengthMsFromSeconds(seconds);
    return -1;
  }
  return 0;
}

int32_t ParseM3u(std::u16string_view playlistPath, std::u16string* line, int32_t* lengthMs) {
  std::u16string_view s(*line);
  if (s.starts_with(u"#EXTINF:")) {
    std::u16string_view rest = s.substr(8);
    int64_t seconds = 0;
    size_t end = 0;
    const size_t first = SkipBlanks(rest, 0);
    const bool unknownLength = first < rest.size() && rest[first] == u',';
    if (unknownLength || ParseNumber(rest, &seconds, &end)) {
      // Other players write fractional lengths and attributes (tvg-id="..." group-title="a,b") before
      // the comma: the title follows the first comma outside quotes.
      *lengthMs = unknownLength ? kLengthUnknown : LengthMsFromSeconds(seconds);
      std::u16string title;
      bool quoted = false;
      for (size_t i = unknownLength ? first : end; i < rest.size(); ++i) {
        if (rest[i] == u'"') quoted = !quoted;
        if (rest[i] == u',' && !quoted) {
          title.assign(rest.substr(i + 1));
          break;
        }
      }
      TrimRight(title);
      *line = std::move(title);
      return -1;
    }
    std::u16string title(rest);
    TrimRight(title);
    if (title.empty()) return 0;
    *line = std::move(title);
    *lengthMs = kLengthUnknown;
    return -1;
  }
  if (!s.empty() && s[0] == u'#') return 0;
  return CompletePath(playlistPath, line) ? 1 : 0;
}

// The character references of an attribute value (the five named ones and &#N; / &#xN;); anything
// else, a bare '&' included, stays as written.
std::u16string DecodeXmlReferences(std::u16string_view s) {
  static constexpr std::pair<std::u16string_view, char16_t> kNamed[] = {
      {u"amp;", u'&'}, {u"lt;", u'<'}, {u"gt;", u'>'}, {u"quot;", u'"'}, {u"apos;", u'\''}};
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'&') {
      out.push_back(s[i]);
      continue;
    }
    std::u16string_view rest = s.substr(i + 1);
    bool done = false;
    for (const auto& [name, c] : kNamed) {
      if (rest.starts_with(name)) {
        out.push_back(c);
        i += name.size();
        done = true;
        break;
      }
    }
    if (!done && rest.starts_with(u"#")) {
      const bool hex = rest.size() > 1 && (rest[1] == u'x' || rest[1] == u'X');
      const size_t digits = hex ? 2 : 1;
      const size_t semi = rest.find(u';');
      uint32_t cp = 0;
      bool ok = semi != std::u16string_view::npos && semi > digits && semi - digits <= 6;
      for (size_t k = digits; ok && k < semi; ++k) {
        const char16_t d = rest[k];
        const int v = d >= u'0' && d <= u'9'          ? d - u'0'
                      : hex && d >= u'a' && d <= u'f' ? d - u'a' + 10
                      : hex && d >= u'A' && d <= u'F' ? d - u'A' + 10
                                                      : -1;
        ok = v >= 0;
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      }
      ok = ok && cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
      if (ok) {
        if (cp >= 0x10000) {
          out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
          out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
          out.push_back(static_cast<char16_t>(cp));
        }
        i += semi + 1;
        done = true;
      }
    }
    if (!done) out.push_back(u'&');
  }
  return out;
}

int32_t ParseAsxLine(std::u16string_view playlistPath, std::u16string* line) {
  std::u16string_view s(*line);
  size_t at = std::u16string_view::npos;
  for (size_t lt = s.find(u'<'); lt != std::u16string_view::npos; lt = s.find(u'<', lt + 1)) {
    if (StartsWithNoCase(s.substr(lt), u"<ref href")) {
      at = lt;
      break;
    }
  }
  if (at == std::u16string_view::npos) return 0;
  size_t eq = s.find(u'=', at);
  if (eq == std::u16string_view::npos) return 0;
  size_t open = s.find(u'"', eq);
  // The value ends at its own quote: a second attribute on the line is not part of it.
  size_t close = open == std::u16string_view::npos ? open : s.find(u'"', open + 1);
  if (open == std::u16string_view::npos || close == std::u16string_view::npos || close - open - 1 < 2) return 0;
  *line = DecodeXmlReferences(s.substr(open + 1, close - open - 1));
  return CompletePath(playlistPath, line) ? 1 : 0;
}

// A copy of one-line XML text with a line feed before every '<' that opens an element, so that the
// line reader sees one element per line.
std::u16string SplitElements(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'<' && (i + 1 >= text.size() || text[i + 1] != u'/')) out.push_back(u'\n');
    out.push_back(text[i]);
  }
  return out;
}

bool ReadWholeFile(std::u16string_view path, std::vector<uint8_t>* out) {
  files::File file = files::CreateFile(path, files::GENERIC_READ, files::FILE_SHARE_READ, files::OPEN_EXISTING);
  if (!file) return false;
  uint64_t size = 0;
  if (!files::GetFileSize(file, &size) || size > (uint64_t{1} << 31)) return false;
  out->resize(static_cast<size_t>(size));
  size_t total = 0;
  while (total < out->size()) {
    size_t got = 0;
    if (!files::ReadFile(file, out->data() + total, out->size() - total, &got)) return false;
    if (got == 0) break;
    total += got;
  }
  // A file that shrank while it was read is a short read: nothing is taken from it.
  return total == out->size();
}

bool IsUtf8Throughout(const std::vector<uint8_t>& bytes) {
  const char* data = reinterpret_cast<const char*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    int length = 0;
    const char32_t c = DecodeUtf8Char(data + i, bytes.size() - i, &length);
    // A spoiled byte decodes as U+FFFD taking that byte alone; the character itself takes three.
    if (c == 0xFFFD && length == 1) return false;
    i += static_cast<size_t>(length);
  }
  return true;
}

bool IsHttpLike(std::u16string_view path) {
  return StartsWithNoCase(path, u"http://") || StartsWithNoCase(path, u"mms://") || StartsWithNoCase(path, u"rtsp://");
}

// '&' that does not begin an entity reference becomes "&amp;", so that bare ampersands in URLs do not
// break the XML reading while the references already written stay as they are.
std::u16string EscapeBareAmpersands(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] != u'&') continue;
    size_t j = i + 1;
    if (j < text.size() && text[j] == u'#') ++j;
    const size_t nameStart = j;
    while (j < text.size() && j - nameStart < 32 &&
           ((text[j] >= u'a' && text[j] <= u'z') || (text[j] >= u'A' && text[j] <= u'Z') ||
            (text[j] >= u'0' && text[j] <= u'9')))
      ++j;
    if (j == nameStart || j >= text.size() || text[j] != u';') out += u"amp;";
  }
  return out;
}

// The address of a fetched document, without the request lines an OPML branch carries after it.
std::u16string_view DocumentUrl(std::u16string_view name) {
  return name.substr(0, std::min(name.find(u"\r\n"), name.size()));
}

// What a fetched document may add: addresses on the network, never this device's files ("file:" URLs
// included).
bool IsNetworkAddress(std::u16string_view url) {
  url = DocumentUrl(url);
  return IsUrl(url) && !StartsWithNoCase(url, u"file:");
}

}  // namespace

int32_t Playlist::LoadXmlDocument(std::u16string_view text, std::u16string_view name, int32_t encoding, int32_t bom) {
  std::unique_ptr<XmlDocument> document = CreateXmlDocumentForText(text);
  if (!document) return kXmlFailed;
  // Text decoded here (a byte-order mark, UTF-8, or the code page the setting names) goes to expat as
  // UTF-8, so no character is narrowed away; only the file's own bytes are parsed by its declaration.
  if (encoding != kTextAnsi || bom != kBomNone) document->SetUtf8Feed(true);
  // A document fetched from the web may point at its own server, never at this device's files: the
  // user opens local files by choosing them.
  const bool remote = IsUrl(DocumentUrl(name));
  if (remote)
    if (auto* asx = dynamic_cast<AsxDocument*>(document.get())) asx->SetRemoteBase(DocumentUrl(name));
  if (!document->Parse(text, name)) return kXmlFailed;
  const int32_t before = GetCount();
  BeginBatch(1);
  SetTitle(document->Title());
  for (int32_t i = 0; i < document->GetItemCount(); ++i) {
    const XmlDocumentItem* item = document->GetItem(i);
    if (item->url.empty()) continue;
    std::u16string url = item->url;
    if (std::u16string local; LocalPathOfFileUri(url, &local)) url = std::move(local);
    if (remote && !IsNetworkAddress(url)) continue;
    const int32_t index = Insert(url, -1, nullptr, kLengthUnknown);
    PlaylistEntry* entry = GetEntry(index);
    if (!entry) continue;
    if (!item->title.empty()) entry->SetTitle(item->title);
    if (item->lengthMs != kLengthUnknown) {
      entry->lengthMs = item->lengthMs;
      if (!entry->title.empty()) entry->infoPending = 0;
    }
    if (item->flag != 0) entry->flag = 1;
    if (!item->extra.empty()) entry->extra = item->extra;
  }
  BeginBatch(0);
  return GetCount() > before ? before : -1;
}

int32_t Playlist::ParsePlaylistLine(std::u16string_view playlistPath, std::u16string* line, int32_t kind,
                                    int32_t* lengthMs) {
  if (!line || !lengthMs) return 0;
  switch (kind) {
    case PLKIND_PLS: return ParsePls(playlistPath, line, lengthMs);
    case PLKIND_M3U: return ParseM3u(playlistPath, line, lengthMs);
    case PLKIND_ASX: return ParseAsxLine(playlistPath, line);
    default:
      if (!line->empty() && (*line)[0] == u'#') return 0;
      return CompletePath(playlistPath, line) ? 1 : 0;
  }
}

int32_t Playlist::LoadPlaylist(std::u16string_view path, std::u16string_view name) {
  if (name.empty()) name = path;
  const int32_t before = GetCount();
  Notify(WMU_PL_BATCH, 0, 0);
  struct BatchEnd {
    Playlist* self;
    ~BatchEnd() { self->Notify(WMU_PL_BATCH, 1, 0); }
  } batchEnd{this};

  const uint32_t attributes = files::GetFileAttributes(path);
  if (attributes != files::INVALID_FILE_ATTRIBUTES && (attributes & files::FILE_ATTRIBUTE_DIRECTORY))
    return AddFolder(path, 0, -1, nullptr, 0, nullptr);
  if (IsHttpLike(path)) return Insert(path, -1, nullptr, kLengthUnknown);
  if (path.size() < 6 || name.size() < 6) return -1;

  auto ends = [&](std::u16string_view ext, bool orName) {
    return EndsWithNoCase(path, ext) || (orName && EndsWithNoCase(name, ext));
  };
  const TextEncoding defaultEncoding = GetSettings().playlistDefEncoding;
  TextEncoding encoding = defaultEncoding;
  int32_t kind = PLKIND_UNKNOWN;
  if (ends(u".pls", false))
    kind = PLKIND_PLS;
  else if (ends(u".m3u", true))
    kind = PLKIND_M3U;
  else if (ends(u".m3u8", true))
    kind = PLKIND_M3U, encoding = kTextUtf8;
  else if (ends(u".lst", false) || ends(u".php", false))
    kind = PLKIND_M3U;
  else if (ends(u".dat", false))
    kind = PLKIND_PLS, encoding = kTextUtf8;
  else if (ends(u".ospl", false))
    kind = PLKIND_XML;
  else if (ends(u".plt", false))
    kind = PLKIND_PLT;
  else if (ends(u".asx", true) || (name.size() > 9 && EndsWithNoCase(name, u".wmwebasx")) ||
           (path.size() > 9 && EndsWithNoCase(path, u".wmwebasx")))
    kind = PLKIND_ASX;

  // A fetched playlist may name addresses on the network, never this device's files: the user opens
  // local files by choosing them.
  const bool remote = path != name && IsUrl(DocumentUrl(name));

  if (kind == PLKIND_PLT) {
    std::vector<uint8_t> data;
    if (!ReadWholeFile(path, &data)) return -1;
    const size_t size = data.size() & ~size_t{1};
    if (size < kPltRecordsOffset) return -1;
    for (size_t i = 0; i < kPltHeaderBytes / 2; ++i) {
      const char16_t c = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
      if (c != kPltHeader[i]) return -1;
    }
    const uint32_t count = static_cast<uint32_t>(data[50]) | (static_cast<uint32_t>(data[51]) << 8) |
                           (static_cast<uint32_t>(data[52]) << 16) | (static_cast<uint32_t>(data[53]) << 24);
    BeginBatch(1);
    size_t at = kPltRecordsOffset;
    for (uint32_t r = 0; r < count && at < size; ++r, at += kPltRecordBytes) {
      const size_t end = std::min(size, at + kPltRecordBytes);
      std::u16string text;
      bool terminated = false;
      for (size_t b = at; b + 1 < end; b += 2) {
        const char16_t c = static_cast<char16_t>(data[b] | (data[b + 1] << 8));
        if (c == 0) {
          terminated = true;
          break;
        }
        text.push_back(c);
      }
      // A record cut short by the end of the file counts only when its path ended inside the data.
      if (end < at + kPltRecordBytes && !terminated) break;
      int32_t length = kLengthUnknown;
      if (ParsePlaylistLine(path, &text, PLKIND_PLT, &length) != 1) continue;
      if (remote && !IsNetworkAddress(text)) continue;
      Insert(text, -1, nullptr, kLengthUnknown);
    }
    BeginBatch(0);
    return GetCount() > before ? before : -1;
  }

  TextBomKind bom = kBomNone;
  // Line lists hold paths as the file system's bytes (UTF-8, or bytes of names that are not); an old list
  // in the code page is one that is not UTF-8.
  std::optional<std::u16string> loaded =
      kind == PLKIND_ASX ? LoadTextFile(path, encoding, &bom) : LoadNativeTextFile(path, encoding, &bom);
  if (!loaded) return -1;
  std::u16string text = std::move(*loaded);

  if (kind == PLKIND_ASX && encoding != kTextUtf8 && bom == kBomNone) {
    const TagAttributePair pair{u"Name", u"Encoding"};
    const char16_t* value = FindTagAttribute(text.c_str(), u"param", &pair, 1, u"Value");
    // Most ASX files are UTF-8 without saying so, and accented code-page text is hardly ever valid UTF-8:
    // a file that is UTF-8 throughout is read as if its parameter said so.
    std::vector<uint8_t> raw;
    if ((value && *value && StartsWithNoCase(std::u16string_view(value + 1), u"UTF-8")) ||
        (ReadWholeFile(path, &raw) && IsUtf8Throughout(raw))) {
      encoding = kTextUtf8;
      loaded = LoadTextFile(path, encoding, &bom);
      if (!loaded) return -1;
      text = std::move(*loaded);
    }
  }

  if (kind == PLKIND_UNKNOWN) {
    const size_t start = SkipBlanks(text, 0);
    std::u16string_view body = std::u16string_view(text).substr(start);
    if ((body.starts_with(u"<br") || body.starts_with(u"Warning")) && body.find(u"[playlist]") != body.npos)
      kind = PLKIND_PLS;
    else if (body.starts_with(u"<"))
      kind = PLKIND_XML, encoding = kTextAnsi;
    else if (body.starts_with(u"["))
      kind = PLKIND_PLS;
    else
      kind = PLKIND_M3U;
  }

  if (kind == PLKIND_XML || kind == PLKIND_ASX) {
    std::u16string xml = kind == PLKIND_ASX ? EscapeBareAmpersands(text) : text;
    // Without a byte-order mark the document's own declaration decides: expat gets the file's bytes.
    std::vector<uint8_t> raw;
    if (encoding == kTextAnsi && bom == kBomNone && ReadWholeFile(path, &raw)) {
      std::u16string bytes(raw.begin(), raw.end());
      DropNulLines(bytes);
      xml = kind == PLKIND_ASX ? EscapeBareAmpersands(bytes) : std::move(bytes);
    }
    const int32_t first = LoadXmlDocument(xml, name, encoding, bom);
    if (first != kXmlFailed) return first;
    if (kind == PLKIND_XML) return -1;
  }

  if (kind == PLKIND_ASX) {
    if (std::count(text.begin(), text.end(), u'\n') <= 4 && std::count(text.begin(), text.end(), u'<') > 5)
      text = SplitElements(text);
  }

  BeginBatch(1);
  int32_t latest = -1;    // PLS: the entry of the latest File line
  bool haveInfo = false;  // M3U: an #EXTINF line waits for its path
  std::u16string infoTitle;
  int32_t infoLength = kLengthUnknown;
  bool entryOpen = false;  // ASX: inside an ENTRY
  std::u16string_view all(text);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t stop = all.find_first_of(u"\r\n", pos);
    if (stop == std::u16string_view::npos) stop = all.size();
    std::u16string_view raw = all.substr(pos, stop - pos);
    pos = stop + 1;
    // Overlong lines are not playlist lines; the ones after them still are.
    if (raw.empty() || raw.size() >= kPlaylistLineLimit) continue;
    std::u16string line(raw);
    if (kind == PLKIND_ASX && plat::text::FindNoCase(raw, u"<ENTRY>") != std::u16string_view::npos) entryOpen = true;
    int32_t length = kLengthUnknown;
    const int32_t cls = ParsePlaylistLine(path, &line, kind, &length);
    if (cls == 0) continue;
    if (cls == 1 && remote && !IsNetworkAddress(line)) {
      // The refused path's title and length go with it rather than to a neighbour.
      latest = -1;
      haveInfo = false;
      infoTitle.clear();
      infoLength = kLengthUnknown;
      continue;
    }
    if (kind == PLKIND_PLS) {
      if (cls == 1) {
        latest = Insert(line, -1, nullptr, kLengthUnknown);
      } else if (PlaylistEntry* e = GetEntry(latest)) {
        if (length == kLengthUnknown) {
          e->SetTitle(line);
        } else {
          e->lengthMs = length;
          if (!e->title.empty()) e->infoPending = 0;
        }
      }
    } else if (kind == PLKIND_M3U) {
      if (cls == -1) {
        haveInfo = true;
        infoTitle = std::move(line);
        infoLength = length;
      } else {
        Insert(line, -1, haveInfo ? &infoTitle : nullptr, haveInfo ? infoLength : kLengthUnknown);
        haveInfo = false;
        infoTitle.clear();
        infoLength = kLengthUnknown;
      }
    } else if (kind == PLKIND_ASX && cls == 1 && entryOpen) {
      const bool rooted = line.size() >= 1 && line[0] == u'/' && !(line.size() >= 2 && line[1] == u'/');
      if (rooted && files::GetFileAttributes(line) == files::INVALID_FILE_ATTRIBUTES) continue;
      Insert(line, -1, nullptr, kLengthUnknown);
      entryOpen = line[0] != u'/' && line.find(u"://") != std::u16string::npos;
    }
  }
  BeginBatch(0);
  return GetCount() > before ? before : -1;
}

files::File Playlist::CreateExpansionFile(std::u16string* path) {
  const std::u16string folder = plat::folders::TempFolder();
  files::File file;
  if (folder.empty()) return file;
  for (int n = 1; n <= 99 && !file; ++n) {
    const std::string number = std::to_string(n);
    *path = folder + u"/tmpplaylist[" + std::u16string(number.begin(), number.end()) + u"].tmp";
    file = files::CreateFile(*path, files::GENERIC_READ | files::GENERIC_WRITE, 0, files::CREATE_NEW);
  }
  return file;
}

int32_t Playlist::ExpandFromFile(std::u16string_view file, std::u16string_view text, int32_t index) {
  const int32_t before = GetCount();
  int32_t first = LoadPlaylist(file, text);
  if (first < 0) return 0;
  if (index >= 0 && index < before) {
    Remove(index);
    if (first > index) --first;
    const int32_t block = GetCount() - first;
    // Each old entry between the replaced one and the block is carried past the block, last first.
    for (int32_t k = first - 1; k >= index; --k) Move(k, k + block, 1);
  }
  return 1;
}

int32_t Playlist::ExpandEntry(std::u16string_view text, int32_t index, PlaylistCore* fetcher) {
  if (!text.empty() && files::GetFileAttributes(text) != files::INVALID_FILE_ATTRIBUTES)
    return ExpandFromFile(text, {}, index);
  if (!fetcher || text.find(u'/') == std::u16string_view::npos) return 0;
  std::u16string tempPath;
  files::File file = CreateExpansionFile(&tempPath);
  if (!file) return 0;
  bool complete = false;
  // The lines after the address are for the document readers (an OPML branch, a search prompt), never
  // request lines for the server.
  const bool fetched = fetcher->FetchToFile(file, std::u16string(DocumentUrl(text)), &complete);
  file.Close();
  const int32_t result = fetched ? ExpandFromFile(tempPath, text, index) : 0;
  files::DeleteFile(tempPath);
  return result;
}

}  // namespace orv
