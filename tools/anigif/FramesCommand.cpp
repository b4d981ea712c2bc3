// anigif frames FILE OUTDIR [--mirror M] [--stretch S] [--size WxH]
//
// Plays FILE in a player hosted without a window, at run time, and writes
// every frame it shows, in the order playback shows them, as
// OUTDIR/frame_001.png, frame_002.png, ... plus OUTDIR/frames.json with each
// frame's interval and the loop count.
//
// The player paints over its host's background and leaves it showing where the
// animation is transparent. To give those places alpha 0, two players run in
// lockstep on hosts with a black and a white background: a pixel that shows
// the background differs between the two, an opaque one does not. Per pixel,
// with channel values in 0..1, a = 1 - (white - black) and colour = black / a.

#include <png.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "control/ucAniGIF.h"
#include "gif/GifParser.h"
#include "platform/headless/HeadlessHost.h"
#include "tools/anigif/Command.h"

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
    if (w < 1 || h < 1 || w > platform::HeadlessHost::kMaxSurfaceSide || h > platform::HeadlessHost::kMaxSurfaceSide)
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
                                             std::to_string(platform::HeadlessHost::kMaxSurfaceSide);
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

// The animation's size as the player measures it (the largest right and bottom
// edge of its frames); nothing when the parser rejects the stream.
std::optional<std::pair<int, int>> AnimationSize(const std::vector<uint8_t>& bytes) {
    GifState gif;
    gif.GifBytes.Assign(1, bytes);
    BuildPowersOfTwo(gif);
    if (ParseGif(gif) == 0 || gif.imageInfo.width < 1 || gif.imageInfo.height < 1) return std::nullopt;
    return std::pair<int, int>{std::min(gif.imageInfo.width, platform::HeadlessHost::kMaxSurfaceSide),
                               std::min(gif.imageInfo.height, platform::HeadlessHost::kMaxSurfaceSide)};
}

// One player on its own host and form; the black and the white lane get the
// same calls in the same order.
struct Lane {
    Lane(int w, int h, platform::COLORREF background)
        : host(w, h, background), player(std::make_unique<ucAniGIF>(host)) {
        host.attach(*player);
    }
    ~Lane() {
        host.detach();
        player.reset();  // before its host, which it may still call
    }
    // The interval of the last timer the player set: after a tick, the one of
    // the frame it has just shown.
    std::optional<uint32_t> LastInterval() {
        const auto& calls = host.form().timerCalls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->kind == platform::HeadlessForm::TimerCall::Set) return it->interval;
        return std::nullopt;
    }
    std::optional<uint64_t> NextDue() {
        const auto& calls = host.form().timerCalls();
        if (calls.empty()) return std::nullopt;
        return host.form().dueTime(calls.back().window, calls.back().id);
    }
    platform::HeadlessHost host;
    std::unique_ptr<ucAniGIF> player;
};

// Both lanes' clocks forward to the next timer of the black lane; false when
// none is armed or the lanes disagree on it.
bool AdvanceToNextTick(Lane& black, Lane& white) {
    const auto due = black.NextDue();
    if (!due || white.NextDue() != due) return false;
    const uint64_t step = *due - black.host.form().now();
    black.host.form().advance(step);
    white.host.form().advance(step);
    return true;
}

std::vector<uint8_t> RecoverRGBA(const platform::HeadlessHost& black, const platform::HeadlessHost& white) {
    const std::vector<uint8_t> b = black.surfaceRGBA();
    const std::vector<uint8_t> w = white.surfaceRGBA();
    std::vector<uint8_t> out(b.size());
    for (std::size_t i = 0; i + 3 < b.size(); i += 4) {
        int spread = 0;
        for (int c = 0; c < 3; ++c) spread = std::max(spread, w[i + c] - b[i + c]);
        const int a = 255 - std::clamp(spread, 0, 255);
        for (int c = 0; c < 3; ++c) out[i + c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255, (b[i + c] * 255 + a / 2) / a));
        out[i + 3] = static_cast<uint8_t>(a);
    }
    return out;
}

bool WritePng(const std::filesystem::path& path, int w, int h, const std::vector<uint8_t>& rgba, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    if (png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

int RunFrames(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    if (const std::string problem = ParseOptions(args, o); !problem.empty()) {
        err << "anigif frames: " << problem << "\n" << kUsage << "\n";
        return kExitTrouble;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(o.file, bytes, error)) {
        err << "anigif frames: cannot read " << o.file << ": " << error << "\n";
        return kExitTrouble;
    }

    const auto measured = AnimationSize(bytes);
    const std::pair<int, int> size = o.size ? *o.size : measured.value_or(std::pair<int, int>{1, 1});
    Lane black(size.first, size.second, 0x000000);
    Lane white(size.first, size.second, 0xFFFFFF);
    for (Lane* lane : {&black, &white}) {
        if (o.stretch) lane->player->SetStretch(*o.stretch);
        if (o.mirror) lane->player->SetMirrored(*o.mirror);
    }
    platform::ByteArray array{0, {static_cast<long>(bytes.size())}, bytes};
    const bool loadedBlack = black.player->LoadAnimatedGIF_Array(array);
    const bool loadedWhite = white.player->LoadAnimatedGIF_Array(array);
    if (!loadedBlack || !loadedWhite) {
        err << "anigif frames: " << o.file << ": the player cannot load it\n";
        return kExitRejected;
    }

    std::error_code ec;
    std::filesystem::create_directories(o.outDir, ec);
    if (ec) {
        err << "anigif frames: cannot create " << o.outDir << ": " << ec.message() << "\n";
        return kExitTrouble;
    }

    // The host shows the control and paints it: frame 1.
    for (Lane* lane : {&black, &white}) {
        lane->player->Show();
        lane->host.Refresh();
    }
    // Frames 2..n are built about 20 ms after frame 1 is shown; playback starts then.
    while (black.player->HasPendingBuild()) {
        if (!AdvanceToNextTick(black, white)) break;
    }

    const int32_t n = black.player->FrameCount();
    std::vector<std::optional<uint32_t>> intervals;
    std::pair<int, int> shownSize = size;
    for (int32_t k = 1; k <= n; ++k) {
        if (k > 1 && !AdvanceToNextTick(black, white)) break;  // playback stopped (or never ran)
        if (black.player->CurrentFrameIndex() != k || white.player->CurrentFrameIndex() != k) {
            err << "anigif frames: " << o.file << ": playback left frame " << k << " out\n";
            return kExitTrouble;
        }
        // The player may have sized its surface to the image (Stretch 1, 3, 4).
        const int w = black.host.surfaceWidth(), h = black.host.surfaceHeight();
        if (w != white.host.surfaceWidth() || h != white.host.surfaceHeight()) {
            err << "anigif frames: " << o.file << ": the two players' surfaces differ\n";
            return kExitTrouble;
        }
        if (k == 1) shownSize = {w, h};
        char name[32];
        std::snprintf(name, sizeof name, "frame_%03d.png", static_cast<int>(k));
        if (!WritePng(std::filesystem::path(o.outDir) / name, w, h, RecoverRGBA(black.host, white.host), error)) {
            err << "anigif frames: cannot write " << name << ": " << error << "\n";
            return kExitTrouble;
        }
        // A timer armed now times the frame just shown; a frame playback never
        // times (a single frame, the end of the loops) has no interval.
        const bool timed = black.NextDue().has_value();
        intervals.push_back(timed ? black.LastInterval() : std::nullopt);
    }

    std::ostringstream json;
    json << "{\"loops\":" << black.player->Loops() << ",\"width\":" << shownSize.first
         << ",\"height\":" << shownSize.second
         << ",\"frames\":[";
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%03d.png", static_cast<int>(i + 1));
        json << (i ? "," : "") << "{\"file\":\"" << name << "\",\"interval\":";
        if (intervals[i]) json << *intervals[i];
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
    out << intervals.size() << " frames written to " << o.outDir << "\n";
    return kExitOk;
}

const Registrar kFrames{{"frames", "FILE OUTDIR [--mirror M] [--stretch S] [--size WxH]",
                         "play FILE and write every frame shown as a PNG, with frames.json", RunFrames}};

}  // namespace
}  // namespace anigif::tool
