#pragma once
// FFmpeg's reason for an error code, so that a refusal says more than that it was refused.
// Stateless; any thread.

#include <string>

extern "C" {
#include <libavutil/error.h>
}

inline std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
