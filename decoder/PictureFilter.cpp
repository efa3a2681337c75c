/*
 * Runs a chain of FFmpeg video filters between a buffer source and a buffer sink. The first
 * non-null Push builds the graph from that frame's format, size and pixel shape. Later Pushes feed
 * the source, and each Pull drains one frame from the sink. Reset drops the graph so that the next
 * Push builds it again.
 */
#include "PictureFilter.h"

#include "DecimalText.h"
#include "ErrorText.h"
#include "platform/Exception.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cerrno>

namespace {

// Frees an in/out list through the loaded library, so the lists are released if Build throws
// before parsing.
struct TInOutFreer {
    void operator()(AVFilterInOut* inOut) const { TFilterLibrary::Get().InOutFree(&inOut); }
};
using TInOutPtr = std::unique_ptr<AVFilterInOut, TInOutFreer>;

} // namespace

TPictureFilter::TPictureFilter(std::string chain, AVRational timeBase)
    : FChain(std::move(chain)), FTimeBase(timeBase) {}

void TPictureFilter::Reset() {
    FGraph.reset();
    FSource = nullptr;
    FSink = nullptr;
    FFed = false;
}

void TPictureFilter::Build(const AVFrame& frame) {
    const TFilterLibrary& av = TFilterLibrary::Get();
    TFilterGraphPtr graph(av.GraphAlloc());
    if (!graph)
        throw Exception("out of memory");
    // The caller's own threads overlap decoding with converting; the filters keep to one thread each.
    graph->nb_threads = 1;
    AVBufferSrcParameters* parameters = av.SourceParametersAlloc();
    if (!parameters)
        throw Exception("out of memory");
    const std::unique_ptr<AVBufferSrcParameters, decltype(&av_free)> ownParameters(parameters, &av_free);
    parameters->format = frame.format;
    parameters->width = frame.width;
    parameters->height = frame.height;
    parameters->time_base = FTimeBase;
    // A zero or negative numerator means the shape is unknown; the buffer source is then told the
    // pixels are square.
    parameters->sample_aspect_ratio =
        frame.sample_aspect_ratio.num > 0 ? frame.sample_aspect_ratio : AVRational{1, 1};

    AVFilterContext* source = av.GraphAllocFilter(graph.get(), av.GetByName("buffer"), "in");
    AVFilterContext* sink = nullptr;
    if (!source || av.SourceParametersSet(source, parameters) < 0 || av.InitStr(source, nullptr) < 0 ||
        av.GraphCreateFilter(&sink, av.GetByName("buffersink"), "out", nullptr, nullptr, graph.get()) < 0)
        throw Exception("the picture filters cannot be set up");

    TInOutPtr outputs(av.InOutAlloc());
    TInOutPtr inputs(av.InOutAlloc());
    if (!outputs || !inputs)
        throw Exception("out of memory");
    // The source's output is labelled "in" and the sink's input "out": the chain's unlabelled ends
    // link to these.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    // Parsing may replace the lists, so ownership moves to raw pointers. Both are freed
    // afterwards, whatever the result.
    AVFilterInOut* open = outputs.release();
    AVFilterInOut* closed = inputs.release();
    const int parsed = av.GraphParsePtr(graph.get(), FChain.c_str(), &closed, &open, nullptr);
    av.InOutFree(&open);
    av.InOutFree(&closed);
    if (parsed < 0)
        throw Exception("the picture filters \"" + FChain + "\" cannot be set up: " + ErrorText(parsed));
    if (const int configured = av.GraphConfig(graph.get(), nullptr); configured < 0)
        throw Exception("the picture filters \"" + FChain + "\" do not take " + DecimalText(frame.width) +
                        "x" + DecimalText(frame.height) + " " +
                        (av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.format))
                             ? av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.format))
                             : "pictures") +
                        ": " + ErrorText(configured));
    // The graph is kept only once it is configured. After a throw FGraph stays null, and the next
    // Push tries Build again.
    FGraph = std::move(graph);
    FSource = source;
    FSink = sink;
}

void TPictureFilter::Push(const AVFrame* frame) {
    if (!FGraph) {
        // An end-of-input null before any graph has nothing to flush.
        if (!frame)
            return;
        Build(*frame);
    }
    // The buffer source copies the frame's colour tags along with the picture, which the filters read.
    const int result = TFilterLibrary::Get().SourceAddFrameFlags(FSource, const_cast<AVFrame*>(frame),
                                                                 AV_BUFFERSRC_FLAG_KEEP_REF);
    if (result < 0)
        throw Exception("the picture filters refused a frame: " + ErrorText(result));
    // Only a real frame sets FFed; pushing the null end marker leaves it as it was.
    FFed = FFed || frame;
}

bool TPictureFilter::Pull(AVFrame* frame) {
    if (!FGraph)
        return false;
    // The sink moves its frame in without freeing what `frame` held: a frame used before leaks.
    av_frame_unref(frame);
    const int result = TFilterLibrary::Get().SinkGetFrame(FSink, frame);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
        return false;
    if (result < 0)
        throw Exception("the picture filters failed: " + ErrorText(result));
    // Deinterlacers that can send a frame per field halve the time base and double the pts, in
    // every mode: the frames go back in the time base they came in.
    const AVRational sinkTimeBase = TFilterLibrary::Get().SinkGetTimeBase(FSink);
    // A sink time base of 1/50 against an FTimeBase of 1/25 turns pts 10 into 5. Frames without a
    // pts are left as they are.
    if (frame->pts != AV_NOPTS_VALUE && av_cmp_q(sinkTimeBase, FTimeBase) != 0)
        frame->pts = av_rescale_q(frame->pts, sinkTimeBase, FTimeBase);
    return true;
}
