// quorvane-sheet.so: the contact sheet of the command line's pieces runs, the one part of it that
// needs Qt's GUI library (see SheetLibrary.h). Its one export is qvsSaveRunSheet.

#include "app/thumbs/SheetLibrary.h"
#include "convert/ContactSheet.h"
#include "convert/RunPlan.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

// While it lives, Qt's note that XDG_RUNTIME_DIR is unset is dropped: Qt falls back to a folder of
// its own, the sheet needs none, and a script should not see a warning for a sheet that was made (as
// under cron or a bare ssh session). Every other message goes on to the handler in place before.
class TQuietPlatformNotes {
public:
    TQuietPlatformNotes() { FPrevious = qInstallMessageHandler(&Filter); }
    ~TQuietPlatformNotes() { qInstallMessageHandler(FPrevious); }
    TQuietPlatformNotes(const TQuietPlatformNotes&) = delete;
    TQuietPlatformNotes& operator=(const TQuietPlatformNotes&) = delete;

private:
    static void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtWarningMsg &&
            message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
            return;
        if (FPrevious != nullptr)
            FPrevious(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
    static inline QtMessageHandler FPrevious = nullptr;
};

} // namespace

// Its text needs Qt's fonts, and the offscreen platform needs no display. The application lives only
// while the sheet is drawn: with one, the conversion thread's notifications would wait for an event
// loop that the command line never runs. Nothing thrown leaves the library.
extern "C" __attribute__((visibility("default"))) void qvsSaveRunSheet(const TSheetCall* call) {
    try {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const TQuietPlatformNotes quiet;
        static int argc = 1;
        static char name[] = "quorvane-thumbs";
        static char* argv[] = {name, nullptr};
        const auto application = std::make_unique<QGuiApplication>(argc, argv);
        *call->Result =
            TContactSheet::SaveRunSheet(*call->Plan, *call->Pieces, call->Columns, call->Rows, call->Width);
    } catch (const std::exception& error) {
        *call->Result = SaveFailure(call->Plan->SheetPath(), error.what());
    }
}
