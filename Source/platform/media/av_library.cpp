/*
 * Opens the FFmpeg libraries at run time on the first call to Av, fills one table of function
 * pointers by name, and records in two flags which groups of them are complete.
 */
#include "platform/media/av_library.h"

#include <dlfcn.h>

#include <string_view>

#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>

namespace plat::media {
namespace {

#define ORVANTO_AV_STRINGIFY2(x) #x
#define ORVANTO_AV_STRINGIFY(x) ORVANTO_AV_STRINGIFY2(x)
// With major version 59, avutil gives the adjacent literals "lib" "avutil" ".so." "59", which join
// into libavutil.so.59.
#define ORVANTO_AV_SONAME(lib, major) "lib" #lib ".so." ORVANTO_AV_STRINGIFY(major)

AvLibraries Load() {
  AvLibraries api;
  // The major versions the headers describe: their structures must match the libraries' own.
  void* util = dlopen(ORVANTO_AV_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
  void* codec = dlopen(ORVANTO_AV_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
  void* resample = dlopen(ORVANTO_AV_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
  void* format = dlopen(ORVANTO_AV_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
  void* scale = dlopen(ORVANTO_AV_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
  bool complete[2] = {util && codec && resample, format && scale};
  const auto resolve = [&](void* lib, const char* name, bool formatPart) -> void* {
    void* symbol = lib ? dlsym(lib, name) : nullptr;
    // The bool picks the slot: 0 for util, codec and resample, 1 for format and scale. One missing
    // symbol clears its slot for good, so a missing sws_scale leaves codecLoaded true but loaded
    // false.
    complete[formatPart] = complete[formatPart] && symbol;
    return symbol;
  };
#define ORVANTO_AV_RESOLVE(lib, name)             \
  api.name = reinterpret_cast<decltype(&::name)>( \
      resolve(lib, #name, std::string_view(#lib) == "format" || std::string_view(#lib) == "scale"));
  ORVANTO_AV_FUNCTIONS(ORVANTO_AV_RESOLVE)
#undef ORVANTO_AV_RESOLVE
  api.codecLoaded = complete[0];
  api.loaded = complete[0] && complete[1];
  // Damaged input is expected; the libraries' complaints would only clutter standard error.
  if (api.codecLoaded) api.av_log_set_level(AV_LOG_QUIET);
  // The pointer may be null unless loaded is true.
  if (api.loaded) api.avformat_network_init();
  return api;
}

}  // namespace

const AvLibraries& Av() {
  // Initialised once even when threads race here; a failed load is kept too and not retried.
  static const AvLibraries api = Load();
  return api;
}

}  // namespace plat::media
