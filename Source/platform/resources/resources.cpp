/*
 * Keeps string tables, binary resources and menu templates in one process-wide registry and
 * answers lookups from it. Registering creates the module's entry on demand and keeps the first
 * value for a key; a lookup finds the module, then the key, and gives nullopt when either is
 * absent. Writers hold the registry's mutex exclusively and readers share it. That lock covers the
 * maps, not the memory behind the stored views, which the registering module must keep in place.
 */
#include "platform/resources/resources.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace plat::resources {
namespace {

// Numbers sort before names; names are stored upper-cased so lookups ignore case.
struct Key {
  // The defaulted comparison starts with this member, which keeps number 0 and an empty name
  // apart.
  bool isName;
  std::uint32_t number;
  std::string name;
  auto operator<=>(const Key&) const = default;
};

// Folds a to z by hand, so the result doesn't depend on the locale: "main_Menu" becomes
// "MAIN_MENU", and other bytes stay as they are. Registration and lookup must both build their
// keys here, or they would not match.
Key MakeKey(const ResName& n) {
  Key k{!n.IsNumber(), n.Number(), {}};
  for (char c : n.Name()) k.name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  return k;
}

std::string Describe(const ResName& n) {
  return n.IsNumber() ? std::to_string(n.Number()) : "\"" + std::string(n.Name()) + "\"";
}

struct Module {
  std::unordered_map<std::uint32_t, std::u16string_view> strings;
  std::map<std::pair<Key, Key>, std::span<const std::uint8_t>> data;
  std::map<Key, std::span<const MenuTemplateItem>> menus;
};

// std::less<> lets Find search by string_view without building a std::string. Find takes no lock
// itself: the caller must hold the mutex for as long as it uses the returned pointer, because
// ForgetModuleResources may erase the module.
struct Registry {
  std::shared_mutex mutex;
  std::map<std::string, Module, std::less<>> modules;

  const Module* Find(std::string_view name) const {
    const auto it = modules.find(name);
    return it == modules.end() ? nullptr : &it->second;
  }
};

// Created on first use so that registrars in any translation unit may run first; never destroyed, so
// lookups during static destruction stay valid.
Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

void ReportDuplicate([[maybe_unused]] const std::string& what) {
#ifndef NDEBUG
  std::fprintf(stderr, "resources: duplicate %s ignored, the first registration is kept\n", what.c_str());
#endif
}

}  // namespace

std::size_t RegisterStringTable(std::string_view module, std::span<const StringEntry> entries) {
  Registry& r = GetRegistry();
  std::unique_lock lock(r.mutex);
  Module& m = r.modules[std::string(module)];
  std::size_t duplicates = 0;
  for (const StringEntry& e : entries) {
    // A null text is stored as an empty one, since a view can't be built from a null pointer;
    // LoadString then finds an empty string, not nullopt.
    const std::u16string_view text = e.text ? std::u16string_view(e.text) : std::u16string_view(u"");
    const auto [it, added] = m.strings.emplace(e.id, text);
    // Libraries that share a text may each register it; only a different text is a conflict.
    if (!added && it->second != text) {
      ++duplicates;
      ReportDuplicate("string " + std::to_string(e.id) + " in module " + std::string(module));
    }
  }
  return duplicates;
}

bool RegisterResource(std::string_view module, ResName type, ResName id, std::span<const std::uint8_t> data) {
  Registry& r = GetRegistry();
  std::unique_lock lock(r.mutex);
  Module& m = r.modules[std::string(module)];
  // Unlike a repeated string, a second registration under the same type and id is refused even
  // when its bytes are equal; they are not compared.
  if (m.data.emplace(std::pair(MakeKey(type), MakeKey(id)), data).second) return true;
  ReportDuplicate("resource " + Describe(type) + "/" + Describe(id) + " in module " + std::string(module));
  return false;
}

void ForgetModuleResources(std::string_view module) {
  Registry& r = GetRegistry();
  std::unique_lock lock(r.mutex);
  if (const auto it = r.modules.find(module); it != r.modules.end()) r.modules.erase(it);
}

bool RegisterMenuTemplate(std::string_view module, ResName id, std::span<const MenuTemplateItem> items) {
  Registry& r = GetRegistry();
  std::unique_lock lock(r.mutex);
  Module& m = r.modules[std::string(module)];
  if (m.menus.emplace(MakeKey(id), items).second) return true;
  ReportDuplicate("menu " + Describe(id) + " in module " + std::string(module));
  return false;
}

std::optional<std::span<const MenuTemplateItem>> FindMenuTemplate(std::string_view module, ResName id) {
  Registry& r = GetRegistry();
  const Key key = MakeKey(id);
  std::shared_lock lock(r.mutex);
  const Module* m = r.Find(module);
  if (!m) return std::nullopt;
  const auto it = m->menus.find(key);
  if (it == m->menus.end()) return std::nullopt;
  return it->second;
}

std::optional<std::u16string_view> LoadString(std::string_view module, std::uint32_t id) {
  Registry& r = GetRegistry();
  std::shared_lock lock(r.mutex);
  const Module* m = r.Find(module);
  if (!m) return std::nullopt;
  const auto it = m->strings.find(id);
  if (it == m->strings.end()) return std::nullopt;
  return it->second;
}

int LoadString(std::string_view module, std::uint32_t id, char16_t* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // The shared lock is released when this call returns, so the copy below reads the module's
  // memory unlocked; the module must stay loaded until it is done.
  const std::u16string_view text = LoadString(module, id).value_or(std::u16string_view{});
  // One place is kept for the terminator: a text of 5 units and size 4 give n = 3, and size 1
  // gives n = 0.
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  // A cut between the halves of a surrogate pair would leave a broken character at the end.
  if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  text.copy(buffer, n);
  buffer[n] = u'\0';
  return static_cast<int>(n);
}

std::optional<std::span<const std::uint8_t>> FindResource(std::string_view module, ResName type, ResName id) {
  Registry& r = GetRegistry();
  const auto key = std::pair(MakeKey(type), MakeKey(id));
  std::shared_lock lock(r.mutex);
  const Module* m = r.Find(module);
  if (!m) return std::nullopt;
  const auto it = m->data.find(key);
  if (it == m->data.end()) return std::nullopt;
  return it->second;
}

}  // namespace plat::resources
