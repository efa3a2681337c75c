#pragma once
// TWindowTexts: the texts the main window shows, built from plain values so that they can be checked
// without a window: the status line, the run's counter, the selection, times and folders.
// Ownership: static functions only. Threading: any thread (QString values).

#include "convert/ConvertThread.h"
#include "source/VideoInfo.h"

#include <QString>

#include <cstdint>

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
    // What the label under the timeline says of the selection.
    static QString SelectionText(int64_t start, int64_t end);
    // Seconds as "m:ss", or "h:mm:ss" from an hour on.
    static QString DurationText(int64_t seconds);
};
