// anigif export FILE OUT.gif [--frame N]
//
// FILE "-" is standard input, OUT.gif "-" standard output (and then nothing
// else is written there).
// Writes the one-image GIF stream that reading the player's AnimatedGIF
// property encodes for frame N (default 1): the frame's own rectangle, colour
// table and transparency, as the frame strip holds it. The player is loaded at
// run time in a host without a window and stepped to frame N as the step
// command (Action 3) does.

#include <cstdio>
#include <limits>
#include <memory>
#include <ostream>

#include "control/ucAniGIF.h"
#include "platform/headless/HeadlessHost.h"
#include "tools/anigif/Arguments.h"
#include "tools/anigif/Command.h"

namespace anigif::tool {
namespace {

constexpr const char* kUsage = "usage: anigif export FILE OUT.gif [--frame N]";
constexpr int32_t kStepToNextFrame = 3;

}  // namespace

int RunExport(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    int frame = 1;
    const Arguments a = ParseArguments(args, {"frame"}, [&](const std::string&, const std::string& value) {
        return ParseWholeNumber(value, 1, std::numeric_limits<int>::max(), frame)
                   ? std::string()
                   : "--frame wants a frame number from 1";
    });
    const std::string problem = !a.problem.empty() ? a.problem : a.operands.size() != 2 ? "expects FILE and OUT.gif" : "";
    if (const auto status = EarlyExit("export", kUsage, a.help, problem, out, err)) return *status;
    const std::string& file = a.operands[0];
    const std::string& target = a.operands[1];

    std::vector<uint8_t> bytes;
    if (!ReadInput("export", file, in, bytes, err)) return kExitTrouble;

    anigif::platform::HeadlessHost host(1, 1);
    auto player = std::make_unique<ucAniGIF>(host);
    host.attach(*player);
    const anigif::platform::ByteArray array{0, {static_cast<long>(bytes.size())}, std::move(bytes)};
    if (!player->LoadAnimatedGIF_Array(array)) {
        err << "anigif export: " << InputName(file) << ": the player cannot load it\n";
        return kExitRejected;
    }
    if (frame > player->FrameCount()) {
        err << "anigif export: " << InputName(file) << " has " << player->FrameCount() << " frames, not " << frame
            << "\n";
        return kExitTrouble;
    }
    for (int32_t k = 1; k < frame; ++k) player->SetAction(kStepToNextFrame);

    const std::vector<uint8_t> stream = player->ExportCurrentFrameBytes();
    host.detach();
    player.reset();
    if (stream.empty()) {
        err << "anigif export: " << InputName(file) << ": frame " << frame << " cannot be encoded\n";
        return kExitRejected;
    }
    if (target == kStandardStream) {
        out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
        out.flush();
        if (!out) {
            err << "anigif export: cannot write standard output\n";
            return kExitTrouble;
        }
        return kExitOk;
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
