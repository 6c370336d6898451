#pragma once
// Resources compiled into the program and its plug-ins: string tables and binary resources, looked up
// per module (the program, each plug-in library) because the modules' ids overlap.
//
// Tables are static data that a module registers once, from a function it calls at start-up or from a
// registrar object at namespace scope. Only views are kept: texts and bytes must outlive the process's
// use of them (static storage). A registrar in a static library is linked only when something else in
// its object file is used, so keep it beside the code that loads the strings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace plat::resources {

// The program's own module name; plug-ins use their library's base name ("gen_suite", ...).
inline constexpr std::string_view kProgram = "orvanto";

struct StringEntry {
  std::uint32_t id;
  const char16_t* text;  // terminated; may be empty
};

// A resource type or id: a number or a name (names compare case-insensitively, ASCII).
class ResName {
 public:
  constexpr ResName(std::uint32_t number) : number_(number) {}              // NOLINT: implicit like an int id
  constexpr ResName(const char* name) : name_(name), isName_(true) {}       // NOLINT
  constexpr ResName(std::string_view name) : name_(name), isName_(true) {}  // NOLINT

  constexpr bool IsNumber() const { return !isName_; }
  constexpr std::uint32_t Number() const { return number_; }
  constexpr std::string_view Name() const { return name_; }

 private:
  std::uint32_t number_ = 0;
  std::string_view name_;
  bool isName_ = false;
};

// Numbered resource types the program uses.
inline constexpr std::uint32_t kTypeBitmap = 2;
inline constexpr std::uint32_t kTypeIcon = 3;
inline constexpr std::uint32_t kTypeMenu = 4;
inline constexpr std::uint32_t kTypeDialog = 5;
inline constexpr std::uint32_t kTypeRcData = 10;
// A module's file version (id 1): the version's high and low words, little-endian u32 each.
inline constexpr std::uint32_t kTypeVersion = 16;

// Registration. An id (or type and id) already present in the module keeps its first text or data; a
// later different one is dropped, reported on standard error in debug builds, and counted in the result
// (a string registered again with the same text is no conflict: libraries may share one).
std::size_t RegisterStringTable(std::string_view module, std::span<const StringEntry> entries);
bool RegisterResource(std::string_view module, ResName type, ResName id, std::span<const std::uint8_t> data);

// Drops every table of `module`. Tables are views into the module's own memory, so once a library that
// registered them is unloaded they must go; loading it again then registers them anew.
void ForgetModuleResources(std::string_view module);

struct StringTableRegistrar {
  StringTableRegistrar(std::string_view module, std::span<const StringEntry> entries) {
    RegisterStringTable(module, entries);
  }
};

struct ResourceRegistrar {
  ResourceRegistrar(std::string_view module, ResName type, ResName id, std::span<const std::uint8_t> data) {
    RegisterResource(module, type, id, data);
  }
};

// A menu template: the items of a menu bar in order. An item with the popup flag (0x10) opens a sub-menu
// made of the items that follow it, up to and with the first one that carries the end flag (0x80); the
// bar's own last item carries the end flag too. Other flags are the items' own (separator 0x800, grayed
// 0x1, checked 0x8). `id` is the command (unused for a popup).
struct MenuTemplateItem {
  std::uint16_t flags;
  std::uint16_t id;
  const char16_t* text;  // terminated; may be null for a separator
};
bool RegisterMenuTemplate(std::string_view module, ResName id, std::span<const MenuTemplateItem> items);
std::optional<std::span<const MenuTemplateItem>> FindMenuTemplate(std::string_view module, ResName id);

struct MenuTemplateRegistrar {
  MenuTemplateRegistrar(std::string_view module, ResName id, std::span<const MenuTemplateItem> items) {
    RegisterMenuTemplate(module, id, items);
  }
};

// The whole text of string `id`, or nullopt when the module has no such string.
std::optional<std::u16string_view> LoadString(std::string_view module, std::uint32_t id);

// Copies at most size - 1 characters of string `id` into `buffer` (never half a surrogate pair) and
// terminates it; returns the number of characters copied, 0 when the string is missing or empty (the
// buffer then holds an empty string). Nothing is written when size <= 0.
int LoadString(std::string_view module, std::uint32_t id, char16_t* buffer, int size);

// The bytes of a resource (their size is the resource's size), or nullopt when it is missing.
std::optional<std::span<const std::uint8_t>> FindResource(std::string_view module, ResName type, ResName id);

}  // namespace plat::resources
