#pragma once
// libavfilter, loaded on first use instead of with decoder.so: it brings some thirty libraries of its
// own (speech synthesis, LV2, Vulkan, BLAS...), a third of decoder.so's loading time, which a call that
// never deinterlaces nor tone-maps (a file manager's thumbnail) would pay for nothing. Loaded once
// per process and never unloaded; its functions may be called from any thread.

#include <cstdint> // UINT64_C, which FFmpeg's headers need in C++

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

class TFilterLibrary {
public:
    // The loaded library; throws Exception naming it and the loader's cause when it cannot be loaded
    // (then on every call).
    static const TFilterLibrary& Get();

    decltype(&avfilter_get_by_name) GetByName = nullptr;
    decltype(&avfilter_graph_alloc) GraphAlloc = nullptr;
    decltype(&avfilter_graph_free) GraphFree = nullptr;
    decltype(&avfilter_graph_alloc_filter) GraphAllocFilter = nullptr;
    decltype(&avfilter_graph_create_filter) GraphCreateFilter = nullptr;
    decltype(&avfilter_graph_parse_ptr) GraphParsePtr = nullptr;
    decltype(&avfilter_graph_config) GraphConfig = nullptr;
    decltype(&avfilter_init_str) InitStr = nullptr;
    decltype(&avfilter_inout_alloc) InOutAlloc = nullptr;
    decltype(&avfilter_inout_free) InOutFree = nullptr;
    decltype(&av_buffersrc_parameters_alloc) SourceParametersAlloc = nullptr;
    decltype(&av_buffersrc_parameters_set) SourceParametersSet = nullptr;
    decltype(&av_buffersrc_add_frame_flags) SourceAddFrameFlags = nullptr;
    decltype(&av_buffersink_get_frame) SinkGetFrame = nullptr;
    decltype(&av_buffersink_get_time_base) SinkGetTimeBase = nullptr;

private:
    TFilterLibrary() = default;
};
