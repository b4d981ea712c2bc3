#pragma once
// What the tests reach behind the widget's Qt face: the site its player lives
// in (units, timers, message box, the clock the timers run on).

#include "platform/qt/QtControlSite.h"
#include "qt/AniGifWidget.h"
#include "qt/QtPlayer.h"

namespace anigif {

struct AniGifWidgetTestPeer {
    static platform::QtControlSite& site(AniGifWidget& widget) { return widget.core_->site(); }
};

}  // namespace anigif

namespace anigif::viewertest {

inline platform::QtControlSite& SiteOf(AniGifWidget& widget) { return AniGifWidgetTestPeer::site(widget); }

}  // namespace anigif::viewertest
