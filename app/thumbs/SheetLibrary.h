#pragma once
// The contact sheet of a pieces run, drawn by quorvane-sheet.so from the program's folder: the
// sheet draws with Qt's GUI library, which the command line otherwise never loads, so a file
// manager's thumbnail call starts without it. The library stays loaded once drawn; main thread only
// (the sheet makes the process's QGuiApplication while it draws).

#include "convert/SaveFileBytes.h"
#include "convert/SheetPiece.h"

#include <cstdint>
#include <string>
#include <vector>

class TRunPlan;

// What the library's one function, qvsSaveRunSheet, takes: the arguments of
// TContactSheet::SaveRunSheet. Both sides come from the same build.
struct TSheetCall {
    const TRunPlan* Plan = nullptr;
    const std::vector<TSheetPiece>* Pieces = nullptr;
    int32_t Columns = 0;
    int32_t Rows = 0;
    int32_t Width = 0;
    TSaveResult* Result = nullptr; // written by the call
};
using TQvsSaveRunSheet = void (*)(const TSheetCall*);

class TSheetLibrary {
public:
    // The library's file name beside the program.
    static constexpr const char* FileName = "quorvane-sheet.so";

    // TContactSheet::SaveRunSheet through the library; a library that cannot be loaded is a failed
    // save naming the sheet and why.
    static TSaveResult SaveRunSheet(const TRunPlan& plan, const std::vector<TSheetPiece>& pieces,
                                    int32_t columns, int32_t rows, int32_t width);
};
