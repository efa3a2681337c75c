#include "app/thumbs/SheetLibrary.h"

#include "convert/RunPlan.h"
#include "platform/ApplicationFolder.h"

#include <dlfcn.h>

TSaveResult TSheetLibrary::SaveRunSheet(const TRunPlan& plan, const std::vector<TSheetPiece>& pieces,
                                        int32_t columns, int32_t rows, int32_t width) {
    const std::string path = ApplicationFolder() + FileName;
    // Never closed: Qt's GUI library keeps state for the process (its fonts, the platform plugin),
    // and the process ends soon after its sheet.
    static void* const library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        return SaveFailure(plan.SheetPath(), "cannot load " + path + (why ? std::string(": ") + why : ""));
    }
    const auto save = reinterpret_cast<TQvsSaveRunSheet>(::dlsym(library, "qvsSaveRunSheet"));
    if (!save)
        return SaveFailure(plan.SheetPath(), path + " holds no qvsSaveRunSheet");
    TSaveResult result;
    const TSheetCall call{.Plan = &plan,
                          .Pieces = &pieces,
                          .Columns = columns,
                          .Rows = rows,
                          .Width = width,
                          .Result = &result};
    save(&call);
    return result;
}
