#include "tools/anigif/AnimationJson.h"

#include <ostream>

namespace anigif::tool {

void WriteAnimationFacts(std::ostream& out, const AnimationFacts& facts) {
    out << "\"imageWidth\":" << facts.imageWidth << ",\"imageHeight\":" << facts.imageHeight
        << ",\"loops\":" << facts.loops << ",\"loopExtension\":" << (facts.loopExtension ? "true" : "false")
        << ",\"frameCount\":" << facts.frameCount;
}

}  // namespace anigif::tool
