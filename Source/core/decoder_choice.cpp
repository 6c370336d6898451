#include "core/decoder_choice.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>

#include "core/data_files.h"
#include "foundation/paths.h"
#include "platform/files/files.h"
#include "platform/registry/registry.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace orv {

namespace reg = plat::registry;
namespace text = plat::text;

namespace {

std::optional<std::u16string> ExtensionAfter(std::u16string_view path, char16_t separator) {
  const size_t slash = path.rfind(separator);
  if (slash == std::u16string_view::npos) return std::nullopt;
  const size_t dot = path.rfind(u'.');
  if (dot == std::u16string_view::npos || dot < slash) return std::nullopt;
  return std::u16string(path.substr(dot + 1));
}

// A match counts only when the pattern text goes on with ';' or ends right after it.
bool PatternHasExtension(std::u16string_view pattern, std::u16string_view ext) {
  for (size_t pos = pattern.find(ext); pos != std::u16string_view::npos; pos = pattern.find(ext, pos + 1)) {
    const size_t after = pos + ext.size();
    if (after == pattern.size() || pattern[after] == u';') return true;
  }
  return false;
}

// Walks pattern, NUL, description, NUL, ... up to an empty pattern.
bool FilterHasExtension(const char16_t* filter, std::u16string_view ext) {
  if (!filter) return false;
  const char16_t* p = filter;
  while (*p) {
    const std::u16string_view pattern(p);
    if (PatternHasExtension(text::ToUpper(pattern), ext)) return true;
    p += pattern.size() + 1;
    if (!*p) break;  // no description: the filter ends here
    p += std::u16string_view(p).size() + 1;
  }
  return false;
}

// The MP4 family: one extension names files with a picture and files with sound alone, which the decoders
// that list the extension and the earlier ones that take the sound tell apart by looking inside.
bool HoldsSoundOrVideo(std::u16string_view ext) {
  static constexpr std::u16string_view kContainers[] = {u"MP4", u"M4A", u"M4B", u"M4P", u"M4V",  u"MPEG4",
                                                        u"MOV", u"3GP", u"3GPP", u"3G2", u"3GP2"};
  return std::find(std::begin(kContainers), std::end(kContainers), ext) != std::end(kContainers);
}

bool StartsWithNoCase(const char16_t* path, std::u16string_view prefix) {
  return text::StartsWithNoCase(std::u16string_view(path), prefix);
}

// Debian's table is about 75 KB; anything far larger is not such a table.
constexpr std::size_t kMimeTableLimit = 1u << 20;

bool IsTableBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::u16string SystemMimeTablePath() {
  const char* named = std::getenv(kMimeTableVariable);
  return named && *named ? text::Utf8ToUtf16(named) : std::u16string(kSystemMimeTable);
}

}  // namespace

std::vector<std::u16string> MimeTableExtensions(std::u16string_view type) {
  std::vector<std::u16string> extensions;
  const std::u16string path = SystemMimeTablePath();
  // Only a regular file is read: a pipe or a device there would hold the window's thread.
  if (type.empty() || plat::files::IsSpecialFile(path)) return extensions;
  std::string table;
  if (!ReadWholeFile(path, &table, kMimeTableLimit + 1) || table.size() > kMimeTableLimit) return extensions;
  std::string_view rest(table);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    std::vector<std::string_view> fields;
    for (;;) {
      while (!line.empty() && IsTableBlank(line.front())) line.remove_prefix(1);
      if (line.empty() || line.front() == '#') break;
      std::size_t word = 0;
      while (word < line.size() && !IsTableBlank(line[word])) ++word;
      fields.push_back(line.substr(0, word));
      line.remove_prefix(word);
    }
    // Types are ASCII: a first field of another length is another type.
    if (fields.size() < 2 || fields[0].size() != type.size() || !text::EqualsNoCase(text::Utf8ToUtf16(fields[0]), type))
      continue;
    for (std::size_t n = 1; n < fields.size(); ++n) extensions.push_back(text::Utf8ToUtf16(fields[n]));
    break;
  }
  return extensions;
}

std::u16string_view WithoutUrlExtSuffix(std::u16string_view url) {
  const size_t at = url.rfind(kUrlExtSuffix);
  if (at == std::u16string_view::npos) return url;
  const std::u16string_view ext = url.substr(at + kUrlExtSuffix.size());
  if (ext.size() < 2 || ext.size() > 16 || ext.front() != u'.') return url;
  for (const char16_t ch : ext.substr(1))
    if (!((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9'))) return url;
  return url.substr(0, at);
}

std::optional<std::u16string> ChoiceExtension(std::u16string_view path) {
  std::optional<std::u16string> ext = ExtensionAfter(path, u'\\');
  if (!ext) ext = ExtensionAfter(path, u'/');
  if (!ext || ext->empty()) return std::nullopt;
  return text::ToUpper(*ext);
}

DecModule* DecoderChooser::ChooseDecoder(const char16_t* path) const { return ChooseDecoder(path, 0); }

DecModule* DecoderChooser::ChooseDecoderByMime(std::u16string_view type) const { return ChooseDecoderByMime(type, 0); }

DecModule* DecoderChooser::ChooseDecoder(const char16_t* path, int depth) const {
  if (!path) return nullptr;
  const std::u16string_view view(path);
  if (view.size() < 4) return nullptr;

  if (const std::optional<std::u16string> ext = ChoiceExtension(view)) {
    const auto& decoders = registry_.Decoders();
    for (auto it = decoders.begin(); it != decoders.end(); ++it) {
      if (!FilterHasExtension((*it)->typeFilter, *ext)) continue;
      // Two decoders may take one extension (an MP4 file holds a song or a video): a local file of such a
      // container that a decoder registered ahead of the listing one claims by its own look goes to that
      // decoder. Other files go by the extension alone, and are not opened to be chosen.
      if (HoldsSoundOrVideo(*ext) && ClassifyPath(path) == PathForm::Local)
        for (auto earlier = decoders.begin(); earlier != it; ++earlier)
          if ((*earlier)->isOurFile && (*earlier)->isOurFile(path)) return *earlier;
      return *it;
    }
  }

  for (DecModule* decoder : registry_.Decoders())
    if (decoder->isOurFile && decoder->isOurFile(path)) return decoder;

  if (depth >= kMaxContentTypeDepth) return nullptr;
  DecModule* choice = nullptr;
  const auto pathBytes = static_cast<std::uint32_t>((view.size() + 1) * sizeof(char16_t));
  for (ReaderRecord* reader : registry_.Readers()) {
    if (ReaderVersion(*reader) < 2 || !reader->probe) continue;
    if (!(reader->probe(reader, path) & 1)) continue;
    std::array<char16_t, kReaderContentTypeBytes / sizeof(char16_t)> type{};
    if (reader->control)
      reader->control(reader, READER_CTL_CONTENT_TYPE, path, pathBytes, type.data(), kReaderContentTypeBytes);
    type.back() = 0;
    if (type[0]) choice = ChooseDecoderByMime(type.data(), depth + 1);
  }
  return choice;
}

DecModule* DecoderChooser::ChooseDecoderByMime(std::u16string_view type, int depth) const {
  const std::u16string keyPath = u"MIME\\Database\\Content Type\\" + std::u16string(type);
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, keyPath.c_str(), &key) == reg::ERROR_SUCCESS) {
    std::array<char16_t, 17> ext{};  // 32 bytes of value and a terminator of our own
    reg::DWORD valueType = 0;
    reg::DWORD size = 32;
    const reg::LONG read = reg::RegQueryValueEx(key, u"Extension", &valueType, ext.data(), &size);
    reg::RegCloseKey(key);
    if (read == reg::ERROR_SUCCESS && valueType == reg::REG_SZ) {
      const std::u16string dummy = std::u16string(kDummyPathPrefix) + ext.data();
      return ChooseDecoder(dummy.c_str(), depth);
    }
  }

  for (DecModule* decoder : registry_.Decoders()) {
    if (!decoder->getMimeType) continue;
    for (std::int32_t index = 0;; ++index) {
      std::array<char16_t, 33> mime{};
      if (!decoder->getMimeType(index, mime.data(), 32)) break;
      mime.back() = 0;
      if (text::EqualsNoCase(mime.data(), type)) return decoder;
    }
  }

  // The system's table names the types servers label files with (audio/ogg, audio/x-wav) that neither
  // the rows above nor the decoders know. The decoders keep their order here too: the player's own
  // decoder of a format comes before the graph's listing of another name for it.
  const std::vector<std::u16string> extensions = MimeTableExtensions(type);
  for (DecModule* decoder : registry_.Decoders())
    for (const std::u16string& ext : extensions)
      if (FilterHasExtension(decoder->typeFilter, text::ToUpper(ext))) return decoder;
  return nullptr;
}

ReaderRecord* DecoderChooser::ChooseReader(const char16_t* path) const {
  if (!path) return readers_.null;
  const PathForm form = ClassifyPath(path);
  if (form == PathForm::Local || form == PathForm::Network) return readers_.file;
  if (StartsWithNoCase(path, u"http://")) return readers_.http;
  if (StartsWithNoCase(path, u"rtsp://") || StartsWithNoCase(path, u"mms://")) return readers_.streamStub;
  for (ReaderRecord* reader : registry_.Readers())
    if (ReaderVersion(*reader) >= 3 && reader->probe && (reader->probe(reader, path) & 1)) return reader;
  if (plat::files::GetFileAttributes(path) != plat::files::INVALID_FILE_ATTRIBUTES) return readers_.file;
  return readers_.http;
}

}  // namespace orv
