#pragma once
// The resource compiler: dialog templates, menus, menu bars and string tables written as text in the tree
// become the bytes and tables a module registers at start-up. Dialogs are compiled to the classic
// DLGTEMPLATE / DLGTEMPLATEEX layout, since callers patch a template's style word and read its title out
// of the bytes.
//
// The text, one statement a line ('#' starts a comment; numbers are decimal or 0x hex; styles may be
// names joined by '|'):
//
//   string 215 "Equalizer"
//   dialog 105 "Playlist"            # a dialog template; "dialogex" for the extended layout
//     style WS_POPUP | WS_CAPTION     # DS_SETFONT is added when a font is named
//     exstyle 0
//     rect 0 0 120 160                # x y cx cy in dialog units
//     font 8 "System"
//     menu 0                          # optional: a menu id, or a quoted name
//     class "OrvantoDialog"           # optional window class
//     control LISTBOX 1023 "" 4 4 112 120 style WS_CHILD | WS_VISIBLE | LBS_NOTIFY [exstyle N]
//   end
//   menu 137
//     popup "Menu"
//       item 40073 "New" [grayed] [checked]
//       separator
//     end
//   end
//   menubar 4801 menu 0               # soft keys: image, command, state, style, string id, submenu
//     button 1 string 201 [popup 0]
//   end
//   data TEXT 142 "skin/script.txt"  # a file's bytes as they are; the type a name or a number, the path
//                                     # relative to the resource text's folder
//   version 1 2 3 4                   # the module's file version (resource type 16, id 1)
//
// Control classes BUTTON, EDIT, STATIC, LISTBOX, SCROLLBAR and COMBOBOX are written as their atoms
// (0xFFFF, 0x80..0x85); any other class is a quoted name.
#include <cstdint>
#include <string>
#include <vector>

namespace rescomp {

// The resource type of a module's file version: two little-endian u32, the version's high and low words.
inline constexpr uint32_t kVersionType = 16;

struct MenuItem {
  uint16_t flags = 0;
  uint16_t id = 0;
  std::u16string text;
  bool hasText = false;
};

struct Resources {
  struct Dialog {
    uint32_t id;
    std::vector<uint8_t> bytes;
  };
  struct Menu {
    uint32_t id;
    std::vector<MenuItem> items;
  };
  struct MenuBar {
    uint32_t id;
    std::vector<uint8_t> bytes;
  };
  struct String {
    uint32_t id;
    std::u16string text;
  };
  struct Data {
    std::string typeName;  // empty for a numbered type
    uint32_t typeNumber;
    uint32_t id;
    std::vector<uint8_t> bytes;
  };
  std::vector<Dialog> dialogs;
  std::vector<Menu> menus;
  std::vector<MenuBar> menuBars;
  std::vector<String> strings;
  std::vector<Data> data;
  // The files the data statements read, for the build's dependency list.
  std::vector<std::string> files;
};

// Compiles `text` (UTF-8). False with "NAME:LINE: what is wrong" in `error` for the first fault. Data
// files are found beside `name`.
bool Compile(const std::string& text, const std::string& name, Resources* out, std::string* error);

// A C++ source that registers the resources for `module` from the function `function` (a qualified
// name, e.g. "orv::RegisterCoreResources"; safe to call more than once).
std::string EmitCpp(const Resources& resources, const std::string& module, const std::string& function);

}  // namespace rescomp
