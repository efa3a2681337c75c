// The sprites' pure rules: the default interval, the cues' spans and tiles, and their times as text.

#include "convert/SpriteSheet.h"

#include <gtest/gtest.h>

#include <array>

TEST(SpriteSheet, TheDefaultIntervalIsTheSmallestStepGivingAtMostTwoHundredCues) {
    struct TCase {
        int64_t lengthUs;
        int64_t intervalSeconds;
    };
    const TCase cases[] = {
        {0, 1},
        {4'000'000, 1},
        {200'000'000, 1},           // exactly 200 cues
        {200'000'001, 2},           // a 201st would start
        {1'000'000'000, 5},         // 1000 s
        {3'600'000'000, 30},        // an hour: 120 cues, where 15 s would give 240
        {60'000'000'000, 300},      // 1000 min: 200 cues
        {60'000'000'001, 300},      // beyond the largest step it stays
        {24 * 3'600'000'000LL, 300} // a day: 288 cues
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TSpriteSheet::DefaultIntervalUs(c.lengthUs), c.intervalSeconds * 1'000'000) << c.lengthUs;
}

// Contiguous from 0 to the length, tiles row by row and then to the next image, and times cut to the
// millisecond so that a cue's end reads as the next one's start.
TEST(SpriteSheet, CuesTileRowByRowAndMeetEndToEnd) {
    const std::vector<TSpriteCue> cues = TSpriteSheet::Cues(4'000'000, 700'000, 2, 2, 16, 9);
    ASSERT_EQ(cues.size(), 6u);
    const int32_t places[][3] = {{0, 0, 0}, {0, 16, 0}, {0, 0, 9}, {0, 16, 9}, {1, 0, 0}, {1, 16, 0}};
    for (std::size_t k = 0; k < cues.size(); ++k) {
        EXPECT_EQ(cues[k].StartUs, int64_t(k) * 700'000);
        EXPECT_EQ(cues[k].EndUs, k + 1 < cues.size() ? cues[k + 1].StartUs : 4'000'000);
        EXPECT_EQ((std::array{cues[k].Image, cues[k].X, cues[k].Y}),
                  (std::array{places[k][0], places[k][1], places[k][2]}))
            << "cue " << k;
    }
    EXPECT_EQ(TSpriteSheet::VttText({cues[0], cues[5]}, 16, 9, {"a_1.jpg", "a_2.jpg"}),
              "WEBVTT\n\n00:00:00.000 --> 00:00:00.700\na_1.jpg#xywh=0,0,16,9\n\n"
              "00:00:03.500 --> 00:00:04.000\na_2.jpg#xywh=16,0,16,9\n");
    EXPECT_EQ(TSpriteSheet::CueTime(1'999'999), "00:00:01.999");
    EXPECT_EQ(TSpriteSheet::CueTime(100LL * 3'600'000'000 + 61'001'000), "100:01:01.001");
    // A video of unknown length still gets its first frame.
    const std::vector<TSpriteCue> unknown = TSpriteSheet::Cues(0, 1'000'000, 2, 2, 16, 9);
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].EndUs, 0);
}
