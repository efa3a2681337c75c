// quorvane-thumbs as a script sees it: exit codes, the lines it prints and the files it writes.

#include "DecodePicture.h"
#include "TestSupport.h"
#include "TestVideo.h"

#include <gtest/gtest.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TRun {
    int Exit = -1;
    std::string Out; // stdout and stderr together
};

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Names in a folder, sorted, but for the record of a finished run (its own tests look at it).
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != ".quorvane-done.json")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ThumbsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Temp.Made());
        // 4 s at 25 fps
        testvideo::TVideoRecipe recipe{
            .Codec = testvideo::TCodec::Flv1, .Width = 160, .Height = 120, .Frames = 100};
        Video = Folder + "/clip.flv";
        fs::copy_file(testvideo::CachedVideo(recipe), Video);
    }

    static std::string Program() {
        return fs::read_symlink("/proc/self/exe").parent_path() / "quorvane-thumbs";
    }

    // Runs the program from the test's folder with the arguments given, already quoted where needed;
    // setUp is a shell command run in that folder first.
    TRun Thumbs(const std::string& args, const std::string& setUp = "true") {
        return Shell(setUp + " && " + Quote(Program()) + " " + args);
    }

    // Runs a shell command in the test's folder; its standard output and error together.
    TRun Shell(const std::string& command) {
        TRun run;
        FILE* pipe = popen(("cd " + Quote(Folder) + " && " + command + " 2>&1").c_str(), "r");
        if (!pipe)
            return run;
        std::array<char, 4096> buffer{};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            run.Out.append(buffer.data(), n);
        const int status = pclose(pipe);
        run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    TTempFolder Temp{"qv-thumbs"};
    const std::string Folder = fs::path(Temp.Path).parent_path().string();
    std::string Video;
};

} // namespace

TEST_F(ThumbsTest, DefaultsToTwelvePiecesAtTheVideoSizeInTheCurrentFolder) {
    const TRun run = Thumbs("clip.flv");
    ASSERT_EQ(run.Exit, 0) << run.Out;
    // 4 s and 12 pieces: one piece per second until the video ends. Piped, the output is the result
    // alone: no progress per file.
    EXPECT_EQ(run.Out, "Done: 4/4 \u2014 only 4 of 12 pieces fit in the video\n" +
                           fs::canonical(Folder).string() + "/clip/\n");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(testvideo::ReadFrameIndexFromFile(Folder + "/clip/clip_" + std::to_string(i) + ".jpg"),
                  i * 25);
    EXPECT_FALSE(fs::exists(Folder + "/clip/clip_4.jpg"));
}

TEST_F(ThumbsTest, ModesSizeAndOutputFolder) {
    struct Case {
        std::string args;
        std::string done;
        int files;
        int firstFrame;
    };
    const Case cases[] = {
        {"--whole --size 40x30 --out whole", "Done: 100/100", 100, 0},
        {"--pieces 2 --out pieces", "Done: 2/2", 2, 0},
        {"--range 2 2 --out range", "Done: 25/25", 25, 50},
    };
    for (const Case& c : cases) {
        const TRun run = Thumbs(c.args + " clip.flv");
        ASSERT_EQ(run.Exit, 0) << c.args << "\n" << run.Out;
        EXPECT_NE(run.Out.find(c.done), std::string::npos) << c.args << "\n" << run.Out;
        const std::string out = Folder + "/" + c.args.substr(c.args.rfind(' ') + 1) + "/clip/";
        int files = 0;
        for (const auto& entry : fs::directory_iterator(out))
            files += entry.path().extension() == ".jpg";
        EXPECT_EQ(files, c.files) << c.args;
        EXPECT_EQ(testvideo::ReadFrameIndexFromFile(out + "clip_0.jpg"), c.firstFrame) << c.args;
    }
}

TEST_F(ThumbsTest, UsageErrorsSayWhyAndWriteNothing) {
    const char* cases[] = {
        "",                      // no video
        "--pieces x clip.flv",   // not a number
        "--pieces 0 clip.flv",   // below 1
        "--pieces",              // missing value
        "--size 0x10 clip.flv",  // below 1
        "--size 10x clip.flv",   // no height after the x
        "--range 5 3 clip.flv",  // end before start
        "--range -1 3 clip.flv", // negative start
        "--whole --pieces 3 clip.flv",
        "--frobnicate clip.flv",
        "--range 3 2.5 clip.flv",     // an instant before the start
        "--range 1:75 2 clip.flv",    // not a clock
        "--interval 0 clip.flv",      // below a millisecond
        "--at 1,,2 clip.flv",         // an empty time
        "--frames -1 clip.flv",       // frames count from 0
        "--at 1 --frames 2 clip.flv", // two ways at once
        "--spread --whole clip.flv",
        "--skip-dull --range 1 2 clip.flv",
        "--seek slow clip.flv",
        "--deinterlace maybe clip.flv",
        "--quiet", // options, no video
    };
    struct Named {
        const char* args;
        const char* allowed; // what the message must offer
    };
    const Named named[] = {
        {"--format gif clip.flv", "jpg|png|webp"},
        {"--format", "jpg|png|webp"},
        {"--names long clip.flv", "plain|padded|time"},
        {"--quality 0 clip.flv", "1 to 100"},
        {"--quality 101 clip.flv", "1 to 100"},
        {"--quality high clip.flv", "1 to 100"},
        {"--sheet 3 clip.flv", "COLSxROWS"},
        {"--sheet 0x2 clip.flv", "COLSxROWS"},
        {"--sheet 3x clip.flv", "COLSxROWS"},
        {"--sheet", "COLSxROWS"},
        {"--sheet 101x1 clip.flv", "1 to 100"},
        {"--whole --sheet 2x2 clip.flv", "pieces mode"},
        {"--sprite 3 clip.flv", "COLSxROWS"},
        {"--sprite 0x2 clip.flv", "COLSxROWS"},
        {"--sprite", "COLSxROWS"},
        {"--sprite 2x2 --whole clip.flv", "--whole"},
        {"--range 1 2 --sprite 2x2 clip.flv", "--range"},
        {"--sprite 2x2 --at 1 clip.flv", "--at"},
        {"--sprite 2x2 --frames 1 clip.flv", "--frames"},
        {"--sprite 2x2 --pieces 3 clip.flv", "--pieces"},
        {"--sprite 2x2 --sheet 2x2 clip.flv", "--sheet"},
        {"--sprite 2x2 --skip-dull clip.flv", "--skip-dull"},
        {"--animated 0 clip.flv", "1 to 100"},
        {"--animated 101 clip.flv", "1 to 100"},
        {"--animated two clip.flv", "1 to 100"},
        {"--animated", "1 to 100"},
        {"--animated 2 --clean clip.flv", "--animated alone"},
    };
    for (const Named& n : named) {
        const TRun run = Thumbs(n.args);
        EXPECT_EQ(run.Exit, 2) << n.args << "\n" << run.Out;
        EXPECT_NE(run.Out.find(n.allowed), std::string::npos) << n.args << "\n" << run.Out;
        EXPECT_FALSE(fs::exists(Folder + "/clip")) << n.args;
    }
    for (const char* args : cases) {
        const TRun run = Thumbs(args);
        EXPECT_EQ(run.Exit, 2) << args << "\n" << run.Out;
        EXPECT_EQ(run.Out.rfind("quorvane-thumbs: ", 0), 0u) << args << "\n" << run.Out;
        EXPECT_FALSE(fs::exists(Folder + "/clip")) << args;
    }
    // After "--" a name that starts with a dash is a video.
    fs::copy_file(Video, Folder + "/-dash.flv");
    const TRun dashed = Thumbs("--pieces 1 -- -dash.flv");
    EXPECT_EQ(dashed.Exit, 0) << dashed.Out;
    EXPECT_TRUE(fs::exists(Folder + "/-dash/-dash_0.jpg")) << dashed.Out;

    const TRun help = Thumbs("--help");
    EXPECT_EQ(help.Exit, 0);
    EXPECT_EQ(help.Out.rfind("Usage: quorvane-thumbs", 0), 0u) << help.Out;
    const TRun version = Thumbs("--version");
    EXPECT_EQ(version.Exit, 0);
    EXPECT_EQ(version.Out, std::string("quorvane-thumbs ") + QV_VERSION + "\n");
}

// Every format with every name style: the files' names, that each decodes as its format at the size
// asked (the height from the 4:3 video), and the frame each holds.
TEST_F(ThumbsTest, FormatsAndNameStyles) {
    struct TFormat {
        const char* args;
        const char* ext;
    };
    const TFormat formats[] = {{"", "jpg"}, {"--format png", "png"}, {"--format webp --quality 80", "webp"}};
    const char* styles[] = {"plain", "padded", "time"};
    for (const TFormat& f : formats)
        for (const char* style : styles) {
            const std::string out = std::string(f.ext) + "-" + style;
            const std::string args =
                std::string(f.args) + " --names " + style + " --range 0 0 --size 64 --out " + out;
            SCOPED_TRACE(args);
            const TRun run = Thumbs(args + " clip.flv");
            ASSERT_EQ(run.Exit, 0) << run.Out;
            const std::vector<std::string> names = Names(Folder + "/" + out + "/clip");
            ASSERT_EQ(names.size(), 25u); // the first second at 25 fps
            for (int frame = 0; frame < 25; ++frame) {
                char stem[32];
                if (style == std::string("plain"))
                    std::snprintf(stem, sizeof stem, "%d", frame);
                else if (style == std::string("padded"))
                    std::snprintf(stem, sizeof stem, "%02d", frame); // largest index 24
                else
                    std::snprintf(stem, sizeof stem, "00-00-00.%03d", frame * 40);
                const std::string name = std::string("clip_") + stem + "." + f.ext;
                // Padded and time names sort in frame order.
                if (style != std::string("plain")) {
                    EXPECT_EQ(names[std::size_t(frame)], name);
                }
                const std::optional<TDecodedPicture> picture =
                    DecodePicture(Folder + "/" + out + "/clip/" + name);
                ASSERT_TRUE(picture) << name;
                EXPECT_EQ(picture->Format, f.ext) << name;
                ASSERT_EQ(picture->Width, 64) << name;
                ASSERT_EQ(picture->Height, 48) << name;
                EXPECT_EQ(testvideo::ReadFrameIndex(picture->Pixels.data(), 64, 48, 64), frame) << name;
            }
        }
}

// The contact sheet: its name beside the folder of pieces, its size from the layout, and in each tile
// the very frame of that piece (the generator's number read back from the crop); cells past the pieces
// in the last row stay empty.
TEST_F(ThumbsTest, TheContactSheetHoldsThePiecesFrames) {
    // 12 s at 25 fps
    testvideo::TVideoRecipe recipe{
        .Codec = testvideo::TCodec::Flv1, .Width = 160, .Height = 120, .Frames = 300};
    fs::copy_file(testvideo::CachedVideo(recipe), Folder + "/long.flv");
    struct TCase {
        const char* args;
        const char* ext;
        int columns, rows, pieces, gap, tileWidth, tileHeight;
    };
    // The sheet's width sets the tiles', whatever the thumbnails' size; the grid has no empty rows.
    const TCase cases[] = {
        {"--sheet 3x2", "jpg", 3, 2, 6, 4, 528, 396},
        {"--sheet 3x2 --format png --names time --size 80 --sheet-width 488", "png", 3, 2, 6, 2, 160, 120},
        {"--sheet 2x2 --pieces 3 --format webp --names padded --sheet-width 500", "webp", 2, 2, 3, 2, 247,
         185},
        {"--sheet 4x4 --pieces 5 --sheet-width 650", "jpg", 4, 2, 5, 2, 160, 120},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string out = "out-" + std::to_string(&c - cases);
        // What a run killed while writing its sheet left beside the folder goes; another's stays.
        fs::create_directories(Folder + "/" + out);
        const std::string leftover = Folder + "/" + out + "/.long_sheet." + c.ext + ".Ab12Cd.tmp";
        const std::string others = Folder + "/" + out + "/.clip_sheet." + c.ext + ".Ab12Cd.tmp";
        std::ofstream(leftover) << "half";
        std::ofstream(others) << "half";
        // Without a runtime folder, as under cron or a bare ssh session, Qt's offscreen platform
        // complains; the run still says only what it made.
        const TRun run =
            Thumbs(std::string(c.args) + " --quiet --out " + out + " long.flv", "unset XDG_RUNTIME_DIR");
        ASSERT_EQ(run.Exit, 0) << run.Out;
        const std::string sheetPath =
            (fs::path(Folder) / out / (std::string("long_sheet.") + c.ext)).string();
        EXPECT_EQ(run.Out, (fs::path(Folder) / out / "long").string() + "/\n" + sheetPath + "\n");
        EXPECT_EQ(Names(Folder + "/" + out + "/long").size(), std::size_t(c.pieces));
        EXPECT_FALSE(fs::exists(leftover));
        EXPECT_TRUE(fs::exists(others));
        const std::optional<TDecodedPicture> sheet = DecodePicture(sheetPath);
        ASSERT_TRUE(sheet) << sheetPath;
        EXPECT_EQ(sheet->Format, c.ext);
        const int gap = c.gap;
        ASSERT_EQ(sheet->Width, gap + c.columns * (c.tileWidth + gap));
        // Below a header band of the font's height, the grid.
        const int top = sheet->Height - gap - c.rows * (c.tileHeight + gap);
        ASSERT_GE(top, 10);
        // A sheet spreads its pieces: the middles of equal parts of the 12 s video.
        for (int k = 0; k < c.columns * c.rows; ++k) {
            const int x = gap + k % c.columns * (c.tileWidth + gap);
            const int y = top + gap + k / c.columns * (c.tileHeight + gap);
            const std::optional<int> frame = testvideo::ReadFrameIndex(
                &sheet->Pixels[std::size_t(y) * sheet->Width + x], c.tileWidth, c.tileHeight, sheet->Width);
            if (k < c.pieces)
                EXPECT_EQ(frame, 150 * (2 * k + 1) / c.pieces) << "tile " << k;
            else
                EXPECT_EQ(frame, std::nullopt) << "tile " << k;
        }
    }
}

namespace {

struct TCue {
    int64_t StartMs = 0, EndMs = 0;
    std::string Image;
    int X = 0, Y = 0, W = 0, H = 0;
};

int64_t CueMs(const std::string& text) {
    int h = 0, m = 0, sec = 0, ms = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d.%d", &h, &m, &sec, &ms) != 4)
        return -1;
    return ((int64_t{h} * 60 + m) * 60 + sec) * 1000 + ms;
}

// The cues of a WebVTT file of sprites, as a player reads them; fails the test on another shape.
std::vector<TCue> ReadCues(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "WEBVTT");
    std::vector<TCue> cues;
    while (std::getline(in, line)) {
        EXPECT_EQ(line, "") << "cue " << cues.size();
        std::string times, target;
        if (!std::getline(in, times) || !std::getline(in, target))
            break;
        TCue cue;
        const std::size_t arrow = times.find(" --> ");
        const std::size_t hash = target.find("#xywh=");
        EXPECT_NE(arrow, std::string::npos) << times;
        EXPECT_NE(hash, std::string::npos) << target;
        if (arrow == std::string::npos || hash == std::string::npos)
            break;
        cue.StartMs = CueMs(times.substr(0, arrow));
        cue.EndMs = CueMs(times.substr(arrow + 5));
        cue.Image = target.substr(0, hash);
        EXPECT_EQ(std::sscanf(target.c_str() + hash + 6, "%d,%d,%d,%d", &cue.X, &cue.Y, &cue.W, &cue.H), 4)
            << target;
        cues.push_back(cue);
    }
    return cues;
}

} // namespace

// Each cue's rectangle, cut from its image, shows the first frame at or after the cue's start, and
// the cues run from 0 to the end of the 4-second, 25 fps video without a gap.
TEST_F(ThumbsTest, SpriteCuesCoverTheVideoAndShowTheirFrames) {
    struct TCase {
        const char* args;
        int64_t intervalMs;
        int tileWidth, tileHeight;
        std::size_t images;
        const char* first; // n has as many digits as the count
    };
    const TCase cases[] = {
        {"--sprite 3x2 --interval 0.5", 500, 160, 120, 2, "clip_sprite_1.jpg"},
        {"--sprite 4x4 --size 96 --format png", 1000, 96, 72, 1, "clip_sprite_1.png"}, // 1 s by default
        {"--sprite 1x1 --interval 0.7 --size 64x48 --format webp", 700, 64, 48, 6, "clip_sprite_1.webp"},
        {"--sprite 2x1 --interval 0.2 --size 64x48", 200, 64, 48, 10, "clip_sprite_01.jpg"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove_all(Folder + "/clip");
        const TRun run = Thumbs(std::string(c.args) + " clip.flv");
        ASSERT_EQ(run.Exit, 0) << run.Out;
        const std::string folder = fs::canonical(Folder).string() + "/clip/";
        const std::vector<TCue> cues = ReadCues(folder + "clip.vtt");
        ASSERT_EQ(int64_t(cues.size()), (4000 + c.intervalMs - 1) / c.intervalMs);
        std::map<std::string, std::pair<int, int>> heights; // each image's, and that its tiles use
        for (std::size_t k = 0; k < cues.size(); ++k) {
            const TCue& cue = cues[k];
            EXPECT_EQ(cue.StartMs, int64_t(k) * c.intervalMs) << "cue " << k;
            EXPECT_EQ(cue.EndMs, k + 1 < cues.size() ? cues[k + 1].StartMs : 4000) << "cue " << k;
            ASSERT_EQ(cue.W, c.tileWidth);
            ASSERT_EQ(cue.H, c.tileHeight);
            const std::optional<TDecodedPicture> image = DecodePicture(folder + cue.Image);
            ASSERT_TRUE(image) << cue.Image;
            ASSERT_LE(cue.X + cue.W, image->Width) << "cue " << k;
            ASSERT_LE(cue.Y + cue.H, image->Height) << "cue " << k;
            auto& [height, used] = heights[cue.Image];
            height = image->Height;
            used = std::max(used, cue.Y + cue.H);
            const int frame = int((cue.StartMs * 25 + 999) / 1000);
            EXPECT_EQ(testvideo::ReadFrameIndex(&image->Pixels[std::size_t(cue.Y) * image->Width + cue.X],
                                                cue.W, cue.H, image->Width),
                      frame)
                << "cue " << k << " at " << cue.StartMs << " ms";
        }
        // No empty rows, and nothing but the grids and the cues.
        std::vector<std::string> expected = {"clip.vtt"};
        for (const auto& [name, height] : heights) {
            EXPECT_EQ(height.first, height.second) << name;
            expected.push_back(name);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(folder), expected);
        EXPECT_EQ(heights.size(), c.images);
        EXPECT_EQ(heights.count(c.first), 1u);
        const std::string images = std::to_string(c.images);
        EXPECT_EQ(run.Out, "Done: " + images + "/" + images + "\n" + folder + "\n" + folder + "clip.vtt\n");
    }
}

// A batch's workers get the sprite choice, the default interval settled by each video's length, and
// the JSON names the VTT; --clean takes away the earlier grids of the format, and the VTT is new.
TEST_F(ThumbsTest, SpritesGoThroughTheWorkersAndCleanTakesEarlierGrids) {
    fs::create_directories(Folder + "/clip");
    for (const char* name : {"clip_sprite_7.jpg", "clip.vtt", "clip_sprite_7.png"})
        std::ofstream(Folder + "/clip/" + name) << "earlier";
    const TRun run = Thumbs("--json --timeout 60 --clean --sprite 2x1 clip.flv");
    ASSERT_EQ(run.Exit, 0) << run.Out;
    const std::string folder = fs::canonical(Folder).string() + "/clip/";
    EXPECT_NE(run.Out.find("\"sprite\":\"2x1\""), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("\"vtt\":\"" + folder + "clip.vtt\""), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("\"files\":2,"), std::string::npos) << run.Out;
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"clip.vtt", "clip_sprite_1.jpg", "clip_sprite_2.jpg",
                                                       "clip_sprite_7.png"}));
    EXPECT_EQ(ReadCues(folder + "clip.vtt").size(), 4u);
}

// The animated preview read back with libwebp's own animation decoder: beside the folder, looping, at
// most 480 pixels on the long side and never enlarged, 1.5 s moments at 8 frames a second, each frame
// the one at its stride from the moment's first, which lies at the middle of its part of the video.
TEST_F(ThumbsTest, TheAnimatedPreviewShowsItsMomentsAndLoops) {
    // 12 s at 25 fps, larger than a preview
    testvideo::TVideoRecipe recipe{
        .Codec = testvideo::TCodec::Flv1, .Width = 640, .Height = 480, .Frames = 300};
    fs::copy_file(testvideo::CachedVideo(recipe), Folder + "/long.flv");
    struct TCase {
        const char* args;
        const char* video;
        int seconds, moments, width, height;
        bool thumbnails;
    };
    const TCase cases[] = {
        {"--animated 4", "long", 12, 4, 480, 360, false},
        {"--animated 2 --pieces 3 --quality 90", "long", 12, 2, 480, 360, true},
        // Through a worker: a time limit needs one.
        {"--animated 1 --timeout 60 --json", "clip", 4, 1, 160, 120, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string out = "out-" + std::to_string(&c - cases);
        const TRun run = Thumbs(std::string(c.args) + " --out " + out + " " + c.video + ".flv");
        ASSERT_EQ(run.Exit, 0) << run.Out;
        const std::string preview = (fs::canonical(Folder) / out / (std::string(c.video) + "_preview.webp"));
        EXPECT_NE(run.Out.find(std::string(c.args).find("--json") != std::string::npos
                                   ? "\"preview\":\"" + preview + "\""
                                   : "\n" + preview + "\n"),
                  std::string::npos)
            << run.Out;
        EXPECT_EQ(fs::exists(Folder + "/" + out + "/" + c.video), c.thumbnails);

        std::ifstream in(preview, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        const WebPData data{bytes.data(), bytes.size()};
        WebPAnimDecoderOptions options;
        ASSERT_TRUE(WebPAnimDecoderOptionsInit(&options));
        options.color_mode = MODE_BGRA; // 0xAARRGGBB words, as ReadFrameIndex takes them
        const std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
            WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
        ASSERT_TRUE(decoder);
        WebPAnimInfo info;
        ASSERT_TRUE(WebPAnimDecoderGetInfo(decoder.get(), &info));
        EXPECT_EQ(info.loop_count, 0u);
        ASSERT_EQ(info.canvas_width, uint32_t(c.width));
        ASSERT_EQ(info.canvas_height, uint32_t(c.height));
        ASSERT_EQ(info.frame_count, uint32_t(c.moments * 12));
        int before = 0;
        for (int j = 0; WebPAnimDecoderHasMoreFrames(decoder.get()); ++j) {
            uint8_t* pixels = nullptr;
            int timestamp = 0;
            ASSERT_TRUE(WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp));
            EXPECT_EQ(timestamp - before, 125) << "frame " << j;
            before = timestamp;
            // Moment k starts 0.75 s before the middle of its part, at the first frame from there
            // (40 ms each); frame i of it is the first at least 125 ms x i later.
            const int k = j / 12, i = j % 12;
            const int64_t startUs = int64_t{c.seconds} * 1000000 * (2 * k + 1) / (2 * c.moments) - 750000;
            const int first = static_cast<int>((startUs + 39999) / 40000);
            EXPECT_EQ(testvideo::ReadFrameIndex(reinterpret_cast<const uint32_t*>(pixels), c.width, c.height,
                                                c.width),
                      first + (i * 125 + 39) / 40)
                << "frame " << j;
        }
    }
}

// The 4-second video against ranges and piece counts that reach past its end.
TEST_F(ThumbsTest, RunsThatReachPastTheEndSaySo) {
    struct Case {
        std::string args;
        int exit;
        std::string result; // the result line, or the start of the message
        int files;
    };
    const Case cases[] = {
        {"--range 5 9", 2,
         "quorvane-thumbs: the range starts at second 5, past the end of clip.flv, which is 4 s long", 0},
        {"--range 3 9", 0, "Done: 25/25 \u2014 the range is cut at the end of the video (4 s)\n", 25},
        {"--range 4 4", 1, "quorvane-thumbs: No thumbnail was made", 0},
        {"--pieces 4", 0, "Done: 4/4\n", 4},
        {"--pieces 6", 0, "Done: 4/4 \u2014 only 4 of 6 pieces fit in the video\n", 4},
    };
    for (const Case& c : cases) {
        fs::remove_all(Folder + "/clip");
        const TRun run = Thumbs(c.args + " clip.flv");
        EXPECT_EQ(run.Exit, c.exit) << c.args << "\n" << run.Out;
        EXPECT_NE(run.Out.find(c.result), std::string::npos) << c.args << "\n" << run.Out;
        int files = 0;
        if (fs::exists(Folder + "/clip"))
            for (const auto& entry : fs::directory_iterator(Folder + "/clip"))
                files += entry.path().extension() == ".jpg";
        EXPECT_EQ(files, c.files) << c.args;
        if (c.exit != 0) {
            EXPECT_EQ(run.Out.find("Done:"), std::string::npos) << c.args << "\n" << run.Out;
        }
    }
    // 5.48 s: the estimate from whole seconds is 125 frames, and the result counts all 137 there are.
    testvideo::TVideoRecipe longer{
        .Codec = testvideo::TCodec::Flv1, .Width = 160, .Height = 120, .Frames = 137};
    fs::copy_file(testvideo::CachedVideo(longer), Folder + "/longer.flv");
    const TRun whole = Thumbs("--whole longer.flv");
    EXPECT_EQ(whole.Exit, 0) << whole.Out;
    EXPECT_NE(whole.Out.find("Done: 137/137\n"), std::string::npos) << whole.Out;
}

TEST_F(ThumbsTest, FailuresNameTheFileAndTheCause) {
    ASSERT_EQ(testvideo::WriteBroken(Folder + "/junk.flv", testvideo::TBroken::Garbage), "");
    testvideo::TVideoRecipe wide;
    wide.Codec = testvideo::TCodec::Flv1;
    wide.Width = 160;
    wide.Height = 120;
    wide.Frames = 10;
    wide.FirstWidth = 16386;
    wide.FirstHeight = 16;
    fs::copy_file(testvideo::CachedVideo(wide), Folder + "/wide.flv");
    struct Case {
        std::string args;
        std::string message;
    };
    fs::create_directory(Folder + "/adir.flv");
    ASSERT_EQ(mkfifo((Folder + "/pipe.flv").c_str(), 0600), 0);
    ASSERT_EQ(testvideo::WriteBroken(Folder + "/song.mkv", testvideo::TBroken::AudioWithCover), "");
    ASSERT_EQ(symlink("nowhere.flv", (Folder + "/link.flv").c_str()), 0);
    const Case cases[] = {
        {"missing.flv", "No such video file: missing.flv: the current folder holds nothing of that name"},
        {"link.flv", "No such video file: link.flv: it is a link to nowhere.flv, which does not exist"},
        {"song.mkv", "Unable to open video file: song.mkv: it holds no video stream"},
        {"adir.flv", "No video found in adir.flv"},
        {"pipe.flv", "Not a video file: pipe.flv is a named pipe (FIFO)"}, // and no hang on its open
        {"/dev/null", "Not a video file: /dev/null is a device"},
        {"--size 20000x20000 clip.flv", "is too large: a thumbnail has at most 33177600 pixels"},
        {"junk.flv", "Unable to open video file: junk.flv"},
        {"--sprite 2x2 junk.flv", "Unable to open video file: junk.flv"},
        {"--sprite 100x100 --size 1000 clip.flv", "is too large for jpg"},
        {"wide.flv", "Unable to open video file: wide.flv: its pictures are too large"},
        {"--out /dev/null/x clip.flv", "/dev/null/x"},
    };
    for (const Case& c : cases) {
        const TRun run = Thumbs(c.args);
        EXPECT_EQ(run.Exit, 1) << c.args << "\n" << run.Out;
        EXPECT_NE(run.Out.find(c.message), std::string::npos) << c.args << "\n" << run.Out;
        EXPECT_EQ(run.Out.find("Done:"), std::string::npos) << c.args << "\n" << run.Out;
    }
}

// A script reads one path a line: a newline in a name must not split it.
TEST_F(ThumbsTest, EachPrintedPathIsOneLine) {
    fs::copy_file(Video, Folder + "/two\nlines.flv");
    const TRun run = Thumbs("--quiet --pieces 1 " + Quote("two\nlines.flv"));
    EXPECT_EQ(run.Exit, 0) << run.Out;
    EXPECT_EQ(run.Out, Folder + "/two\\x0alines/\n");
    EXPECT_TRUE(fs::exists(Folder + "/two\nlines/two\nlines_0.jpg"));
}

TEST_F(ThumbsTest, ALibraryErrorIsReportedLikeTheRest) {
    // Run from a deleted folder, the current folder cannot be resolved: std::filesystem throws.
    const TRun run = Thumbs(Quote(Video), "mkdir gone && cd gone && rmdir ../gone");
    EXPECT_EQ(run.Exit, 1) << run.Out;
    EXPECT_EQ(run.Out.rfind("quorvane-thumbs: ", 0), 0u) << run.Out;
    EXPECT_EQ(run.Out.find("Done:"), std::string::npos) << run.Out;
}

namespace {

// Overwrites the format and size bits of the first `pictures` Sorenson H.263 picture headers of an
// FLV file with values of a fixed pseudo-random sequence.
std::vector<char> ForgePictureSizes(std::vector<char> bytes, int pictures, uint32_t seed) {
    std::size_t at = 13; // the file header and the first PreviousTagSize
    while (pictures > 0 && at + 11 + 8 <= bytes.size()) {
        const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(bytes[i]); };
        const std::size_t size = byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        if (byte(at) == 9 && size >= 8) {
            // After the codec byte: 17 bits start code, 5 version, 8 picture number, 3 format (the
            // low 2 bits of byte 3 and the top one of byte 4), then the width and height fields.
            char* picture = bytes.data() + at + 12;
            for (int i = 3; i < 7; ++i) {
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                picture[i] = static_cast<char>(i == 3 ? (picture[i] & 0xFC) | (seed & 3) : seed);
            }
            --pictures;
        }
        at += 11 + size + 4;
    }
    return bytes;
}

} // namespace

TEST_F(ThumbsTest, SeveralVideosEachGoIntoTheirOwnFolderAndFailuresAreNamed) {
    fs::create_directory(Folder + "/sub");
    testvideo::TVideoRecipe mp4;
    mp4.Codec = testvideo::TCodec::Mpeg4Mp4;
    mp4.Width = 160;
    mp4.Height = 120;
    mp4.Frames = 100;
    fs::copy_file(testvideo::CachedVideo(mp4), Folder + "/holiday.mp4");
    fs::copy_file(Video, Folder + "/sub/clip.mkv"); // the name is only a hint
    ASSERT_EQ(testvideo::WriteBroken(Folder + "/junk.flv", testvideo::TBroken::Garbage), "");
    const std::string here = fs::canonical(Folder).string();
    struct Case {
        std::string args;
        int exit;
        std::vector<std::string> lines; // each found in the output, in this order
        std::vector<std::string> folders;
    };
    // Two videos of one name keep apart by their whole names, whatever their order: never "(2)".
    const Case cases[] = {
        {"--jobs 1 --pieces 2 clip.flv junk.flv holiday.mp4 missing.flv sub/clip.mkv",
         1,
         {"clip.flv: Done: 2/2\n" + here + "/clip.flv_thumbs/\n", "Unable to open video file: junk.flv",
          "holiday.mp4: Done: 2/2\n" + here + "/holiday/\n", "No such video file: missing.flv",
          "sub/clip.mkv: Done: 2/2\n" + here + "/clip.mkv_thumbs/\n",
          "quorvane-thumbs: 3 done, 0 skipped, 2 failed: junk.flv, missing.flv\n"},
         {"clip.flv_thumbs", "holiday", "clip.mkv_thumbs"}},
        {"--clean --pieces 2 --jobs 1 sub/clip.mkv clip.flv",
         0,
         {"sub/clip.mkv: Done: 2/2\n" + here + "/clip.mkv_thumbs/\n",
          "clip.flv: Done: 2/2\n" + here + "/clip.flv_thumbs/\n"},
         {"clip.flv_thumbs", "clip.mkv_thumbs"}},
    };
    for (const Case& c : cases) {
        for (const char* folder : {"clip.flv_thumbs", "clip.mkv_thumbs", "holiday"})
            fs::remove_all(Folder + "/" + folder);
        const TRun run = Thumbs(c.args);
        EXPECT_EQ(run.Exit, c.exit) << c.args << "\n" << run.Out;
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            const std::size_t found = run.Out.find(line, at);
            EXPECT_NE(found, std::string::npos) << c.args << ": " << line << "\n" << run.Out;
            at = found == std::string::npos ? at : found + line.size();
        }
        if (c.exit == 0) {
            EXPECT_NE(run.Out.find("2 done, 0 skipped, 0 failed\n"), std::string::npos) << run.Out;
        }
        for (const std::string& folder : c.folders) {
            const std::string name = folder.substr(0, folder.find('.'));
            EXPECT_EQ(Names(Folder + "/" + folder),
                      (std::vector<std::string>{name + "_0.jpg", name + "_1.jpg"}))
                << c.args << " " << folder;
            EXPECT_EQ(testvideo::ReadFrameIndexFromFile(Folder + "/" + folder + "/" + name + "_1.jpg"), 50)
                << c.args << " " << folder;
        }
    }
}

TEST_F(ThumbsTest, EarlierThumbnailsAreOverwrittenCleanedOrKeptApart) {
    struct Case {
        std::string options;
        std::vector<std::string> inClip;
        std::string writtenTo;
    };
    const std::vector<std::string> earlier = {"clip_0.jpg", "clip_1.jpg", "clip_9.jpg", "notes.txt"};
    const Case cases[] = {
        {"", {"clip_0.jpg", "clip_1.jpg", "clip_9.jpg", "notes.txt"}, "clip"},
        {"--clean", {"clip_0.jpg", "clip_1.jpg", "notes.txt"}, "clip"},
        {"--new-folder", earlier, "clip (2)"},
        {"--quiet --new-folder", earlier, "clip (2)"},
    };
    for (const Case& c : cases) {
        fs::remove_all(Folder + "/clip");
        fs::remove_all(Folder + "/clip (2)");
        fs::create_directory(Folder + "/clip");
        for (const std::string& name : earlier)
            std::ofstream(Folder + "/clip/" + name) << "earlier";
        const TRun run = Thumbs(c.options + " --pieces 2 clip.flv");
        ASSERT_EQ(run.Exit, 0) << c.options << "\n" << run.Out;
        EXPECT_EQ(Names(Folder + "/clip"), c.inClip) << c.options;
        EXPECT_EQ(testvideo::ReadFrameIndexFromFile(Folder + "/" + c.writtenTo + "/clip_1.jpg"), 50)
            << c.options;
        const std::string folderLine = fs::canonical(Folder).string() + "/" + c.writtenTo + "/\n";
        const bool quiet = c.options.find("--quiet") != std::string::npos;
        EXPECT_EQ(run.Out, (quiet ? "" : "Done: 2/2\n") + folderLine) << c.options;
        std::ifstream notes(Folder + "/clip/notes.txt");
        std::string text;
        notes >> text;
        EXPECT_EQ(text, "earlier") << c.options;
    }
    EXPECT_EQ(Thumbs("--clean --new-folder clip.flv").Exit, 2);
}

// A run started in the background, its output in a file beside the thumbnails' folder.
class ThumbsSignalTest : public ThumbsTest {
protected:
    void SetUp() override {
        ThumbsTest::SetUp();
        // Long enough to be caught mid-run: 30 s, each frame enlarged.
        testvideo::TVideoRecipe recipe{
            .Codec = testvideo::TCodec::Flv1, .Width = 160, .Height = 120, .Frames = 750};
        fs::copy_file(testvideo::CachedVideo(recipe), Folder + "/long.flv");
    }

    // Runs mode [count] [more] --size 640x480 long.flv [then]: then is a video the call would do next.
    pid_t Start(const char* mode = "--whole", const char* count = nullptr, const char* then = nullptr,
                const std::vector<const char*>& more = {}) {
        const std::string program = Program();
        std::vector<const char*> args = {program.c_str(), mode};
        if (count)
            args.push_back(count);
        args.insert(args.end(), more.begin(), more.end());
        for (const char* arg : {"--size", "640x480", "long.flv"})
            args.push_back(arg);
        if (then) {
            // One video at a time, so that the next one is still waiting when the stop comes.
            args.push_back("--jobs");
            args.push_back("1");
            args.push_back(then);
        }
        args.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(Folder.c_str()) != 0)
                _exit(127);
            const int out = open("run.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            execv(program.c_str(), const_cast<char* const*>(args.data()));
            _exit(127);
        }
        // A failed fork must end the test here: the callers signal the pid, and kill(-1, ...) would
        // reach every process there is.
        if (pid < 0)
            throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
        return pid;
    }

    // Waits until the run has written at least n files (or ended).
    void WaitForFiles(pid_t pid, int n) {
        const std::string file = Folder + "/long/long_" + std::to_string(n - 1) + ".jpg";
        for (int i = 0; i < 2000 && !fs::exists(file); ++i) {
            // Looked at, not reaped: the caller still signals and waits for this pid.
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                info.si_pid != 0)
                return;
            usleep(5000);
        }
    }

    // Every name in the thumbnails' folder: whole JPEGs, and how many temporary files.
    int CheckFiles(const std::string& what) {
        int temporaries = 0;
        for (const std::string& name : Names(Folder + "/long")) {
            if (name.front() == '.') {
                ++temporaries;
                continue;
            }
            const int index = std::stoi(name.substr(5));
            EXPECT_EQ(testvideo::ReadFrameIndexFromFile(Folder + "/long/" + name), index)
                << what << " " << name;
        }
        return temporaries;
    }

    std::string Output() const {
        std::ifstream in(Folder + "/run.txt");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(ThumbsSignalTest, InterruptAndTerminateStopAfterTheCurrentFile) {
    struct Case {
        int signal;
        int exit;
        const char* then; // a further video: the stop ends the whole call, it is not begun
    };
    for (const Case c :
         {Case{SIGINT, 130, nullptr}, Case{SIGTERM, 143, nullptr}, Case{SIGINT, 130, "clip.flv"}}) {
        fs::remove_all(Folder + "/long");
        // An earlier run's record goes before the first file: a stopped run is not done.
        fs::create_directory(Folder + "/long");
        std::ofstream(Folder + "/long/.quorvane-done.json") << "{}";
        const pid_t pid = Start("--whole", nullptr, c.then);
        WaitForFiles(pid, 3);
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(pid, c.signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1)) << c.signal;
        ASSERT_TRUE(WIFEXITED(status)) << c.signal;
        EXPECT_EQ(WEXITSTATUS(status), c.exit) << Output();
        const std::string out = Output();
        const std::size_t files = Names(Folder + "/long").size();
        EXPECT_NE(out.find("Stopped: " + std::to_string(files) + "/750\n"), std::string::npos) << out;
        EXPECT_LT(files, 750u);
        EXPECT_EQ(CheckFiles(out), 0) << "a temporary file was left";
        EXPECT_FALSE(fs::exists(Folder + "/clip")) << out;
        EXPECT_FALSE(fs::exists(Folder + "/long/.quorvane-done.json")) << out;
    }
}

// A stopped sprite run leaves whole grids only, and no VTT: none names a grid that is missing.
TEST_F(ThumbsSignalTest, AStoppedSpriteRunLeavesWholeGridsAndNoVtt) {
    fs::create_directory(Folder + "/long");
    std::ofstream(Folder + "/long/long.vtt") << "WEBVTT\n"; // an earlier run's, naming other grids
    const pid_t pid = Start("--sprite", "1x1", nullptr, {"--interval", "0.04"});
    for (int i = 0; i < 2000 && !fs::exists(Folder + "/long/long_sprite_003.jpg"); ++i)
        usleep(5000);
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << Output();
    const std::vector<std::string> names = Names(Folder + "/long");
    EXPECT_NE(Output().find("Stopped: " + std::to_string(names.size()) + "/750\n"), std::string::npos)
        << Output();
    EXPECT_LT(names.size(), 750u);
    for (const std::string& name : names) {
        ASSERT_EQ(name.rfind("long_sprite_", 0), 0u) << name; // neither the VTT nor a temporary file
        EXPECT_TRUE(DecodePicture(Folder + "/long/" + name)) << name;
    }
}

TEST_F(ThumbsSignalTest, AVideoPastItsTimeLimitFailsAloneAndTheOthersAreDone) {
    // Minutes of work against a limit of seconds, and the other video a fraction of a second: the
    // outcome does not hang on the machine's speed.
    testvideo::TVideoRecipe recipe{
        .Codec = testvideo::TCodec::Flv1, .Width = 160, .Height = 120, .Frames = 6000};
    fs::copy_file(testvideo::CachedVideo(recipe), Folder + "/endless.flv");
    const TRun run = Thumbs("--timeout 4 --whole --size 1280x960 endless.flv clip.flv");
    EXPECT_EQ(run.Exit, 1) << run.Out;
    EXPECT_NE(run.Out.find("quorvane-thumbs: Stopped endless.flv after the time limit of 4 s\n"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("clip.flv: Done: 100/100\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("1 done, 0 skipped, 1 failed: endless.flv\n"), std::string::npos) << run.Out;
    EXPECT_FALSE(fs::exists(Folder + "/endless/.quorvane-done.json"));
    EXPECT_TRUE(fs::exists(Folder + "/clip/.quorvane-done.json"));
}

TEST_F(ThumbsSignalTest, AKilledRunLeavesOnlyWholePicturesAndTheNextRunTidiesUp) {
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 4; ++round) {
        const pid_t pid = Start();
        WaitForFiles(pid, 1);
        usleep(std::uniform_int_distribution<useconds_t>(0, 300000)(random));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        // The job's three workers write a file ahead each, and no more.
        EXPECT_LE(CheckFiles("round " + std::to_string(round)), 3) << "round " << round;
    }
    // The next run into the same folder removes what the killed ones left.
    std::ofstream(Folder + "/long/.long_5.jpg.AbCdEf.tmp") << "half a picture";
    const pid_t pid = Start("--pieces", "2");
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Output();
    const std::vector<std::string> names = Names(Folder + "/long");
    EXPECT_EQ(
        std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.front() == '.'; }), 0);
}

TEST_F(ThumbsTest, OnATerminalProgressIsRedrawnInPlaceUnlessQuiet) {
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "script (util-linux) is not installed";
    struct Case {
        const char* options;
        bool progress;
    };
    for (const Case c : {Case{"--whole", true}, Case{"--whole --quiet", false}}) {
        // script gives the program a terminal on both streams.
        const TRun run =
            Shell("script -qec " + Quote(Program() + " " + c.options + " clip.flv") + " /dev/null");
        ASSERT_EQ(run.Exit, 0) << run.Out;
        EXPECT_EQ(run.Out.find("\rProcessing: 1/100\x1b[K") != std::string::npos, c.progress) << run.Out;
        EXPECT_EQ(run.Out.find("Done: 100/100") != std::string::npos, c.progress) << run.Out;
    }
}

// Hostile picture sizes, size changes and forged size fields through every mode, and a real picture
// beyond 4K UHD on as many decoding threads as a large machine would take: each run ends within
// 10 s and a few hundred MB, with its result or a failure message, never a crash.
TEST_F(ThumbsTest, ForgedPictureSizesNeverCrashHangOrTakeMuchMemory) {
    using testvideo::TCodec;
    struct TVideo {
        std::string Name;
        testvideo::TVideoRecipe Recipe;
        bool MustSucceed = true;
        std::string Options{};     // before the mode
        bool ForgeSorenson = true; // also three copies whose first picture headers are forged
    };
    const auto flv1 = [](int firstWidth, int firstHeight, bool everyFrameResized) {
        return testvideo::TVideoRecipe{.Codec = TCodec::Flv1,
                                       .Width = 160,
                                       .Height = 120,
                                       .Frames = 50,
                                       .FirstWidth = firstWidth,
                                       .FirstHeight = firstHeight,
                                       .EveryFrameResized = everyFrameResized};
    };
    const TVideo videos[] = {{.Name = "plain", .Recipe = flv1(0, 0, false)},
                             {.Name = "small", .Recipe = flv1(2, 2, false)},
                             {.Name = "huge", .Recipe = flv1(7680, 4320, false)},
                             {.Name = "resized", .Recipe = flv1(0, 0, true)},
                             // 128x96 pictures under sequence headers that claim 4095x4095, at a level that
                             // allows 720x576: every frame would decode at the claimed size.
                             {.Name = "claims4095",
                              .Recipe = {.Codec = TCodec::Mpeg2Ps,
                                         .Width = 128,
                                         .Height = 96,
                                         .Frames = 50,
                                         .SpsWidth = 4095,
                                         .SpsHeight = 4095},
                              .MustSucceed = false,
                              .ForgeSorenson = false},
                             {.Name = "large",
                              .Recipe = {.Codec = TCodec::Mpeg4Avi,
                                         .Width = 4096,
                                         .Height = 2304,
                                         .RateNum = 5,
                                         .Frames = 10,
                                         .KeyframeInterval = 5},
                              .Options = "--decode-threads 16 ",
                              .ForgeSorenson = false}};
    struct TFile {
        std::string Name;
        bool MustSucceed;
        std::string Options;
    };
    std::vector<TFile> files;
    for (const TVideo& video : videos) {
        const std::string source = testvideo::CachedVideo(video.Recipe);
        const std::string extension = testvideo::Extension(video.Recipe.Codec);
        fs::copy_file(source, Folder + "/" + video.Name + extension);
        files.push_back({video.Name + extension, video.MustSucceed, video.Options});
        if (!video.ForgeSorenson)
            continue;
        std::ifstream in(source, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty()) << video.Name;
        for (int pictures = 1; pictures <= 3; ++pictures) {
            const std::string name = video.Name + "-forged" + std::to_string(pictures) + extension;
            const std::vector<char> forged = ForgePictureSizes(bytes, pictures, 2463534242u + pictures);
            std::ofstream(Folder + "/" + name, std::ios::binary).write(forged.data(), forged.size());
            files.push_back({name, false, video.Options});
        }
    }
    constexpr long kMaxKilobytes = 512 * 1024;
    for (const TFile& file : files)
        for (const char* mode : {"--whole", "--pieces 5", "--range 1 1"}) {
            SCOPED_TRACE(file.Options + mode + " " + file.Name);
            const auto start = std::chrono::steady_clock::now();
            const TRun run = Thumbs("--out out " + file.Options + mode + " " + file.Name);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_LT(seconds, 10.0);
            EXPECT_TRUE(run.Exit == 0 || (run.Exit == 1 && !file.MustSucceed)) << run.Out;
            EXPECT_EQ(run.Out.find("Sanitizer"), std::string::npos) << run.Out;
            if (run.Exit == 1) {
                EXPECT_EQ(run.Out.rfind("quorvane-thumbs: ", 0), 0u) << run.Out;
            }
            // The largest child so far: every run stays below the bound.
            rusage usage{};
            getrusage(RUSAGE_CHILDREN, &usage);
            EXPECT_LT(usage.ru_maxrss, kMaxKilobytes);
        }
}

namespace {

// The JSON lines of a run's standard output, its error stream dropped.
std::vector<std::string> JsonLines(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

// The line whose source is that path.
std::string LineOf(const std::vector<std::string>& lines, const std::string& source) {
    for (const std::string& line : lines)
        if (line.rfind("{\"source\":\"" + source + "\"", 0) == 0)
            return line;
    return {};
}

class ThumbsLibraryTest : public ThumbsTest {
protected:
    void SetUp() override {
        ThumbsTest::SetUp();
        for (const char* folder : {"lib/a", "lib/b/c", "lib/.hidden"})
            fs::create_directories(Folder + "/" + folder);
        fs::copy_file(Video, Folder + "/lib/a/clip.flv");
        fs::copy_file(Video, Folder + "/lib/b/c/holiday.mp4"); // the suffix is only a hint
        fs::copy_file(Video, Folder + "/lib/.hidden/secret.flv");
        std::ofstream(Folder + "/lib/notes.txt") << "not a video";
        ASSERT_EQ(testvideo::WriteBroken(Folder + "/lib/junk.mp4", testvideo::TBroken::Garbage), "");
        Here = fs::canonical(Folder).string();
    }

    // The JSON lines of a library run; its error stream is dropped.
    std::vector<std::string> Json(const std::string& args, int expectedExit) {
        const TRun run = Shell("{ " + Quote(Program()) + " --json " + args + " 2>/dev/null; }");
        EXPECT_EQ(run.Exit, expectedExit) << args << "\n" << run.Out;
        return JsonLines(run.Out);
    }

    std::string Here;
};

} // namespace

TEST_F(ThumbsLibraryTest, FoldersAreMirroredAndEachVideoGetsOneJsonLine) {
    // A read-only TMPDIR: nothing of a run goes outside its output folders.
    const std::vector<std::string> lines = Json("-r --pieces 2 --sheet 2x1 --out out lib", 1);
    ASSERT_EQ(lines.size(), 3u) << "the hidden folder and the text file are no videos of the library";
    const std::string clip = LineOf(lines, "lib/a/clip.flv");
    for (const std::string& member : std::vector<std::string>{
             "\"duration\":4,\"frame_rate\":25,\"width\":160,\"height\":120",
             "\"output\":\"" + Here + "/out/a/clip/\"",
             "\"files\":2,\"expected\":2,\"pieces\":[{\"file\":\"clip_0.jpg\",\"asked\":1,\"actual\":1},"
             "{\"file\":\"clip_1.jpg\",\"asked\":3,\"actual\":3}]",
             "\"sheet\":\"" + Here + "/out/a/clip_sheet.jpg\",\"status\":\"done\""})
        EXPECT_NE(clip.find(member), std::string::npos) << member << "\n" << clip;
    EXPECT_NE(LineOf(lines, "lib/b/c/holiday.mp4").find("\"status\":\"done\""), std::string::npos);
    const std::string junk = LineOf(lines, "lib/junk.mp4");
    EXPECT_NE(junk.find("\"status\":\"failed\",\"error\":\"Unable to open video file: lib/junk.mp4"),
              std::string::npos)
        << junk;
    EXPECT_EQ(testvideo::ReadFrameIndexFromFile(Folder + "/out/b/c/holiday/holiday_1.jpg"), 75);
    EXPECT_TRUE(fs::exists(Folder + "/out/a/clip/.quorvane-done.json"));
    EXPECT_FALSE(fs::exists(Folder + "/out/junk/.quorvane-done.json"));

    // Without --recursive a folder gives only the files directly in it; TMPDIR is never written.
    const TRun flat = Thumbs("--pieces 1 --out flat lib", "export TMPDIR=/proc/self");
    EXPECT_EQ(flat.Exit, 1) << flat.Out;
    EXPECT_NE(flat.Out.find("quorvane-thumbs: 0 done, 0 skipped, 1 failed: lib/junk.mp4\n"),
              std::string::npos)
        << flat.Out;
    EXPECT_FALSE(fs::exists(Folder + "/flat/a"));
}

TEST_F(ThumbsLibraryTest, SkipDoneSkipsOnlyTheSameFinishedRunOfTheSameFile) {
    fs::remove(Folder + "/lib/junk.mp4");
    struct Step {
        const char* setUp;
        const char* args;
        const char* clip; // the status of each video
        const char* holiday;
    };
    const Step steps[] = {
        {"true", "--pieces 2", "done", "done"},
        {"true", "--pieces 2", "skipped", "skipped"},
        // A source that changed is redone; so is a video asked for with other choices.
        {"touch -d '2030-01-01' lib/a/clip.flv", "--pieces 2", "done", "skipped"},
        {"true", "--pieces 2 --names padded", "done", "done"},
        // A folder without a record (a run that failed or was stopped) is redone.
        {"rm out/b/c/holiday/.quorvane-done.json", "--pieces 2 --names padded", "skipped", "done"},
    };
    for (const Step& step : steps) {
        const TRun setUp = Shell(step.setUp);
        ASSERT_EQ(setUp.Exit, 0) << setUp.Out;
        const std::vector<std::string> lines =
            Json(std::string("-r --skip-done --out out ") + step.args + " lib", 0);
        ASSERT_EQ(lines.size(), 2u) << step.setUp;
        EXPECT_NE(LineOf(lines, "lib/a/clip.flv").find(std::string("\"status\":\"") + step.clip),
                  std::string::npos)
            << step.setUp << " " << step.args << "\n"
            << lines[0];
        EXPECT_NE(LineOf(lines, "lib/b/c/holiday.mp4").find(std::string("\"status\":\"") + step.holiday),
                  std::string::npos)
            << step.setUp << " " << step.args << "\n"
            << lines[1];
    }
    // One named video is skipped in the same way, and says so.
    const TRun single = Thumbs("--skip-done --pieces 2 --names padded --out out lib/b/c/holiday.mp4");
    EXPECT_EQ(single.Out, "Done: 2/2\n" + Here + "/out/holiday/\n");
    const TRun again = Thumbs("--skip-done --pieces 2 --names padded --out out lib/b/c/holiday.mp4");
    EXPECT_EQ(again.Out, "Skipped: done earlier\n" + Here + "/out/holiday/\n");
}

TEST_F(ThumbsLibraryTest, ShardsTakeEachVideoOnceAndListsAreReadAsGiven) {
    fs::remove(Folder + "/lib/junk.mp4");
    for (int i = 0; i < 6; ++i)
        fs::copy_file(Video, Folder + "/lib/a/copy" + std::to_string(i) + ".flv");
    std::map<std::string, int> seen;
    for (int shard = 1; shard <= 3; ++shard) {
        // The list as find writes it, NUL-separated, on standard input; its paths are mirrored.
        const std::string args =
            "--pieces 1 --out out --shard " + std::to_string(shard) + "/3 --files-from - -0";
        const TRun run = Shell("find lib -name '*.flv' -print0 | { " + Quote(Program()) + " --json " + args +
                               " 2>/dev/null; }");
        ASSERT_EQ(run.Exit, 0) << run.Out;
        for (const std::string& line : JsonLines(run.Out)) {
            const std::size_t start = std::string("{\"source\":\"").size();
            ++seen[line.substr(start, line.find('"', start) - start)];
        }
    }
    EXPECT_EQ(seen.size(), 8u) << "lib/.hidden is listed by find, so it is taken: a list is taken as given";
    for (const auto& [source, count] : seen)
        EXPECT_EQ(count, 1) << source;
    EXPECT_TRUE(fs::exists(Folder + "/out/lib/a/copy3/copy3_0.jpg"));
    EXPECT_EQ(Thumbs("--shard 4/3 lib").Exit, 2);
    EXPECT_EQ(Thumbs("--files-from missing.txt").Exit, 1);
}

// Each way of choosing single frames, read back from the files' pictures and time names.
TEST_F(ThumbsTest, FramesLandWhereTheyAreAsked) {
    // 5.52 s at 25 fps, a keyframe each second, the first two seconds black.
    const testvideo::TVideoRecipe recipe{.Codec = testvideo::TCodec::H264Mp4,
                                         .Width = 160,
                                         .Height = 120,
                                         .Frames = 138,
                                         .KeyframeInterval = 25,
                                         .DullFrames = 50};
    fs::copy_file(testvideo::CachedVideo(recipe), Folder + "/dark.mp4");
    struct Case {
        const char* args;
        std::vector<std::pair<std::string, std::optional<int>>> files; // name, frame shown
    };
    const Case cases[] = {
        {"--pieces 6 --names padded", // the last partial second has its piece
         {{"dark_0.jpg", std::nullopt},
          {"dark_1.jpg", std::nullopt},
          {"dark_2.jpg", 50},
          {"dark_3.jpg", 75},
          {"dark_4.jpg", 100},
          {"dark_5.jpg", 125}}},
        {"--pieces 2 --spread --skip-dull", // 1.38 s is black: the next lively frame, 0.69 s on
         {{"dark_00-00-02.080.jpg", 52}, {"dark_00-00-04.160.jpg", 104}}},
        {"--pieces 2 --spread", {{"dark_00-00-01.400.jpg", std::nullopt}, {"dark_00-00-04.160.jpg", 104}}},
        {"--interval 1.5",
         {{"dark_00-00-00.000.jpg", std::nullopt},
          {"dark_00-00-01.520.jpg", std::nullopt},
          {"dark_00-00-03.000.jpg", 75},
          {"dark_00-00-04.520.jpg", 113}}},
        {"--at 4.5,0:03.25,9", {{"dark_00-00-03.280.jpg", 82}, {"dark_00-00-04.520.jpg", 113}}},
        {"--frames 60,137", {{"dark_00-00-02.400.jpg", 60}, {"dark_00-00-05.480.jpg", 137}}},
        {"--range 4.9 5.0",
         {{"dark_00-00-04.920.jpg", 123}, {"dark_00-00-04.960.jpg", 124}, {"dark_00-00-05.000.jpg", 125}}},
        {"--at 3.5,4.9 --seek fast", // the keyframes before: seconds 3 and 4
         {{"dark_00-00-03.000.jpg", 75}, {"dark_00-00-04.000.jpg", 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove_all(Folder + "/out");
        const bool timeNames = std::string(c.args).find("--names padded") == std::string::npos;
        const TRun run =
            Thumbs(std::string(c.args) + (timeNames ? " --names time" : "") + " --out out dark.mp4");
        ASSERT_EQ(run.Exit, 0) << run.Out;
        std::vector<std::string> expected;
        for (const auto& [name, frame] : c.files)
            expected.push_back(name);
        ASSERT_EQ(Names(Folder + "/out/dark"), expected) << run.Out;
        for (const auto& [name, frame] : c.files)
            EXPECT_EQ(testvideo::ReadFrameIndexFromFile(Folder + "/out/dark/" + name), frame) << name;
    }
}
