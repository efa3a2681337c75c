#pragma once
// TWindowTexts: the texts the main window shows, built from plain values so that they can be checked
// without a window: the status line, the run's counter, the selection, times and folders.
// Ownership: static functions only. Threading: any thread (QString values).

#include "convert/ConvertThread.h"
#include "source/VideoInfo.h"

#include <QString>

#include <cstdint>
#include <optional>

class QFontMetrics;
class QUrl;
class TRunPlan;

class TWindowTexts {
public:
    // The status line of the open video shown at that rate, with the given time after "Timestamp:";
    // at least two digits for each part.
    static QString StatusLine(const TVideoInfo& video, double rate, int64_t hours, int64_t minutes,
                              int64_t seconds);
    // ... with the time of a position in whole seconds; the hours are not reduced modulo 24.
    static QString StatusLineAt(const TVideoInfo& video, double rate, int64_t timestamp);
    // ... with a frame's time to the tenth of a second, where whole seconds would hide a frame step.
    static QString StatusLineAtTenths(const TVideoInfo& video, double rate, int64_t microseconds);

    // The folder a job writes into, as the completion dialog shows it (no trailing "/").
    static QString OutputFolderText(const TRunPlan& plan);
    // The counter's text during a run: the rate and the time left once the rate is known, shortened
    // until it is no wider than width in the metrics given.
    static QString ProgressText(const TConvertProgress& progress, double rate, const QFontMetrics& metrics,
                                int width);
    // What the message says when no program opens url: the folder's or the page's path, or the
    // address itself.
    static QString UnopenedLinkText(const QUrl& url);
    // Whole seconds as "hh:mm:ss".
    static QString ClockText(int64_t seconds);
    // Microseconds as "hh:mm:ss.t": the tenths cut off, as whole seconds cut off their fraction.
    static QString ClockTenthsText(int64_t microseconds);
    // A start or end point: a whole second, or a frame's time when it was set on a stepped frame.
    struct TPoint {
        int64_t Second = 0;
        std::optional<int64_t> Us;
        // Where it lies, for comparing points.
        int64_t At() const { return Us.value_or(Second * 1000000); }
    };
    // A point as "hh:mm:ss", or to the tenth when set on a frame.
    static QString PointText(const TPoint& point);
    // What the label under the timeline says of the selection.
    static QString SelectionText(const TPoint& start, const TPoint& end);
    // Seconds as "m:ss", or "h:mm:ss" from an hour on.
    static QString DurationText(int64_t seconds);
};
