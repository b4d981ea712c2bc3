// anigif export FILE OUT.gif [--frame N]
//
// Writes the one-image GIF stream that reading the player's AnimatedGIF
// property encodes for frame N (default 1): the frame's own rectangle, colour
// table and transparency, as the frame strip holds it. The player is loaded at
// run time in a host without a window and stepped to frame N as the step
// command (Action 3) does.

#include <charconv>
#include <cstdio>
#include <memory>
#include <ostream>

#include "control/ucAniGIF.h"
#include "platform/headless/HeadlessHost.h"
#include "tools/anigif/Command.h"

namespace anigif::tool {
namespace {

constexpr const char* kUsage = "usage: anigif export FILE OUT.gif [--frame N]";
constexpr int32_t kStepToNextFrame = 3;

}  // namespace

int RunExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> positional;
    int32_t frame = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--frame") {
            const std::string value = i + 1 < args.size() ? args[++i] : std::string();
            const char* end = value.data() + value.size();
            auto [ptr, ec] = std::from_chars(value.data(), end, frame);
            if (value.empty() || ec != std::errc{} || ptr != end || frame < 1) {
                err << "anigif export: --frame wants a frame number from 1\n" << kUsage << "\n";
                return kExitTrouble;
            }
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) {
        err << "anigif export: expects FILE and OUT.gif\n" << kUsage << "\n";
        return kExitTrouble;
    }
    const std::string& file = positional[0];
    const std::string& target = positional[1];

    std::vector<uint8_t> bytes;
    if (!ReadInputFile("export", file, bytes, err)) return kExitTrouble;

    anigif::platform::HeadlessHost host(1, 1);
    auto player = std::make_unique<ucAniGIF>(host);
    host.attach(*player);
    const anigif::platform::ByteArray array{0, {static_cast<long>(bytes.size())}, std::move(bytes)};
    if (!player->LoadAnimatedGIF_Array(array)) {
        err << "anigif export: " << file << ": the player cannot load it\n";
        return kExitRejected;
    }
    if (frame > player->FrameCount()) {
        err << "anigif export: " << file << " has " << player->FrameCount() << " frames, not " << frame << "\n";
        return kExitTrouble;
    }
    for (int32_t k = 1; k < frame; ++k) player->SetAction(kStepToNextFrame);

    const std::vector<uint8_t> stream = player->ExportCurrentFrameBytes();
    host.detach();
    player.reset();
    if (stream.empty()) {
        err << "anigif export: " << file << ": frame " << frame << " cannot be encoded\n";
        return kExitRejected;
    }
    bool written = false;
    if (std::FILE* f = std::fopen(target.c_str(), "wb")) {
        written = std::fwrite(stream.data(), 1, stream.size(), f) == stream.size();
        written = std::fclose(f) == 0 && written;
    }
    if (!written) {
        err << "anigif export: cannot write " << target << "\n";
        return kExitTrouble;
    }
    out << stream.size() << " bytes written to " << target << "\n";
    return kExitOk;
}

}  // namespace anigif::tool
