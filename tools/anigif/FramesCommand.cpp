// anigif frames FILE OUTDIR [--mirror M] [--stretch S] [--size WxH]
//
// Plays FILE in a player hosted without a window, at run time, and writes
// every frame it shows, in the order playback shows them, as
// OUTDIR/frame_001.png, frame_002.png, ... plus OUTDIR/frames.json with each
// frame's interval and the loop count. Each frame is written as soon as it is
// shown, so memory holds one frame whatever the count.
// Places where the host's background shows through get alpha 0 (see
// tools/capture/PlayerCapture.h for how they are told apart). A fit that
// leaves the control no pixels on one side shows nothing: that frame is
// written as one fully transparent row or column.

#include <png.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "platform/headless/HeadlessHost.h"
#include "tools/anigif/Command.h"
#include "tools/capture/PlayerCapture.h"

namespace anigif::tool {
namespace {

constexpr const char* kUsage = "usage: anigif frames FILE OUTDIR [--mirror M] [--stretch S] [--size WxH]";

struct Options {
    std::string file, outDir;
    std::optional<int32_t> mirror, stretch;
    std::optional<std::pair<int, int>> size;
};

bool ParseInt(const std::string& text, int32_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && ptr == end;
}

bool ParseSize(const std::string& text, std::pair<int, int>& size) {
    const auto x = text.find('x');
    if (x == std::string::npos) return false;
    int32_t w = 0, h = 0;
    if (!ParseInt(text.substr(0, x), w) || !ParseInt(text.substr(x + 1), h)) return false;
    if (w < 1 || h < 1 || w > anigif::platform::HeadlessHost::kMaxSurfaceSide || h > anigif::platform::HeadlessHost::kMaxSurfaceSide)
        return false;
    size = {w, h};
    return true;
}

// Empty string on success, otherwise what is wrong.
std::string ParseOptions(const std::vector<std::string>& args, Options& o) {
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--mirror" || a == "--stretch" || a == "--size") {
            if (i + 1 >= args.size()) return a + " needs a value";
            const std::string& v = args[++i];
            int32_t n = 0;
            if (a == "--size") {
                std::pair<int, int> s;
                if (!ParseSize(v, s)) return "--size wants WxH with sides of 1.." +
                                             std::to_string(anigif::platform::HeadlessHost::kMaxSurfaceSide);
                o.size = s;
            } else if (!ParseInt(v, n)) {
                return a + " wants a whole number";
            } else if (a == "--mirror") {
                o.mirror = n;
            } else {
                o.stretch = n;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return "unknown option " + a;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return "expects FILE and OUTDIR";
    o.file = positional[0];
    o.outDir = positional[1];
    return {};
}

bool WritePng(const std::filesystem::path& path, int w, int h, const std::vector<uint8_t>& rgba, std::string& error) {
    if (w < 1 || h < 1) {
        // A picture needs a pixel; the control shows none, so every pixel is clear.
        const std::vector<uint8_t> clear(static_cast<std::size_t>(std::max(w, 1)) * std::max(h, 1) * 4, 0);
        return WritePng(path, std::max(w, 1), std::max(h, 1), clear, error);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    image.flags = PNG_IMAGE_FLAG_FAST;  // frames of a large animation compress in a fraction of the time
    if (png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace

int RunFrames(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    if (const std::string problem = ParseOptions(args, o); !problem.empty()) {
        err << "anigif frames: " << problem << "\n" << kUsage << "\n";
        return kExitTrouble;
    }
    std::vector<uint8_t> bytes;
    if (!ReadInputFile("frames", o.file, bytes, err)) return kExitTrouble;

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
    const capture::Playback play = capture::Play(bytes, options, [&](const capture::ShownFrame& shown) {
        if (std::string problem = makeFolder(); !problem.empty()) return problem;
        char name[32];
        std::snprintf(name, sizeof name, "frame_%03d.png", static_cast<int>(shown.frame));
        std::string pngError;
        if (!WritePng(std::filesystem::path(o.outDir) / name, shown.width, shown.height, shown.rgba, pngError))
            return "cannot write " + std::string(name) + ": " + pngError;
        return std::string();
    });
    if (!play.loaded) {
        err << "anigif frames: " << o.file << ": the player cannot load it\n";
        return kExitRejected;
    }
    if (!play.problem.empty()) {
        err << "anigif frames: " << o.file << ": " << play.problem << "\n";
        return kExitTrouble;
    }
    if (std::string problem = makeFolder(); !problem.empty()) {
        err << "anigif frames: " << problem << "\n";
        return kExitTrouble;
    }

    std::ostringstream json;
    json << "{\"loops\":" << play.loops << ",\"width\":" << play.width << ",\"height\":" << play.height
         << ",\"frames\":[";
    for (std::size_t i = 0; i < play.shown.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%03d.png", static_cast<int>(play.shown[i].frame));
        json << (i ? "," : "") << "{\"file\":\"" << name << "\",\"interval\":";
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
