#include "platform/media/engine_formats.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <string>

#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>

#include "platform/media/av_library.h"
#include "platform/media/filter_graph.h"
#include "platform/media/media_player_control.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"

namespace plat::media {
namespace {

#define ORVANTO_EF_STRINGIFY2(x) #x
#define ORVANTO_EF_STRINGIFY(x) ORVANTO_EF_STRINGIFY2(x)
#define ORVANTO_EF_FILE(lib, major) ORVANTO_AV_LIBDIR "/lib" #lib ".so." ORVANTO_EF_STRINGIFY(major)

constexpr std::array<const char*, 5> kLibraryFiles = {
    ORVANTO_EF_FILE(avutil, LIBAVUTIL_VERSION_MAJOR), ORVANTO_EF_FILE(avcodec, LIBAVCODEC_VERSION_MAJOR),
    ORVANTO_EF_FILE(swresample, LIBSWRESAMPLE_VERSION_MAJOR), ORVANTO_EF_FILE(avformat, LIBAVFORMAT_VERSION_MAJOR),
    ORVANTO_EF_FILE(swscale, LIBSWSCALE_VERSION_MAJOR)};

constexpr char16_t kVersionKey[] = u"SOFTWARE\\Orvanto\\MediaEngine";
constexpr char16_t kVersionValue[] = u"FormatListsVersion";

// Changes whenever the table of listed formats does.
constexpr uint64_t TableHash() {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::u16string_view text) {
    for (char16_t c : text) h = (h ^ c) * 1099511628211ull;
    h = (h ^ 0xFFFF) * 1099511628211ull;
  };
  auto mixNarrow = [&h](const char* text) {
    for (const char* d = text; *d; ++d) h = (h ^ static_cast<unsigned char>(*d)) * 1099511628211ull;
  };
  for (const EngineFormat& f : kEngineFormats) {
    mix(f.extension);
    mix(f.kind);
    mixNarrow(f.demuxer);
  }
  for (const GraphExtension& g : kGraphExtraExtensions) {
    mix(g.extension);
    mixNarrow(g.demuxer);
  }
  return h;
}

std::u16string StoredVersion() {
  registry::HKEY key{};
  if (registry::RegOpenKeyEx(registry::HKEY_LOCAL_MACHINE, kVersionKey, &key) != registry::ERROR_SUCCESS) return {};
  char16_t text[512] = {};
  registry::DWORD type = 0, size = sizeof text - sizeof(char16_t);
  const bool ok = registry::RegQueryValueEx(key, kVersionValue, &type, text, &size) == registry::ERROR_SUCCESS &&
                  type == registry::REG_SZ;
  registry::RegCloseKey(key);
  return ok ? std::u16string(text) : std::u16string();
}

void StoreVersion(const std::u16string& version) {
  registry::HKEY key{};
  if (registry::RegCreateKeyEx(registry::HKEY_LOCAL_MACHINE, kVersionKey, &key) != registry::ERROR_SUCCESS) return;
  registry::RegSetValueEx(key, kVersionValue, registry::REG_SZ, version.c_str(),
                          static_cast<registry::DWORD>((version.size() + 1) * sizeof(char16_t)));
  registry::RegCloseKey(key);
}

bool KeyExists(registry::HKEY root, const char16_t* path) {
  registry::HKEY key{};
  if (registry::RegOpenKeyEx(root, path, &key) != registry::ERROR_SUCCESS) return false;
  registry::RegCloseKey(key);
  return true;
}

}  // namespace

bool IsEngineInstalled() { return !EngineVersion().empty() || Av().loaded; }

std::u16string EngineVersion() {
  std::string version = "lists " + std::to_string(TableHash());
  for (const char* file : kLibraryFiles) {
    struct stat st {};
    if (stat(file, &st) != 0) return {};
    version += "; " + std::string(std::strrchr(file, '/') + 1) + " " + std::to_string(st.st_size) + " " +
               std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
               std::to_string(st.st_ino);
  }
  return text::Utf8ToUtf16(version);
}

bool ListEngineFormats() {
  const std::u16string version = EngineVersion();
  if (!version.empty() && StoredVersion() == version &&
      KeyExists(registry::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\MediaPlayer\\MLS\\Extensions") &&
      KeyExists(registry::HKEY_CLASSES_ROOT, u"Media Type\\Extensions")) {
    return true;
  }
  if (!Av().loaded) return false;
  const bool engine = RegisterMediaEngineFormats();
  const bool graph = RegisterGraphMediaTypes();
  if (engine && graph && !version.empty()) StoreVersion(version);
  return engine && graph;
}

}  // namespace plat::media
