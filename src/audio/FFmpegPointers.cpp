/*
 * Gives each FFmpeg and libswresample type its own release, so FFmpeg::Pointer can own any of
 * them; each frees through the library's matching free routine.
 */
#include "audio/FFmpegPointers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace FFmpeg {

void Deleter::operator()(AVFormatContext *context) const
{
    context->pb = nullptr;
    avformat_free_context(context);
}

void Deleter::operator()(AVIOContext *context) const
{
    // The buffer is freed first, while the context that points to it still exists, because
    // avio_context_free releases only the context itself.
    av_freep(&context->buffer);
    avio_context_free(&context);
}

void Deleter::operator()(AVCodecContext *context) const
{
    avcodec_free_context(&context);
}

void Deleter::operator()(AVFrame *frame) const
{
    av_frame_free(&frame);
}

void Deleter::operator()(AVPacket *packet) const
{
    av_packet_free(&packet);
}

void Deleter::operator()(SwrContext *context) const
{
    swr_free(&context);
}

} // namespace FFmpeg
