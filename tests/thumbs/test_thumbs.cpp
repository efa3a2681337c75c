// quorvane-thumbs as a script sees it: exit codes, the lines it prints and the files it writes.

#include "TestVideo.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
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

class ThumbsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-thumbs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Folder = pattern;
        testvideo::TVideoSpec recipe;
        recipe.Codec = testvideo::TCodec::Flv1;
        recipe.Width = 160;
        recipe.Height = 120;
        recipe.Frames = 100; // 4 s at 25 fps
        Video = Folder + "/clip.flv";
        fs::copy_file(testvideo::CachedVideo(recipe), Video);
    }
    void TearDown() override { fs::remove_all(Folder); }

    // Runs the program from the test's folder with the arguments given, already quoted where needed.
    TRun Thumbs(const std::string& args) {
        const std::string program = fs::read_symlink("/proc/self/exe").parent_path() / "quorvane-thumbs";
        const std::string command = "cd " + Quote(Folder) + " && " + Quote(program) + " " + args + " 2>&1";
        TRun run;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return run;
        std::array<char, 4096> buffer{};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            run.Out.append(buffer.data(), n);
        const int status = pclose(pipe);
        run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    std::string Folder;
    std::string Video;
};

} // namespace

TEST_F(ThumbsTest, DefaultsToTwelvePiecesAtTheVideoSizeInTheCurrentFolder) {
    const TRun run = Thumbs("clip.flv");
    ASSERT_EQ(run.Exit, 0) << run.Out;
    // 4 s and 12 pieces: one piece per second until the video ends.
    EXPECT_NE(run.Out.find("Processing: 1/12\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("Done: 4/12\n" + fs::canonical(Folder).string() + "/clip/\n"), std::string::npos)
        << run.Out;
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
        "--size 10 clip.flv",    // no height
        "--range 5 3 clip.flv",  // end before start
        "--range -1 3 clip.flv", // negative start
        "--whole --pieces 3 clip.flv",
        "--frobnicate clip.flv",
        "clip.flv other.flv",
    };
    for (const char* args : cases) {
        const TRun run = Thumbs(args);
        EXPECT_EQ(run.Exit, 2) << args << "\n" << run.Out;
        EXPECT_EQ(run.Out.rfind("quorvane-thumbs: ", 0), 0u) << args << "\n" << run.Out;
        EXPECT_FALSE(fs::exists(Folder + "/clip")) << args;
    }
    const TRun help = Thumbs("--help");
    EXPECT_EQ(help.Exit, 0);
    EXPECT_EQ(help.Out.rfind("Usage: quorvane-thumbs", 0), 0u) << help.Out;
}

TEST_F(ThumbsTest, FailuresNameTheFileAndTheCause) {
    ASSERT_EQ(testvideo::WriteBroken(Folder + "/junk.flv", testvideo::TBroken::Garbage), "");
    testvideo::TVideoSpec wide;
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
    const Case cases[] = {
        {"missing.flv", "missing.flv"},
        {"junk.flv", "Unable to open video file: junk.flv"},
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

// Hostile picture sizes, size changes and forged size fields through every mode: each run ends
// within 10 s and a few hundred MB, with its result or a failure message, never a crash.
TEST_F(ThumbsTest, ForgedPictureSizesNeverCrashHangOrTakeMuchMemory) {
    struct TVideo {
        std::string Name;
        int FirstWidth = 0;
        int FirstHeight = 0;
        bool EveryFrameResized = false;
    };
    const TVideo videos[] = {{"plain"}, {"small", 2, 2}, {"huge", 7680, 4320}, {"resized", 0, 0, true}};
    std::vector<std::pair<std::string, bool>> files; // name, must succeed
    for (const TVideo& video : videos) {
        testvideo::TVideoSpec recipe;
        recipe.Codec = testvideo::TCodec::Flv1;
        recipe.Width = 160;
        recipe.Height = 120;
        recipe.Frames = 50;
        recipe.FirstWidth = video.FirstWidth;
        recipe.FirstHeight = video.FirstHeight;
        recipe.EveryFrameResized = video.EveryFrameResized;
        std::ifstream in(testvideo::CachedVideo(recipe), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty()) << video.Name;
        fs::copy_file(testvideo::CachedVideo(recipe), Folder + "/" + video.Name + ".flv");
        files.emplace_back(video.Name + ".flv", true);
        for (int pictures = 1; pictures <= 3; ++pictures) {
            const std::string name = video.Name + "-forged" + std::to_string(pictures) + ".flv";
            const std::vector<char> forged = ForgePictureSizes(bytes, pictures, 2463534242u + pictures);
            std::ofstream(Folder + "/" + name, std::ios::binary).write(forged.data(), forged.size());
            files.emplace_back(name, false);
        }
    }
    constexpr long kMaxKilobytes = 512 * 1024;
    for (const auto& [name, mustSucceed] : files)
        for (const char* mode : {"--whole", "--pieces 5", "--range 1 1"}) {
            SCOPED_TRACE(std::string(mode) + " " + name);
            const auto start = std::chrono::steady_clock::now();
            const TRun run = Thumbs("--out out " + std::string(mode) + " " + name);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_LT(seconds, 10.0);
            EXPECT_TRUE(run.Exit == 0 || (run.Exit == 1 && !mustSucceed)) << run.Out;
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
