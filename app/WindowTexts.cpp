/*
 * Builds the main window's texts from plain values. Each status variant narrows its input and
 * hands off to the next: tenths to whole seconds to hours, minutes and seconds. The clock and
 * duration texts wrap the shared TimeText functions. ProgressText tries candidate texts from
 * longest to shortest against the caller's font metrics.
 */
#include "app/WindowTexts.h"

#include "convert/TimeText.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cmath>

QString TWindowTexts::StatusLine(const TVideoInfo& v, double rate, int64_t hours, int64_t minutes,
                                 int64_t seconds) {
    // QString::asprintf formats numbers the same in every locale.
    return QString::asprintf("FPS: %.2f Size: %dx%d Duration: %.2d:%.2d:%.2d Timestamp: %.2lld:%.2lld:%.2lld",
                             rate, v.DisplayWidth, v.DisplayHeight, v.DurationHours(), v.DurationMinutes(),
                             v.DurationSeconds(), static_cast<long long>(hours),
                             static_cast<long long>(minutes), static_cast<long long>(seconds));
}

// The timestamp splits into hours, minutes and seconds with integer division. For example, 3725
// gives 1, 2 and 5, printed as 01:02:05.
QString TWindowTexts::StatusLineAt(const TVideoInfo& video, double rate, int64_t t) {
    return StatusLine(video, rate, t / 3600, (t / 60) % 60, t % 60);
}

// Negative times are clamped to zero first, so no minus sign reaches the text. The tenths digit is
// then cut from what is left after whole seconds. For example, 1234567 µs becomes second 1 with
// ".2".
QString TWindowTexts::StatusLineAtTenths(const TVideoInfo& video, double rate, int64_t microseconds) {
    microseconds = std::max<int64_t>(microseconds, 0);
    return StatusLineAt(video, rate, microseconds / 1000000) +
           QStringLiteral(".%1").arg(microseconds % 1000000 / 100000);
}

QString TWindowTexts::OutputFolderText(const TRunPlan& plan) {
    std::string folder = plan.OutputFolder();
    // Trailing slashes are dropped, but a lone "/" is kept because of the size check. For example,
    // "/out//" becomes "/out", while "/" stays "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return QFile::decodeName(folder.c_str());
}

QString TWindowTexts::DurationText(int64_t seconds) {
    return QString::fromStdString(::DurationText(seconds));
}

QString TWindowTexts::ProgressText(const TConvertProgress& progress, double rate, const QFontMetrics& metrics,
                                   int width) {
    const QString count = QStringLiteral("%1/%2").arg(progress.Written).arg(progress.Total);
    QStringList candidates;
    // The whole-video total is an estimate from the duration: nothing is left once it is reached.
    if (rate > 0 && std::isfinite(rate)) {
        // Left is clamped to zero when more has been written than the estimated total. With Total
        // 100, Written 40 and rate 12.5, left is 60, the speed shows 13/s and the time left is 5
        // seconds.
        const int64_t left = std::max<int64_t>(progress.Total - progress.Written, 0);
        const QString speed = QStringLiteral("%1/s").arg(std::llround(rate));
        const QString time = DurationText(std::llround(static_cast<double>(left) / rate));
        const QString dot = QStringLiteral(" \u00b7 ");
        // The word says what the numbers are: the rest gives way first.
        candidates << QStringLiteral("Processing: ") + count + dot + speed + dot + time +
                          QStringLiteral(" left")
                   << QStringLiteral("Processing: ") + count + dot + time + QStringLiteral(" left");
    }
    // This shortest candidate is always present, so a rate of zero, a negative rate or a NaN rate
    // yields just the count.
    candidates << QStringLiteral("Processing: ") + count;
    for (const QString& text : candidates) {
        if (metrics.horizontalAdvance(text) <= width)
            return text;
    }
    // When even "Processing: " plus the count is too wide, the bare count is returned without
    // measuring it.
    return count;
}

QString TWindowTexts::UnopenedLinkText(const QUrl& url) {
    // The local files opened are the output folders and the user guide, a page for a web browser.
    if (url.isLocalFile() && url.path().endsWith(QLatin1String(".html")))
        return QStringLiteral(
                   "No program could open the page\n\n%1\n\nOpen it in a web browser; the path can "
                   "be copied from here.")
            .arg(QDir::toNativeSeparators(url.toLocalFile()));
    // The page test comes first because a page is also a local file and would otherwise get the
    // folder message.
    if (url.isLocalFile())
        return QStringLiteral("No program could open the folder\n\n%1\n\nOpen it in a file manager; the path "
                              "can be copied from here.")
            .arg(QDir::toNativeSeparators(url.toLocalFile()));
    return QStringLiteral("No web browser could open the address\n\n%1\n\nOpen it in a browser; it can be "
                          "copied from here.")
        .arg(url.toString());
}

QString TWindowTexts::ClockText(int64_t seconds) {
    return QString::fromStdString(::ClockText(seconds));
}

QString TWindowTexts::ClockTenthsText(int64_t microseconds) {
    microseconds = std::max<int64_t>(microseconds, 0);
    return ClockText(microseconds / 1000000) + QStringLiteral(".%1").arg(microseconds % 1000000 / 100000);
}

QString TWindowTexts::PointText(const TPoint& point) {
    return point.Us ? ClockTenthsText(*point.Us) : ClockText(point.Second);
}

QString TWindowTexts::SelectionText(const TPoint& start, const TPoint& end) {
    // An end equal to the start also counts as no selection, so a selection always has positive
    // length.
    if (end.At() <= start.At())
        return QStringLiteral("No selection: I sets the start point, O the end point");
    return QStringLiteral("Selection: %1 \u2013 %2").arg(PointText(start), PointText(end));
}
