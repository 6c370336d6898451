#include "platform/media/engine_formats.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>

#include "platform/files/files.h"
#include "platform/folders/folders.h"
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

// FNV-1a, 64 bits.
constexpr uint64_t kFnvBasis = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// Changes whenever the table of listed formats does.
constexpr uint64_t TableHash() {
  uint64_t h = kFnvBasis;
  auto mix = [&h](std::u16string_view text) {
    for (char16_t c : text) h = (h ^ c) * kFnvPrime;
    h = (h ^ 0xFFFF) * kFnvPrime;
  };
  auto mixNarrow = [&h](const char* text) {
    for (const char* d = text; *d; ++d) h = (h ^ static_cast<unsigned char>(*d)) * kFnvPrime;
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

// ---- The lists kept outside the data folder ----------------------------------------------------------
// A process that keeps its registry writes in memory forgets the lists at exit: it takes them from a
// cache file instead of FFmpeg, made once per engine and build. The file is a few kilobytes of text:
//   orvanto engine formats 1
//   stamp <what the lists were made for>
//   engine <extension>            (one line each, kEngineFormats' extensions this FFmpeg demuxes)
//   graph .<extension>            (one line each, in the key's order)
//   end <FNV-1a 64 of every byte before this line, 16 hex digits>
// Anything else (another stamp, a line out of place, a wrong sum, a cut-off file) is ignored whole and
// the file made again.

constexpr std::string_view kCacheMagic = "orvanto engine formats 1";
constexpr std::size_t kCacheLimit = 1 << 20;

struct FormatLists {
  std::vector<std::u16string> engine;
  std::vector<std::u16string> graph;
};

std::u16string CachePath() {
  const std::u16string folder = folders::CacheFolder();
  return folder.empty() ? std::u16string() : folder + u"/engine-formats";
}

// The engine's version and this build's own library (which makes the lists): a new FFmpeg, a new table or
// new code that lists otherwise each remakes the cache.
std::string CacheStamp(const std::u16string& version) {
  std::string stamp = text::Utf16ToUtf8(version);
  Dl_info info{};
  struct stat st {};
  if (dladdr(reinterpret_cast<void*>(&ListEngineFormats), &info) == 0 || !info.dli_fname ||
      stat(info.dli_fname, &st) != 0)
    return {};
  stamp += "; build " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ino);
  return stamp;
}

std::string Checksum(std::string_view bytes) {
  uint64_t h = kFnvBasis;
  for (unsigned char c : bytes) h = (h ^ c) * kFnvPrime;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

bool IsTableExtension(std::u16string_view name) {
  for (const EngineFormat& f : kEngineFormats)
    if (f.extension == name) return true;
  return false;
}

// ".ext" as the graph lists it: lower-case letters, digits, '_' and '-', 1 to 31 of them.
bool IsGraphExtension(std::string_view name) {
  if (name.size() < 2 || name.size() > 32 || name[0] != '.') return false;
  for (char c : name.substr(1))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

bool ReadCache(const std::u16string& path, const std::string& stamp, FormatLists* lists) {
  std::string bytes;
  // One byte past the limit tells a file too large to be the cache.
  if (!files::ReadWholeFile(path, &bytes, kCacheLimit + 1) || bytes.empty() || bytes.size() > kCacheLimit) return false;
  if (bytes.back() != '\n') return false;
  const std::size_t endLine = bytes.size() >= 2 ? bytes.rfind('\n', bytes.size() - 2) : std::string::npos;
  if (endLine == std::string::npos) return false;
  const std::string_view body(bytes.data(), endLine + 1);
  if (std::string_view(bytes).substr(endLine + 1) != "end " + Checksum(body) + "\n") return false;
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t next = body.find('\n', at);
    lines.push_back(body.substr(at, next - at));
    at = next + 1;
  }
  if (lines.size() < 2 || lines[0] != kCacheMagic || lines[1] != "stamp " + stamp) return false;
  FormatLists found;
  for (std::size_t n = 2; n < lines.size(); ++n) {
    const std::string_view line = lines[n];
    if (line.starts_with("engine ") && found.graph.empty() && IsTableExtension(text::Utf8ToUtf16(line.substr(7)))) {
      found.engine.push_back(text::Utf8ToUtf16(line.substr(7)));
    } else if (line.starts_with("graph ") && IsGraphExtension(line.substr(6))) {
      found.graph.push_back(text::Utf8ToUtf16(line.substr(6)));
    } else {
      return false;
    }
  }
  *lists = std::move(found);
  return true;
}

// Written whole under another name and renamed into place: a reader finds the old file or the new one.
void WriteCache(const std::u16string& path, const std::string& stamp, const FormatLists& lists) {
  std::string bytes = std::string(kCacheMagic) + "\nstamp " + stamp + "\n";
  for (const std::u16string& name : lists.engine) bytes += "engine " + text::Utf16ToUtf8(name) + "\n";
  for (const std::u16string& name : lists.graph) bytes += "graph " + text::Utf16ToUtf8(name) + "\n";
  bytes += "end " + Checksum(bytes) + "\n";
  files::WriteFileAtomically(path, bytes.data(), bytes.size());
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
  // Without a data folder to keep them in, the lists come from the cache while it is current.
  const std::string stamp = !version.empty() && registry::WritesKeptInMemory() ? CacheStamp(version) : std::string();
  const std::u16string cache = stamp.empty() ? std::u16string() : CachePath();
  FormatLists lists;
  if (cache.empty() || !ReadCache(cache, stamp, &lists)) {
    if (!Av().loaded) return false;
    lists = {FindMediaEngineFormats(), FindGraphMediaTypes()};
    if (!cache.empty()) WriteCache(cache, stamp, lists);
  }
  const bool engine = WriteMediaEngineFormats(lists.engine);
  const bool graph = WriteGraphMediaTypes(lists.graph);
  if (engine && graph && !version.empty()) StoreVersion(version);
  return engine && graph;
}

}  // namespace plat::media
