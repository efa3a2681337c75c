/*
 * Reads and writes the window's lasting choices in one QSettings file. Load starts from the
 * default TSavedChoices and replaces a field only when its key holds a value it accepts: an enum
 * word that matches, the exact text "true" or "false", or a number in range. Save writes each
 * field under the same key and in the same form. The helpers here turn each enum into the one word
 * used for it in both directions, so a value written by Save is read back as the same value by
 * Load.
 */
#include "settings/SavedSettings.h"

#include <QSettings>

namespace {

// Organisation and application both "Quorvane": the file is <config>/Quorvane/Quorvane.conf.
QSettings Store() {
    // Native format and user scope: the file lives in the user's own config folder, and each call
    // opens a fresh QSettings on that same file.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorvane"),
                     QStringLiteral("Quorvane"));
}

// A missing key gives an invalid QVariant, and text that is not a whole number gives ok false;
// both count as absent, like a number outside low..high. The bounds are inclusive. For example,
// quality "150" with 1..100 gives nullopt and the caller keeps its default.
std::optional<int32_t> IntIn(const QSettings& store, const QString& key, int32_t low, int32_t high) {
    bool ok = false;
    const int value = store.value(key).toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// Only the exact texts that Save writes are accepted. "1", "True" or a missing key give nullopt,
// so the caller's default stays.
std::optional<bool> Flag(const QSettings& store, const QString& key) {
    const QString text = store.value(key).toString();
    if (text == QStringLiteral("true"))
        return true;
    if (text == QStringLiteral("false"))
        return false;
    return std::nullopt;
}

// Any value not matched by a case, including Pieces, falls out of the switch and is written as
// "pieces".
const char* ModeName(TSavedChoices::TMode mode) {
    switch (mode) {
    case TSavedChoices::TMode::Whole:
        return "whole";
    case TSavedChoices::TMode::StartToEnd:
        return "range";
    case TSavedChoices::TMode::Pieces:
        break;
    }
    return "pieces";
}

// The words quorvane-thumbs takes for them.
const char* SeekName(TSeekMode seek) {
    // Anything other than Keyframe is written as "exact", which Load also reads back as Exact.
    return seek == TSeekMode::Keyframe ? "fast" : "exact";
}

const char* DeinterlaceName(TDeinterlace deinterlace) {
    switch (deinterlace) {
    case TDeinterlace::Always:
        return "always";
    case TDeinterlace::Never:
        return "never";
    case TDeinterlace::Auto:
        break;
    }
    return "auto";
}

} // namespace

// A store that reports an error on opening yields every default at once, not a mix of file and
// default values.
TSavedChoices TSavedSettings::Load() {
    TSavedChoices choices;
    const QSettings store = Store();
    if (store.status() != QSettings::NoError)
        return choices;
    const QString mode = store.value(QStringLiteral("run/mode")).toString();
    // Each mode's word is compared in turn. Text that matches none, or a missing key, leaves the
    // default Whole.
    for (auto m :
         {TSavedChoices::TMode::Pieces, TSavedChoices::TMode::Whole, TSavedChoices::TMode::StartToEnd})
        if (mode == QLatin1String(ModeName(m)))
            choices.Mode = m;
    choices.Pieces = IntIn(store, QStringLiteral("run/pieces"), 1, 999999).value_or(choices.Pieces);
    choices.Sheet = Flag(store, QStringLiteral("run/sheet")).value_or(choices.Sheet);
    choices.Preview = Flag(store, QStringLiteral("run/preview")).value_or(choices.Preview);
    choices.Spread = Flag(store, QStringLiteral("run/spread")).value_or(choices.Spread);
    choices.SkipDull = Flag(store, QStringLiteral("run/skipDull")).value_or(choices.SkipDull);
    // Unknown seek text keeps Exact, and unknown deinterlace text below keeps Auto.
    const QString seek = store.value(QStringLiteral("run/seek")).toString();
    for (auto s : {TSeekMode::Exact, TSeekMode::Keyframe})
        if (seek == QLatin1String(SeekName(s)))
            choices.Seek = s;
    const QString deinterlace = store.value(QStringLiteral("run/deinterlace")).toString();
    for (auto d : {TDeinterlace::Auto, TDeinterlace::Always, TDeinterlace::Never})
        if (deinterlace == QLatin1String(DeinterlaceName(d)))
            choices.Deinterlace = d;
    // A missing key reads as an empty QString, the same as a folder never chosen.
    choices.SaveFolder = store.value(QStringLiteral("run/saveFolder")).toString();
    // Format and name style come through the same parsers used for their words. A word they
    // reject, or a missing key, leaves the TOutputChoices default.
    if (const auto format =
            ParseFormat(store.value(QStringLiteral("output/format")).toString().toStdString()))
        choices.Output.Format = *format;
    choices.Output.Quality =
        IntIn(store, QStringLiteral("output/quality"), 1, 100).value_or(choices.Output.Quality);
    if (const auto names =
            ParseNameStyle(store.value(QStringLiteral("output/names")).toString().toStdString()))
        choices.Output.Names = *names;
    choices.Output.SheetColumns = IntIn(store, QStringLiteral("output/sheetColumns"), 1, MaxSheetColumns)
                                      .value_or(choices.Output.SheetColumns);
    choices.Output.PreviewMoments =
        IntIn(store, QStringLiteral("output/previewMoments"), 1, MaxPreviewMoments)
            .value_or(choices.Output.PreviewMoments);
    if (const auto width = IntIn(store, QStringLiteral("output/sheetWidth"), MinSheetWidth, MaxSheetWidth))
        choices.Output.SheetWidth = *width;
    choices.Constrain = Flag(store, QStringLiteral("size/aspectLock")).value_or(choices.Constrain);
    choices.LastFolder = store.value(QStringLiteral("window/lastFolder")).toString();
    // The position is taken only when both coordinates are valid. A lone x or y is dropped, so the
    // window is never placed from half a point.
    const auto x = IntIn(store, QStringLiteral("window/x"), -100000, 100000);
    const auto y = IntIn(store, QStringLiteral("window/y"), -100000, 100000);
    if (x && y)
        choices.WindowPosition = QPoint(*x, *y);
    // Width and height must both be at least 1, so a zero or negative size from the file falls
    // back to the first size.
    const auto width = IntIn(store, QStringLiteral("window/width"), 1, 100000);
    const auto height = IntIn(store, QStringLiteral("window/height"), 1, 100000);
    if (width && height)
        choices.WindowSize = QSize(*width, *height);
    choices.WindowMaximized =
        Flag(store, QStringLiteral("window/maximized")).value_or(choices.WindowMaximized);
    return choices;
}

void TSavedSettings::Save(const TSavedChoices& choices) {
    QSettings store = Store();
    // Each enum is stored as the word its helper gives, which Load matches against the same
    // helper, so the two stay in step.
    store.setValue(QStringLiteral("run/mode"), QLatin1String(ModeName(choices.Mode)));
    store.setValue(QStringLiteral("run/pieces"), choices.Pieces);
    // Booleans are written as the literal texts that Flag accepts, not as QVariant booleans.
    store.setValue(QStringLiteral("run/sheet"),
                   choices.Sheet ? QStringLiteral("true") : QStringLiteral("false"));
    store.setValue(QStringLiteral("run/preview"),
                   choices.Preview ? QStringLiteral("true") : QStringLiteral("false"));
    store.setValue(QStringLiteral("run/spread"),
                   choices.Spread ? QStringLiteral("true") : QStringLiteral("false"));
    store.setValue(QStringLiteral("run/skipDull"),
                   choices.SkipDull ? QStringLiteral("true") : QStringLiteral("false"));
    store.setValue(QStringLiteral("run/seek"), QLatin1String(SeekName(choices.Seek)));
    store.setValue(QStringLiteral("run/deinterlace"), QLatin1String(DeinterlaceName(choices.Deinterlace)));
    store.setValue(QStringLiteral("run/saveFolder"), choices.SaveFolder);
    store.setValue(QStringLiteral("output/format"),
                   QString::fromStdString(FormatName(choices.Output.Format)));
    store.setValue(QStringLiteral("output/quality"), choices.Output.Quality);
    store.setValue(QStringLiteral("output/names"),
                   QString::fromStdString(NameStyleName(choices.Output.Names)));
    store.setValue(QStringLiteral("output/sheetColumns"), choices.Output.SheetColumns);
    store.setValue(QStringLiteral("output/sheetWidth"), choices.Output.SheetWidth);
    store.setValue(QStringLiteral("output/previewMoments"), choices.Output.PreviewMoments);
    store.setValue(QStringLiteral("size/aspectLock"),
                   choices.Constrain ? QStringLiteral("true") : QStringLiteral("false"));
    store.setValue(QStringLiteral("window/lastFolder"), choices.LastFolder);
    // An unset position or size writes nothing for those keys.
    if (choices.WindowPosition) {
        store.setValue(QStringLiteral("window/x"), choices.WindowPosition->x());
        store.setValue(QStringLiteral("window/y"), choices.WindowPosition->y());
    }
    if (choices.WindowSize) {
        store.setValue(QStringLiteral("window/width"), choices.WindowSize->width());
        store.setValue(QStringLiteral("window/height"), choices.WindowSize->height());
    }
    store.setValue(QStringLiteral("window/maximized"),
                   choices.WindowMaximized ? QStringLiteral("true") : QStringLiteral("false"));
    // A file that cannot be written leaves the choices for this run only: nothing to report.
    store.sync();
}
