// Writes the fuzzer's seed corpus with our test-video generator: tiny videos of every codec, FLV1
// streams that change their picture size, HDR and interlaced streams, a header that claims pictures
// far beyond what its stream codes and every kind of broken file. Usage:
// decoder_fuzz_seeds SEED_FOLDER WORK_FOLDER (the work folder, where the fuzzer keeps what it finds, is
// emptied).

#include "TestVideo.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: decoder_fuzz_seeds SEED_FOLDER WORK_FOLDER\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path seeds = argv[1];
    const fs::path work = argv[2];
    fs::remove_all(work);
    fs::create_directories(work);
    fs::create_directories(seeds);

    using testvideo::TBroken;
    using testvideo::TCodec;
    const struct {
        const char* Name;
        TCodec Codec;
        int BFrames;
    } videos[] = {
        {"flv1", TCodec::Flv1, 0},       {"h264", TCodec::H264Flv, 2},    {"f4v", TCodec::H264Mp4, 2},
        {"h264mkv", TCodec::H264Mkv, 2}, {"h264ts", TCodec::H264Ts, 2},   {"mpeg4avi", TCodec::Mpeg4Avi, 0},
        {"mpeg2ps", TCodec::Mpeg2Ps, 2}, {"vp9webm", TCodec::Vp9Webm, 0}, {"mpeg4mp4", TCodec::Mpeg4Mp4, 2}};
    for (const auto& video : videos) {
        testvideo::TVideoRecipe recipe{.Codec = video.Codec,
                                       .Width = 64,
                                       .Height = 48,
                                       .Frames = 30,
                                       .KeyframeInterval = 12,
                                       .BFrames = video.BFrames};
        const fs::path path = seeds / (std::string(video.Name) + testvideo::Extension(video.Codec));
        if (std::string error = testvideo::WriteVideo(path.string(), recipe); !error.empty()) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    // Streams whose pictures change size: the reader's buffers are sized once, from the opening
    // frames, and every other size has to be scaled into them. (No 8K first picture: a seed of a
    // megabyte would make every input the fuzzer tries up to that long.)
    const struct {
        const char* Name;
        int FirstWidth;
        int FirstHeight;
        bool EveryFrameResized;
    } resized[] = {{"first-small", 2, 2, false},
                   {"first-narrow", 2, 48, false},
                   {"first-large", 640, 480, false},
                   {"every-frame", 0, 0, true},
                   {"every-frame-small-first", 2, 2, true}};
    for (const auto& video : resized) {
        testvideo::TVideoRecipe recipe{.Codec = TCodec::Flv1,
                                       .Width = 64,
                                       .Height = 48,
                                       .Frames = 30,
                                       .KeyframeInterval = 12,
                                       .FirstWidth = video.FirstWidth,
                                       .FirstHeight = video.FirstHeight,
                                       .EveryFrameResized = video.EveryFrameResized};
        const fs::path path = seeds / (std::string("resized-") + video.Name + ".flv");
        if (std::string error = testvideo::WriteVideo(path.string(), recipe); !error.empty()) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    // Pictures that go through the filters: a PQ stream to the tone mapper, an interlaced one to the
    // deinterlacer (64 pixels wide is the least that has room for its moving bar).
    const struct {
        const char* Name;
        testvideo::TVideoRecipe Recipe;
    } filtered[] = {{"hdr-pq",
                     {.Codec = TCodec::HevcMp4,
                      .Width = 64,
                      .Height = 48,
                      .Frames = 30,
                      .KeyframeInterval = 12,
                      .BitDepth = 10,
                      .Transfer = testvideo::TTransfer::Pq,
                      .GreyPatches = true}},
                    {"interlaced",
                     {.Codec = TCodec::H264Ts,
                      .Width = 64,
                      .Height = 48,
                      .Frames = 30,
                      .KeyframeInterval = 12,
                      .BFrames = 2,
                      .Interlaced = true}}};
    for (const auto& video : filtered) {
        const fs::path path = seeds / (std::string(video.Name) + testvideo::Extension(video.Recipe.Codec));
        if (std::string error = testvideo::WriteVideo(path.string(), video.Recipe); !error.empty()) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    // MPEG-2 sequence headers that claim 4095x4095 over 64x48 pictures, at a level that allows 720x576:
    // refused at the open, but a changed byte or two lets them through to decode at the claimed size.
    {
        const testvideo::TVideoRecipe recipe{.Codec = TCodec::Mpeg2Ps,
                                             .Width = 64,
                                             .Height = 48,
                                             .Frames = 30,
                                             .KeyframeInterval = 12,
                                             .SpsWidth = 4095,
                                             .SpsHeight = 4095};
        const fs::path path = seeds / ("claims-4095" + testvideo::Extension(recipe.Codec));
        if (std::string error = testvideo::WriteVideo(path.string(), recipe); !error.empty()) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    const struct {
        const char* Name;
        TBroken Kind;
    } broken[] = {{"empty", TBroken::Empty},
                  {"garbage", TBroken::Garbage},
                  {"headeronly", TBroken::HeaderOnly},
                  {"truncated", TBroken::Truncated},
                  {"corrupted", TBroken::Corrupted}};
    for (const auto& file : broken) {
        const fs::path path = seeds / (std::string("broken-") + file.Name + ".flv");
        if (std::string error = testvideo::WriteBroken(path.string(), file.Kind); !error.empty()) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    return 0;
}
