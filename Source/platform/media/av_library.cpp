#include "platform/media/av_library.h"

#include <dlfcn.h>

#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>

namespace plat::media {
namespace {

#define ORVANTO_ENGINE_STRINGIFY2(x) #x
#define ORVANTO_ENGINE_STRINGIFY(x) ORVANTO_ENGINE_STRINGIFY2(x)
#define ORVANTO_ENGINE_SONAME(lib, major) "lib" #lib ".so." ORVANTO_ENGINE_STRINGIFY(major)

EngineAv Load() {
  EngineAv api;
  // The major versions the headers describe: their structures must match the libraries' own.
  void* util = dlopen(ORVANTO_ENGINE_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
  void* codec = dlopen(ORVANTO_ENGINE_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
  void* format = dlopen(ORVANTO_ENGINE_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
  void* resample = dlopen(ORVANTO_ENGINE_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
  if (!util || !codec || !format || !resample) return api;
  bool complete = true;
#define ORVANTO_ENGINE_AV_RESOLVE(lib, name)                         \
  api.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  complete = complete && api.name != nullptr;
  ORVANTO_ENGINE_AV_FUNCTIONS(ORVANTO_ENGINE_AV_RESOLVE)
#undef ORVANTO_ENGINE_AV_RESOLVE
  api.loaded = complete;
  if (complete) {
    // Damaged input is expected; the libraries' complaints would only clutter standard error.
    api.av_log_set_level(AV_LOG_QUIET);
    api.avformat_network_init();
  }
  return api;
}

}  // namespace

const EngineAv& Av() {
  static const EngineAv api = Load();
  return api;
}

}  // namespace plat::media
