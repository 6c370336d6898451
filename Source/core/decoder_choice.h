#pragma once
// Which decoder decodes a path or URL, and which reader delivers its bytes.
//
// Decoders: by the extension found in each decoder's type filter (registration order), else by the
// decoders' own is-our-file test, else by the content type that a probing reader reports (through the
// MIME database, the decoders' MIME lists, then the system's table of media types). Stream URLs carry a
// "?ext=" suffix so that the extension step finds an extension after their last '/'.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/module_registry.h"

namespace orv {

// The reader records the choice hands out directly.
struct BuiltInReaders {
  ReaderRecord* file = nullptr;
  ReaderRecord* http = nullptr;
  ReaderRecord* null = nullptr;
  ReaderRecord* streamStub = nullptr;
};

// The path the content-type step asks the extension step about: this prefix, then the extension.
inline constexpr std::u16string_view kDummyPathPrefix = u"\\dummy";
// How many content-type steps may nest (a reader answering for the "\dummy" path of a MIME lookup
// would otherwise recurse without end).
inline constexpr int kMaxContentTypeDepth = 2;
// The suffix that carries a stream's extension ("?ext=" followed by ".mp3" and the like).
inline constexpr std::u16string_view kUrlExtSuffix = u"?ext=";
// The address without such a suffix at its end, or the address as it is.
std::u16string_view WithoutUrlExtSuffix(std::u16string_view url);

// The system's table of media types (a type, then its extensions, one type a line), as the web servers
// label files from it. The variable names another table in its place (tests bring their own).
inline constexpr std::u16string_view kSystemMimeTable = u"/etc/mime.types";
inline constexpr char kMimeTableVariable[] = "ORVANTO_MIME_TYPES";
// The extensions the table lists for the type (case-insensitive), in its order, without dots; none when
// the table is missing, is not a regular file or is far larger than such a table.
std::vector<std::u16string> MimeTableExtensions(std::u16string_view type);

// The upper-cased extension the choice uses: after the last '.' that follows the last '\', else after
// the last '.' that follows the last '/'. None without a separator, without such a '.' or when it is
// empty.
std::optional<std::u16string> ChoiceExtension(std::u16string_view path);

class DecoderChooser {
 public:
  DecoderChooser(const ModuleRegistry& registry, BuiltInReaders readers) : registry_(registry), readers_(readers) {}

  // Null for a null path, one shorter than 4 characters, or one no decoder claims.
  DecModule* ChooseDecoder(const char16_t* path) const;
  DecModule* ChooseDecoderByMime(std::u16string_view type) const;
  // Never null (when the built-in readers are set).
  ReaderRecord* ChooseReader(const char16_t* path) const;

 private:
  DecModule* ChooseDecoder(const char16_t* path, int depth) const;
  DecModule* ChooseDecoderByMime(std::u16string_view type, int depth) const;

  const ModuleRegistry& registry_;
  BuiltInReaders readers_;
};

}  // namespace orv
