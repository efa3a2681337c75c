/*
 * Turns a batch's choices into the quorvane-thumbs options a worker gets: the mode first, then
 * seeking, deinterlacing, size, output, sheet, sprites, preview and cleaning, each only when it
 * applies. Because that order and form never vary, ChoicesKey gives equal text for equal choices.
 */
#include "batch/BatchChoices.h"

#include "convert/TimeText.h"

namespace {

// Comma-separated, as --at and --frames take them.
template <class ValueType, class TextType>
std::string ListText(const std::vector<ValueType>& values, TextType text) {
    // Frames {10, 250, 900} give "10,250,900": commas and no spaces; an empty list gives an empty
    // string.
    std::string list;
    for (const ValueType& value : values)
        list += (list.empty() ? "" : ",") + text(value);
    return list;
}

} // namespace

std::vector<std::string> ChoiceArguments(const TBatchChoices& choices) {
    const TRunRequest& run = choices.Run;
    std::vector<std::string> arguments;
    switch (run.Mode) {
    case TRunRequest::TMode::Whole:
        arguments = {"--whole"};
        break;
    case TRunRequest::TMode::Range:
        // A bound set in microseconds goes through SecondsText; without one, the whole StartSecond
        // or EndSecond is written as an integer.
        arguments = {"--range", run.StartUs ? SecondsText(*run.StartUs) : std::to_string(run.StartSecond),
                     run.EndUs ? SecondsText(*run.EndUs) : std::to_string(run.EndSecond)};
        break;
    case TRunRequest::TMode::Pieces:
        arguments = {"--pieces", std::to_string(run.Pieces)};
        arguments.push_back(run.Placement == TRunRequest::TPlacement::Spread ? "--spread" : "--no-spread");
        break;
    case TRunRequest::TMode::Interval:
        // Unset for sprites whose interval each video's length settles.
        if (run.IntervalUs > 0)
            arguments = {"--interval", SecondsText(run.IntervalUs)};
        break;
    case TRunRequest::TMode::Times:
        arguments = {"--at", ListText(run.TimesUs, SecondsText)};
        break;
    case TRunRequest::TMode::Frames:
        arguments = {"--frames",
                     ListText(run.FrameNumbers, [](int64_t frame) { return std::to_string(frame); })};
        break;
    }
    // Without a mode the worker makes the preview alone.
    if (choices.PreviewOnly)
        arguments.clear();
    // Only the mode part is dropped for a preview alone; for any mode but Whole and Range,
    // skip-dull is still stated either way, and --seek fast appears only for keyframe seeking.
    if (run.Mode != TRunRequest::TMode::Whole && run.Mode != TRunRequest::TMode::Range) {
        arguments.push_back(run.SkipDull ? "--skip-dull" : "--no-skip-dull");
        if (run.Seek == TSeekMode::Keyframe)
            arguments.insert(arguments.end(), {"--seek", "fast"});
    }
    if (run.Deinterlace != TDeinterlace::Auto)
        arguments.insert(arguments.end(),
                         {"--deinterlace", run.Deinterlace == TDeinterlace::Always ? "always" : "never"});
    // Width 640 alone gives "--size 640", with Height 360 "--size 640x360"; without a width the
    // height is not written.
    if (run.Width)
        arguments.insert(
            arguments.end(),
            {"--size", std::to_string(*run.Width) + (run.Height ? "x" + std::to_string(*run.Height) : "")});
    arguments.insert(arguments.end(),
                     {"--format", FormatName(run.Output.Format), "--quality",
                      std::to_string(run.Output.Quality), "--names", NameStyleName(run.Output.Names)});
    if (choices.WantsSheet())
        arguments.insert(arguments.end(), {"--sheet", std::to_string(choices.SheetColumns) + "x" +
                                                          std::to_string(choices.SheetRows)});
    // Written only for a sheet and only when the width differs from DefaultSheetWidth.
    if (choices.WantsSheet() && run.Output.SheetWidth != DefaultSheetWidth)
        arguments.insert(arguments.end(), {"--sheet-width", std::to_string(run.Output.SheetWidth)});
    if (choices.WantsSprite())
        arguments.insert(arguments.end(), {"--sprite", std::to_string(choices.SpriteColumns) + "x" +
                                                           std::to_string(choices.SpriteRows)});
    if (choices.WantsPreview())
        arguments.insert(arguments.end(), {"--animated", std::to_string(choices.PreviewMoments),
                                           "--animated-quality", std::to_string(choices.PreviewQuality)});
    if (choices.Clean)
        arguments.push_back("--clean");
    return arguments;
}

// Twelve spread pieces without skip-dull start the key "--pieces 12 --spread --no-skip-dull"; no
// arguments give an empty key.
std::string ChoicesKey(const TBatchChoices& choices) {
    std::string key;
    for (const std::string& argument : ChoiceArguments(choices))
        key += (key.empty() ? "" : " ") + argument;
    return key;
}
