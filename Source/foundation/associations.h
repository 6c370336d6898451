#pragma once
// File associations and MIME types in the registry store's HKEY_CLASSES_ROOT: the player makes itself
// the handler of its media, playlist and skin types, keeps the handler it replaced under
// "OrvantoOldDefault" to put it back later, and registers a few MIME types. Only the registry store is
// written; the desktop's own MIME database is left alone.
//
// The settings object keeps the chosen extensions as one text (".mp3.ogg.pls": each with its leading dot,
// lower case, no separator, under 500 characters); the steps that edit that text take it by reference.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace orv {

// Association bits (the settings' bit set).
inline constexpr uint32_t ASSOC_MP3 = 0x1;
inline constexpr uint32_t ASSOC_OGG = 0x2;
inline constexpr uint32_t ASSOC_WAV = 0x4;
inline constexpr uint32_t ASSOC_WMA = 0x8;
inline constexpr uint32_t ASSOC_MP2 = 0x10;
inline constexpr uint32_t ASSOC_MP1 = 0x20;
inline constexpr uint32_t ASSOC_PLS = 0x40;
inline constexpr uint32_t ASSOC_M3U = 0x80;
inline constexpr uint32_t ASSOC_PLT = 0x100;
inline constexpr uint32_t ASSOC_ASX = 0x200;  // ".wmwebasx" follows ".asx"
inline constexpr uint32_t ASSOC_LST = 0x1000;
inline constexpr uint32_t ASSOC_M3U8 = 0x2000;
inline constexpr uint32_t ASSOC_SKINS = 0x4000;  // every skin package type
inline constexpr uint32_t ASSOC_OSPL = 0x8000;

struct AssociationBit {
  uint32_t bit;
  const char16_t* ext;
};

// The single-extension bits in the order the options page and ApplyAssociations walk them.
std::span<const AssociationBit> AssociationBitOrder();
// The extension of the first set bit in that order; empty when none is set (ASSOC_SKINS names none).
std::u16string_view ExtensionForAssociationBit(uint32_t bits);

// The associations text holds fewer characters than this.
inline constexpr size_t kAssociationsTextChars = 500;
// Longer extensions (without their dot) are ignored.
inline constexpr size_t kMaxAssociationExtChars = 15;

// Value names under an extension's key.
inline constexpr char16_t kOldDefaultValue[] = u"OrvantoOldDefault";

// Whether the extension (with its dot) is one of the playlist types: a case-insensitive substring of
// ".m3u.m3u8.pls.ospl.plt.asx.wmwebasx.lst".
bool IsPlaylistExtension(std::u16string_view ext);
// "Orvanto" + the extension in lower case ("Orvanto.mp3"), or "Orvanto Playlist".
std::u16string MakeProgId(std::u16string_view ext, bool isPlaylist);
// The player executable an association opens files with: "orvanto" in the program folder.
std::u16string PlayerProgramPath();

// The worker for the key of one extension (ext with its dot):
// - queryOnly: 1 when the key's default names one of the player's ProgIDs, else 0 (the key is created
//   when missing);
// - associate: saves the current handler once under "OrvantoOldDefault", registers the ProgID and makes
//   it the default; 1;
// - neither: puts the saved handler back (or removes the player's own default); 1.
// 0 for an empty extension or one holding a backslash.
int AssociateExtension(std::u16string_view ext, bool associate, bool queryOnly);
// Whether the extension (without its dot) is the player's.
bool IsExtensionOwned(std::u16string_view ext);

// The values of the playlist ProgID.
void RegisterPlaylistProgId();
// The ProgID of one file type: a copy of the previous handler's key (when there was one) with the
// player's name, icon and open command written over it.
void RegisterFileProgId(std::u16string_view ext, std::u16string_view previous);
// Copies every value and sub-key of `source` into parent\name (created when missing). When source is
// parent itself, sub-keys whose name begins the destination name are skipped. Returns 0, or the first
// registry error.
plat::registry::LONG CopyRegistryTree(plat::registry::HKEY source, plat::registry::HKEY parent,
                                      std::u16string_view name);

// Writes "Extension" = ext under "MIME\Database\Content Type\<type>" when that value does not exist yet.
void RegisterMimeExtension(std::u16string_view type, std::u16string_view ext);
// The eleven MIME types the player takes.
void RegisterMimeTypes();

// The settings' steps, over the associations text.
//
// Lists (on) or unlists (off) the extension (with or without its dot, at most 15 characters) in the
// text, then associates or restores it in the registry when that differs from what the registry says.
// ".asx" brings ".wmwebasx" along in the registry.
void SetAssociationListed(std::u16string& associations, std::u16string_view ext, bool on);
// SetAssociationListed for every extension of the bit table: on when its bit is set, off otherwise.
void ApplyAssociations(std::u16string& associations, uint32_t bits);
// ApplyAssociations(ASSOC_SKINS): the first start's associations.
void ApplySkinAssociations(std::u16string& associations);
// Associates every extension listed in the text again.
void ReapplyAssociations(std::u16string& associations);

}  // namespace orv
