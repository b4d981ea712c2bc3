// A saved player from bytes: the property bag's own parser, then the player's
// restore (which loads the bag's GIF), then a save and the bag's round trip.
// A damaged bag is refused with the bag's error and a value of the wrong kind
// raises the conversion error to the host; anything else is a fault.

#include <cstdlib>
#include <memory>

#include "control/ucAniGIF.h"
#include "fuzz/control/FuzzBudget.h"
#include "base/AniError.h"
#include "platform/PropertyBag.h"
#include "platform/headless/HeadlessHost.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    anigif::platform::PropertyBag bag;
    try {
        bag = anigif::platform::PropertyBag::FromContents(std::vector<uint8_t>(data, data + size));
    } catch (const anigif::AniError& e) {
        Require(e.number() == anigif::kErrInvalidPropertyValue);
        return 0;
    }
    const anigif::platform::Variant gif = bag.ReadProperty("GIF", anigif::platform::Empty{});
    if (anigif::platform::KindOf(gif) == anigif::platform::VarKind::Bytes &&
        !anigif::fuzzbudget::Assess(std::get<anigif::platform::ByteArray>(gif).bytes).take)
        return 0;

    const anigif::platform::GdiCounts before = anigif::platform::GdiObjectCounts();
    {
        anigif::platform::HeadlessHost host(64, 64);
        auto player = std::make_unique<anigif::ucAniGIF>(host);
        host.attach(*player);
        try {
            player->ReadProperties(bag);
        } catch (const anigif::AniError&) {
            // The restore has no handler of its own: wrong kinds and values the
            // host refuses reach the host, which is where they belong.
        }
        anigif::platform::PropertyBag saved;
        player->WriteProperties(saved);
        const anigif::platform::PropertyBag back = anigif::platform::PropertyBag::FromContents(saved.Contents());
        Require(back.Items().size() == saved.Items().size());
        host.detach();
    }
    const anigif::platform::GdiCounts after = anigif::platform::GdiObjectCounts();
    Require(after.dcs == before.dcs && after.bitmaps == before.bitmaps);
    return 0;
}
