// The run plan: what it refuses, the size, frames, folder and names it settles on, without a video.

#include "ConvertTestSupport.h"
#include "convert/OutputBase.h"
#include "convert/RunPlan.h"
#include "convert/ThumbnailName.h"

#include <filesystem>
#include <fstream>

namespace {

using TMode = TRunRequest::TMode;

// A 10-second 640x360 video at 25 frames a second.
TVideoInfo Video() {
    return {640, 360, 640, 360, 25.0, 640.0 / 360.0, 10};
}

// The base request is a 16x9 thumbnail of one piece from /videos/clip.mp4, whose video name is
// "clip", saved under /out/. Each test changes only what it examines.
TRunRequest Request(TMode mode = TMode::Pieces) {
    TRunRequest request;
    request.Mode = mode;
    request.Width = 16;
    request.Height = 9;
    request.Pieces = 1;
    request.VideoPath = "/videos/clip.mp4";
    request.SaveFolder = "/out/";
    return request;
}

} // namespace

// The seconds are multiplied by the rate before rounding half to even. For example, 10 × 29.97 =
// 299.7 gives 300, 1 × 12.5 = 12.5 gives 12, and 3 × 12.5 = 37.5 gives 38. A negative duration
// passes through unclamped as -100.
TEST(RunPlanTotals, RoundHalvesToEvenAfterMultiplying) {
    struct Case {
        int64_t seconds;
        double rate;
        int64_t total;
    };
    for (const Case& c : {Case{10, 29.97, 300}, Case{1, 12.5, 12}, Case{3, 12.5, 38}, Case{2, 25.0, 50},
                          Case{0, 25.0, 0}, Case{-4, 25.0, -100}})
        EXPECT_EQ(TRunPlan::TotalFrames(c.seconds, c.rate), c.total) << c.seconds << " s at " << c.rate;
}

TEST(RunPlanTotals, EachModeKnowsItsCount) {
    struct Case {
        const char* what;
        TMode mode;
        int32_t pieces;
        int64_t start, end;
        int64_t total;
    };
    // Whole gives 10 s × 25 = 250 frames. A range counts both end seconds, so 3 to 4 gives 50. A
    // range from 9 to 40 is cut to seconds 9 and 10, which also gives 50. Pieces are capped at one
    // per whole second, so 12 become 10.
    for (const Case& c : {
             Case{"whole", TMode::Whole, 0, 0, 0, 250},
             Case{"range of two seconds", TMode::Range, 0, 3, 4, 50},
             Case{"range past the end, cut after the last second", TMode::Range, 0, 9, 40, 50},
             Case{"pieces that fit", TMode::Pieces, 5, 0, 0, 5},
             Case{"more pieces than seconds", TMode::Pieces, 12, 0, 0, 10},
         }) {
        TRunRequest request = Request(c.mode);
        request.Pieces = c.pieces;
        request.StartSecond = c.start;
        request.EndSecond = c.end;
        const TRunPlan plan(request, Video());
        EXPECT_EQ(plan.Total(), c.total) << c.what;
        // RangeCut is expected exactly when the asked end lies past the 10 s video.
        EXPECT_EQ(plan.RangeCut(), c.end > 10) << c.what;
    }
}

TEST(RunPlanTotals, PiecesSitOnEvenlySpacedWholeSeconds) {
    TRunRequest request = Request();
    // 10 s / 4 = 2.5 s, but pieces sit on whole seconds. The fourth piece lands at 6 s, which is 2
    // s apart, in microseconds.
    request.Pieces = 4; // 10 s / 4: every 2 s
    const TRunPlan plan(request, Video());
    EXPECT_EQ(plan.Positions()[0], 0);
    EXPECT_EQ(plan.Positions()[3], 6000000);
    request.Pieces = 12; // more pieces than seconds: one a second
    EXPECT_EQ(TRunPlan(request, Video()).Positions()[7], 7000000);
    EXPECT_EQ(TRunPlan::PiecesInside(0, 3, 0), 1); // a video shorter than a second still has its first
}

// A refusal message is matched only by its start (rfind at 0), so the text after that prefix can
// vary.
TEST(RunPlanRefusals, RefusesWhatCannotRunAndSaysWhy) {
    EXPECT_NO_THROW(TRunPlan(Request(), Video()));
    TRunRequest largest = Request();
    largest.Width = 7680;
    largest.Height = 4320;
    // 7680 × 4320 = 33177600 pixels, exactly the cap named in the "beyond memory" message below,
    // so the cap itself is allowed.
    EXPECT_NO_THROW(TRunPlan(largest, Video()));
    struct Case {
        const char* what;
        void (*change)(TRunRequest&);
        const char* says;
        bool outsideVideo;
    };
    const Case cases[] = {
        {"width 0", [](TRunRequest& r) { r.Width = 0; }, "The thumbnail size 0x9 is too small", false},
        {"height -1", [](TRunRequest& r) { r.Height = -1; }, "The thumbnail size 16x-1 is too small", false},
        {"no pieces", [](TRunRequest& r) { r.Pieces = 0; }, "The number of pieces must be at least 1", false},
        {"quality 0", [](TRunRequest& r) { r.Output.Quality = 0; }, "The quality 0 is out of range", false},
        {"beyond memory",
         [](TRunRequest& r) {
             r.Width = 20000;
             r.Height = 20000;
         },
         "The thumbnail size 20000x20000 is too large: a thumbnail has at most 33177600 pixels", false},
        {"a side beyond JPEG's", [](TRunRequest& r) { r.Width = 70000; },
         "The thumbnail size 70000x9 is too large for JPEG", false},
        {"a side beyond WebP's",
         [](TRunRequest& r) {
             r.Width = 16384;
             r.Output.Format = TOutputFormat::Webp;
         },
         "The thumbnail size 16384x9 is too large for WebP: its pictures are at most 16383 pixels on a side.",
         false},
        {"a shape past 32 bits",
         [](TRunRequest& r) {
             // With the height unset, the tall video's aspect gives 1000000 × 8000, which is past
             // 32 bits. The height shows up as 2147483647 in the message instead.
             r.Width = 1000000;
             r.Height.reset();
             r.Output.Format = TOutputFormat::Png;
         },
         "The thumbnail size 1000000x2147483647 is too large for PNG", false},
        {"a tall shape from the aspect",
         [](TRunRequest& r) {
             // 320 wide at the tall video's 2:16000 shape needs 320 × 8000 = 2560000 rows, which
             // is past JPEG's side limit.
             r.Width = 320;
             r.Height.reset();
         },
         "The thumbnail size 320x2560000 is too large for JPEG", false},
        {"end before start",
         [](TRunRequest& r) {
             r.Mode = TMode::Range;
             r.StartSecond = 3;
             r.EndSecond = 2;
         },
         "The end second 2 lies before the start second 3.", false},
        {"name ..", [](TRunRequest& r) { r.VideoPath = "/videos/..."; }, "\"..\" cannot name", false},
        {"empty name", [](TRunRequest& r) { r.VideoPath = "/videos/"; }, "\"\" cannot name", false},
        {"range past the end",
         [](TRunRequest& r) {
             r.Mode = TMode::Range;
             r.StartSecond = 11;
             r.EndSecond = 12;
         },
         "the range starts at second 11, past the end of /videos/clip.mp4, which is 10 s long", true},
    };
    // Every case runs against this tall video. Most cases keep the explicit 16x9 size, so only the
    // cases that reset the height take its extreme aspect.
    TVideoInfo tall = Video(); // a 2x16000 video
    tall.DisplayWidth = 2;
    tall.DisplayHeight = 16000;
    tall.AspectRatio = 2.0 / 16000;
    for (const Case& c : cases) {
        TRunRequest request = Request();
        c.change(request);
        try {
            TRunPlan(request, tall);
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const ERunRefused& refusal) {
            EXPECT_EQ(std::string(refusal.what()).rfind(c.says, 0), 0u) << c.what << ": " << refusal.what();
            // Only the range that starts past the end is marked OutsideVideo; every other refusal
            // is about the request itself.
            EXPECT_EQ(refusal.OutsideVideo, c.outsideVideo) << c.what;
        }
    }
    // The piece count only matters in the pieces mode.
    TRunRequest whole = Request(TMode::Whole);
    // A zero piece count is accepted outside the pieces mode.
    whole.Pieces = 0;
    EXPECT_NO_THROW(TRunPlan(whole, Video()));
}

// Names as long as the file system takes run; one byte more is refused before the run, with the
// name, rather than failing at the first file or at the hundredth once the numbers grow.
TEST(RunPlanRefusals, FileNamesMustFitTheFileSystem) {
    struct Case {
        TMode mode;
        TNameStyle names;
        std::size_t stem; // bytes of the video's name
        bool runs;
    };
    // Whole: 10 s at 25 fps, up to clip_249.jpg (8 bytes after the stem); pieces: the sheet's name,
    // "_sheet.jpg" (10 bytes); time names: "_00-00-10.000.jpg" (17 bytes).
    for (const Case c :
         {Case{TMode::Whole, TNameStyle::Plain, 247, true}, Case{TMode::Whole, TNameStyle::Plain, 248, false},
          Case{TMode::Pieces, TNameStyle::Plain, 245, true},
          Case{TMode::Pieces, TNameStyle::Plain, 246, false}, Case{TMode::Whole, TNameStyle::Time, 238, true},
          Case{TMode::Whole, TNameStyle::Time, 239, false}}) {
        TRunRequest request = Request(c.mode);
        request.Output.Names = c.names;
        // The ".mp4" suffix is dropped from the name, so the name has exactly c.stem bytes. For
        // example, 247 + "_249.jpg" = 255 runs, while 248 gives 256 and is refused. The same holds
        // for 245 + "_sheet.jpg" and for 238 + "_00-00-10.000.jpg".
        request.VideoPath = "/videos/" + std::string(c.stem, 'v') + ".mp4";
        if (c.runs) {
            EXPECT_NO_THROW(TRunPlan(request, Video())) << c.stem;
            continue;
        }
        try {
            TRunPlan(request, Video());
            ADD_FAILURE() << c.stem << " not refused";
        } catch (const ERunRefused& refusal) {
            const std::string message = refusal.what();
            // The refusal is expected to state the byte count it found (256) and the 255-byte
            // limit.
            EXPECT_NE(message.find("is too long: it has 256 bytes, and a file name has at most 255"),
                      std::string::npos)
                << message;
        }
    }
}

TEST(RunPlanSize, UnsetSidesFollowTheVideo) {
    TRunRequest request = Request();
    // With both sides unset, the width comes from the display width, 720. The height comes from
    // the aspect ratio: 720 / (16/9) = 405.
    request.Width.reset();
    request.Height.reset();
    TVideoInfo anamorphic = Video();
    anamorphic.DisplayWidth = 720;
    anamorphic.DisplayHeight = 576;
    anamorphic.AspectRatio = 16.0 / 9.0;
    TRunPlan plan(request, anamorphic);
    EXPECT_EQ(plan.Width(), 720);
    EXPECT_EQ(plan.Height(), 405); // from the aspect ratio
    request.Width = 360;
    anamorphic.AspectRatio = 0; // unknown: the display size's own shape
    // With no aspect ratio, 360 × 576 / 720 = 288, which is the display size's own shape.
    EXPECT_EQ(TRunPlan(request, anamorphic).Height(), 288);
    // A very wide picture scaled down still keeps one row, with or without an aspect ratio.
    TVideoInfo strip = Video();
    strip.DisplayWidth = 16384;
    strip.DisplayHeight = 64;
    request.Width = 80;
    for (const double aspect : {0.0, 256.0}) {
        strip.AspectRatio = aspect;
        // 80 × 64 / 16384 and 80 / 256 are both 0.3125, which would round to no rows; the height
        // is kept at 1.
        EXPECT_EQ(TRunPlan(request, strip).Height(), 1) << aspect;
    }
}

TEST(RunPlanNames, FilesAndFolders) {
    const TRunPlan plan(Request(), Video());
    EXPECT_EQ(plan.BaseFolder(), "/out/");
    EXPECT_EQ(plan.OutputFolder(), "/out/clip/");
    // Frames go into a folder named after the video, while the sheet and the preview sit beside
    // that folder in the base folder.
    EXPECT_EQ(plan.FilePath(10, 0, false), "/out/clip/clip_10.jpg");
    EXPECT_EQ(plan.SheetPath(), "/out/clip_sheet.jpg");
    EXPECT_EQ(plan.PreviewPath(), "/out/clip_preview.webp");
    // A time name with a repeat suffix counts as the run's own, but a .png does not, because this
    // run writes JPEG.
    EXPECT_TRUE(plan.IsThumbnailOfRun("clip_00-00-01.000_3.jpg"));
    EXPECT_FALSE(plan.IsThumbnailOfRun("clip_3.png"));

    TRunRequest request = Request();
    request.SaveFolder = "/out"; // a folder given without its separator still gets one
    request.Output.Format = TOutputFormat::Webp;
    EXPECT_EQ(TRunPlan(request, Video()).FilePath(3, 0, false), "/out/clip/clip_3.webp");
    request.SaveFolder.clear();
    // An empty save folder falls back to DefaultOutputBase().
    EXPECT_EQ(TRunPlan(request, Video()).BaseFolder(), DefaultOutputBase());

    // A file without a suffix, or a dot file, could be its own folder's name.
    request.SaveFolder = "/videos/";
    for (const char* video : {"/videos/noext", "/videos/.flv"}) {
        request.VideoPath = video;
        const TRunPlan beside(request, Video());
        // When the save folder is the video's own folder, the folder would take the video file's
        // exact name, so "_thumbs" is added. The files are .webp because the request still carries
        // the WebP format set above.
        EXPECT_EQ(beside.OutputFolder(), std::string(video) + "_thumbs/");
        EXPECT_EQ(beside.FilePath(0, 0, false),
                  std::string(video) + "_thumbs/" + beside.VideoName() + "_0.webp");
    }
}

TEST(RunPlanNames, PaddedAndTimeNames) {
    struct Case {
        TNameStyle names;
        int64_t index, total, positionMs;
        bool repeated;
        const char* name;
    };
    // Padding takes its width from the largest index, total - 1. So 15000 gives 5 digits and 11
    // gives 2, while an index past the estimate is written in full. Time names are hh-mm-ss.mmm
    // from the position in milliseconds: 83480 ms is 00-01-23.480, and 360000000 ms is 100 hours,
    // which widens the hours. A repeated position adds "_index". Plain names ignore both the
    // position and the repeat.
    const Case cases[] = {
        {TNameStyle::Padded, 42, 15000, 0, false, "clip_00042.jpg"},
        {TNameStyle::Padded, 0, 10, 0, false, "clip_0.jpg"},      // largest index 9: one digit
        {TNameStyle::Padded, 7, 11, 0, false, "clip_07.jpg"},     // largest index 10
        {TNameStyle::Padded, 123, 100, 0, false, "clip_123.jpg"}, // past an estimate: wider
        {TNameStyle::Padded, 0, 0, 0, false, "clip_0.jpg"},
        {TNameStyle::Time, 5, 10, 83480, false, "clip_00-01-23.480.jpg"},
        {TNameStyle::Time, 6, 10, 83480, true, "clip_00-01-23.480_6.jpg"},
        {TNameStyle::Time, 0, 1, 360000000, false, "clip_100-00-00.000.jpg"},
        {TNameStyle::Plain, 42, 15000, 83480, true, "clip_42.jpg"},
    };
    for (const Case& c : cases) {
        const std::string name = ThumbnailFileName("clip", c.names, TOutputFormat::Jpeg, c.index, c.total,
                                                   c.positionMs, c.repeated);
        EXPECT_EQ(name, c.name);
        // A name is written and then parsed back with IsThumbnailName, so the writing and the
        // parsing must agree.
        EXPECT_TRUE(IsThumbnailName(name, "clip")) << name; // what the rule writes, the parse finds
    }
}

class RunPlanFolders : public TempFolderTest {};

// Earlier thumbnails of the run's own format are found and removed, nothing else; a run kept apart
// takes the first free "(n)" and its sheet follows it.
TEST_F(RunPlanFolders, EarlierRunsAreFoundRemovedOrAvoided) {
    TRunRequest request = Request();
    request.SaveFolder = Folder;
    TRunPlan plan(request, Video());
    std::filesystem::create_directories(Folder + "clip");
    // "clip (2)" is taken in advance, so keeping apart has to skip it.
    std::filesystem::create_directories(Folder + "clip (2)");
    for (const char* name : {"clip_0.jpg", "clip_1.jpg", "clip_1.png", "notes.txt"})
        std::ofstream(Folder + "clip/" + name) << "x";
    // Only the run's .jpg thumbnail names are listed; the .png and notes.txt in the same folder
    // are not.
    EXPECT_EQ(plan.EarlierThumbnails(), (std::vector<std::string>{"clip_0.jpg", "clip_1.jpg"}));

    plan.RemoveEarlier();
    EXPECT_TRUE(plan.EarlierThumbnails().empty());
    EXPECT_TRUE(std::filesystem::exists(Folder + "clip/clip_1.png"));
    EXPECT_TRUE(std::filesystem::exists(Folder + "clip/notes.txt"));

    plan.KeepApart();
    // "clip" holds the earlier run and "clip (2)" already exists, so the first free name is "clip
    // (3)". The sheet and preview names follow the new folder name.
    EXPECT_EQ(plan.OutputFolder(), Folder + "clip (3)/");
    EXPECT_EQ(plan.FilePath(0, 0, false), Folder + "clip (3)/clip_0.jpg");
    EXPECT_EQ(plan.SheetPath(), Folder + "clip (3)_sheet.jpg");
    EXPECT_EQ(plan.PreviewPath(), Folder + "clip (3)_preview.webp");
}

TEST(RunPlanNotes, SayWhyFewerFilesCame) {
    TRunRequest request = Request();
    request.Pieces = 12;
    const TRunPlan pieces(request, Video());
    // 12 pieces were asked for, but a 10 s video holds only 10 whole seconds.
    EXPECT_EQ(pieces.ResultNote(10), "only 10 of 12 pieces fit in the video");
    const TRunPlan whole(Request(TMode::Whole), Video());
    // Whole expects 250 frames. One fewer gets the early-end note, and the full count gets no
    // note.
    EXPECT_EQ(whole.ResultNote(249), "the video ends early");
    EXPECT_EQ(whole.ResultNote(250), "");
}

// Where single frames are asked for, in microseconds, for each way of choosing them.
TEST(RunPlanPositions, EachWayPlacesItsFrames) {
    using TPlacement = TRunRequest::TPlacement;
    // 8 s at 25 fps; 5.52 s, whose last frame lies at second 5.
    const TVideoInfo eight{640, 360, 640, 360, 25.0, 640.0 / 360.0, 8, 8000000};
    // The last frame of the 5.52 s video lies in second 5, so second 5 can hold a piece. Positions
    // are in microseconds.
    const TVideoInfo odd{640, 360, 640, 360, 25.0, 640.0 / 360.0, 5, 5520000};
    struct Case {
        const char* what;
        TVideoInfo video;
        void (*change)(TRunRequest&);
        std::vector<int64_t> positions;
    };
    // Spread cuts 8 s into equal parts and takes their middles: 4 parts of 2 s give 1, 3, 5 and 7
    // s, and 16 parts of 0.5 s start at 0.25 s. Interval steps from 0 and stops before 10 s, which
    // would be past 8 s. Times are sorted, duplicates are dropped, and 9 s is left out. Frames sit
    // half a 40 ms frame early: frame 13 lies at 520000 - 20000 and frame 199 at 7960000 - 20000.
    // Frame 0 stays at 0.
    const Case cases[] = {
        {"a partial last second with a frame holds a piece",
         odd,
         [](TRunRequest& r) { r.Pieces = 6; },
         {0, 1000000, 2000000, 3000000, 4000000, 5000000}},
        {"spread: the middles of equal parts, the last part too",
         eight,
         [](TRunRequest& r) {
             r.Pieces = 4;
             r.Placement = TPlacement::Spread;
         },
         {1000000, 3000000, 5000000, 7000000}},
        {"spread: more pieces than seconds",
         eight,
         [](TRunRequest& r) {
             r.Pieces = 16;
             r.Placement = TPlacement::Spread;
         },
         {250000, 750000, 1250000, 1750000, 2250000, 2750000, 3250000, 3750000, 4250000, 4750000, 5250000,
          5750000, 6250000, 6750000, 7250000, 7750000}},
        {"interval: from 0 while inside the video",
         eight,
         [](TRunRequest& r) {
             r.Mode = TMode::Interval;
             r.IntervalUs = 2500000;
         },
         {0, 2500000, 5000000, 7500000}},
        {"times: in order, each once, those past the end left out",
         eight,
         [](TRunRequest& r) {
             r.Mode = TMode::Times;
             r.TimesUs = {7000000, 3500000, 9000000, 3500000};
         },
         {3500000, 7000000}},
        {"frames: half a frame early, so that rounded times still find them",
         eight,
         [](TRunRequest& r) {
             r.Mode = TMode::Frames;
             r.FrameNumbers = {0, 13, 199};
         },
         {0, 500000, 7940000}},
    };
    for (const Case& c : cases) {
        TRunRequest request = Request();
        c.change(request);
        const TRunPlan plan(request, c.video);
        EXPECT_EQ(plan.Positions(), c.positions) << c.what;
        EXPECT_EQ(plan.Total(), static_cast<int64_t>(c.positions.size())) << c.what;
    }

    TRunRequest times = Request(TMode::Times);
    times.TimesUs = {1000000, 9000000};
    // Only one of the two times lies inside the 8 s video, and the note says so.
    EXPECT_EQ(TRunPlan(times, eight).ResultNote(1), "only 1 of 2 times lie inside the video");
    times.TimesUs = {9000000};
    try {
        TRunPlan plan(times, eight);
        ADD_FAILURE() << "a time past the end was taken";
    } catch (const ERunRefused& refusal) {
        // When every asked time is past the end, the run is refused and marked OutsideVideo.
        EXPECT_TRUE(refusal.OutsideVideo);
        EXPECT_STREQ(refusal.what(),
                     "every time asked for lies past the end of /videos/clip.mp4, which is 8 s long");
    }
}

TEST(RunPlanPositions, DullFramesAreLookedForNoFurtherThanHalfWayToANeighbour) {
    TRunRequest request = Request(TMode::Times);
    request.TimesUs = {0, 1000000, 7000000};
    const TRunPlan plan(request, Video());
    // The times 0 and 1 s are 1 s apart, so each search is bounded to half of that, 0.5 s. The
    // third time is 6 s from its neighbour yet is given 2 s rather than 3 s, so half-way is not
    // its only bound.
    EXPECT_EQ(plan.DullWindowUs(0), 500000);
    EXPECT_EQ(plan.DullWindowUs(1), 500000);
    EXPECT_EQ(plan.DullWindowUs(2), 2000000);
}

TEST(RunPlanPositions, ExactRangesAndIntervalsAreCheckedBeforeTheRun) {
    struct Case {
        const char* what;
        void (*change)(TRunRequest&);
        const char* says; // empty: taken
        int64_t total;
    };
    // Both totals match counting the frames on the 40 ms grid inside the span, ends included. From
    // 2.52 s to 4.96 s there are 62 frames, and from 2.52 s to 3.00 s there are 13.
    const Case cases[] = {
        {"2.5 s to the end of second 4",
         [](TRunRequest& r) {
             r.Mode = TMode::Range;
             r.StartUs = 2500000;
             r.EndSecond = 4;
             r.EndUs = 4999999;
         },
         "", 62},
        {"an instant to an instant",
         [](TRunRequest& r) {
             r.Mode = TMode::Range;
             r.StartUs = 2500000;
             r.EndUs = 3000000;
         },
         "", 13},
        {"an end before the start",
         [](TRunRequest& r) {
             r.Mode = TMode::Range;
             r.StartUs = 2500000;
             r.EndUs = 2400000;
         },
         "The end 2.4 s lies before the start 2.5 s.", 0},
        {"an interval below a millisecond",
         [](TRunRequest& r) {
             r.Mode = TMode::Interval;
             r.IntervalUs = 999;
         },
         "The interval must be at least 0.001 seconds.", 0},
        {"more frames than a run takes",
         [](TRunRequest& r) {
             r.Mode = TMode::Interval;
             r.IntervalUs = 1000;
             // An interval of 1 ms over 10000 s would give 10000000 thumbnails, ten times the one
             // million a single-frame run allows.
             r.SaveFolder = "/out/";
         },
         "That would make 10000000 thumbnails of /videos/clip.mp4; a run of single frames makes at most "
         "1000000 (every frame: --whole or --range).",
         0},
    };
    // Long enough for ten million milliseconds.
    TVideoInfo video = Video();
    // The video is lengthened in both units so that the large interval case reaches its thumbnail
    // cap, not the video's end.
    video.Duration = 10000;
    video.DurationUs = 10000000000;
    for (const Case& c : cases) {
        TRunRequest request = Request();
        c.change(request);
        try {
            const TRunPlan plan(request, video);
            // If a case that should have been refused is taken instead, its non-empty expected
            // message fails here.
            EXPECT_STREQ(c.says, "") << c.what;
            EXPECT_EQ(plan.Total(), c.total) << c.what;
        } catch (const ERunRefused& refusal) {
            EXPECT_STREQ(refusal.what(), c.says) << c.what;
        }
    }
}
