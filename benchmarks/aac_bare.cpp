// links: faad
// FAAD2's own decode loop: an ADTS file to raw 16-bit PCM, the floor that `orvanto-tool decode` of the
// same audio is measured against. Usage: bench_aac_bare IN.aac OUT.pcm
#include <unistd.h>

#include <neaacdec.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.aac OUT.pcm\n", argv[0]);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!in || !out) {
    std::fprintf(stderr, "cannot open the files\n");
    return 1;
  }
  std::vector<unsigned char> data;
  unsigned char piece[1 << 16];
  for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, in)) > 0;) data.insert(data.end(), piece, piece + n);
  std::fclose(in);

  NeAACDecHandle h = NeAACDecOpen();
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(h);
  config->outputFormat = FAAD_FMT_16BIT;
  NeAACDecSetConfiguration(h, config);
  unsigned long rate = 0;
  unsigned char channels = 0;
  const long start = NeAACDecInit(h, data.data(), static_cast<unsigned long>(data.size()), &rate, &channels);
  if (start < 0) {
    std::fprintf(stderr, "not an AAC stream\n");
    return 1;
  }
  std::size_t at = static_cast<std::size_t>(start);
  unsigned long long frames = 0;
  while (at < data.size()) {
    NeAACDecFrameInfo info;
    void* pcm = NeAACDecDecode(h, &info, data.data() + at, static_cast<unsigned long>(data.size() - at));
    if (info.error != 0 || info.bytesconsumed == 0) break;
    at += info.bytesconsumed;
    if (pcm && info.samples) std::fwrite(pcm, 2, info.samples, out);
    frames += info.samples / (info.channels ? info.channels : 1);
  }
  NeAACDecClose(h);
  // The player syncs a finished file to disk before renaming it into place; so does this loop.
  std::fflush(out);
  fsync(fileno(out));
  std::fclose(out);
  std::printf("%llu frames at %lu Hz\n", frames, rate);
  return 0;
}
