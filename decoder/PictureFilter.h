#pragma once
// One chain of FFmpeg's video filters (a deinterlacer, a tone mapper) fed with decoded frames. The
// graph is built from the first frame pushed after construction or Reset, for that frame's size,
// format, colours and the time base given. Owns its graph; one thread at a time. libavfilter is
// loaded with the first graph (TFilterLibrary).

#include "FfmpegPtr.h"
#include "FilterLibrary.h"

#include <string>

struct TFilterGraphFreer {
    // A graph exists only once the library is loaded.
    void operator()(AVFilterGraph* graph) const { TFilterLibrary::Get().GraphFree(&graph); }
};
using TFilterGraphPtr = std::unique_ptr<AVFilterGraph, TFilterGraphFreer>;

class TPictureFilter {
public:
    // `chain`: filters in FFmpeg's graph syntax, one input and one output. `timeBase`: of the pts of
    // the frames pushed; the frames pulled keep it.
    TPictureFilter(std::string chain, AVRational timeBase);

    TPictureFilter(const TPictureFilter&) = delete;
    TPictureFilter& operator=(const TPictureFilter&) = delete;

    // Hands a frame to the chain (kept as a new reference), or null for the end of the input.
    // Throws Exception when the graph cannot be built or refuses the frame.
    void Push(const AVFrame* frame);
    // The next filtered frame into `frame`, whatever it held before: false when the chain needs more
    // input or has ended.
    // Throws Exception on a failure inside the chain.
    bool Pull(AVFrame* frame);
    // Whether a frame was pushed since the construction or the last Reset.
    bool Fed() const { return FFed; }
    // Drops the graph and whatever it holds: the next Push builds it again.
    void Reset();

private:
    void Build(const AVFrame& frame);

    std::string FChain;
    AVRational FTimeBase;
    TFilterGraphPtr FGraph;
    AVFilterContext* FSource = nullptr; // owned by FGraph
    AVFilterContext* FSink = nullptr;
    bool FFed = false;
};
