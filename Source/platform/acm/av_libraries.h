#pragma once
// FFmpeg's libraries, opened the first time something needs them: linked at build time, libavcodec and
// its helpers (about a hundred shared libraries) made every start of the player and of each harness run
// a tenth of a second slower. Each library opened is the one whose major version the FFmpeg headers
// describe, since their structures must match the library's own; it stays loaded for the process.
//
// A user lists the functions it calls as X(library, function) pairs (library: util, codec, format or
// resample) and declares its table of pointers with PLAT_AV_TABLE(Type, LIST): a struct Type with one
// member per function and `loaded`, true when every function was found, and LoadType() that fills one.
#include <dlfcn.h>

#include <libavcodec/version_major.h>
#include <libavformat/version_major.h>
#include <libavutil/version.h>
#include <libswresample/version_major.h>

namespace plat::av {

enum class Library { util, codec, format, resample };

#define PLAT_AV_STRINGIFY2(x) #x
#define PLAT_AV_STRINGIFY(x) PLAT_AV_STRINGIFY2(x)

// The library's handle, or null when it is missing.
inline void* Open(Library library) {
  constexpr int kFlags = RTLD_NOW | RTLD_LOCAL;
  switch (library) {
    case Library::util: {
      static void* const handle = dlopen("libavutil.so." PLAT_AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), kFlags);
      return handle;
    }
    case Library::codec: {
      static void* const handle = dlopen("libavcodec.so." PLAT_AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), kFlags);
      return handle;
    }
    case Library::format: {
      static void* const handle = dlopen("libavformat.so." PLAT_AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), kFlags);
      return handle;
    }
    case Library::resample: {
      static void* const handle = dlopen("libswresample.so." PLAT_AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR), kFlags);
      return handle;
    }
  }
  return nullptr;
}

}  // namespace plat::av

#define PLAT_AV_MEMBER_(library, name) decltype(&::name) name = nullptr;
#define PLAT_AV_RESOLVE_(library, name)                                     \
  if (void* handle = ::plat::av::Open(::plat::av::Library::library))        \
    table.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  table.loaded = table.loaded && table.name != nullptr;

#define PLAT_AV_TABLE(Type, LIST) \
  struct Type {                   \
    LIST(PLAT_AV_MEMBER_)         \
    bool loaded = false;          \
  };                              \
  inline Type Load##Type() {      \
    Type table;                   \
    table.loaded = true;          \
    LIST(PLAT_AV_RESOLVE_)        \
    return table;                 \
  }
