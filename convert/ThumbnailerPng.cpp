#include "convert/ThumbnailerPng.h"

#include "convert/EncodeError.h"
#include "convert/PackRgb.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace {

// What the callbacks share with the encoder; plain data, so that libpng's longjmp skips no
// destructor.
struct TWriteState {
    std::vector<unsigned char>* Bytes = nullptr;
    bool OutOfMemory = false;
    char Message[200] = {};
};

extern "C" void KeepPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<TWriteState*>(png_get_error_ptr(png));
    std::snprintf(state->Message, sizeof state->Message, "%s", message);
    png_longjmp(png, 1);
}

extern "C" void IgnorePngWarning(png_structp, png_const_charp) {}

extern "C" void AppendPngBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* state = static_cast<TWriteState*>(png_get_io_ptr(png));
    try {
        state->Bytes->insert(state->Bytes->end(), data, data + size);
    } catch (...) {
        // No exception may cross libpng; the encoder reports it once libpng returns.
        state->OutOfMemory = true;
    }
}

extern "C" void FlushNothing(png_structp) {}

struct TPngStructFree {
    void operator()(png_struct* png) const { png_destroy_write_struct(&png, nullptr); }
};

// Only trivially destructible locals between setjmp and the calls that may longjmp back to it.
bool WritePng(png_structp png, png_infop info, const TPixelView& picture, png_bytep* rows, png_textp texts,
              int textCount) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width), static_cast<png_uint_32>(picture.Height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // A file manager waits for the file: zlib's fastest level with the Sub filter writes a photo-like
    // 256 px thumbnail in a quarter of the default's time, for about a sixth more bytes.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_text(png, info, texts, textCount);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

} // namespace

void TThumbnailerPng::Encode(const TPixelView& picture, const std::vector<TPngText>& texts) {
    FBytes.clear();
    if (picture.Empty())
        throw EEncodeError("there is no picture to save");
    const auto width = static_cast<std::size_t>(picture.Width);
    const auto height = static_cast<std::size_t>(picture.Height);
    PackRgb(picture, FRgb);
    std::vector<png_bytep> rows(height);
    for (std::size_t y = 0; y < height; ++y)
        rows[y] = FRgb.data() + y * width * 3;
    std::vector<png_text> chunks(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<char*>(texts[i].Key.c_str());
        chunks[i].text = const_cast<char*>(texts[i].Value.c_str());
        chunks[i].text_length = texts[i].Value.size();
    }

    TWriteState state;
    state.Bytes = &FBytes;
    const std::unique_ptr<png_struct, TPngStructFree> png(
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, KeepPngError, IgnorePngWarning));
    if (!png)
        throw EEncodeError("the PNG library failed to start");
    png_structp handle = png.get();
    const auto freeInfo = [handle](png_info* info) { png_destroy_info_struct(handle, &info); };
    const std::unique_ptr<png_info, decltype(freeInfo)> info(png_create_info_struct(handle), freeInfo);
    if (!info)
        throw EEncodeError("the PNG library failed to start");
    png_set_write_fn(handle, &state, AppendPngBytes, FlushNothing);
    const bool written =
        WritePng(handle, info.get(), picture, rows.data(), chunks.data(), static_cast<int>(chunks.size()));
    if (!written || state.OutOfMemory) {
        FBytes.clear();
        throw EEncodeError(state.OutOfMemory  ? "out of memory"
                           : state.Message[0] ? state.Message
                                              : "the PNG library failed");
    }
}
