#include "convert/JobDefaults.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(JobDefaults, VideoName) {
    struct Case {
        const char* path;
        const char* videoName;
    };
    const Case cases[] = {
        {"/videos/clip.flv", "clip"},
        {"/videos/Clip.FLV", "Clip"},
        {"/videos/my.holiday.flv", "my.holiday"},
        {"/videos/clip.flv.txt", "clip.flv"},
        {"/videos/flv", "flv"},
        {"/some.dir/clip", "clip"},
        {"clip.f4v", "clip"},
        // A leading dot is no suffix: the name stays usable as a folder.
        {"/videos/.flv", ".flv"},
        {".flv", ".flv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoNameOf(c.path), c.videoName) << c.path;
}

TEST(JobDefaults, ThumbnailHeight) {
    struct Case {
        int32_t width, height;
        double aspect;
        int32_t expected;
    };
    const Case cases[] = {
        {640, 360, 16.0 / 9.0, 360},
        {400, 300, 1.6, 250},
        {5, 1, 2.0, 2},       // 2.5 rounds to even
        {7, 1, 2.0, 4},       // 3.5 rounds to even
        {640, 480, 0.0, 480}, // no usable ratio: the video's own height
        {640, 480, -1.0, 480},
        {640, 480, std::nan(""), 480},
        {640, 480, double(INFINITY), 480},
        {99999, 480, 1e-6, 480}, // a height beyond 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThumbHeightFor(c.width, c.height, c.aspect), c.expected) << c.width << "/" << c.aspect;
}

TEST(JobDefaults, AspectLockLeavesTheOtherSideOnUnusableRatios) {
    for (double ratio : {0.0, -1.5, std::nan(""), double(INFINITY)}) {
        EXPECT_FALSE(AspectHeight(400, ratio)) << ratio;
        EXPECT_FALSE(AspectWidth(400, ratio)) << ratio;
    }
    // A result beyond 32 bits is not written either.
    EXPECT_FALSE(AspectHeight(99999, 1e-6));
    EXPECT_EQ(AspectHeight(99999, 1e-3), 99999000);
    EXPECT_EQ(AspectWidth(360, 16.0 / 9.0), 640);
}

} // namespace
