// anigif frames FILE OUTDIR [--mirror M] [--stretch S] [--size WxH]
//
// Plays FILE in a player hosted without a window, at run time, and writes
// every frame it shows, in the order playback shows them, as
// OUTDIR/frame_001.png, frame_002.png, ... plus OUTDIR/frames.json with each
// frame's interval and the loop count. Each frame is written as soon as it is
// shown, row by row from the host's surface, so memory holds that surface
// (and the player) whatever the count and whatever the image's size.
//
// FILE "-" is standard input. OUTDIR must be missing or empty, so that no
// frame of an earlier run is taken for one of this run; it cannot be "-",
// as the frames are many files.
//
// Places where the host's background shows through get alpha 0 (see
// tools/capture/PlayerCapture.h for how they are told apart). A fit that
// leaves the control no pixels on one side shows nothing: that frame is
// written as one fully transparent row or column.

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "control/ucAniGIF.h"
#include "platform/headless/HeadlessHost.h"
#include "tools/anigif/AnimationJson.h"
#include "tools/anigif/Arguments.h"
#include "tools/anigif/Command.h"
#include "tools/capture/PlayerCapture.h"

namespace anigif::tool {
namespace {

constexpr const char* kUsage = "usage: anigif frames FILE OUTDIR [--mirror M] [--stretch S] [--size WxH]";

// A setting's value on the command line: its name or the player's code. The
// tables list the codes in order from 0, so a code is also its row.
struct Choice {
    const char* name;
    int32_t code;
    const char* meaning;  // one line of the help
};

constexpr Choice kStretchChoices[] = {
    {"clip", kStretchClip, "actual size; the player never grows past the image"},
    {"fit", kStretchFit, "fit inside the surface, proportions kept, may enlarge (the player's default)"},
    {"fill", kStretchFill, "fill the surface, proportions not kept"},
    {"shrink", kStretchShrink, "like fit, but never enlarged"},
    {"actual", kStretchActual, "actual size; the player takes the image's size"},
};
constexpr Choice kMirrorChoices[] = {
    {"none", kMirrorNone, "as stored (the default)"},
    {"horizontal", kMirrorHorizontal, "left and right swapped"},
    {"vertical", kMirrorVertical, "top and bottom swapped"},
    {"both", kMirrorBoth, "both (a half turn)"},
};

struct Options {
    std::string file, outDir;
    std::optional<int32_t> mirror, stretch;
    std::optional<std::pair<int, int>> size;
};

template <std::size_t N>
std::optional<int32_t> ParseChoice(const std::string& value, const Choice (&choices)[N]) {
    for (const Choice& c : choices)
        if (value == c.name) return c.code;
    int n = 0;
    if (ParseWholeNumber(value, 0, static_cast<int>(N) - 1, n)) return n;
    return std::nullopt;
}

template <std::size_t N>
std::string ChoiceProblem(const char* option, const Choice (&choices)[N]) {
    std::string problem = std::string("--") + option + " wants ";
    for (const Choice& c : choices) problem += std::string(c.name) + ", ";
    problem.resize(problem.size() - 2);
    return problem + " or 0.." + std::to_string(N - 1);
}

template <std::size_t N>
void ListChoices(std::ostream& out, const Choice (&choices)[N]) {
    for (const Choice& c : choices) {
        std::string name = c.name;
        name.resize(11, ' ');
        out << "      " << name << c.code << "  " << c.meaning << "\n";
    }
}

// What --help prints after the usage line.
std::string Help() {
    std::ostringstream help;
    help << kUsage << "\n\n"
         << "  --stretch S  how the player fits the animation to the surface, by name or code:\n";
    ListChoices(help, kStretchChoices);
    help << "  --mirror M   how the player mirrors it, by name or code:\n";
    ListChoices(help, kMirrorChoices);
    help << "  --size WxH   the surface in pixels, at most "
         << anigif::platform::HeadlessHost::kMaxSurfacePixels << " in all (default: the animation's size)";
    return help.str();
}

bool ParseSize(const std::string& text, std::pair<int, int>& size) {
    const auto x = text.find('x');
    if (x == std::string::npos) return false;
    const int side = anigif::platform::HeadlessHost::kMaxSurfaceSide;
    int w = 0, h = 0;
    if (!ParseWholeNumber(text.substr(0, x), 1, side, w) || !ParseWholeNumber(text.substr(x + 1), 1, side, h))
        return false;
    size = {w, h};
    return true;
}

std::string TakeOption(const std::string& name, const std::string& value, Options& o) {
    if (name == "size") {
        std::pair<int, int> s;
        if (!ParseSize(value, s))
            return "--size wants WxH with sides of 1.." + std::to_string(anigif::platform::HeadlessHost::kMaxSurfaceSide);
        o.size = s;
    } else if (name == "mirror") {
        o.mirror = ParseChoice(value, kMirrorChoices);
        if (!o.mirror) return ChoiceProblem("mirror", kMirrorChoices);
    } else {
        o.stretch = ParseChoice(value, kStretchChoices);
        if (!o.stretch) return ChoiceProblem("stretch", kStretchChoices);
    }
    return {};
}

// Empty when OUTDIR may take the frames: missing, or an empty directory.
std::string CheckOutDir(const std::string& outDir) {
    if (outDir == kStandardStream) return "OUTDIR cannot be standard output: the frames are files";
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(outDir, ec);
    if (!fs::exists(status)) return {};
    if (!fs::is_directory(status)) return outDir + " is not a directory";
    const bool empty = fs::is_empty(outDir, ec);
    if (ec) return "cannot look into " + outDir + ": " + ec.message();
    if (!empty) return outDir + " is not empty";
    return {};
}

// libpng reports a failure through a long jump out of its own calls; the
// message is kept for the caller.
void PngError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// The rows of one PNG, each converted from the host's surface as it is
// written, so no copy of the picture is held. False when libpng fails; it
// leaves its message in the error pointer.
bool WriteRows(png_structp png, png_infop info, std::FILE* file, const capture::ShownFrame& shown,
               std::vector<uint8_t>& row) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    // A frame without pixels on one side (a fit that leaves the control none)
    // is one clear row or column: a PNG needs a pixel.
    const bool empty = shown.width < 1 || shown.height < 1;
    const int w = std::max(shown.width, 1), h = std::max(shown.height, 1);
    png_init_io(png, file);
    // Frames of a large animation compress in a fraction of the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    row.assign(static_cast<std::size_t>(w) * 4, 0);
    for (int y = 0; y < h; ++y) {
        if (!empty) capture::StraightRow(shown, y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

// The frame on show as an RGBA PNG at `path`.
bool WritePng(const std::filesystem::path& path, const capture::ShownFrame& shown, std::vector<uint8_t>& row,
              std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = png && info && WriteRows(png, info, file, shown, row);
    if (!png || !info) error = "libpng could not start";
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (std::fclose(file) != 0 && written) {
        error = std::strerror(errno);
        written = false;
    }
    return written;
}

}  // namespace

int RunFrames(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    Options o;
    const Arguments a = ParseArguments(args, {"mirror", "stretch", "size"},
                                       [&](const std::string& name, const std::string& value) {
                                           return TakeOption(name, value, o);
                                       });
    std::string problem = !a.problem.empty() ? a.problem : a.operands.size() != 2 ? "expects FILE and OUTDIR" : "";
    if (problem.empty()) {
        o.file = a.operands[0];
        o.outDir = a.operands[1];
        problem = CheckOutDir(o.outDir);
    }
    if (a.help) {
        out << Help() << "\n";
        return kExitOk;
    }
    if (const auto status = EarlyExit("frames", kUsage, false, problem, out, err)) return *status;
    std::vector<uint8_t> bytes;
    if (!ReadInput("frames", o.file, in, bytes, err)) return kExitTrouble;

    capture::Options options;
    options.stretch = o.stretch;
    options.mirror = o.mirror;
    options.size = o.size;
    // The folder is made with the first frame, so a file the player refuses leaves none behind.
    bool folderMade = false;
    auto makeFolder = [&]() -> std::string {
        if (folderMade) return {};
        std::error_code ec;
        std::filesystem::create_directories(o.outDir, ec);
        if (ec) return "cannot create " + o.outDir + ": " + ec.message();
        folderMade = true;
        return {};
    };
    std::vector<uint8_t> row;  // one PNG row, reused by every frame
    const capture::Playback play = capture::Play(bytes, options, [&](const capture::ShownFrame& shown) {
        if (std::string problem = makeFolder(); !problem.empty()) return problem;
        char name[32];
        std::snprintf(name, sizeof name, "frame_%03d.png", static_cast<int>(shown.frame));
        std::string pngError;
        if (!WritePng(std::filesystem::path(o.outDir) / name, shown, row, pngError))
            return "cannot write " + std::string(name) + ": " + pngError;
        return std::string();
    });
    if (!play.loaded) {
        // Loaded or not, a surface the host cannot make is named as such.
        err << "anigif frames: " << InputName(o.file) << ": "
            << (play.problem.empty() ? std::string("the player cannot load it") : play.problem) << "\n";
        return kExitRejected;
    }
    if (!play.problem.empty()) {
        err << "anigif frames: " << InputName(o.file) << ": " << play.problem << "\n";
        return kExitTrouble;
    }
    if (std::string problem = makeFolder(); !problem.empty()) {
        err << "anigif frames: " << problem << "\n";
        return kExitTrouble;
    }

    // The surface's size, then the facts info gives under the same names.
    std::ostringstream json;
    json << "{\"width\":" << play.width << ",\"height\":" << play.height << ",";
    WriteAnimationFacts(json, {play.imageWidth, play.imageHeight, play.loops, HasLoopExtension(bytes),
                               static_cast<int32_t>(play.records.size())});
    json << ",\"frames\":[";
    for (std::size_t i = 0; i < play.shown.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%03d.png", static_cast<int>(play.shown[i].frame));
        json << (i ? "," : "") << "{\"frame\":" << play.shown[i].frame << ",\"file\":\"" << name
             << "\",\"interval\":";
        if (play.shown[i].interval) json << *play.shown[i].interval;
        else json << "null";
        json << "}";
    }
    json << "]}\n";
    const auto jsonPath = std::filesystem::path(o.outDir) / "frames.json";
    const std::string text = json.str();
    bool written = false;
    if (std::FILE* f = std::fopen(jsonPath.c_str(), "wb")) {
        written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        written = std::fclose(f) == 0 && written;
    }
    if (!written) {
        err << "anigif frames: cannot write " << jsonPath.string() << "\n";
        return kExitTrouble;
    }
    out << play.shown.size() << " frames written to " << o.outDir << "\n";
    return kExitOk;
}

}  // namespace anigif::tool
