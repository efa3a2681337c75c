/*
 * Turns a video's report into its JSON line. Json writes the members in a fixed order: source and
 * stamp first, then the facts members from PlanFacts, then outputs and pieces, with status and
 * seconds always last. PlanFacts gathers the probed video's facts and the settled choices as
 * members that have no braces, ready for AddMembers.
 */
#include "batch/VideoReport.h"

#include "batch/JsonLine.h"

#include <ctime>

namespace {

// "2026-12-17T20:08:00.123Z": the modification time as a reader compares it, in UTC.
std::string TimeText(int64_t nanoseconds) {
    // For example, 1500000000 ns gives 1 whole second here and ".500Z" as the fraction below.
    const std::time_t seconds = static_cast<std::time_t>(nanoseconds / 1'000'000'000);
    std::tm parts{};
    // gmtime_r is the POSIX form of gmtime that fills the given struct, in UTC.
    gmtime_r(&seconds, &parts);
    char text[40];
    // strftime returns the length it wrote, which is 0 if the text did not fit.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(nanoseconds / 1'000'000 % 1000));
    return std::string(text, length) + fraction;
}

const char* ModeName(TRunRequest::TMode mode) {
    switch (mode) {
    case TRunRequest::TMode::Whole:
        return "whole";
    case TRunRequest::TMode::Range:
        return "range";
    case TRunRequest::TMode::Interval:
        return "interval";
    case TRunRequest::TMode::Times:
        return "at";
    case TRunRequest::TMode::Frames:
        return "frames";
    case TRunRequest::TMode::Pieces:
        // Pieces leaves the switch, so the return after it covers every value.
        break;
    }
    return "pieces";
}

} // namespace

const char* TVideoReport::StatusName(TStatus status) {
    switch (status) {
    case TStatus::Done:
        return "done";
    case TStatus::Skipped:
        return "skipped";
    case TStatus::Stopped:
        return "stopped";
    case TStatus::Failed:
        // Failed leaves the switch, and the return below covers it.
        break;
    }
    return "failed";
}

std::string TVideoReport::Json() const {
    TJsonLine line;
    line.Add("source", Source);
    if (Stamp)
        line.Add("size", Stamp->Size).Add("mtime", TimeText(Stamp->ModifiedNs));
    // Facts is appended as raw members; when empty it adds nothing.
    line.AddMembers(Facts);
    if (!Output.empty())
        line.Add("output", Output);
    line.Add("files", Files);
    // Expected is written only once known, that is, above zero.
    if (Expected > 0)
        line.Add("expected", Expected);
    if (!Note.empty())
        line.Add("note", Note);
    if (!Pieces.empty()) {
        std::string pieces;
        for (const TPieceReport& piece : Pieces) {
            TJsonLine item;
            item.Add("file", piece.File).Add("asked", piece.AskedSeconds).Add("actual", piece.ActualSeconds);
            // Each piece is a full object, and the objects are joined with commas inside the array
            // below.
            pieces += (pieces.empty() ? "" : ",") + item.Text();
        }
        line.AddJson("pieces", "[" + pieces + "]");
    }
    if (!Sheet.empty())
        line.Add("sheet", Sheet);
    if (!Vtt.empty())
        line.Add("vtt", Vtt);
    if (!Preview.empty())
        line.Add("preview", Preview);
    // Status and seconds are written for every report, whatever else is missing.
    line.Add("status", StatusName(Status));
    if (!Error.empty())
        line.Add("error", Error);
    line.Add("seconds", Seconds);
    return line.Text();
}

std::string PlanFacts(const TRunPlan& plan, const TBatchChoices& choices) {
    const TVideoInfo& video = plan.Video();
    TJsonLine facts;
    facts.Add("duration", video.Duration).Add("frame_rate", video.FrameRate);
    facts.Add("width", video.DisplayWidth).Add("height", video.DisplayHeight);
    // What the pictures went through on their way from the file.
    if (video.Picture & TVideoInfo::Hdr)
        facts.Add("tone_mapped", true);
    if (video.Picture & TVideoInfo::Interlaced)
        facts.Add("deinterlaced", true);
    TJsonLine chosen;
    chosen.Add("mode", ModeName(plan.Mode()));
    const TRunRequest& run = plan.Request();
    if (plan.Mode() == TRunRequest::TMode::Pieces)
        chosen.Add("pieces", run.Pieces).Add("spread", run.Placement == TRunRequest::TPlacement::Spread);
    if (plan.Mode() == TRunRequest::TMode::Range)
        chosen.Add("start", static_cast<double>(plan.RangeStartUs()) / 1e6)
            .Add("end",
                 run.EndUs ? static_cast<double>(*run.EndUs) / 1e6 : static_cast<double>(run.EndSecond));
    if (plan.Mode() == TRunRequest::TMode::Interval)
        chosen.Add("interval", static_cast<double>(run.IntervalUs) / 1e6);
    if (plan.TakesPositions())
        chosen.Add("skip_dull", run.SkipDull).Add("seek", run.Seek == TSeekMode::Keyframe ? "fast" : "exact");
    chosen.Add("size", std::to_string(plan.Width()) + "x" + std::to_string(plan.Height()));
    chosen.Add("format", FormatName(plan.Output().Format)).Add("quality", plan.Output().Quality);
    chosen.Add("names", NameStyleName(plan.Output().Names));
    if (choices.WantsSheet())
        chosen.Add("sheet", std::to_string(choices.SheetColumns) + "x" + std::to_string(choices.SheetRows));
    if (choices.WantsSprite())
        chosen.Add("sprite",
                   std::to_string(choices.SpriteColumns) + "x" + std::to_string(choices.SpriteRows));
    if (choices.WantsPreview())
        chosen.Add("animated", choices.PreviewMoments).Add("animated_only", choices.PreviewOnly);
    // The choices are nested as one object, while the facts are returned below as bare members for
    // TVideoReport::Facts.
    facts.AddJson("choices", chosen.Text());
    return facts.Members();
}
