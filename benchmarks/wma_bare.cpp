// links: PkgConfig::BENCH_AV
// libavformat's ASF demuxer and libavcodec's WMA decoder alone, the floor for orvanto-tool decode of the
// same file: every sample of IN.wma is decoded, made 16-bit interleaved and written to OUT.pcm.
// Usage: bench_wma_bare IN.wma OUT.pcm
#include <unistd.h>

#include <cstdio>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_wma_bare IN.wma OUT.pcm\n");
    return 2;
  }
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, argv[1], nullptr, nullptr) < 0) {
    std::fprintf(stderr, "bench_wma_bare: cannot open %s\n", argv[1]);
    return 1;
  }
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream < 0) return 1;
  const AVCodecParameters* p = format->streams[stream]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(p->codec_id);
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, p);
  if (avcodec_open2(codec, decoder, nullptr) < 0) return 1;
  AVChannelLayout out{};
  av_channel_layout_default(&out, p->ch_layout.nb_channels == 1 ? 1 : 2);
  SwrContext* swr = nullptr;
  swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, p->sample_rate, &codec->ch_layout, codec->sample_fmt,
                      p->sample_rate, 0, nullptr);
  if (!swr || swr_init(swr) < 0) return 1;
  FILE* file = std::fopen(argv[2], "wb");
  if (!file) return 1;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<int16_t> pcm;
  long long bytes = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(codec, frame) >= 0) {
      pcm.resize(static_cast<size_t>(frame->nb_samples) * out.nb_channels);
      auto* at = reinterpret_cast<uint8_t*>(pcm.data());
      const int n = swr_convert(swr, &at, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
      if (n > 0) {
        std::fwrite(pcm.data(), 2, static_cast<size_t>(n) * out.nb_channels, file);
        bytes += 2LL * n * out.nb_channels;
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0) drain();
    av_packet_unref(packet);
  }
  avcodec_send_packet(codec, nullptr);
  drain();
  // The player syncs a finished file to disk before renaming it into place; so does this loop.
  std::fflush(file);
  fsync(fileno(file));
  std::fclose(file);
  av_frame_free(&frame);
  av_packet_free(&packet);
  swr_free(&swr);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  std::printf("%lld\n", bytes);
  return 0;
}
