#pragma once
// FFmpeg's libraries as the player uses them (the audio compression manager, the media engine, the filter
// graph and the WMA decoder's kit),
// opened the first time one of them needs them: libavcodec and its helpers pull in about a hundred
// shared libraries, and linked at build time they made every start of the player and of each harness run
// a tenth of a second slower.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace plat::media {

#define ORVANTO_AV_FUNCTIONS(X)           \
  X(util, av_channel_layout_copy)         \
  X(util, av_channel_layout_default)      \
  X(util, av_channel_layout_uninit)       \
  X(util, av_dict_free)                   \
  X(util, av_dict_get)                    \
  X(util, av_dict_set)                    \
  X(util, av_frame_alloc)                 \
  X(util, av_frame_free)                  \
  X(util, av_frame_move_ref)              \
  X(util, av_frame_ref)                   \
  X(util, av_frame_unref)                 \
  X(util, av_free)                        \
  X(util, av_log_set_level)               \
  X(util, av_malloc)                      \
  X(util, av_mallocz)                     \
  X(util, av_strerror)                    \
  X(codec, av_packet_alloc)               \
  X(codec, av_packet_free)                \
  X(codec, av_packet_unref)               \
  X(codec, av_parser_close)               \
  X(codec, av_parser_init)                \
  X(codec, av_parser_parse2)              \
  X(codec, avcodec_alloc_context3)        \
  X(codec, avcodec_find_decoder)          \
  X(codec, avcodec_flush_buffers)         \
  X(codec, avcodec_free_context)          \
  X(codec, avcodec_open2)                 \
  X(codec, avcodec_parameters_to_context) \
  X(codec, avcodec_receive_frame)         \
  X(codec, avcodec_send_packet)           \
  X(format, av_demuxer_iterate)           \
  X(format, av_find_input_format)         \
  X(format, av_read_frame)                \
  X(format, av_seek_frame)                \
  X(format, avformat_alloc_context)       \
  X(format, avformat_close_input)         \
  X(format, avformat_find_stream_info)    \
  X(format, avformat_network_init)        \
  X(format, avformat_open_input)          \
  X(format, avformat_seek_file)           \
  X(format, avio_alloc_context)           \
  X(format, avio_context_free)            \
  X(resample, swr_alloc_set_opts2)        \
  X(resample, swr_convert)                \
  X(resample, swr_free)                   \
  X(resample, swr_get_out_samples)        \
  X(resample, swr_init)                   \
  X(scale, sws_freeContext)               \
  X(scale, sws_getCachedContext)          \
  X(scale, sws_scale)

struct AvLibraries {
#define ORVANTO_AV_POINTER(lib, name) decltype(&::name) name = nullptr;
  ORVANTO_AV_FUNCTIONS(ORVANTO_AV_POINTER)
#undef ORVANTO_AV_POINTER
  // libavutil, libavcodec and libswresample: decoding and conversion.
  bool codecLoaded = false;
  // Those, libavformat and libswscale: everything the media engine and the filter graph need.
  bool loaded = false;
};

// The libraries stay loaded for the life of the process.
const AvLibraries& Av();

}  // namespace plat::media
