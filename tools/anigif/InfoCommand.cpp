// anigif info FILE: the parser's view of a GIF as one JSON object, with the
// animation's facts (AnimationJson.h) and one entry per frame. FILE "-" is
// standard input.

#include <ostream>

#include "gif/GifParser.h"
#include "tools/anigif/AnimationJson.h"
#include "tools/anigif/Arguments.h"
#include "tools/anigif/Command.h"

namespace anigif::tool {
namespace {

constexpr const char* kUsage = "usage: anigif info FILE";

// The object opened here stays open across WriteAnimationFacts: the text after that call starts
// with a comma, so the call has to leave the brace unclosed and no comma of its own.
void WriteJson(std::ostream& out, const GifState& gif, int32_t frames, bool loopExtension) {
    const ImageInfo& info = gif.imageInfo;
    out << "{";
    WriteAnimationFacts(out, {info.width, info.height, info.loops, loopExtension, frames});
    out << ",\"frames\":[";
    for (int32_t i = 1; i <= frames; ++i) {
        // FrameTable is indexed from 1, so i serves as both the lookup index and the printed frame
        // number.
        const FrameRecord& r = gif.FrameTable(i);
        if (i > 1) out << ",";
        // The casts make the stream print numbers; a byte-sized value would otherwise come out as
        // a character.
        out << "{\"frame\":" << i << ",\"left\":" << r.left << ",\"top\":" << r.top << ",\"width\":" << r.width
            << ",\"height\":" << r.height << ",\"delay\":" << r.delay
            << ",\"disposal\":" << static_cast<int>(r.disposal)
            << ",\"transparent\":" << (r.transparent ? "true" : "false")
            << ",\"transIndex\":" << static_cast<int>(r.transIndex) << ",\"palette\":" << r.palette << "}";
    }
    out << "]}\n";
}

}  // namespace

int RunInfo(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    const Arguments a = ParseArguments(args, {}, {});
    // A parse problem outranks a wrong operand count, so one message at most is reported.
    const std::string problem = !a.problem.empty() ? a.problem : a.operands.size() != 1 ? "expects one FILE" : "";
    // Has to come before operands[0] is read, because the operand count is only enforced through
    // this return.
    if (const auto status = EarlyExit("info", kUsage, a.help, problem, out, err)) return *status;
    const std::string& path = a.operands[0];
    std::vector<uint8_t> bytes;
    if (!ReadInput("info", path, in, bytes, err)) return kExitTrouble;
    GifState gif;
    // The buffer is moved into the state, so bytes must not be read again below.
    gif.GifBytes.Assign(1, std::move(bytes));
    BuildPowersOfTwo(gif);
    bool loopExtension = false;
    const int32_t frames = ParseNotingLoopExtension(gif, loopExtension);
    // Returning before WriteJson keeps the output stream empty for a rejected input; only err gets
    // text.
    if (frames == 0) {
        err << "anigif info: " << InputName(path)
            << ": rejected: no frames (not GIF87a/GIF89a, no image, or an image without any colour table)\n";
        return kExitRejected;
    }
    WriteJson(out, gif, frames, loopExtension);
    return kExitOk;
}

}  // namespace anigif::tool
