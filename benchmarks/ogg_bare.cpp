// links: tremor
// The integer Vorbis decoder's own read loop, the floor for orvanto-tool decode of the same file: every
// sample of IN.ogg is decoded and written to OUT.pcm.
// Usage: bench_ogg_bare IN.ogg OUT.pcm
#include <unistd.h>

#include <cstdio>

#include "tremor/ivorbisfile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_ogg_bare IN.ogg OUT.pcm\n");
    return 2;
  }
  FILE* in = std::fopen(argv[1], "rb");
  FILE* out = std::fopen(argv[2], "wb");
  if (!in || !out) {
    std::fprintf(stderr, "bench_ogg_bare: cannot open the files\n");
    return 1;
  }
  OggVorbis_File vf;
  if (ov_open(in, &vf, nullptr, 0) != 0) {  // the record owns `in` from here on
    std::fprintf(stderr, "bench_ogg_bare: not an Ogg Vorbis file\n");
    return 1;
  }
  static char buffer[65536];
  long long bytes = 0;
  for (;;) {
    int link = 0;
    const long n = ov_read(&vf, buffer, sizeof buffer, &link);
    if (n == 0) break;
    if (n < 0) continue;  // a hole: skipped, as the player does
    std::fwrite(buffer, 1, static_cast<size_t>(n), out);
    bytes += n;
  }
  ov_clear(&vf);
  // The player syncs a finished file to disk before renaming it into place; so does this loop.
  std::fflush(out);
  fsync(fileno(out));
  std::fclose(out);
  std::printf("%lld\n", bytes);
  return 0;
}
