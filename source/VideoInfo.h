#pragma once
// TVideoInfo: what an open video is, as the loader reads it from decoder.so once per open. A plain
// value: copied freely, owned by whoever holds it, read from any thread.

#include <cstddef>
#include <cstdint>
#include <string>

// How a seek lands: on the first frame at or after the time, or on the keyframe at or before it.
enum class TSeekMode { Exact, Keyframe };
// Which frames are deinterlaced: those flagged interlaced (or all of a stream declared interlaced),
// all, none.
enum class TDeinterlace { Auto, Always, Never };

struct TVideoInfo {
    int32_t FrameWidth = 0; // the decoded picture: the size of a frame buffer
    int32_t FrameHeight = 0;
    int32_t DisplayWidth = 0; // after rotation and pixel aspect
    int32_t DisplayHeight = 0;
    double FrameRate = 0; // the file's own rate
    double AspectRatio = 0;
    int32_t Duration = 0;                    // whole seconds
    int64_t DurationUs = 0;                  // microseconds from the first frame to the end; 0 when unknown
    int32_t Picture = 0;                     // what the pictures go through: Hdr, Interlaced
    static constexpr int32_t Hdr = 1;        // tone-mapped from PQ or HLG to BT.709
    static constexpr int32_t Interlaced = 2; // deinterlaced
    std::string VideoCodec{};                // FFmpeg's short names ("h264", "aac"); "" for none
    std::string AudioCodec{};

    // The duration as a clock shows it.
    int32_t DurationHours() const { return Duration / 3600; }
    int32_t DurationMinutes() const { return Duration / 60 % 60; }
    int32_t DurationSeconds() const { return Duration % 60; }
    // The microseconds of the video: DurationUs, else its whole seconds.
    int64_t LengthUs() const { return DurationUs > 0 ? DurationUs : int64_t{Duration} * 1000000; }
    // Words in one frame buffer.
    std::size_t FrameWords() const {
        return static_cast<std::size_t>(FrameWidth > 0 ? FrameWidth : 0) *
               static_cast<std::size_t>(FrameHeight > 0 ? FrameHeight : 0);
    }
};
