/*
 * Checks the FreeImage side of writing a thumbnail. CopyToFreeBitmap copies a TFastDIB into a
 * TFreeBitmap holder as a 32-bit picture, and ConvertTo24Bits narrows it in place. Save then
 * writes it and reports the outcome in a TSaveResult. The save tests run in a fresh temporary
 * folder and reload the JPEG to check its size and colour.
 */
#include "ConvertTestSupport.h"

#include "convert/FastDIB.h"
#include "convert/FreeBitmap.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// Gives every pixel its own value: a top byte of 0x80, then the row, the column and their sum. For
// example, x=2, y=1 becomes 0x80010203, so any pixel that lands in the wrong place shows up as a
// mismatch.
void Fill(TFastDIB& dib, int width, int height) {
    dib.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dib.Row(y)[x] = 0x80000000u | uint32_t(y) << 16 | uint32_t(x) << 8 | uint32_t(x + y);
}

} // namespace

// Scanline y is compared with DIB row y, so the copy keeps the DIB's row order and does not flip
// it.
TEST(CopyToFreeBitmap, RowZeroBecomesFreeImagesFirstRow) {
    TFastDIB dib;
    Fill(dib, 3, 2);
    TFreeBitmap bitmap;

    CopyToFreeBitmap(dib, bitmap);

    ASSERT_FALSE(bitmap.Empty());
    FIBITMAP* handle = bitmap.Handle();
    EXPECT_EQ(FreeImage_GetBPP(handle), 32u);
    EXPECT_EQ(FreeImage_GetWidth(handle), 3u);
    EXPECT_EQ(FreeImage_GetHeight(handle), 2u);
    for (int y = 0; y < 2; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(FreeImage_GetScanLine(handle, y));
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(line[x], dib.Row(y)[x]) << x << "," << y;
    }
}

TEST(CopyToFreeBitmap, EmptyBitmapLeavesHolderEmpty) {
    TFastDIB dib;
    Fill(dib, 2, 2);
    TFreeBitmap bitmap;
    CopyToFreeBitmap(dib, bitmap);
    ASSERT_FALSE(bitmap.Empty());

    // A zero width on the second copy must drop the picture held from the first copy.
    dib.SetSize(0, 2);
    CopyToFreeBitmap(dib, bitmap);

    EXPECT_TRUE(bitmap.Empty());
}

TEST(FreeBitmap, ConversionTo24BitsKeepsColours) {
    TFastDIB dib;
    Fill(dib, 5, 3);
    TFreeBitmap bitmap;
    CopyToFreeBitmap(dib, bitmap);

    bitmap.ConvertTo24Bits();

    ASSERT_EQ(FreeImage_GetBPP(bitmap.Handle()), 24u);
    for (int y = 0; y < 3; ++y) {
        const BYTE* line = FreeImage_GetScanLine(bitmap.Handle(), y);
        for (int x = 0; x < 5; ++x) {
            // A 24-bit line has three bytes per pixel, low byte first, so putting them back
            // together must give the low 24 bits of the source pixel.
            const uint32_t colour = line[x * 3] | line[x * 3 + 1] << 8 | line[x * 3 + 2] << 16;
            EXPECT_EQ(colour, dib.Row(y)[x] & 0xFFFFFF) << x << "," << y;
        }
    }

    TFreeBitmap empty;
    empty.ConvertTo24Bits();
    EXPECT_TRUE(empty.Empty());
}

class FreeBitmapSave : public TempFolderTest {};

TEST_F(FreeBitmapSave, WritesJpegOfTheHeldBitmap) {
    TFastDIB dib;
    dib.SetSize(16, 8);
    for (std::size_t i = 0; i < dib.PixelCount(); ++i)
        dib.Bits()[i] = 0x00C08040;
    TFreeBitmap bitmap;
    CopyToFreeBitmap(dib, bitmap);
    bitmap.ConvertTo24Bits();
    const std::string path = Folder + "flat.jpg";

    const TSaveResult result = bitmap.Save(path, 100);

    ASSERT_TRUE(result.Written) << result.Error;
    EXPECT_TRUE(result.Error.empty());
    const FreeImagePtr loaded = LoadJpeg(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(FreeImage_GetWidth(loaded.get()), 16u);
    EXPECT_EQ(FreeImage_GetHeight(loaded.get()), 8u);
    // JPEG is lossy even at quality 100, so a pixel away from the edges only needs to lie within 2
    // of the flat colour.
    EXPECT_LE(ColourDistance(PixelFromTop(loaded.get(), 3, 3), 0xC08040), 2);
    EXPECT_FALSE(bitmap.Empty());
}

TEST_F(FreeBitmapSave, FailureIsReportedWithPathAndCause) {
    TFastDIB dib;
    dib.SetSize(4, 4);
    TFreeBitmap converted, unconverted, empty;
    CopyToFreeBitmap(dib, converted);
    converted.ConvertTo24Bits();
    CopyToFreeBitmap(dib, unconverted);

    // Each case fails for one cause, given in Cause: no picture, a missing folder, a file used as
    // a folder, an unknown suffix, or a 32-bit bitmap that was never converted.
    struct {
        const TFreeBitmap* Bitmap;
        std::string Path;
        std::string Cause;
    } const cases[] = {
        {&empty, Folder + "empty.jpg", "no picture"},
        {&converted, Folder + "missing/x.jpg", std::strerror(ENOENT)},
        {&converted, "/dev/null/x.jpg", std::strerror(ENOTDIR)},
        {&converted, Folder + "x.qvzz", "no image format"},
        {&unconverted, Folder + "deep.jpg", "24-bit"},
    };
    for (const auto& c : cases) {
        const TSaveResult result = c.Bitmap->Save(c.Path, 100);
        EXPECT_FALSE(result.Written) << c.Path;
        EXPECT_NE(result.Error.find(c.Path), std::string::npos) << result.Error;
        EXPECT_NE(result.Error.find(c.Cause), std::string::npos) << result.Error;
        // symlink_status also sees a dangling link, so no entry of any kind may be left at the
        // path.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(c.Path))) << c.Path;
    }
}
