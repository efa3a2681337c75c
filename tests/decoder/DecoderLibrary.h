#pragma once
// decoder.so loaded from the test program's own folder, as the program loads it, with its eight
// exports resolved. Owns the module handle; one test thread uses it.

#include "decoder/DecoderContract.h"

#include <cstdint>
#include <optional>
#include <string>

class TDecoderLibrary {
public:
    TDecoderLibrary();
    ~TDecoderLibrary();
    TDecoderLibrary(const TDecoderLibrary&) = delete;
    TDecoderLibrary& operator=(const TDecoderLibrary&) = delete;

    TOpenFile openFile = nullptr;
    TGetFileInfo getFileInfo = nullptr;
    TGetFrameInfo getFrameInfo = nullptr;
    TGetFrame getFrame = nullptr;
    TGetNextFrame getNextFrame = nullptr;
    TSeek seek = nullptr;
    TConvert convert = nullptr;
    TSetWantedRows setWantedRows = nullptr;
    TSetDecodeThreads setDecodeThreads = nullptr;

    // The index the next frame shows (nullopt: end of stream, or a picture that is no frame of ours).
    std::optional<int> NextIndex();

private:
    void* FHandle = nullptr;
};
