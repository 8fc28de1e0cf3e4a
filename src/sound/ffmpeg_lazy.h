#pragma once

// FFmpeg is loaded the first time it is used, not when the program starts: its five libraries
// and the hundred others they need cost a launch more than everything else together. A file
// that calls FFmpeg includes this header (after or instead of its FFmpeg headers): each FFmpeg
// function named below it is then looked up once, at its first call, and called through that.
// A function missing from the list shows as an undefined reference when linking.
//
// When the libraries cannot be loaded (one is missing, or there is no address space left to
// map them) the call throws a MediaError with the system's reason: the operation that needed
// FFmpeg fails, the program goes on, and the next call tries to load them again. Cleanup code
// may therefore call FFmpeg only on what an earlier FFmpeg call made.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace quorl::FFmpeg {

// The address of an FFmpeg function. The libraries are loaded at the first call; when they or
// the function cannot be found it throws a MediaError saying which.
void *symbol(const char *name);

}  // namespace quorl::FFmpeg

// The function's address, looked up once per place that calls it; a failed lookup is retried
// at the next call.
#define QUORL_FFMPEG(name) \
    ([]() { \
        static const auto function = reinterpret_cast<decltype(&::name)>(::quorl::FFmpeg::symbol(#name)); \
        return function; \
    }())

#define av_buffer_create QUORL_FFMPEG(av_buffer_create)
#define av_buffer_unref QUORL_FFMPEG(av_buffer_unref)
#define av_channel_layout_copy QUORL_FFMPEG(av_channel_layout_copy)
#define av_channel_layout_default QUORL_FFMPEG(av_channel_layout_default)
#define av_channel_layout_uninit QUORL_FFMPEG(av_channel_layout_uninit)
#define av_color_primaries_name QUORL_FFMPEG(av_color_primaries_name)
#define av_color_range_name QUORL_FFMPEG(av_color_range_name)
#define av_color_space_name QUORL_FFMPEG(av_color_space_name)
#define av_color_transfer_name QUORL_FFMPEG(av_color_transfer_name)
#define av_d2q QUORL_FFMPEG(av_d2q)
#define av_dict_free QUORL_FFMPEG(av_dict_free)
#define av_dict_get QUORL_FFMPEG(av_dict_get)
#define av_dict_set QUORL_FFMPEG(av_dict_set)
#define av_find_best_stream QUORL_FFMPEG(av_find_best_stream)
#define av_fourcc_make_string QUORL_FFMPEG(av_fourcc_make_string)
#define av_frame_alloc QUORL_FFMPEG(av_frame_alloc)
#define av_frame_free QUORL_FFMPEG(av_frame_free)
#define av_frame_get_buffer QUORL_FFMPEG(av_frame_get_buffer)
#define av_frame_make_writable QUORL_FFMPEG(av_frame_make_writable)
#define av_frame_move_ref QUORL_FFMPEG(av_frame_move_ref)
#define av_frame_unref QUORL_FFMPEG(av_frame_unref)
#define av_get_bits_per_sample QUORL_FFMPEG(av_get_bits_per_sample)
#define av_get_pix_fmt_name QUORL_FFMPEG(av_get_pix_fmt_name)
#define av_index_search_timestamp QUORL_FFMPEG(av_index_search_timestamp)
#define av_interleaved_write_frame QUORL_FFMPEG(av_interleaved_write_frame)
#define av_log_get_level QUORL_FFMPEG(av_log_get_level)
#define av_log_set_level QUORL_FFMPEG(av_log_set_level)
#define av_opt_set_int QUORL_FFMPEG(av_opt_set_int)
#define av_packet_alloc QUORL_FFMPEG(av_packet_alloc)
#define av_packet_free QUORL_FFMPEG(av_packet_free)
#define av_packet_rescale_ts QUORL_FFMPEG(av_packet_rescale_ts)
#define av_packet_unref QUORL_FFMPEG(av_packet_unref)
#define av_pix_fmt_desc_get QUORL_FFMPEG(av_pix_fmt_desc_get)
#define av_read_frame QUORL_FFMPEG(av_read_frame)
#define av_rescale_q QUORL_FFMPEG(av_rescale_q)
#define av_rescale_q_rnd QUORL_FFMPEG(av_rescale_q_rnd)
#define av_seek_frame QUORL_FFMPEG(av_seek_frame)
#define av_stream_get_side_data QUORL_FFMPEG(av_stream_get_side_data)
#define av_strerror QUORL_FFMPEG(av_strerror)
#define av_write_trailer QUORL_FFMPEG(av_write_trailer)
#define avcodec_alloc_context3 QUORL_FFMPEG(avcodec_alloc_context3)
#define avcodec_find_decoder QUORL_FFMPEG(avcodec_find_decoder)
#define avcodec_find_encoder QUORL_FFMPEG(avcodec_find_encoder)
#define avcodec_find_encoder_by_name QUORL_FFMPEG(avcodec_find_encoder_by_name)
#define avcodec_flush_buffers QUORL_FFMPEG(avcodec_flush_buffers)
#define avcodec_free_context QUORL_FFMPEG(avcodec_free_context)
#define avcodec_get_name QUORL_FFMPEG(avcodec_get_name)
#define avcodec_open2 QUORL_FFMPEG(avcodec_open2)
#define avcodec_parameters_copy QUORL_FFMPEG(avcodec_parameters_copy)
#define avcodec_parameters_from_context QUORL_FFMPEG(avcodec_parameters_from_context)
#define avcodec_parameters_to_context QUORL_FFMPEG(avcodec_parameters_to_context)
#define avcodec_receive_frame QUORL_FFMPEG(avcodec_receive_frame)
#define avcodec_receive_packet QUORL_FFMPEG(avcodec_receive_packet)
#define avcodec_send_frame QUORL_FFMPEG(avcodec_send_frame)
#define avcodec_send_packet QUORL_FFMPEG(avcodec_send_packet)
#define avformat_alloc_context QUORL_FFMPEG(avformat_alloc_context)
#define avformat_alloc_output_context2 QUORL_FFMPEG(avformat_alloc_output_context2)
#define avformat_close_input QUORL_FFMPEG(avformat_close_input)
#define avformat_find_stream_info QUORL_FFMPEG(avformat_find_stream_info)
#define avformat_free_context QUORL_FFMPEG(avformat_free_context)
#define avformat_index_get_entries_count QUORL_FFMPEG(avformat_index_get_entries_count)
#define avformat_index_get_entry QUORL_FFMPEG(avformat_index_get_entry)
#define avformat_new_stream QUORL_FFMPEG(avformat_new_stream)
#define avformat_open_input QUORL_FFMPEG(avformat_open_input)
#define avformat_seek_file QUORL_FFMPEG(avformat_seek_file)
#define avformat_write_header QUORL_FFMPEG(avformat_write_header)
#define avio_closep QUORL_FFMPEG(avio_closep)
#define avio_open QUORL_FFMPEG(avio_open)
#define avio_open2 QUORL_FFMPEG(avio_open2)
#define avio_size QUORL_FFMPEG(avio_size)
#define swr_alloc_set_opts2 QUORL_FFMPEG(swr_alloc_set_opts2)
#define swr_convert QUORL_FFMPEG(swr_convert)
#define swr_free QUORL_FFMPEG(swr_free)
#define swr_get_out_samples QUORL_FFMPEG(swr_get_out_samples)
#define swr_init QUORL_FFMPEG(swr_init)
#define sws_alloc_context QUORL_FFMPEG(sws_alloc_context)
#define sws_freeContext QUORL_FFMPEG(sws_freeContext)
#define sws_getCoefficients QUORL_FFMPEG(sws_getCoefficients)
#define sws_getContext QUORL_FFMPEG(sws_getContext)
#define sws_init_context QUORL_FFMPEG(sws_init_context)
#define sws_scale QUORL_FFMPEG(sws_scale)
#define sws_scale_frame QUORL_FFMPEG(sws_scale_frame)
#define sws_setColorspaceDetails QUORL_FFMPEG(sws_setColorspaceDetails)
