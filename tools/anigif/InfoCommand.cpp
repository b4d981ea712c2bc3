// anigif info FILE: the parser's view of a GIF as one JSON object.

#include <ostream>

#include "gif/GifParser.h"
#include "tools/anigif/Command.h"

namespace anigif::tool {
namespace {

void WriteJson(std::ostream& out, const GifState& gif, int32_t frames) {
    const ImageInfo& info = gif.imageInfo;
    out << "{\"frames\":" << frames << ",\"width\":" << info.width << ",\"height\":" << info.height
        << ",\"loops\":" << info.loops << ",\"frame\":[";
    for (int32_t i = 1; i <= frames; ++i) {
        const FrameRecord& r = gif.FrameTable(i);
        if (i > 1) out << ",";
        out << "{\"left\":" << r.left << ",\"top\":" << r.top << ",\"width\":" << r.width
            << ",\"height\":" << r.height << ",\"delay\":" << r.delay
            << ",\"disposal\":" << static_cast<int>(r.disposal)
            << ",\"transparent\":" << static_cast<int>(r.transparent)
            << ",\"transIndex\":" << static_cast<int>(r.transIndex) << ",\"palette\":" << r.palette << "}";
    }
    out << "]}\n";
}

}  // namespace

int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) {
        err << "anigif info: usage: anigif info FILE\n";
        return kExitTrouble;
    }
    const std::string& path = args[0];
    std::vector<uint8_t> bytes;
    if (!ReadInputFile("info", path, bytes, err)) return kExitTrouble;
    GifState gif;
    gif.GifBytes.Assign(1, std::move(bytes));
    BuildPowersOfTwo(gif);
    const int32_t frames = ParseGif(gif);
    if (frames == 0) {
        err << "anigif info: " << path
            << ": rejected: no frames (not GIF87a/GIF89a, no image, or an image without any colour table)\n";
        return kExitRejected;
    }
    WriteJson(out, gif, frames);
    return kExitOk;
}

}  // namespace anigif::tool
