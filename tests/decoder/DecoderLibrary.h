#pragma once
// decoder.so loaded from the test program's own folder, as the program loads it, with its seven original
// exports and its handle functions resolved. Owns the module handle; the original exports are one
// test thread's, handles any thread's.

#include "decoder/DecoderApi.h"
#include "decoder/DecoderContract.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

    TQvdApiVersion qvdApiVersion = nullptr;
    TQvdCreate qvdCreate = nullptr;
    TQvdDestroy qvdDestroy = nullptr;
    TQvdOpen qvdOpen = nullptr;
    TQvdGetInfo qvdGetInfo = nullptr;
    TQvdSeek qvdSeek = nullptr;
    TQvdSeekTime qvdSeekTime = nullptr;
    TQvdFrameTime qvdFrameTime = nullptr;
    TQvdSetDeinterlace qvdSetDeinterlace = nullptr;
    TQvdNextFrame qvdNextFrame = nullptr;
    TQvdSetWantedRows qvdSetWantedRows = nullptr;
    TQvdSetDecodeThreads qvdSetDecodeThreads = nullptr;
    TQvdSetQuickOpen qvdSetQuickOpen = nullptr;
    TQvdSetPictureSize qvdSetPictureSize = nullptr;
    TQvdLastError qvdLastError = nullptr;

    // The index the next frame shows (nullopt: end of stream, or a picture that is no frame of ours).
    std::optional<int> NextIndex();

    // A handle of this library and the frame buffer of its open file.
    class THandle {
    public:
        explicit THandle(TDecoderLibrary& library);
        ~THandle();
        THandle(const THandle&) = delete;
        THandle& operator=(const THandle&) = delete;

        TDecoderVideo* Video() const { return FVideo; }
        // Opens the file and sizes the buffer to it; the library's result.
        int32_t Open(const std::string& path);
        const TDecoderVideoInfo& Info() const { return FInfo; }
        // qvdNextFrame into the buffer.
        int32_t Next();
        const std::vector<uint32_t>& Pixels() const { return FPixels; }
        int64_t Timestamp() const { return FTimestamp; }
        // The index the frame taken last shows (nullopt: a picture that is no frame of ours).
        std::optional<int> Index() const;

    private:
        TDecoderLibrary& FLibrary;
        TDecoderVideo* FVideo;
        TDecoderVideoInfo FInfo{};
        std::vector<uint32_t> FPixels;
        int64_t FTimestamp = -1;
    };

private:
    void* FHandle = nullptr;
};
