// quorvane-testvideo: writes a test video (every frame shows its index), a broken file, or reads the
// index back from a picture. Exit codes: 0 done, 1 failed (or the picture is no frame of ours),
// 2 usage error.

#include "TestVideo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

// Printed to stdout only for --help or -h, which exits 0 at once; every usage error points the
// user back to it.
const char* const kUsage =
    "usage: quorvane-testvideo [--codec NAME] [--size WxH] [--rate N[/D]|DECIMAL]\n"
    "                          [--seconds S | --frames N] [--gop N] [--bframes N] [--sar N:D]\n"
    "                          [--rotate DEG] [--mirror] [--patches] [--matrix M] [--full-range]\n"
    "                          [--depth 8|10] [--chroma 420|422|444] [--vfr] [--cover]\n"
    "                          [--first-size WxH] [--resize-every-frame] [--sps-size WxH]\n"
    "                          [--transfer sdr|pq|hlg] [--grey-patches] [--interlaced]\n"
    "                          [--dull N] [--flat FROM:COUNT] [--timed-every N] OUT\n"
    "       quorvane-testvideo --broken empty|garbage|headeronly|truncated|corrupted|coveronly OUT\n"
    "       quorvane-testvideo --read PICTURE\n"
    "\n"
    "Writes a test video whose frames show their own index as black and white blocks (and digits).\n"
    "  --codec    flv1: Sorenson H.263 in FLV; h264: H.264 in FLV (default); f4v: H.264 in MP4;\n"
    "             h264mov, h264mkv, h264ts, mpeg4mp4, mpeg4mov, mpeg4avi, mpeg4avi-noidx (no idx1),\n"
    "             mpeg4-3gp, mpeg2ps, hevcmp4, vp8webm, vp8mkv, vp9webm, vp9mkv, av1mkv, wmv2asf,\n"
    "             theoraogv, h264m2ts, proresmov (--depth 10 --chroma 422), mjpegavi (--full-range)\n"
    "  --size     frame size, even numbers (default 320x240)\n"
    "  --rate     frames per second: 25, 30000/1001, 29.97 (taken as 30000/1001), 12.5 (default 25)\n"
    "  --seconds  length in seconds (frames = seconds x rate, rounded)\n"
    "  --frames   number of frames (default 50)\n"
    "  --gop      frames from one keyframe to the next (default 25)\n"
    "  --bframes  B-frames between references, H.264 only (default 2)\n"
    "  --sar      sample aspect ratio written into the stream (default 1:1)\n"
    "  --rotate   degrees the picture is turned clockwise for display: 0, 90, 180, 270 (MP4, MOV, 3GP)\n"
    "  --mirror   the display matrix also flips the picture left to right\n"
    "  --patches  six saturated colour patches in place of the digits\n"
    "  --matrix   601, 709 or 2020: the YUV matrix written and declared (default: none declared)\n"
    "  --full-range  full-range samples, declared so\n"
    "  --depth    bits per sample, 8 or 10 (default 8)\n"
    "  --chroma   chroma subsampling, 420, 422 or 444 (default 420)\n"
    "  --vfr      from the middle frame on, every frame lasts two frame periods\n"
    "  --cover    a 320x320 PNG cover picture attached (Matroska only)\n"
    "  --first-size  flv1 only: the first frame's size (even, 2 to 65534), the others keep --size\n"
    "  --resize-every-frame  flv1 only: each frame a size of its own around --size\n"
    "  --sps-size the size the stream's header declares instead: the SPS of the H.264 codecs\n"
    "             (multiples of 16), the sequence headers of mpeg2ps (16 to 4095)\n"
    "  --transfer pq (HDR10: with mastering display and light levels) or hlg: an HDR stream,\n"
    "             BT.2020, 10-bit (--depth 10 implied), limited range; hevcmp4, vp9webm, vp9mkv\n"
    "  --grey-patches  six grey patches at known 10-bit codes in place of the digits (--depth 10)\n"
    "  --interlaced  coded as fields, top field first, a bar moving each field in place of the\n"
    "             digits; mpeg2ps and the H.264 codecs\n"
    "  --dull     the first N frames are uniform black\n"
    "  --flat     COUNT uniform mid-grey frames from frame FROM on (after the dull ones)\n"
    "  --timed-every  mpeg2ps only: only every Nth video packet header keeps its times\n"
    "  --broken   writes a broken file of the given kind instead\n"
    "  --read     prints the frame index a picture shows; exit 1 when it shows none\n";

// Reports to stderr and exits with code 2, the usage-error code, so callers never continue past it
// and need no return or value after the call.
[[noreturn]] void UsageError(const std::string& what) {
    std::fprintf(stderr, "quorvane-testvideo: %s (see --help)\n", what.c_str());
    std::exit(2);
}

// Maps each --codec name to its codec. The lookup compares the whole name exactly and is
// case-sensitive; since every name here is distinct, at most one entry matches.
const struct {
    const char* Name;
    testvideo::TCodec Codec;
} kCodecs[] = {
    {"flv1", testvideo::TCodec::Flv1},           {"h264", testvideo::TCodec::H264Flv},
    {"f4v", testvideo::TCodec::H264Mp4},         {"h264mov", testvideo::TCodec::H264Mov},
    {"h264mkv", testvideo::TCodec::H264Mkv},     {"h264ts", testvideo::TCodec::H264Ts},
    {"mpeg4mp4", testvideo::TCodec::Mpeg4Mp4},   {"mpeg4mov", testvideo::TCodec::Mpeg4Mov},
    {"mpeg4avi", testvideo::TCodec::Mpeg4Avi},   {"mpeg4avi-noidx", testvideo::TCodec::Mpeg4AviNoIndex},
    {"mpeg4-3gp", testvideo::TCodec::Mpeg4_3gp}, {"mpeg2ps", testvideo::TCodec::Mpeg2Ps},
    {"hevcmp4", testvideo::TCodec::HevcMp4},     {"vp8webm", testvideo::TCodec::Vp8Webm},
    {"vp8mkv", testvideo::TCodec::Vp8Mkv},       {"vp9webm", testvideo::TCodec::Vp9Webm},
    {"vp9mkv", testvideo::TCodec::Vp9Mkv},       {"av1mkv", testvideo::TCodec::Av1Mkv},
    {"wmv2asf", testvideo::TCodec::Wmv2Asf},     {"theoraogv", testvideo::TCodec::TheoraOgv},
    {"h264m2ts", testvideo::TCodec::H264M2ts},   {"proresmov", testvideo::TCodec::ProresMov},
    {"mjpegavi", testvideo::TCodec::MjpegAvi},
};

// Accepts only plain decimal digits: no sign, no spaces, no decimal point. The 12-digit cap keeps
// the value under 10^12, so std::stoll cannot overflow. Leading zeros are allowed ("007" gives 7)
// and so is zero; callers apply their own bounds.
std::optional<long long> ParseInt(const std::string& s) {
    if (s.empty() || s.size() > 12)
        return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9')
            return std::nullopt;
    return std::stoll(s);
}

// Returns a value from 1 to max. The default max of 10^9 fits an int, so the cast cannot wrap.
int PositiveInt(const std::string& opt, const std::string& value, long long max = 1000000000) {
    auto n = ParseInt(value);
    if (!n || *n < 1 || *n > max)
        UsageError(opt + " wants a whole number from 1 to " + std::to_string(max) + ", not '" + value + "'");
    return static_cast<int>(*n);
}

// "N", "N/D" or a decimal such as 29.97 (NTSC-like decimals become N*1000/1001).
bool ParseRate(const std::string& s, int& num, int& den) {
    // "N/D": both parts must be 1 to 10^9. The fraction is reduced at the end, so "50/4" becomes
    // 25/2.
    if (auto slash = s.find('/'); slash != std::string::npos) {
        auto n = ParseInt(s.substr(0, slash)), d = ParseInt(s.substr(slash + 1));
        if (!n || !d || *n < 1 || *d < 1 || *n > 1000000000 || *d > 1000000000)
            return false;
        num = static_cast<int>(*n);
        den = static_cast<int>(*d);
    } else if (auto dot = s.find('.'); dot != std::string::npos) {
        const std::string whole = s.substr(0, dot), frac = s.substr(dot + 1);
        auto w = ParseInt(whole.empty() ? "0" : whole), f = ParseInt(frac);
        if (!w || !f || frac.size() > 6)
            return false;
        long long scale = 1;
        for (size_t i = 0; i < frac.size(); ++i)
            scale *= 10;
        const long long n = *w * scale + *f;
        if (n < 1)
            return false;
        const double v = static_cast<double>(n) / scale;
        // ntsc is the whole rate this value would be if divided by 1.001. For 29.97: 29.97 x 1.001
        // = 29.99997, rounded to 30.
        const double ntsc = std::round(v * 1.001);
        // The NTSC form is chosen only when the fraction is not all zeros and v is within 0.005 of
        // ntsc/1.001. So 29.97 becomes 30000/1001 and 23.976 becomes 24000/1001. "12.5" gives ntsc
        // 13 and misses by 0.49, so it stays exact. "30.0" has f = 0 and stays 30/1.
        if (*f != 0 && ntsc >= 1 && std::abs(v - ntsc / 1.001) < 0.005) {
            num = static_cast<int>(ntsc) * 1000;
            den = 1001;
        } else {
            // An exact decimal is reduced: 125/10 has gcd 5 and becomes 25/2. Numerators above
            // 10^9 are refused so the result fits an int.
            const long long g = std::gcd(n, scale);
            if (n / g > 1000000000)
                return false;
            num = static_cast<int>(n / g);
            den = static_cast<int>(scale / g);
        }
    } else {
        // A whole rate is limited to 1 to 10^6, tighter than the N/D form.
        auto n = ParseInt(s);
        if (!n || *n < 1 || *n > 1000000)
            return false;
        num = static_cast<int>(*n);
        den = 1;
    }
    // This final reduction matters for N/D and for NTSC rates whose numerator shares a factor with
    // 1001. For example, "6.993" gives ntsc 7, so 7000/1001 reduces to 1000/143.
    const int g = std::gcd(num, den);
    num /= g;
    den /= g;
    return true;
}

// Splits at the first separator only, so "320x240x1" fails because "240x1" is not all digits. a
// and b are written only on success, which lets callers try a second separator after a failure.
bool ParsePair(const std::string& s, char sep, int& a, int& b) {
    const auto at = s.find(sep);
    if (at == std::string::npos)
        return false;
    auto x = ParseInt(s.substr(0, at)), y = ParseInt(s.substr(at + 1));
    // Both parts must be 1 to 10^6; zero is refused, so a pair of 0 x 0 cannot be given.
    if (!x || !y || *x < 1 || *y < 1 || *x > 1000000 || *y > 1000000)
        return false;
    a = static_cast<int>(*x);
    b = static_cast<int>(*y);
    return true;
}

} // namespace

// Three modes: --read prints a picture's frame index, --broken writes a broken file, and otherwise
// a video is written from the recipe. Exit code 0 means done, 1 means failed, 2 means usage error.
int main(int argc, char** argv) {
    using namespace testvideo;
    std::vector<std::string> args(argv + 1, argv + argc);
    // A bare invocation is a usage error (exit 2), not a request for help.
    if (args.empty())
        UsageError("no output file given");

    TVideoRecipe recipe;
    // --seconds is held back and turned into frames only after the loop, because --rate may come
    // later on the command line.
    std::optional<double> seconds;
    // Used to refuse --seconds and --frames together.
    bool framesGiven = false;
    // Used so that an HDR transfer implies 10 bits only when --depth was not given.
    bool depthGiven = false;
    std::optional<std::string> broken, read, out;

    // Later options override earlier ones; giving --codec twice keeps the last. Value-less flags
    // are matched first, before the generic branch below.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--resize-every-frame") {
            recipe.EveryFrameResized = true;
            continue;
        }
        if (a == "--mirror") {
            recipe.Mirror = true;
            continue;
        }
        if (a == "--patches") {
            recipe.ColourPatches = true;
            continue;
        }
        if (a == "--full-range") {
            recipe.FullRange = true;
            continue;
        }
        if (a == "--cover") {
            recipe.Cover = true;
            continue;
        }
        if (a == "--vfr") {
            recipe.VariableRate = true;
            continue;
        }
        if (a == "--grey-patches") {
            recipe.GreyPatches = true;
            continue;
        }
        if (a == "--interlaced") {
            recipe.Interlaced = true;
            continue;
        }
        // Any other argument that starts with '-' and is longer than one character is an option
        // taking the next argument as its value, whatever that value looks like. A lone "-" falls
        // through and is taken as the output file.
        if (a.size() > 1 && a[0] == '-') {
            if (i + 1 >= args.size())
                UsageError(a + " wants a value");
            // The value is consumed before the option name is checked, so an unknown option is
            // reported only after taking its value.
            const std::string v = args[++i];
            if (a == "--codec") {
                bool known = false;
                // The loop does not stop at a match; since the names are distinct, at most one
                // entry matches.
                for (const auto& codec : kCodecs)
                    if (v == codec.Name) {
                        recipe.Codec = codec.Codec;
                        known = true;
                    }
                if (!known)
                    UsageError("unknown --codec '" + v + "'");
            } else if (a == "--rotate") {
                if (v != "0" && v != "90" && v != "180" && v != "270")
                    UsageError("--rotate wants 0, 90, 180 or 270, not '" + v + "'");
                // std::stoi cannot fail here, because v is one of the four strings just checked.
                recipe.Rotation = std::stoi(v);
            } else if (a == "--matrix") {
                if (v == "601")
                    recipe.Matrix = TMatrix::Bt601;
                else if (v == "709")
                    recipe.Matrix = TMatrix::Bt709;
                else if (v == "2020")
                    recipe.Matrix = TMatrix::Bt2020;
                else
                    UsageError("--matrix wants 601, 709 or 2020, not '" + v + "'");
            } else if (a == "--depth") {
                if (v != "8" && v != "10")
                    UsageError("--depth wants 8 or 10, not '" + v + "'");
                recipe.BitDepth = std::stoi(v);
                depthGiven = true;
            } else if (a == "--transfer") {
                if (v == "sdr")
                    recipe.Transfer = TTransfer::Sdr;
                else if (v == "pq")
                    recipe.Transfer = TTransfer::Pq;
                else if (v == "hlg")
                    recipe.Transfer = TTransfer::Hlg;
                else
                    UsageError("--transfer wants sdr, pq or hlg, not '" + v + "'");
            } else if (a == "--dull") {
                auto n = ParseInt(v);
                // Zero is allowed. The cap matches the frame limit, but no comparison with Frames
                // is made here.
                if (!n || *n > 16000000)
                    UsageError("--dull wants a whole number of frames, not '" + v + "'");
                recipe.DullFrames = static_cast<int>(*n);
            } else if (a == "--timed-every") {
                auto n = ParseInt(v);
                if (!n || *n > 16000000)
                    UsageError("--timed-every wants a whole number, not '" + v + "'");
                recipe.TimedEvery = static_cast<int>(*n);
            } else if (a == "--flat") {
                const auto colon = v.find(':');
                auto from = ParseInt(v.substr(0, colon));
                // A missing colon leaves count empty, which makes the option an error. FROM and
                // COUNT may each be 0.
                auto count = colon == std::string::npos ? std::nullopt : ParseInt(v.substr(colon + 1));
                if (!from || !count || *from > 16000000 || *count > 16000000)
                    UsageError("--flat wants FROM:COUNT, like 20:10, not '" + v + "'");
                recipe.FlatFramesFrom = static_cast<int>(*from);
                recipe.FlatFramesCount = static_cast<int>(*count);
            } else if (a == "--chroma") {
                if (v == "420")
                    recipe.Chroma = TChroma::Yuv420;
                else if (v == "422")
                    recipe.Chroma = TChroma::Yuv422;
                else if (v == "444")
                    recipe.Chroma = TChroma::Yuv444;
                else
                    UsageError("--chroma wants 420, 422 or 444, not '" + v + "'");
            } else if (a == "--size") {
                if (!ParsePair(v, 'x', recipe.Width, recipe.Height) &&
                    !ParsePair(v, 'X', recipe.Width, recipe.Height))
                    UsageError("--size wants WxH, like 320x240, not '" + v + "'");
                // Only a size that parsed is checked further: both sides even and from 16 to 8192.
                if (recipe.Width % 2 || recipe.Height % 2 || recipe.Width < 16 || recipe.Height < 16 ||
                    recipe.Width > 8192 || recipe.Height > 8192)
                    UsageError("--size wants even numbers from 16 to 8192, not '" + v + "'");
            } else if (a == "--rate") {
                // On failure the parser may have written only one of the two fields, but the usage
                // error exits before they are used.
                if (!ParseRate(v, recipe.RateNum, recipe.RateDen))
                    UsageError("--rate wants N, N/D or a decimal like 29.97, not '" + v + "'");
            } else if (a == "--seconds") {
                char* end = nullptr;
                const double s = std::strtod(v.c_str(), &end);
                // The whole string must parse, with no trailing text. !(s > 0) also rejects NaN,
                // and the 10^6 cap rejects infinity.
                if (v.empty() || *end || !(s > 0) || s > 1e6)
                    UsageError("--seconds wants a positive number, not '" + v + "'");
                seconds = s;
            } else if (a == "--frames") {
                recipe.Frames = PositiveInt(a, v, 16000000);
                framesGiven = true;
            } else if (a == "--gop") {
                recipe.KeyframeInterval = PositiveInt(a, v, 100000);
            } else if (a == "--bframes") {
                // Zero is allowed here, unlike options read with PositiveInt.
                auto n = ParseInt(v);
                if (!n || *n > 16)
                    UsageError("--bframes wants a whole number from 0 to 16, not '" + v + "'");
                recipe.BFrames = static_cast<int>(*n);
            } else if (a == "--sar") {
                if (!ParsePair(v, ':', recipe.SarNum, recipe.SarDen) &&
                    !ParsePair(v, '/', recipe.SarNum, recipe.SarDen))
                    UsageError("--sar wants N:D, like 4:3, not '" + v + "'");
            } else if (a == "--first-size") {
                // Zero is already refused by ParsePair, and odd sides by the check below, so the
                // smallest accepted size is 2x2.
                if (!ParsePair(v, 'x', recipe.FirstWidth, recipe.FirstHeight) &&
                    !ParsePair(v, 'X', recipe.FirstWidth, recipe.FirstHeight))
                    UsageError("--first-size wants WxH, like 2x2, not '" + v + "'");
                if (recipe.FirstWidth % 2 || recipe.FirstHeight % 2 || recipe.FirstWidth > 65534 ||
                    recipe.FirstHeight > 65534)
                    UsageError("--first-size wants even numbers from 2 to 65534, not '" + v + "'");
            } else if (a == "--sps-size") {
                // Beyond ParsePair's 1 to 10^6, no range or multiple-of-16 check is made here.
                if (!ParsePair(v, 'x', recipe.SpsWidth, recipe.SpsHeight) &&
                    !ParsePair(v, 'X', recipe.SpsWidth, recipe.SpsHeight))
                    UsageError("--sps-size wants WxH, like 7680x4320, not '" + v + "'");
            } else if (a == "--broken") {
                broken = v;
            } else if (a == "--read") {
                read = v;
            } else {
                UsageError("unknown option " + a);
            }
        } else {
            // Only one positional argument is allowed.
            if (out)
                UsageError("more than one output file given");
            out = a;
        }
    }

    // --read cannot be combined with an output file or --broken. Any recipe options given
    // alongside it are parsed but not used.
    if (read) {
        if (out || broken)
            UsageError("--read takes only the picture");
        // Exit 1 covers both a picture that cannot be read and one that shows no frame of ours;
        // the index is printed to stdout.
        auto index = ReadFrameIndexFromFile(*read);
        if (!index) {
            std::fprintf(stderr, "quorvane-testvideo: %s shows no test frame index\n", read->c_str());
            return 1;
        }
        std::printf("%d\n", *index);
        return 0;
    }
    // Both --broken and video writing need the output file.
    if (!out)
        UsageError("no output file given");

    // The kind is checked only here, after the loop. Recipe options are ignored in this mode.
    if (broken) {
        TBroken kind;
        if (*broken == "empty")
            kind = TBroken::Empty;
        else if (*broken == "garbage")
            kind = TBroken::Garbage;
        else if (*broken == "headeronly")
            kind = TBroken::HeaderOnly;
        else if (*broken == "truncated")
            kind = TBroken::Truncated;
        else if (*broken == "corrupted")
            kind = TBroken::Corrupted;
        else if (*broken == "coveronly")
            kind = TBroken::AudioWithCover;
        else
            UsageError("--broken wants empty, garbage, headeronly, truncated, corrupted or coveronly, not '" +
                       *broken + "'");
        // WriteBroken returns an empty string on success and an error message otherwise, which is
        // printed with exit code 1.
        if (std::string err = WriteBroken(*out, kind); !err.empty()) {
            std::fprintf(stderr, "quorvane-testvideo: %s\n", err.c_str());
            return 1;
        }
        return 0;
    }

    if (seconds) {
        if (framesGiven)
            UsageError("give --seconds or --frames, not both");
        // The frame count is rounded from seconds times the rate: 10 s at 29.97 is 10 x 30000 /
        // 1001 = 299.7, which becomes 300 frames.
        const double frames = std::round(*seconds * recipe.RateNum / recipe.RateDen);
        // A very short length can round to zero: 0.01 s at 25 fps gives 0.25, rounded to 0, which
        // is refused.
        if (frames < 1 || frames > 16000000)
            UsageError("--seconds gives " + std::to_string(static_cast<long long>(frames)) +
                       " frames; want 1 to 16000000");
        recipe.Frames = static_cast<int>(frames);
    }
    // Only an implied depth is changed. An explicit --depth 8 with pq or hlg is passed on
    // unchanged.
    if (recipe.Transfer != TTransfer::Sdr && !depthGiven)
        recipe.BitDepth = 10;
    // Flv1 has no B-frames, so the default of 2 is cleared. Only Flv1 may change size; checking
    // FirstWidth alone is enough, because ParsePair always sets both sides to nonzero.
    if (recipe.Codec == TCodec::Flv1)
        recipe.BFrames = 0;
    else if (recipe.FirstWidth != 0 || recipe.EveryFrameResized)
        UsageError("only --codec flv1 changes the picture size");

    // WriteVideo reports a bad recipe, a missing encoder or an I/O failure as a message, which is
    // printed with exit code 1.
    if (std::string err = WriteVideo(*out, recipe); !err.empty()) {
        std::fprintf(stderr, "quorvane-testvideo: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
