#pragma once
// TVideoReport: what became of one video of a batch, as the one JSON line --json prints for it. The
// worker that made the thumbnails fills it; the batch fills what it knows itself for a video it
// skipped or whose worker died. A plain value, one thread at a time.

#include "batch/BatchChoices.h"
#include "batch/DoneRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TPieceReport {
    std::string File;
    double AskedSeconds = 0;  // where the piece was asked for
    double ActualSeconds = 0; // where its frame lies
};

struct TVideoReport {
    enum class TStatus { Done, Failed, Skipped, Stopped };

    std::string Source; // the path as given or found
    std::optional<TSourceStamp> Stamp;
    std::string Facts;               // JSON members from PlanFacts, once the video was opened
    std::optional<TVideoInfo> Video; // once the video was opened: its length, picture size, rate
    std::string Output;
    int64_t Files = 0;
    int64_t Expected = 0;             // the files the run expected, once known
    std::string Note;                 // what "Done: n/total" adds (the video ended early, ...)
    std::vector<TPieceReport> Pieces; // a pieces run's files, in order
    std::string Sheet;
    std::string Vtt;     // a sprite run's WebVTT file
    std::string Preview; // the animated preview's file
    TStatus Status = TStatus::Failed;
    std::string Error;
    double Seconds = 0;

    static const char* StatusName(TStatus status);
    // One JSON object, without a line end.
    std::string Json() const;
};

// The video's facts (duration, frame rate, picture size) and the choices the plan settled, as JSON
// members for TVideoReport::Facts.
std::string PlanFacts(const TRunPlan& plan, const TBatchChoices& choices);
