#pragma once
// The window's choices that outlive a run, kept with QSettings in the user's config folder
// (~/.config/Quorvane/Quorvane.conf). Reading never fails: a missing, unreadable or broken file, and
// every value out of range, give that value's default. Plain values and static functions; GUI thread
// (QSettings is not shared between threads here). The command line never reads them.

#include "convert/OutputChoices.h"
#include "source/VideoInfo.h"

#include <QPoint>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

struct TSavedChoices {
    enum class TMode { Pieces, Whole, StartToEnd };
    TMode Mode = TMode::Whole; // as the window starts without saved choices
    int32_t Pieces = 12;
    bool Sheet = false;   // a pieces run also makes a contact sheet
    bool Preview = false; // and an animated preview
    // Pieces over the whole video rather than at whole seconds, and dull frames passed over.
    bool Spread = false;
    bool SkipDull = false;
    QString SaveFolder; // empty: the default base
    TOutputChoices Output;
    TSeekMode Seek = TSeekMode::Exact;
    TDeinterlace Deinterlace = TDeinterlace::Auto;
    bool Constrain = true;                // the aspect lock of the size dialog
    QString LastFolder;                   // where the Open dialog starts; empty: its own default
    std::optional<QPoint> WindowPosition; // unset: where the window is placed at first
    // The window's size when not maximized (its client area), and whether it was maximized; unset:
    // its first size.
    std::optional<QSize> WindowSize;
    bool WindowMaximized = false;
    bool operator==(const TSavedChoices&) const = default;
};

class TSavedSettings {
public:
    static TSavedChoices Load();
    static void Save(const TSavedChoices& choices);
};
