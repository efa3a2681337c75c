// quorvane-thumbs --thumbnailer as a file manager runs it: the entry's Exec line expanded as GLib
// expands it, the PNG read back with libpng, its Thumb:: facts and its frame checked.

#include "TestSupport.h"
#include "TestVideo.h"
#include "app/thumbs/ThumbnailerCommand.h"
#include "convert/VideoMimeType.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The key=value lines of a desktop-style file's one group.
std::map<std::string, std::string> EntryKeys(const std::string& path, std::string& group) {
    std::ifstream in(path);
    std::map<std::string, std::string> keys;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            group = line;
            continue;
        }
        // The split is at the first '=', so a value may itself hold one: "Exec=x=1" gives key
        // "Exec" and value "x=1"; neither side is trimmed.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

// Empty items, as a trailing ';' leaves, are skipped and duplicates collapse, so
// "video/mp4;video/webm;" and "video/webm;video/mp4" give equal sets.
std::set<std::string> MimeTypes(const std::string& list) {
    std::set<std::string> types;
    std::istringstream in(list);
    for (std::string type; std::getline(in, type, ';');)
        if (!type.empty())
            types.insert(type);
    return types;
}

// Words as g_shell_parse_argv splits them: blanks between words, quotes ('...' literal, "..." with
// backslash escapes of $ ` " \ and newline), a backslash outside quotes escaping the next character.
std::vector<std::string> ShellWords(const std::string& line) {
    // Traced: a 'b c' "d\"e" gives the three words a, b c and d"e.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        // Set by any non-blank character, quotes included, so '' on its own still yields one empty
        // word.
        inWord = true;
        if (c == '\'') {
            // Single-quoted text is copied with no escapes, and i lands on the closing quote so
            // the loop's ++i steps past it.
            const std::size_t end = line.find('\'', i + 1);
            word += line.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::string("$`\"\\\n").find(line[i + 1]) != std::string::npos)
                    ++i;
                word += line[i];
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
        } else {
            word += c;
        }
    }
    // The last word has no blank after it to push it, so it is pushed here.
    if (inWord)
        words.push_back(word);
    return words;
}

// Each word with the thumbnailer codes replaced, as file managers do after splitting.
std::vector<std::string> Expand(const std::vector<std::string>& words,
                                const std::map<char, std::string>& codes) {
    // Codes are replaced inside each already split word, so a value holding spaces, such as the
    // path "my clip", stays one argument; "%%" gives "%", a '%' at a word's end is copied as it
    // is, and a code missing from the map makes at() throw, failing the test.
    std::vector<std::string> expanded;
    for (const std::string& word : words) {
        std::string out;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] == '%' && i + 1 < word.size()) {
                const char code = word[++i];
                out += code == '%' ? std::string("%") : codes.at(code);
            } else {
                out += word[i];
            }
        }
        expanded.push_back(out);
    }
    return expanded;
}

// Runs argv without a shell; the exit status, -1 when it did not exit.
int RunProgram(const std::vector<std::string>& argv) {
    // The pointers point into argv's own strings, so argv must outlive the execv; the list ends in
    // nullptr as execv requires.
    std::vector<char*> pointers;
    for (const std::string& arg : argv)
        pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    // In the child both output streams go to /dev/null; execv does no PATH search, so argv[0] must
    // already be a path, which RunEntry provides, and 127 is returned if the exec fails.
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which no test case expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Pixels hold Width times Height entries, row by row with no padding; Texts holds the PNG's text
// chunks by keyword.
struct TPngRead {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels; // 0x00RRGGBB
    std::map<std::string, std::string> Texts;
};

// png_destroy_read_struct frees the read and info structs together, so the deleter carries the
// info pointer, filled in once that struct is made.
struct TPngReadFree {
    png_infop Info = nullptr;
    void operator()(png_struct* png) { png_destroy_read_struct(&png, &Info, nullptr); }
};

struct TFileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Gives nullopt when the file cannot be opened, when libpng reports an error, or when the decoded
// image is not 8-bit RGB; the transforms turn 16-bit samples to 8, drop alpha and expand palettes,
// but a grey image stays grey and is rejected.
std::optional<TPngRead> ReadPng(const std::string& path) {
    const std::unique_ptr<FILE, TFileClose> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return std::nullopt;
    std::unique_ptr<png_struct, TPngReadFree> png(
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr));
    png_infop info = png_create_info_struct(png.get());
    png.get_deleter().Info = info;
    TPngRead read;
    // On a read error libpng jumps back here with a nonzero result; the return then runs the
    // unique_ptr deleters that close the file and free the structs.
    if (setjmp(png_jmpbuf(png.get())))
        return std::nullopt;
    png_init_io(png.get(), file.get());
    png_read_png(png.get(), info, PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_STRIP_ALPHA | PNG_TRANSFORM_EXPAND,
                 nullptr);
    if (png_get_color_type(png.get(), info) != PNG_COLOR_TYPE_RGB)
        return std::nullopt;
    read.Width = static_cast<int>(png_get_image_width(png.get(), info));
    read.Height = static_cast<int>(png_get_image_height(png.get(), info));
    png_bytepp rows = png_get_rows(png.get(), info);
    for (int y = 0; y < read.Height; ++y)
        for (int x = 0; x < read.Width; ++x) {
            // After the transforms each row holds 3 bytes a pixel; bytes 0x12 0x34 0x56 pack to
            // 0x00123456.
            const png_bytep p = rows[y] + 3 * x;
            read.Pixels.push_back(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
        }
    png_textp texts = nullptr;
    const int count = png_get_text(png.get(), info, &texts, nullptr);
    for (int i = 0; i < count; ++i)
        read.Texts[texts[i].key] = std::string(texts[i].text, texts[i].text_length);
    return read;
}

// Each test gets its own temporary folder and the keys of the thumbnailer entry file named by
// QV_THUMBNAILER_ENTRY.
class ThumbnailerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Temp.Made());
        std::string group;
        Entry = EntryKeys(QV_THUMBNAILER_ENTRY, group);
        ASSERT_EQ(group, "[Thumbnailer Entry]");
    }

    static std::string Program() {
        // The program is taken from beside the running test binary, found through /proc/self/exe,
        // so the tests run against the build tree and need procfs.
        return fs::read_symlink("/proc/self/exe").parent_path() / "quorvane-thumbs";
    }

    // Runs exec as a file manager would, on the video at path (given as a file:// URI for %u), into
    // output; the program as built in place of the bare name.
    int RunEntry(const std::string& exec, const std::string& path, const std::string& uri, int size,
                 const std::string& output) {
        // %s becomes the size, %u the URI, %i the plain path and %o the output file, the same
        // codes a file manager fills in.
        std::vector<std::string> argv =
            Expand(ShellWords(exec), {{'s', std::to_string(size)}, {'u', uri}, {'i', path}, {'o', output}});
        // The entry must name the program bare so a file manager finds it on PATH; only then is it
        // swapped for the built binary.
        EXPECT_EQ(argv.front(), "quorvane-thumbs");
        argv.front() = Program();
        return RunProgram(argv);
    }

    TTempFolder Temp{"qv-thumbnailer"};
    std::map<std::string, std::string> Entry;
};

} // namespace

TEST_F(ThumbnailerTest, EntryNamesTheProgramAndTheTypesTheWindowOpens) {
    EXPECT_EQ(Entry["TryExec"], "quorvane-thumbs");
    EXPECT_EQ(Entry["Exec"], "quorvane-thumbs --thumbnailer -s %s %u %o");
    std::string group;
    const std::set<std::string> types = MimeTypes(Entry["MimeType"]);
    // group is reused only as a required out-parameter; its value is not checked here.
    EXPECT_EQ(types, MimeTypes(EntryKeys(QV_DESKTOP_ENTRY, group)["MimeType"]));
    for (const TVideoMimeType& type : VideoMimeTypes())
        EXPECT_TRUE(types.count(type.MimeType)) << type.Extension << ": " << type.MimeType;
}

// A path with a space, a non-ASCII letter and a '#' (which a URI must escape); the frame from the
// middle (the keyframe there: one every second), the size bound by the long side and never above the
// video's, every fact the standard names.
TEST_F(ThumbnailerTest, WritesTheMiddleFrameWithItsFacts) {
    const testvideo::TVideoRecipe recipe{
        .Codec = testvideo::TCodec::H264Mp4, .Width = 320, .Height = 240, .Frames = 100};
    const std::string name = "my clip \u00e9#1.mp4";
    const std::string video = Temp.Path + name;
    fs::copy_file(testvideo::CachedVideo(recipe), video);
    // The escapes are a space as %20, é as its UTF-8 bytes C3 A9 and '#' as %23.
    const std::string uri = "file://" + Temp.Path + "my%20clip%20%C3%A9%231.mp4";
    struct stat facts {};
    ASSERT_EQ(stat(video.c_str(), &facts), 0);

    // Swapping %u for %i passes a plain path, yet Thumb::URI must still equal the escaped URI, so
    // the program has to build the URI itself.
    std::string byPath = Entry["Exec"];
    byPath.replace(byPath.find("%u"), 2, "%i");
    const struct {
        std::string Exec;
        int Size;
        int Width, Height;
    } cases[] = {
        {Entry["Exec"], 128, 128, 96},
        {Entry["Exec"], 256, 256, 192},
        {byPath, 1024, 320, 240}, // never above the video's own size
    };
    for (const auto& c : cases) {
        const std::string output = Temp.Path + "thumb " + std::to_string(c.Size) + ".png";
        ASSERT_EQ(RunEntry(c.Exec, video, uri, c.Size, output), 0) << c.Exec << " " << c.Size;
        const auto png = ReadPng(output);
        ASSERT_TRUE(png) << output;
        EXPECT_EQ(png->Width, c.Width) << c.Size;
        EXPECT_EQ(png->Height, c.Height) << c.Size;
        // The whole map is compared, so any extra text chunk also fails.
        const std::map<std::string, std::string> expected = {
            {"Thumb::URI", uri},
            {"Thumb::MTime", std::to_string(facts.st_mtime)},
            {"Thumb::Size", std::to_string(facts.st_size)},
            {"Thumb::Mimetype", "video/mp4"},
            {"Thumb::Image::Width", "320"},
            {"Thumb::Image::Height", "240"},
            {"Thumb::Movie::Length", "4"},
        };
        EXPECT_EQ(png->Texts, expected) << c.Size;
        const auto index = testvideo::ReadFrameIndex(png->Pixels.data(), png->Width, png->Height, png->Width);
        ASSERT_TRUE(index) << c.Size;
        // A frame from the keyframe at or before frame 50 (the middle of 100) up to frame 50
        // itself passes, whatever interval the recipe uses.
        EXPECT_GE(*index, 50 - recipe.KeyframeInterval) << c.Size;
        EXPECT_LE(*index, 50) << c.Size;
    }
}

// The picture the viewer sees: turned upright, pixels made square, HDR tone mapped, each by the decoder.
TEST_F(ThumbnailerTest, TakesTheDisplayedPicture) {
    using testvideo::TCodec;
    struct TSize {
        int Width, Height;
    };
    testvideo::TVideoRecipe rotated{.Codec = TCodec::H264Mp4, .Width = 240, .Height = 320, .Rotation = 90};
    // Square pixels of 16:9 shrink the displayed height: 240*9/16 = 135, so 240x135 is shown, and
    // at 128 the thumbnail becomes 128x72 (135*128/240).
    testvideo::TVideoRecipe anamorphic{.Codec = TCodec::H264Mp4, .Width = 240, .Height = 240, .SarNum = 16};
    anamorphic.SarDen = 9;
    testvideo::TVideoRecipe hdr{
        .Codec = TCodec::HevcMp4, .BitDepth = 10, .Transfer = testvideo::TTransfer::Pq};
    // The program's own thumbnails keep the width of a video with non-square pixels.
    const struct {
        const char* What;
        testvideo::TVideoRecipe Recipe;
        TSize Display;
        TSize Thumbnail;
    } cases[] = {
        {"rotated", rotated, {240, 320}, {96, 128}},
        {"anamorphic", anamorphic, {240, 135}, {128, 72}},
        {"hdr10", hdr, {320, 240}, {128, 96}},
    };
    for (const auto& c : cases) {
        const std::string video = Temp.Path + c.What + ".mp4";
        fs::copy_file(testvideo::CachedVideo(c.Recipe), video);
        const std::string output = Temp.Path + c.What + ".png";
        // The URI here is left unescaped, since these names hold no characters that need escaping.
        ASSERT_EQ(RunEntry(Entry["Exec"], video, "file://" + video, 128, output), 0) << c.What;
        const auto png = ReadPng(output);
        ASSERT_TRUE(png) << c.What;
        EXPECT_EQ(png->Width, c.Thumbnail.Width) << c.What;
        EXPECT_EQ(png->Height, c.Thumbnail.Height) << c.What;
        // The recorded image size is the displayed one, so the rotated case reports 240x320 and
        // the anamorphic one 240x135.
        EXPECT_EQ(png->Texts.at("Thumb::Image::Width"), std::to_string(c.Display.Width)) << c.What;
        EXPECT_EQ(png->Texts.at("Thumb::Image::Height"), std::to_string(c.Display.Height)) << c.What;
        EXPECT_TRUE(testvideo::ReadFrameIndex(png->Pixels.data(), png->Width, png->Height, png->Width))
            << c.What;
    }
}

// A file manager retries nothing it sees fail: no picture, and no temporary file either.
TEST_F(ThumbnailerTest, FailsWithoutWritingAnything) {
    const std::string good = testvideo::CachedVideo({.Codec = testvideo::TCodec::H264Mp4, .Frames = 50});
    const std::string videos = Temp.Path + "videos/";
    fs::create_directory(videos);
    // WriteBroken returns an empty string on success.
    ASSERT_EQ(testvideo::WriteBroken(videos + "garbage.mp4", testvideo::TBroken::Garbage), "");
    ASSERT_EQ(testvideo::WriteBroken(videos + "empty.mkv", testvideo::TBroken::Empty), "");
    ASSERT_EQ(testvideo::WriteBroken(videos + "cover.mkv", testvideo::TBroken::AudioWithCover), "");
    {
        // An MP4 cut in half loses its index, which the muxer writes last.
        std::ifstream in(good, std::ios::binary);
        // The extra parentheses keep the first iterator from being parsed as a function
        // declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(videos + "cut.mp4", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    std::ofstream(videos + "notes.mp4") << "not a video\n";
    const std::string outFolder = Temp.Path + "out/";
    fs::create_directory(outFolder);
    const std::string out = outFolder + "thumb.png";
    const struct {
        const char* What;
        std::vector<std::string> Args;
        int Exit;
    } cases[] = {
        {"missing file", {"-s", "128", videos + "missing.mp4", out}, 1},
        {"missing file as a URI", {"-s", "128", "file://" + videos + "missing.mp4", out}, 1},
        {"text", {"-s", "128", videos + "notes.mp4", out}, 1},
        {"garbage", {"-s", "128", videos + "garbage.mp4", out}, 1},
        {"empty", {"-s", "128", videos + "empty.mkv", out}, 1},
        {"no video stream", {"-s", "128", videos + "cover.mkv", out}, 1},
        {"cut in half", {"-s", "128", videos + "cut.mp4", out}, 1},
        {"a folder", {"-s", "128", videos, out}, 1},
        {"another scheme", {"-s", "128", "smb://server/share/clip.mp4", out}, 1},
        {"another host", {"-s", "128", "file://server" + good, out}, 1},
        {"broken escape", {"-s", "128", "file:///tmp/clip%2.mp4", out}, 1},
        {"no size", {good, out}, 2},
        {"size 0", {"-s", "0", good, out}, 2},
        {"size not a number", {"-s", "big", good, out}, 2},
        {"no output", {"-s", "128", good}, 2},
        {"an unknown option", {"-s", "128", "--frobnicate", good, out}, 2},
    };
    for (const auto& c : cases) {
        // Arguments are given directly here, without Exec expansion.
        std::vector<std::string> argv = {Program(), "--thumbnailer"};
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        EXPECT_EQ(RunProgram(argv), c.Exit) << c.What;
        EXPECT_TRUE(fs::is_empty(outFolder)) << c.What;
    }
}

// A call held up past the time limit (here held stopped, as a file that never ends decoding would
// hold it) ends as soon as it runs again, with nothing written.
TEST_F(ThumbnailerTest, GivesUpAfterTheTimeLimit) {
    // The larger video gives the decoder enough to do that the child can be stopped once the file
    // is open.
    const std::string video =
        testvideo::CachedVideo({.Codec = testvideo::TCodec::H264Mp4, .Width = 1280, .Height = 720});
    const std::string output = Temp.Path + "thumb.png";
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        const std::string program = Program();
        execl(program.c_str(), program.c_str(), "--thumbnailer", "-s", "128", video.c_str(), output.c_str(),
              nullptr);
        _exit(127);
    }
    // The watchdog is set before the video is opened: stopped once it is open, the call is past it.
    const auto opened = [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", error))
            if (fs::read_symlink(entry.path(), error) == video)
                return true;
        return false;
    };
    // The wait lasts at most 5 s, polling every 200 µs; if the open is never seen, the child is
    // stopped anyway and the exit check below reports the outcome.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!opened() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    // SIGSTOP cannot be caught, so the child stays frozen until WatchdogSeconds + 1 s have passed,
    // and its time limit has run out by the time SIGCONT resumes it.
    ASSERT_EQ(kill(child, SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::seconds(TThumbnailerCommand::WatchdogSeconds + 1));
    kill(child, SIGCONT);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "done before it was stopped, or not given up";
    // The whole temporary folder must be empty, so a leftover temporary file fails the test just
    // as a finished thumbnail would.
    EXPECT_TRUE(fs::is_empty(Temp.Path));
}
