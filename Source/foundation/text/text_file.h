#pragma once
// Whole text files: loaded with their byte-order mark recognised, saved in a chosen encoding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/text/codec.h"
#include "platform/files/files.h"

namespace orv {

// The byte-order mark LoadTextFile found.
enum TextBomKind : int32_t {
  kBomNone = 0,
  kBomUtf16Le = 1,  // FF FE
  kBomUtf8 = 2,     // EF BB BF
  kBomUtf16Be = 3,  // FE FF
};

// Drops 0 units at the end of the text and every line (between CR/LF breaks) that holds one elsewhere.
void DropNulLines(std::u16string& text);

// Text of a byte buffer: FF FE starts UTF-16 little-endian (an odd last byte is dropped), EF BB BF
// starts UTF-8; otherwise the bytes are in `codePage`. 0 units at the end (a terminator) are dropped,
// and so is each line that holds one elsewhere (DropNulLines). Nothing for fewer than 2 bytes or when
// memory stays short.
std::optional<std::u16string> DecodeTextBuffer(const char* bytes, size_t length, uint32_t codePage);

// Nothing when the file cannot be opened or read, holds fewer than 2 bytes, or memory stays short.
// `bom` (may be null) receives the mark found, kBomNone otherwise.
std::optional<std::u16string> LoadTextFile(std::u16string_view path, TextEncoding encoding, TextBomKind* bom = nullptr);

// Writes the whole text: kTextUtf16 as FF FE, the text and a terminating 0 unit;
// every other encoding converted, without a byte-order mark and without a terminator. Text that
// UTF-8 cannot carry (a lone surrogate) is refused. The file is replaced atomically: when anything
// fails the old file stays as it was. True when all was written.
bool SaveTextFile(std::u16string_view path, std::u16string_view text, TextEncoding encoding,
                  plat::files::FileAccess access = plat::files::FileAccess::Usual);

// Text the player writes into its own lists (playlists, current.dat), where paths are the file system's
// bytes: UTF-8, each unit that stands for a byte of a name that is not UTF-8 (plat::text::PathFromNative)
// written as that byte. Such bytes make the text something other than UTF-8, so it then begins with the
// UTF-8 byte-order mark, which tells a reader that the bytes belong to no code page. Nothing for a text
// holding a lone surrogate that stands for no such byte.
std::optional<std::string> EncodeNativeText(std::u16string_view text);

// The reverse, for lists written by the player or by others: a UTF-16 mark as DecodeTextBuffer; the
// UTF-8 mark or valid UTF-8 (a lone 0x95 counts as the encoder's bullet) as UTF-8, the bytes of names
// that are not UTF-8 kept as PathFromNative keeps them; an unmarked line that is not UTF-8 in
// `fallbackCodePage` (an old list in the code page). 0 units as DecodeTextBuffer. Nothing for fewer
// than 2 bytes.
std::optional<std::u16string> DecodeNativeText(const char* bytes, size_t length, uint32_t fallbackCodePage,
                                               TextBomKind* bom = nullptr);
std::optional<std::u16string> LoadNativeTextFile(std::u16string_view path, TextEncoding fallback,
                                                 TextBomKind* bom = nullptr);
// Replaced atomically, as SaveTextFile; true when all was written (a text EncodeNativeText refuses is
// not: ERROR_INVALID_DATA).
bool SaveNativeTextFile(std::u16string_view path, std::u16string_view text,
                        plat::files::FileAccess access = plat::files::FileAccess::Usual);

}  // namespace orv
