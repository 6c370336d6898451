#pragma once
// The name-list dialog: one dialog for every list of named things the user manages (equalizer presets,
// saved playlists). The caller owns the data and hands in callbacks; the dialog shows names and calls
// back. In list mode it has a page to choose an entry ("Open") and a page to add and delete entries
// ("Add / Delete"); in add mode a single page takes a name ("Add...").
#include <cstddef>
#include <cstdint>

#include "platform/ui/types.h"

namespace orv {

inline constexpr size_t kNameListBufferSize = 257;

inline constexpr uint32_t NAMELIST_ADD_MODE = 0x1000;
inline constexpr uint32_t NAMELIST_OFFER_NEW = 0x10000;
inline constexpr uint32_t NAMELIST_OFFER_COPY = 0x20000;
inline constexpr uint32_t NAMELIST_OFFER_RENAME = 0x40000;

// Page templates and control ids.
inline constexpr int kNameListChooseTemplate = 515;
inline constexpr int kNameListAddTemplate = 516;
inline constexpr int kNameListEditTemplate = 517;
inline constexpr int kNameListList = 1023;
inline constexpr int kNameListEdit = 1057;
inline constexpr int kNameListSave = 1063;  // "Save" on the add page, "Add..." on the add/delete page
inline constexpr int kNameListDelete = 1044;
inline constexpr int kNameListNew = 40073;
inline constexpr int kNameListCopy = 10024;
inline constexpr int kNameListRename = 10023;

struct NameListRequest {
  uint32_t flags = 0;
  plat::ui::HWND owner = nullptr;
  const char16_t* initialText = nullptr;  // add mode: the name field's text; list mode: the entry shown first
  char16_t* listName = nullptr;           // kNameListBufferSize characters: the chosen name
  char16_t* addName = nullptr;            // kNameListBufferSize characters: the entered name
  int32_t* result = nullptr;              // the chosen entry's number, -1 when cancelled
  void* context = nullptr;
  // Writes the name of entry `index` (at most kNameListBufferSize - 1 characters and a terminator) and
  // answers true, or answers false after the last entry.
  bool (*fill)(void* context, int32_t index, char16_t* buffer) = nullptr;
  // Each answers true when the list must be filled again.
  bool (*onDelete)(void* context, plat::ui::HWND dialog, int32_t entry, const char16_t* name) = nullptr;
  bool (*onSave)(void* context, plat::ui::HWND dialog, const char16_t* name) = nullptr;
  bool (*onCopy)(void* context, plat::ui::HWND dialog, int32_t entry, const char16_t* name) = nullptr;
  bool (*onNew)(void* context, plat::ui::HWND dialog) = nullptr;
  bool (*onRename)(void* context, plat::ui::HWND dialog, int32_t entry, const char16_t* name) = nullptr;
  const char16_t* listCaption = nullptr;
  const char16_t* addCaption = nullptr;
};

// Runs the dialog modally; 1 when confirmed, 2 when cancelled, -1 when it cannot be shown. A cancelled
// dialog leaves *result at -1 and the name buffers empty.
intptr_t RunNameListDialog(const NameListRequest& request);

}  // namespace orv
