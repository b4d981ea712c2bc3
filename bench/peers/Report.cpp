/*
 * Turns the figures collected per file and player into a Markdown report and a JSON one. Figures
 * are text under string keys: Value picks one metric and refuses it when an error key covers it,
 * RatioOf divides this player's value by a peer's, and the tables, targets and JSON fields are
 * written from those two. A figure that cannot be had travels as an empty optional and ends as
 * "fail", a dash, "n/a", a blank or null, so no step invents a number. Rows and targets read the
 * list of external decoders on each call, so those must be added before a report is made.
 */
#include "bench/peers/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>

#include "bench/peers/ChildRun.h"
#include "bench/peers/Peers.h"

namespace anigif::peers {
namespace {

// The key of this player's figures in FileResult::byPeer, and the default numerator of every
// ratio. The QML form has figures of its own under "anigif-qml" and has to be asked for by name.
constexpr const char* kPlayer = "anigif";

// The heading of a row. Fixed names are matched first, then an external library is asked what it
// calls itself; a kind that is neither comes back unchanged, so a row is labelled even for a name
// not listed here.
std::string Title(const std::string& kind) {
    if (kind == "anigif") return "ucAniGIF (this player)";
    if (kind == "qmovie-cache") return "QMovie, CacheAll";
    if (kind == "qmovie-nocache") return "QMovie, CacheNone";
    if (kind == "gdk-pixbuf") return "gdk-pixbuf animation";
    if (kind == "giflib") return "giflib + compositor";
    if (kind == "qwidget-floor") return "bare QWidget, cached frames (floor)";
    if (kind == "anigif-qml") return "AnimatedGif (this player, QML)";
    if (kind == "animatedimage") return "AnimatedImage (Qt Quick)";
    if (IsExternalPeer(kind)) return ExternalPeerTitle(kind);
    return kind;
}

// Reads a figure stored as text. An absent key, text that does not start with a number (strtod
// then leaves end at the start) and a negative value all give nothing. Text after the number is
// ignored, so "12.5 ms" would read as 12.5.
std::optional<double> Number(const Figures& f, const std::string& key) {
    const auto it = f.find(key);
    if (it == f.end()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    if (end == it->second.c_str() || v < 0) return std::nullopt;
    return v;
}

// A figure in its table unit, or nothing when the child did not deliver it.
std::optional<double> Value(const Figures& f, const std::string& metric) {
    // A plain "error" key voids every metric of this player on this file, whatever medians stand
    // beside it.
    if (f.count("error")) return std::nullopt;
    if (metric == "memory" || metric == "memory_budget") {
        // The budget run is a process of its own, its figures under "budget_".
        const std::string prefix = metric == "memory" ? "" : "budget_";
        // With the prefix "budget_" this looks at budget_error, budget_peak_kib and
        // budget_baseline_kib, so a failed budget run leaves the ordinary memory figure readable,
        // and the other way round.
        if (f.count(prefix + "error")) return std::nullopt;
        const auto peak = Number(f, prefix + "peak_kib"), base = Number(f, prefix + "baseline_kib");
        if (!peak || !base) return std::nullopt;
        // The growth over the baseline, held at 0 when the peak is the smaller. A peak of 30720
        // KiB over a baseline of 10240 KiB gives 20480 / 1024 = 20 MiB.
        return std::max(0.0, *peak - *base) / 1024.0;  // MiB
    }
    // The shown, many and stall figures each have an error key of their own and are not touched by
    // times_error, which is tested only for the metrics that reach the end of this function.
    if (metric == "shown") {
        if (f.count("shown_error")) return std::nullopt;
        return Number(f, "shown_median");
    }
    if (metric == "many") {
        if (f.count("many_error")) return std::nullopt;
        return Number(f, "many_median");
    }
    if (metric == "stall") {
        if (f.count("stall_error")) return std::nullopt;
        return Number(f, "stall_median");
    }
    // The remaining metrics are found by name: "build" is refused by build_error or by
    // times_error, which covers them all, and is otherwise read from build_median. A new metric of
    // that pattern needs no branch here.
    if (f.count(metric + "_error") || f.count("times_error")) return std::nullopt;
    return Number(f, metric + "_median");
}

// Null means that the file has no figures for this player, and callers then leave the row out or
// have no ratio. The pointer leads into the FileResult and is good only as long as that lives.
const Figures* Find(const FileResult& file, const std::string& kind) {
    const auto it = file.byPeer.find(kind);
    return it == file.byPeer.end() ? nullptr : &it->second;
}

std::string Num(double v) {
    char text[32];
    if (v >= 100) std::snprintf(text, sizeof text, "%.0f", v);
    else if (v >= 10) std::snprintf(text, sizeof text, "%.1f", v);
    else if (v >= 1) std::snprintf(text, sizeof text, "%.2f", v);
    else std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// Counts arrive as doubles because Number parses every figure alike; rounding to an integer prints
// 40 as "40" and not as "40.0", which Num would give.
std::string Count(double v) { return std::to_string(static_cast<long long>(std::llround(v))); }

// Two decimals below 10 and none from there on: 0.456 gives "0.46" and 12.4 gives "12". For
// display only; targets are judged on the unrounded value.
std::string Ratio(double r) {
    char text[32];
    std::snprintf(text, sizeof text, r >= 10 ? "%.0f" : "%.2f", r);
    return text;
}

// This player's figure over the peer's: below 1 this player needs less.
std::optional<double> RatioOf(const FileResult& file, const std::string& kind, const std::string& metric,
                              const std::string& player = kPlayer) {
    // The numerator is normally the widget form; callers pass "anigif-qml" as player where the
    // peer is a QML element, so that like is set against like.
    const Figures* mine = Find(file, player);
    const Figures* theirs = Find(file, kind);
    if (!mine || !theirs) return std::nullopt;
    // A peer has no budget: its own peak is what the budgeted one is set against.
    const auto a = Value(*mine, metric), b = Value(*theirs, metric == "memory_budget" ? "memory" : metric);
    // A peer's figure of zero cannot be divided by and gives no ratio. A zero of this player's is
    // accepted and gives 0, for example when its memory growth was held at 0.
    if (!a || !b || *b <= 0) return std::nullopt;
    return *a / *b;
}

// "same", or how many frames differ, which, and the worst one's share.
std::string CheckText(const Figures& f, const std::string& prefix) {
    // The prefix picks one of several checks kept side by side: "check_", "shown_check_",
    // "repaint_check_" or "budget_check_". An error is told with its reason; absent counts below
    // give a bare "not checked".
    if (f.count(prefix + "error")) return "not checked (" + f.at(prefix + "error") + ")";
    const auto frames = Number(f, prefix + "frames"), differing = Number(f, prefix + "differing");
    if (!frames || !differing) return "not checked";
    std::string out;
    if (*differing == 0) {
        out = "all " + Count(*frames) + " same";
    } else {
        // With 3 of 40 frames differing, the list "4, 9, 17", worst frame 9 and a worst share of
        // 0.025, the text is "**3 of 40 differ** (4, 9, 17; frame 9: 2.50% of pixels)". The share
        // is a fraction, hence the factor 100. Without a list the bracket is left out altogether,
        // worst frame included.
        out = "**" + Count(*differing) + " of " + Count(*frames) + " differ**";
        if (f.count(prefix + "list")) {
            // The list is printed as it was delivered; with more than 12 differing frames an
            // ellipsis follows it.
            out += " (" + f.at(prefix + "list") + (*differing > 12 ? ",…" : "");
            const auto share = Number(f, prefix + "worst_share");
            if (f.count(prefix + "worst_frame") && share)
                out += "; frame " + f.at(prefix + "worst_frame") + ": " + Num(*share * 100) + "% of pixels";
            out += ")";
        }
    }
    // Frames that were not grabbed are added after either outcome, so "all 40 same, 2 not grabbed
    // in time" does not pass for a complete check.
    if (const auto unchecked = Number(f, prefix + "unchecked"); unchecked && *unchecked > 0)
        out += ", " + Count(*unchecked) + " not grabbed in time";
    return out;
}

// Joins the results of the separate checks into one cell. The headless check is always told, even
// if only as "not checked"; the others appear only when the figures hold keys of theirs, so a
// player that was never shown gets no empty clause. giflib's row is marked as the reference
// because its check sets its own streamed decode against its slurped one.
std::string Picture(const Figures& f, const std::string& kind) {
    std::string out = CheckText(f, "check_");
    if (kind == "giflib") out = "reference; streamed: " + out;
    if (f.count("shown_check_frames") || f.count("shown_check_error")) out += "; shown: " + CheckText(f, "shown_check_");
    if (f.count("repaint_check_frames")) out += "; repainted: " + CheckText(f, "repaint_check_");
    if (f.count("budget_check_frames") || f.count("budget_check_error"))
        out += "; budget on: " + CheckText(f, "budget_check_");
    return out;
}

// A column of the per-file table. The key must be a name that Value understands, since it is
// passed there unchanged and also forms the "_ratio" keys of the JSON report.
struct Metric {
    const char* key;
    const char* heading;
};
// The order here is the order of the columns. The many and stall metrics are absent because they
// have tables of their own with a range or a largest value beside the median.
const Metric kMetrics[] = {
    {"first_frame", "first frame (ms)"},
    {"build", "whole build (ms)"},
    {"all_frames", "all frames (ms)"},
    {"playback", "per frame, headless (µs)"},
    {"shown", "per frame, shown (µs)"},
    {"memory", "peak memory (MiB)"},
};

// The targets' scopes are told apart by exact pixel size; the file's name and description play no
// part, so a test file made at another size drops out of Small and Large.
bool Is(const FileResult& f, int w, int h) { return f.width == w && f.height == h; }
bool Small(const FileResult& f) { return Is(f, 528, 304); }
bool Large(const FileResult& f) { return Is(f, 1280, 720); }
bool SmallOrLarge(const FileResult& f) { return Small(f) || Large(f); }
// Every file with a table of single players; a file played by a crowd has only the many figures
// and is left to Many.
bool Every(const FileResult& f) { return f.manyPlayers == 0; }
// Matched by name, not by size, so that the stall targets apply to the one file named by
// kStallFile and not to another of the same dimensions.
bool Stalls(const FileResult& f) { return f.name == kStallFile; }
bool Many(const FileResult& f) { return f.manyPlayers > 0; }

// One line of the targets table. The entries in Targets are brace-initialised by position, so the
// order of these fields matters; the last two have defaults and are given only where an entry
// departs from them. The peer is left empty for an absolute target.
struct Target {
    std::string label;   // what is compared with what
    std::string metric;
    std::string peer;
    double needed;                                   // the ratio may be at most this
    std::function<bool(const FileResult&)> applies;  // the files the target is set for
    std::string scope;                               // those files, in words
    std::string pending;                             // why it cannot be measured yet; empty: it can
    std::string mine = kPlayer;                      // this player's form the ratio is taken of
    bool absolute = false;                           // `needed` bounds the figure itself, not a ratio
};

// What a target compares: the ratio, or for an absolute target the figure.
std::optional<double> Compared(const FileResult& f, const Target& t) {
    // A reason in pending suppresses the comparison even when both figures exist.
    if (!t.pending.empty()) return std::nullopt;
    if (!t.absolute) return RatioOf(f, t.peer, t.metric, t.mine);
    const Figures* mine = Find(f, t.mine);
    // An absolute target looks at one player only and in the unit Value returns, so a stall of 7.5
    // is 7.5 ms and is held against a needed of 8. The peer is not read.
    return mine ? Value(*mine, t.metric) : std::nullopt;
}

// The full list of targets in the order of their rows. The factor is the most that this player's
// figure may be of the peer's: 0.5 asks for half, 1.1 allows a tenth more than the bare widget.
// Each entry names a metric for Value, a peer for Find and a predicate for its scope; the scope
// text beside the predicate is printed only, so the two have to be changed together.
std::vector<Target> Targets() {
    static const std::vector<Target> builtIn = {
        {"first frame vs QMovie CacheAll", "first_frame", "qmovie-cache", 0.5, SmallOrLarge, "528x304, 1280x720", ""},
        {"first frame vs QMovie CacheNone", "first_frame", "qmovie-nocache", 0.5, SmallOrLarge, "528x304, 1280x720", ""},
        {"first frame vs gdk-pixbuf", "first_frame", "gdk-pixbuf", 0.5, SmallOrLarge, "528x304, 1280x720", ""},
        {"first frame vs giflib record by record", "first_frame", "giflib", 0.5, SmallOrLarge, "528x304, 1280x720",
         ""},
        {"whole build vs giflib DGifSlurp", "build", "giflib", 0.5, Every, "all", ""},
        {"per frame headless vs QMovie CacheAll", "playback", "qmovie-cache", 1.0 / 3, Small, "528x304", ""},
        {"per frame shown vs QLabel + QMovie CacheAll", "shown", "qmovie-cache", 0.5, Small, "528x304", ""},
        {"per frame shown vs QLabel + QMovie CacheNone", "shown", "qmovie-nocache", 0.5, Small, "528x304", ""},
        {"per frame shown vs the bare QWidget floor", "shown", "qwidget-floor", 1.1, SmallOrLarge, "528x304, 1280x720",
         ""},
        {"100 players in one window vs 100 QLabel + QMovie CacheAll (process CPU)", "many", "qmovie-cache", 0.5, Many,
         "many players", ""},
        {"100 AnimatedGif in one QQuickView vs 100 AnimatedImage (process CPU)", "many", "animatedimage", 0.5, Many,
         "many players", "", "anigif-qml"},
        {"longest UI stall loading and playing, AniGifWidget (ms)", "stall", "", 8, Stalls, "hd720.gif", "", kPlayer,
         true},
        {"longest UI stall loading and playing vs QLabel + QMovie CacheAll", "stall", "qmovie-cache", 1.0, Stalls,
         "hd720.gif", ""},
        {"longest UI stall loading and playing, AnimatedGif (ms)", "stall", "", 8, Stalls, "hd720.gif", "",
         "anigif-qml", true},
        {"longest UI stall loading and playing, AnimatedGif vs AnimatedImage", "stall", "animatedimage", 1.0, Stalls,
         "hd720.gif", "", "anigif-qml"},
        {"peak memory vs QMovie CacheAll", "memory", "qmovie-cache", 1.0 / 3, Large, "1280x720", ""},
        {"peak memory, memory budget on, vs QMovie CacheAll", "memory_budget", "qmovie-cache", 0.1, Large, "1280x720",
         ""},
    };
    // The built-in entries are made once and copied on each call. Appending to the copy keeps the
    // external decoders from piling up when the list is asked for again, as both reports do.
    std::vector<Target> t = builtIn;
    // Decoders of other projects: at least as quick to frame 1 and, where
    // they build ahead, through every frame.
    for (const std::string& kind : ExternalPeerNames()) {
        // A factor of 1.0 is met by an equal figure too, because the reports compare with "at
        // most".
        t.push_back({"first frame vs " + Title(kind), "first_frame", kind, 1.0, Every, "all", ""});
        // Only a library that can build ahead gets this row; for the others it would read "n/a" on
        // every file.
        if (ExternalPeerBuilds(kind))
            t.push_back({"whole build vs " + Title(kind), "build", kind, 1.0, Every, "all", ""});
    }
    return t;
}

// The longest event-loop gap of each shown player while it loads the file
// and plays it, when it was measured on this file.
void StallTable(std::ostringstream& o, const FileResult& f) {
    // The titles name the widget or window that was shown, which is why Title is not used here.
    // The kinds are plain C strings and are wrapped in std::string before each comparison below,
    // since == on the pointers would compare addresses.
    static const std::pair<const char*, const char*> kRows[] = {
        {"anigif", "AniGifWidget"},
        {"qmovie-cache", "QLabel + QMovie, CacheAll"},
        {"anigif-qml", "AnimatedGif in a QQuickView"},
        {"animatedimage", "AnimatedImage in a QQuickView"},
    };
    // A first pass that only looks for a result, so that a file on which no stall was measured
    // gets no heading with an empty table. An error counts as a result and is shown as a failed
    // row.
    bool any = false;
    for (const auto& [kind, title] : kRows)
        if (const Figures* fig = Find(f, kind); fig && (fig->count("stall_median") || fig->count("stall_error")))
            any = true;
    if (!any) return;
    o << "\nLongest event-loop gap while loading this file and playing it, shown (ms):\n\n"
      << "| player | median | largest | repetitions |\n|---|---|---|---|\n";
    for (const auto& [kind, title] : kRows) {
        const Figures* fig = Find(f, kind);
        if (!fig || !(fig->count("stall_median") || fig->count("stall_error"))) continue;
        o << "| " << title << " | ";
        const auto v = Value(*fig, "stall");
        // The value can be refused by stall_error or by the plain error key; the reason is given
        // in the first case only. Two empty cells follow to fill the row's four columns.
        if (!v) {
            o << "fail" << (fig->count("stall_error") ? " (" + fig->at("stall_error") + ")" : "") << " | | |\n";
            continue;
        }
        o << Num(*v);
        // Pairs each peer with its counterpart: AnimatedImage is divided into the figure of
        // anigif-qml, QMovie into that of the widget. This player's own two rows carry no ratio.
        const bool quick = std::string(kind) == "anigif-qml" || std::string(kind) == "animatedimage";
        if (std::string(kind) == "qmovie-cache" || std::string(kind) == "animatedimage")
            if (const auto r = RatioOf(f, kind, "stall", quick ? "anigif-qml" : kPlayer)) o << " (" << Ratio(*r) << "×)";
        // The largest gap and the repetition count are optional; either cell stays empty when its
        // key is absent.
        const auto hi = Number(*fig, "stall_max"), reps = Number(*fig, "stall_repetitions");
        o << " | " << (hi ? Num(*hi) : "") << " | " << (reps ? Count(*reps) : "") << " |\n";
    }
}

// The decoders' pace through the whole build, from the same figures: the
// file's bytes and the pixels of every image's own rectangle over the build's
// CPU time. A decoder without a build of its own is paced by its all-frames
// figure, which composes and shows every frame as well.
struct Pace {
    // Decimal units, 1e6 bytes and 1e6 pixels, unlike the KiB and MiB used elsewhere in the
    // report.
    double mbPerSecond, mpixPerSecond;
    bool composed;  // from the all-frames figure
    // Kept beside the rates so that LzwRatio can divide one time by another directly.
    double seconds;
};
// A file of 3,000,000 bytes built in 0.02 s gives 3 / 0.02 = 150 MB/s. The time must be above
// zero; both callers refuse zero before they come here.
Pace PaceFor(const FileResult& f, double seconds, bool composed) {
    return Pace{static_cast<double>(f.bytes) / 1e6 / seconds, static_cast<double>(f.pixels) / 1e6 / seconds, composed,
                seconds};
}
// Only this player, giflib and the external decoders are paced; the other kinds give nothing even
// though they have an all-frames figure.
std::optional<Pace> PaceOf(const FileResult& f, const std::string& kind) {
    if (kind != kPlayer && kind != "giflib" && !IsExternalPeer(kind)) return std::nullopt;
    const Figures* fig = Find(f, kind);
    if (!fig) return std::nullopt;
    bool composed = false;
    auto ms = Value(*fig, "build");
    // An absent or refused build figure falls back to the all-frames one. The flag goes with the
    // rate so that the table and the JSON key can tell which of the two it was taken from, as the
    // latter includes composing and showing.
    if (!ms) {
        ms = Value(*fig, "all_frames");
        composed = true;
    }
    if (!ms || *ms <= 0) return std::nullopt;
    return PaceFor(f, *ms / 1000, composed);
}
// This player's LZW decoder alone over every image's data.
std::optional<Pace> LzwPace(const FileResult& f) {
    // The decoder's time is stored among this player's own figures as lzw_median and read by the
    // general rule at the end of Value, in milliseconds.
    const Figures* fig = Find(f, kPlayer);
    const auto ms = fig ? Value(*fig, "lzw") : std::nullopt;
    if (!ms || *ms <= 0) return std::nullopt;
    return PaceFor(f, *ms / 1000, false);
}
// The LZW decoder's time over a decoder's whole build (or indexed decode).
std::optional<double> LzwRatio(const FileResult& f, const std::string& kind) {
    // Both paces must exist. With 6 ms for the LZW decoder and 20 ms for the other's build the
    // result is 0.30; on this player's own row it sets the decoder against the player's whole
    // build.
    const auto lzw = LzwPace(f);
    const auto pace = PaceOf(f, kind);
    if (!lzw || !pace) return std::nullopt;
    return lzw->seconds / pace->seconds;
}

void PaceTable(std::ostringstream& o, const FileResult& f) {
    // Rows are gathered before anything is written, so the section can be left out when there is
    // nothing to put in it. The LZW figure alone is enough to print the table.
    std::vector<std::pair<std::string, Pace>> rows;
    for (const std::string& kind : RowNames())
        if (const auto pace = PaceOf(f, kind)) rows.emplace_back(kind, *pace);
    const auto lzw = LzwPace(f);
    if (rows.empty() && !lzw) return;
    o << "\nDecoding pace through the whole build: " << Num(f.bytes / 1e6) << " MB of GIF, "
      << Num(static_cast<double>(f.pixels) / 1e6) << " Mpixel in the images' own rectangles; the last column is "
      << "the time of " << Title(kPlayer) << "'s LZW decoder alone over the decoder's:\n\n"
      << "| decoder | MB/s | Mpixel/s | LZW alone ÷ it |\n|---|---|---|---|\n";
    if (lzw)
        o << "| " << Title(kPlayer) << ", LZW decoder alone (every image's data; no parse, store or composition) | "
          << Num(lzw->mbPerSecond) << " | " << Num(lzw->mpixPerSecond) << " | |\n";
    for (const auto& [kind, pace] : rows) {
        o << "| " << Title(kind) << (pace.composed ? " (all frames, composed)" : "") << " | " << Num(pace.mbPerSecond)
          << " | " << Num(pace.mpixPerSecond) << " | ";
        // The cell stays empty when this player's LZW figure is not there, while the row keeps its
        // rates.
        if (const auto r = LzwRatio(f, kind)) o << Ratio(*r) << "×";
        o << " |\n";
    }
}

std::string Needed(double v) {
    // A third would print as 0.33 and hide that the bound is 1/3, so it is recognised first, with
    // a tolerance because it is a rounded double. Other bounds get two significant digits without
    // trailing zeros: 0.5 stays "0.5" and 1.0 becomes "1".
    if (std::fabs(v - 1.0 / 3) < 1e-9) return "≤ 0.33 (1/3)";
    char text[32];
    std::snprintf(text, sizeof text, "≤ %.2g", v);
    return text;
}

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            out += u;
        } else {
            out += c;
        }
    }
    return out;
}

std::string JsonNumber(std::optional<double> v) {
    // JSON has no notation for NaN or infinity, both of which strtod can read from a figure's
    // text, so they become null like an absent value.
    if (!v || !std::isfinite(*v)) return "null";
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", *v);
    return text;
}

}  // namespace

// Writes the introduction, one section per file, the targets table and the notes on method, in
// that order. A crowd file gets a section of a different shape. Text from the run and the figures
// goes in unescaped, so Markdown in a note takes effect.
std::string MarkdownReport(const RunInfo& run, const std::vector<FileResult>& files) {
    std::ostringstream o;
    o << "## Animated-GIF players side by side\n\n";
    o << "Measured " << run.date << " on " << run.machine << " with `" << run.command << "`.\n";
    o << "CPU time of the process (CLOCK_PROCESS_CPUTIME_ID) throughout, medians of " << run.repetitions
      << " repetitions. Headless figures: repetitions of at least " << run.minTime
      << " s each (3 for loads that take more than 1 s), the repetitions of all players on a file shuffled together "
         "in one process.";
    // Zero shown frames means that nothing was shown in this run, and the sentence is left out.
    // The delay is held in hundredths of a second, the unit of GIF delays, so times 10 gives
    // milliseconds: 5 prints as 50.
    if (run.shownFrames > 0)
        o << " Shown figures: the players in shown top-level widgets on Qt's " << run.shownPlatform
          << " platform, playing through the event loop, each repetition a run of " << run.shownFrames
          << " displayed frames, the players' runs shuffled together in one process; every frame's delay set to "
          << run.shownDelayCs * 10 << " ms for both (and this player's minimum delay to the same).";
    o << " Peak memory: the growth of VmHWM over the process's baseline, one process per player and file.\n";
    o << "In brackets: this player's figure divided by the peer's (below 1, this player needs less).\n\n";
    for (const std::string& n : run.notes) o << "- " << n << "\n";
    // The blank line ends the list of notes, so the first heading does not run into it.
    if (!run.notes.empty()) o << "\n";

    for (const FileResult& f : files) {
        // A file with a crowd has one table of its own and then goes on to the next file; the
        // metric columns, the list of problems, the pace and the stall tables are never reached
        // for it.
        if (f.manyPlayers > 0) {
            o << "### " << f.name << "\n\n"
              << f.description << " a " << f.width << " x " << f.height << " animation of " << f.frames
              << " full opaque frames, 50 ms each, looping (" << Num(f.bytes / 1024.0)
              << " KiB). Process CPU seconds per " << Num(kManyPerSeconds)
              << " s of playback, one crowd playing at a time, the others paused; median of the repetitions of "
              << Num(run.manySeconds) << " s each, shuffled together in one process, with their range.\n\n"
              << "| player | CPU over " << Num(kManyPerSeconds) << " s | range | frames a second, per player |\n"
              << "|---|---|---|---|\n";
            for (const std::string& kind : RowNames()) {
                const Figures* fig = Find(f, kind);
                if (!fig) continue;
                o << "| " << (kind == kPlayer ? "AniGifWidget" : kind == "qmovie-cache" ? "QLabel + QMovie, CacheAll" : Title(kind))
                  << " | ";
                const auto v = Value(*fig, "many");
                if (!v) {
                    o << "fail" << (fig->count("many_error") ? " (" + fig->at("many_error") + ")" : "") << " | | |\n";
                    continue;
                }
                o << Num(*v);
                const bool quick = kind == "anigif-qml" || kind == "animatedimage";
                // This player's two forms are the numerators and get no ratio. AnimatedImage is
                // compared with the QML form, and any other player with the widget.
                if (kind != kPlayer && kind != "anigif-qml")
                    if (const auto r = RatioOf(f, kind, "many", quick ? "anigif-qml" : kPlayer)) o << " (" << Ratio(*r) << "×)";
                // The range needs both ends and is left blank when one is absent; the frame rate
                // is judged by itself.
                const auto lo = Number(*fig, "many_min"), hi = Number(*fig, "many_max"), fps = Number(*fig, "many_fps");
                o << " | " << (lo && hi ? Num(*lo) + " – " + Num(*hi) : "") << " | " << (fps ? Num(*fps) : "") << " |\n";
            }
            o << "\n";
            continue;
        }
        o << "### " << f.name << "\n\n"
          << f.description << ": " << f.width << " x " << f.height << ", " << f.frames << " frames, "
          << Num(f.bytes / 1024.0) << " KiB\n\n";
        o << "| player |";
        for (const Metric& m : kMetrics) o << " " << m.heading << " |";
        o << " frames vs giflib |\n|---|";
        // The separator needs as many cells as the heading: one for the player, one for each
        // metric and one for the frame check. Both loops run over kMetrics, so a new metric widens
        // them together.
        for (std::size_t i = 0; i < std::size(kMetrics); ++i) o << "---|";
        o << "---|\n";
        for (const std::string& kind : RowNames()) {
            const Figures* fig = Find(f, kind);
            if (!fig) continue;
            o << "| " << Title(kind);
            for (const Metric& m : kMetrics) {
                o << " | ";
                const auto v = Value(*fig, m.key);
                if (!v) {
                    // A cell without a value is either a dash, for something that does not apply,
                    // or "fail". rfind with position 0 tests whether the error text starts with
                    // "left out", which marks a player that was deliberately not shown.
                    const auto shownError = fig->find("shown_error");
                    const bool leftOut = shownError != fig->end() && shownError->second.rfind("left out", 0) == 0;
                    const bool shownOnly = std::find(ShownOnlyNames().begin(), ShownOnlyNames().end(), kind) !=
                                           ShownOnlyNames().end();
                    // A dash stands for a headless metric of a player that is only measured when
                    // shown, for a build with no median at all, and for a shown figure that was
                    // not taken or was left out. The remaining gaps, such as a memory figure
                    // without a baseline, print as "fail".
                    const bool none = (shownOnly && std::string(m.key) != "shown") ||
                                      (std::string(m.key) == "build" && !fig->count("build_median")) ||
                                      (std::string(m.key) == "shown" && !fig->count("shown_median") &&
                                       (shownError == fig->end() || leftOut));
                    o << (none ? "–" : "fail");
                    continue;
                }
                o << Num(*v);
                if (kind != kPlayer)
                    if (const auto r = RatioOf(f, kind, m.key)) o << " (" << Ratio(*r) << "×)";
            }
            o << " | " << Picture(*fig, kind) << " |\n";
        }
        // Each problem once, with the players it concerns.
        std::vector<std::pair<std::string, std::string>> problems;  // what, whom
        // Collects the error texts of all rows below the table. Keys with "check_" in them are
        // skipped because Picture has already told them in the last column.
        for (const std::string& kind : RowNames()) {
            const Figures* fig = Find(f, kind);
            if (!fig) continue;
            for (const auto& [key, value] : *fig) {
                if (key.find("error") == std::string::npos || key.find("check_") != std::string::npos) continue;
                const std::string what = key + ": " + value;
                // Key and text together identify a problem, so the same failure of two players
                // becomes one line naming both. The linear search keeps the order in which the
                // problems were first met.
                auto it = std::find_if(problems.begin(), problems.end(), [&](const auto& p) { return p.first == what; });
                if (it == problems.end()) problems.emplace_back(what, Title(kind));
                else it->second += ", " + Title(kind);
            }
        }
        for (const auto& [what, whom] : problems) o << "\n" << what << " (" << whom << ")\n";
        // Both write nothing when the file has no figures for them, so they can be called for
        // every file that gets this far.
        PaceTable(o, f);
        StallTable(o, f);
        // The budget run is stored among this player's own figures and has no row in the table, so
        // it is told in a sentence, and only when it left a peak or an error.
        if (const Figures* mine = Find(f, kPlayer); mine && (mine->count("budget_peak_kib") || mine->count("budget_error"))) {
            o << "\n" << Title(kPlayer) << " with a memory budget the animation does not fit in: ";
            if (const auto v = Value(*mine, "memory_budget")) {
                o << Num(*v) << " MiB peak";
                // RatioOf takes the peer's ordinary peak here: 6 MiB with the budget against 60
                // MiB for QMovie gives 0.10.
                if (const auto r = RatioOf(f, "qmovie-cache", "memory_budget"))
                    o << " (" << Ratio(*r) << "× QMovie CacheAll)";
            } else {
                o << "fail" << (mine->count("budget_error") ? " (" + mine->at("budget_error") + ")" : "");
            }
            o << "\n";
        }
        o << "\n";
    }

    o << "### Targets\n\nThis player's figure divided by the peer's, and the most it may be. A target holds on the "
         "files in its scope; elsewhere its ratio is shown in brackets for information.\n\n";
    // Every file has a column, whatever the scope of a target; the verdict cells below rely on the
    // files being walked in this same order.
    o << "| target | at most | files |";
    for (const FileResult& f : files) o << " " << f.name << " |";
    o << "\n|---|---|---|";
    for (std::size_t i = 0; i < files.size(); ++i) o << "---|";
    o << "\n";
    for (const Target& t : Targets()) {
        o << "| " << t.label << " | " << Needed(t.needed) << " | " << t.scope << " |";
        for (const FileResult& f : files) {
            if (!t.pending.empty()) {
                o << " " << (t.applies(f) ? "not measurable" : "") << " |";
                continue;
            }
            // No value reads "n/a" where the target applies and stays blank elsewhere, so a gap
            // that matters stands out from one that does not.
            const auto r = Compared(f, t);
            if (!r) {
                o << " " << (t.applies(f) ? "n/a" : "") << " |";
                continue;
            }
            // Only files in scope get a verdict. It is taken from the unrounded value, so 0.504
            // against 0.5 prints as "0.50 missed". For an absolute target the printed number is
            // the figure itself.
            if (!t.applies(f)) o << " (" << Ratio(*r) << ") |";
            else if (*r <= t.needed) o << " " << Ratio(*r) << " met |";
            else o << " **" << Ratio(*r) << " missed** |";
        }
        o << "\n";
    }
    for (const Target& t : Targets())
        if (!t.pending.empty()) o << "\n" << t.label << ": not measurable, " << t.pending << ".\n";
    o << "\n";

    // Fixed text that is not derived from the figures. It describes how the peers, the shown runs
    // and the checks work, so a change to any of those has to be carried over here by hand.
    o << "How each player is driven, and where they differ:\n\n"
         "- ucAniGIF: at run time in the headless host (software drawing services) made at the logical screen's "
         "size, Stretch 0 (actual size, no resize). The bytes are handed over (LoadAnimatedGIF_Array with an array "
         "the player takes the storage of, made outside the timing), as QMovie and giflib read theirs in place. "
         "First frame: LoadAnimatedGIF_Array with the default "
         "DelayAnimation 1 (frame 1 built, the rest left to the deferred pass) and one paint into the surface (the "
         "load's own, or one host repaint). Whole build: LoadAnimatedGIF_Array with DelayAnimation 0 (every frame "
         "built inside the load). All frames: DelayAnimation 0, then Action 3 for each further frame; each is a host "
         "repaint (background fill, then the player's paint into the 32-bit surface). Per frame, headless: one tick "
         "of the frame timer on the virtual clock (kill, advance, repaint, set). Shown: an AniGifWidget (Stretch 4) "
         "playing with Action 1 on Qt's timers.\n"
         "- Every player's first-frame and all-frames figures include showing the frames in a 32-bit surface of the "
         "animation's size.\n"
         "- QMovie: a QBuffer over the same bytes, stepped with jumpToNextFrame; frame 1 is the first image Qt's GIF "
         "reader decodes. Qt decodes to ARGB32 and keeps frames as QPixmap; presenting is QPainter fill and "
         "drawPixmap into an RGB32 image. With CacheAll every frame is kept after the first loop, so steady playback "
         "decodes nothing. Shown: a QLabel with setMovie, QMovie playing on its own timer.\n"
         "- gdk-pixbuf: first frame from an incremental loader fed 64 KiB at a time (its stream reader's block) "
         "until the animation's iterator no longer reports frame 1 as loading; otherwise "
         "gdk_pixbuf_animation_new_from_stream over a memory stream. "
         "The iterator is moved along a virtual clock by each frame's delay. Frames are RGBA8, not premultiplied; "
         "presenting is a plain copy over the background.\n"
         "- giflib + compositor: first frame record by record (DGifOpen, DGifGetRecordType, DGifGetImageDesc, "
         "DGifGetLine up to frame 1 only), each row composed into the 32-bit canvas as it is decoded. Whole build: "
         "DGifOpen and DGifSlurp, nothing composed. All frames and playback: DGifSlurp, then each frame composed "
         "from the decoded rasters; presenting copies the canvas.\n";
    // Written only when an external decoder was added. The lambda is called on the spot and joins
    // their titles with semicolons inside the bracket.
    if (!ExternalPeerNames().empty())
        o << "- Decoders of other projects (" << [] {
            std::string names;
            for (const std::string& kind : ExternalPeerNames()) names += (names.empty() ? "" : "; ") + Title(kind);
            return names;
        }() << "): shared libraries that follow bench/peers/anigif_peer.h, opened with dlopen. First frame: open and "
               "the first next_frame (frame 1 composed by the library into RGBA over a transparent screen), then a "
               "plain copy over the background into the surface. Whole build: open and build (every frame decoded "
               "and kept in the library's own form, nothing composed). All frames and playback: next_frame in "
               "order, presented the same way; after the last frame the library is closed and opened again.\n";
    o <<          "- Frames vs giflib: every frame of one loop and frame 1 of the next, presented over the same background, "
         "pixel for pixel against giflib's decode composed by the plain compositor (disposal 0/1 keep, 2 back to "
         "the background, 3 back to what was under the frame; the transparent index; the background where nothing "
         "was drawn). Headless: by each player's own way to frame 1, then stepping. Shown: each displayed frame of "
         "the first loop as the window shows it (the screen's grab of the window, no repaint); repainted: the same "
         "frame painted again by the widget (QWidget::grab), as an exposure repaints it. giflib's own row is its "
         "streamed decode against its slurped one. A difference is reported, not a failure of the run.\n"
         "- LZW decoder alone: this player's decoder over every image's data (the code size byte and the "
         "sub-blocks, found ahead of the timing), each image into the same scratch rows, top-down and following "
         "one another; no parse, no frame store, no composition, repeated with the other players' figures. Set "
         "against each decoder's whole build (for a library that only decodes its frames, its indexed decode).\n"
         "- Peak memory with the budget on: this player in a process of its own with its pixel budget set just "
         "above a 32-bit canvas, a save buffer of the canvas's size and one 8-bit frame of the logical screen (9 "
         "bytes a pixel and 64 KiB), so that the frames are decoded on show; the same load, steps and loop as for "
         "peak memory.\n"
         "- Longest UI stall: on hd720.gif, each player in a shown window of the animation's size (AniGifWidget; "
         "QMovie CacheAll on a QLabel; AnimatedGif and AnimatedImage filling a QQuickView, software scene graph), "
         "made afresh and left to settle for each repetition; a 1 ms Qt::PreciseTimer beside it records the longest "
         "gap between its ticks from the moment the load is asked for (the load call counts) through the playback "
         "that follows. Median of the repetitions, shuffled together in one process. A machine whose host wakes "
         "an idle thread late shows that lateness in every player's figure alike.\n"
         "- Every process takes large blocks straight from the system (M_MMAP_THRESHOLD 256 KiB), as a first load "
         "does, and has warmed its toolkit and plug-ins up on a 4 x 4 GIF before the memory baseline.\n";
    return o.str();
}

// Writes the JSON by hand into a stream, with the same helpers as the Markdown report, so both
// give the same figures. Separators are placed by index or by a first-item flag, and values that
// could not be had are written as null.
std::string JsonReport(const RunInfo& run, const std::vector<FileResult>& files) {
    std::ostringstream o;
    o << "{\n  \"date\": \"" << Escape(run.date) << "\",\n  \"command\": \"" << Escape(run.command)
      << "\",\n  \"machine\": \"" << Escape(run.machine) << "\",\n  \"min_time_s\": " << run.minTime
      << ",\n  \"repetitions\": " << run.repetitions << ",\n  \"shown_frames\": " << run.shownFrames
      << ",\n  \"shown_delay_ms\": " << run.shownDelayCs * 10 << ",\n  \"shown_platform\": \""
      << Escape(run.shownPlatform) << "\",\n  \"notes\": [";
    for (std::size_t i = 0; i < run.notes.size(); ++i) o << (i ? ", " : "") << "\"" << Escape(run.notes[i]) << "\"";
    o << "],\n  \"files\": [\n";
    for (std::size_t fi = 0; fi < files.size(); ++fi) {
        const FileResult& f = files[fi];
        o << "    {\"name\": \"" << Escape(f.name) << "\", \"description\": \"" << Escape(f.description)
          << "\", \"width\": " << f.width << ", \"height\": " << f.height << ", \"frames\": " << f.frames
          << ", \"bytes\": " << f.bytes << ", \"pixels\": " << f.pixels << ",\n     \"players\": {\n";
        // An index would not do for the commas here: players without figures on this file are
        // skipped, and the flag falls only once an entry has really been written.
        bool firstPeer = true;
        for (const std::string& kind : RowNames()) {
            const Figures* fig = Find(f, kind);
            if (!fig) continue;
            o << (firstPeer ? "" : ",\n") << "       \"" << kind << "\": {";
            firstPeer = false;
            // These keys are present for every player with figures on the file, null where the
            // metric does not apply or failed, so a reader need not test for their presence.
            o << "\"first_frame_ms\": " << JsonNumber(Value(*fig, "first_frame"))
              << ", \"build_ms\": " << JsonNumber(Value(*fig, "build"))
              << ", \"all_frames_ms\": " << JsonNumber(Value(*fig, "all_frames"))
              << ", \"per_frame_headless_us\": " << JsonNumber(Value(*fig, "playback"))
              << ", \"per_frame_shown_us\": " << JsonNumber(Value(*fig, "shown"))
              << ", \"peak_memory_mib\": " << JsonNumber(Value(*fig, "memory"))
              << ", \"many_players_cpu_s\": " << JsonNumber(Value(*fig, "many"))
              << ", \"ui_stall_ms\": " << JsonNumber(Value(*fig, "stall"));
            // The budget and the LZW decoder's figures belong to this player alone; the other
            // entries do not have these keys.
            if (kind == kPlayer) {
                o << ", \"peak_memory_budget_mib\": " << JsonNumber(Value(*fig, "memory_budget"));
                const auto lzw = LzwPace(f);
                o << ", \"lzw_ms\": " << JsonNumber(Value(*fig, "lzw"))
                  << ", \"lzw_mb_per_s\": " << JsonNumber(lzw ? std::optional(lzw->mbPerSecond) : std::nullopt)
                  << ", \"lzw_mpixel_per_s\": " << JsonNumber(lzw ? std::optional(lzw->mpixPerSecond) : std::nullopt);
            }
            // Present only for players that PaceOf can pace. The value is null when the pace
            // exists but this player's LZW time does not.
            if (PaceOf(f, kind)) o << ", \"lzw_alone_ratio\": " << JsonNumber(LzwRatio(f, kind));
            // The name of the key tells what the pace was taken from: build_mb_per_s, or
            // all_frames_mb_per_s when there was no build figure to use.
            if (const auto pace = PaceOf(f, kind))
                o << ", \"" << (pace->composed ? "all_frames" : "build") << "_mb_per_s\": " << JsonNumber(pace->mbPerSecond)
                  << ", \"" << (pace->composed ? "all_frames" : "build") << "_mpixel_per_s\": "
                  << JsonNumber(pace->mpixPerSecond);
            // The "_cv" figures are read with Number and not with Value, so an error key beside
            // them does not turn them into null.
            for (const char* metric : {"first_frame", "build", "all_frames", "playback", "shown"}) {
                o << ", \"" << metric << "_cv\": " << JsonNumber(Number(*fig, std::string(metric) + "_cv"));
            }
            // Covers the columns of the Markdown table only. Ratios of the many and stall metrics
            // are found among the targets further down.
            if (kind != kPlayer)
                for (const Metric& m : kMetrics)
                    o << ", \"" << m.key << "_ratio\": " << JsonNumber(RatioOf(f, kind, m.key));
            // The bare counts behind the text that follows, for readers that would rather not take
            // the sentence apart.
            for (const char* prefix : {"check_", "shown_check_", "repaint_check_"}) {
                o << ", \"" << prefix << "frames\": " << JsonNumber(Number(*fig, std::string(prefix) + "frames"))
                  << ", \"" << prefix << "differing\": "
                  << JsonNumber(Number(*fig, std::string(prefix) + "differing"));
            }
            // The same text as the Markdown cell, with its bold marks left in.
            o << ", \"frames_vs_giflib\": \"" << Escape(Picture(*fig, kind)) << "\"";
            // Unlike the Markdown list of problems this keeps the errors of the checks as well,
            // each under its own key.
            for (const auto& [key, value] : *fig)
                if (key.find("error") != std::string::npos)
                    o << ", \"" << Escape(key) << "\": \"" << Escape(value) << "\"";
            o << "}";
        }
        o << "\n     },\n     \"targets\": [";
        bool firstTarget = true;
        for (const Target& t : Targets()) {
            // The field is called "ratio" below for every target, but for an absolute one it holds
            // the figure itself, in milliseconds for the stall targets.
            const auto r = Compared(f, t);
            // "met" is worked out from the value alone and is null without one. It can be true or
            // false on a file outside the target's scope, so "applies" has to be read along with
            // it.
            o << (firstTarget ? "" : ", ") << "{\"target\": \"" << Escape(t.label) << "\", \"at_most\": "
              << JsonNumber(t.needed) << ", \"applies\": " << (t.applies(f) ? "true" : "false")
              << ", \"ratio\": " << JsonNumber(r) << ", \"met\": " << (r ? (*r <= t.needed ? "true" : "false") : "null");
            if (!t.pending.empty()) o << ", \"pending\": \"" << Escape(t.pending) << "\"";
            o << "}";
            firstTarget = false;
        }
        // The comma goes after each file but the last, since JSON allows none before the closing
        // bracket.
        o << "]}" << (fi + 1 < files.size() ? "," : "") << "\n";
    }
    o << "  ]\n}\n";
    return o.str();
}

}  // namespace anigif::peers
