#pragma once

#include <memory>

// Owners for the FFmpeg and libswresample objects, freed through their own free functions.

struct AVCodecContext;
struct AVFormatContext;
struct AVIOContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace FFmpeg {

struct Deleter
{
    // Leaves its I/O context alone: that has an owner of its own.
    void operator()(AVFormatContext *context) const;
    // Frees the context with its buffer, without writing what the buffer holds.
    void operator()(AVIOContext *context) const;
    void operator()(AVCodecContext *context) const;
    void operator()(AVFrame *frame) const;
    void operator()(AVPacket *packet) const;
    void operator()(SwrContext *context) const;
};

template<typename T>
using Pointer = std::unique_ptr<T, Deleter>;

} // namespace FFmpeg
