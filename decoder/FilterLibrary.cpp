/*
 * Loads libavfilter with dlopen on the first call to Get and fills a TFilterLibrary with its
 * functions, looked up by name. The outcome, either the table or an error message, is kept in a
 * function-local static, so the loading runs once per process. Every later call returns that same
 * table or throws that same message.
 */
#include "FilterLibrary.h"

#include "platform/Exception.h"

#include <dlfcn.h>

#include <string>

namespace {

// Two steps make LIBAVFILTER_VERSION_MAJOR expand to its number before # turns it into text; a
// single step would stringify the macro's name.
#define QV_STRINGIFY_VALUE(value) #value
#define QV_STRINGIFY(value) QV_STRINGIFY_VALUE(value)
// The soname the headers were built for: another major version has other structures.
constexpr const char* kLibraryName = "libavfilter.so." QV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR);

// Casts dlsym's result to the pointer's own type; false when the symbol is absent.
template <typename FunctionType> bool Resolve(void* library, const char* name, FunctionType& function) {
    function = reinterpret_cast<FunctionType>(dlsym(library, name));
    return function != nullptr;
}

// Either Library is set or Error says why it is not.
struct TLoaded {
    TFilterLibrary* Library = nullptr;
    std::string Error;
};

} // namespace

const TFilterLibrary& TFilterLibrary::Get() {
    // A function's static: loaded by the first caller, the others wait for it.
    static const TLoaded loaded = [] {
        TLoaded result;
        // Never closed: the graphs built from it may live until the process ends.
        void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* cause = dlerror();
            result.Error =
                std::string("cannot load ") + kLibraryName + ": " + (cause ? cause : "unknown cause");
            return result;
        }
        // Static, so the returned reference outlives the lambda.
        static TFilterLibrary functions;
        // && stops at the first missing symbol and leaves the later pointers null; Library then
        // stays null, so a partly filled table is never handed out.
        const bool all = Resolve(library, "avfilter_get_by_name", functions.GetByName) &&
                         Resolve(library, "avfilter_graph_alloc", functions.GraphAlloc) &&
                         Resolve(library, "avfilter_graph_free", functions.GraphFree) &&
                         Resolve(library, "avfilter_graph_alloc_filter", functions.GraphAllocFilter) &&
                         Resolve(library, "avfilter_graph_create_filter", functions.GraphCreateFilter) &&
                         Resolve(library, "avfilter_graph_parse_ptr", functions.GraphParsePtr) &&
                         Resolve(library, "avfilter_graph_config", functions.GraphConfig) &&
                         Resolve(library, "avfilter_init_str", functions.InitStr) &&
                         Resolve(library, "avfilter_inout_alloc", functions.InOutAlloc) &&
                         Resolve(library, "avfilter_inout_free", functions.InOutFree) &&
                         Resolve(library, "av_buffersrc_parameters_alloc", functions.SourceParametersAlloc) &&
                         Resolve(library, "av_buffersrc_parameters_set", functions.SourceParametersSet) &&
                         Resolve(library, "av_buffersrc_add_frame_flags", functions.SourceAddFrameFlags) &&
                         Resolve(library, "av_buffersink_get_frame", functions.SinkGetFrame) &&
                         Resolve(library, "av_buffersink_get_time_base", functions.SinkGetTimeBase);
        if (!all)
            result.Error = std::string(kLibraryName) + " lacks a function the picture filters need";
        else
            result.Library = &functions;
        return result;
    }();
    // A failed load is not retried: each call throws the stored error.
    if (!loaded.Library)
        throw Exception(loaded.Error);
    return *loaded.Library;
}
