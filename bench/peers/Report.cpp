#include "bench/peers/Report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>

#include "bench/peers/Peers.h"

namespace anigif::peers {
namespace {

constexpr const char* kPlayer = "anigif";
constexpr const char* kReference = "giflib";  // whose pictures the others are checked against

std::string Title(const std::string& kind) {
    if (kind == "anigif") return "ucAniGIF (this player)";
    if (kind == "qmovie-cache") return "QMovie, CacheAll";
    if (kind == "qmovie-nocache") return "QMovie, CacheNone";
    if (kind == "gdk-pixbuf") return "gdk-pixbuf animation";
    if (kind == "giflib") return "giflib + compositor";
    return kind;
}

std::string Short(const std::string& kind) {
    if (kind == "qmovie-cache") return "CacheAll";
    if (kind == "qmovie-nocache") return "CacheNone";
    return kind;
}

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
    if (f.count("error")) return std::nullopt;
    if (metric == "memory") {
        const auto peak = Number(f, "peak_kib"), base = Number(f, "baseline_kib");
        if (!peak || !base) return std::nullopt;
        return std::max(0.0, *peak - *base) / 1024.0;  // MiB
    }
    if (f.count(metric + "_error") || f.count("times_error")) return std::nullopt;
    return Number(f, metric + "_median");
}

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

std::string Ratio(double r) {
    char text[32];
    std::snprintf(text, sizeof text, r >= 10 ? "%.0f×" : "%.2f×", r);
    return text;
}

// peer / player: above 1 the player needs less.
std::optional<double> RatioOf(const FileResult& file, const std::string& kind, const std::string& metric) {
    const Figures* mine = Find(file, kPlayer);
    const Figures* theirs = Find(file, kind);
    if (!mine || !theirs) return std::nullopt;
    const auto a = Value(*mine, metric), b = Value(*theirs, metric);
    if (!a || !b || *a <= 0) return std::nullopt;
    return *b / *a;
}

std::string Picture(const FileResult& file, const std::string& kind) {
    if (kind == kReference) return "reference";
    const Figures* mine = Find(file, kind);
    const Figures* ref = Find(file, kReference);
    if (!mine || !ref || !mine->count("hash_first") || !ref->count("hash_first")) return "n/a";
    const bool first = mine->at("hash_first") == ref->at("hash_first");
    const bool last = mine->at("hash_last") == ref->at("hash_last");
    if (first && last) return "same";
    if (!first && !last) return "frames 1 and n differ";
    return first ? "frame n differs" : "frame 1 differs";
}

const char* const kMetrics[] = {"first_frame", "all_frames", "playback", "memory"};

struct Target {
    const char* label;
    const char* metric;
    std::vector<std::string> against;
    double needed;       // the ratio that meets it
    bool strictlyAbove;  // the ratio must exceed it
};

const std::vector<Target>& Targets() {
    static const std::vector<Target> t = {
        {"first frame ≥ 3× faster than QMovie and gdk-pixbuf", "first_frame",
         {"qmovie-cache", "qmovie-nocache", "gdk-pixbuf"}, 3.0, false},
        {"CPU per displayed frame ≥ 3× less than QMovie and gdk-pixbuf", "playback",
         {"qmovie-cache", "qmovie-nocache", "gdk-pixbuf"}, 3.0, false},
        {"all frames no slower than giflib + compositor", "all_frames", {"giflib"}, 1.0, false},
        {"peak memory below QMovie with its cache on", "memory", {"qmovie-cache"}, 1.0, true},
    };
    return t;
}

struct Verdict {
    bool known = false, met = false;
    double worst = 0;
    std::string worstPeer;
};

Verdict Judge(const FileResult& file, const Target& t) {
    Verdict v;
    double worst = std::numeric_limits<double>::infinity();
    for (const std::string& peer : t.against) {
        const auto r = RatioOf(file, peer, t.metric);
        if (!r) continue;
        v.known = true;
        if (*r < worst) {
            worst = *r;
            v.worstPeer = peer;
        }
    }
    if (!v.known) return v;
    v.worst = worst;
    v.met = t.strictlyAbove ? worst > t.needed : worst >= t.needed;
    return v;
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
    if (!v || !std::isfinite(*v)) return "null";
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", *v);
    return text;
}

}  // namespace

std::string MarkdownReport(const RunInfo& run, const std::vector<FileResult>& files) {
    std::ostringstream o;
    o << "## Animated-GIF players side by side\n\n";
    o << "Measured " << run.date << " on " << run.machine << " with `" << run.command << "`.\n";
    o << "CPU time of the process (CLOCK_PROCESS_CPUTIME_ID), median of " << run.repetitions
      << " repetitions of at least " << run.minTime << " s each (3 for loads that take more than 1 s), the"
      << " repetitions of all players on a file shuffled together in one process;"
      << " peak memory is the growth of VmHWM over the process's baseline, one process per player and file.\n";
    o << "In brackets: the peer's figure divided by this player's (above 1, this player needs less).\n\n";
    for (const std::string& n : run.notes) o << "- " << n << "\n";
    if (!run.notes.empty()) o << "\n";

    for (const FileResult& f : files) {
        o << "### " << f.name << "\n\n"
          << f.description << ": " << f.width << " x " << f.height << ", " << f.frames << " frames, "
          << Num(f.bytes / 1024.0) << " KiB\n\n";
        o << "| player | first frame (ms) | all frames (ms) | per displayed frame (µs) | peak memory (MiB) | picture vs giflib |\n";
        o << "|---|---|---|---|---|---|\n";
        for (const std::string& kind : PeerNames()) {
            const Figures* fig = Find(f, kind);
            if (!fig) continue;
            o << "| " << Title(kind);
            for (const char* metric : kMetrics) {
                o << " | ";
                const auto v = fig ? Value(*fig, metric) : std::nullopt;
                if (!v) {
                    o << "fail";
                    continue;
                }
                o << Num(*v);
                if (kind != kPlayer) {
                    if (const auto r = RatioOf(f, kind, metric)) o << " (" << Ratio(*r) << ")";
                }
            }
            o << " | " << Picture(f, kind) << " |\n";
        }
        for (const std::string& kind : PeerNames()) {
            const Figures* fig = Find(f, kind);
            if (!fig) continue;
            for (const auto& [key, value] : *fig)
                if (key.find("error") != std::string::npos) o << "\n" << Title(kind) << ", " << key << ": " << value << "\n";
        }
        o << "\n";
    }

    o << "### Targets\n\n| file |";
    for (const Target& t : Targets()) o << " " << t.label << " |";
    o << "\n|---|";
    for (std::size_t i = 0; i < Targets().size(); ++i) o << "---|";
    o << "\n";
    for (const FileResult& f : files) {
        o << "| " << f.name << " |";
        for (const Target& t : Targets()) {
            const Verdict v = Judge(f, t);
            if (!v.known) {
                o << " n/a |";
                continue;
            }
            o << " " << (v.met ? "met" : "**missed**") << ":";
            const char* sep = " ";
            for (const std::string& peer : t.against) {
                const auto r = RatioOf(f, peer, t.metric);
                o << sep << (r ? Ratio(*r) : std::string("n/a"));
                if (t.against.size() > 1) o << " " << Short(peer);
                sep = ", ";
            }
            o << " |";
        }
        o << "\n";
    }
    o << "\nA target counts as met when every ratio in its cell is.\n\n";
    o << "How each player is driven, and where they differ:\n\n"
         "- ucAniGIF: at run time in the headless host (software drawing services) made at the logical screen's "
         "size, Stretch 0 (actual size, no resize). "
         "First frame: LoadAnimatedGIF_Array with the default DelayAnimation 1 (frame 1 built, the rest left to the "
         "deferred pass) and one host repaint. All frames: DelayAnimation 0 (every frame built inside the load), then "
         "Action 3 for each further frame; each is a host repaint (background fill, then the player's paint into the "
         "32-bit surface). Per displayed frame: one tick of the frame timer on the virtual clock (kill, advance, "
         "repaint, set). Canvas 24-bit with a 1-bit mask; surface 32-bit.\n"
         "- The player composes only while it paints, so every player's first-frame and all-frames figures include "
         "showing the frames in a surface of the animation's size: first frame = bytes to frame 1 in the surface; "
         "all frames = bytes to every frame composed and shown once.\n"
         "- QMovie: a QBuffer over the same bytes, stepped with jumpToNextFrame. Qt decodes to ARGB32 and keeps "
         "frames as QPixmap (ARGB32 premultiplied); presenting is QPainter fill and drawPixmap into an RGB32 image. "
         "With CacheAll every frame is kept after the first loop, so steady playback decodes nothing.\n"
         "- gdk-pixbuf: gdk_pixbuf_animation_new_from_stream over a memory stream; the iterator is moved along a "
         "virtual clock by each frame's delay. Frames are RGBA8, not premultiplied; presenting is a plain copy over "
         "the background.\n"
         "- giflib + compositor: DGifSlurp decodes every image before frame 1 can be composed, so its first frame "
         "includes decoding the whole file. RGBA8 with binary alpha on the logical screen; presenting as for "
         "gdk-pixbuf.\n"
         "- Every process takes large blocks straight from the system (M_MMAP_THRESHOLD 256 KiB), as a first load "
         "does, and has warmed its toolkit and plug-ins up on a 4 x 4 GIF before the memory baseline.\n"
         "- Picture: frames 1 and n as presented over the same background, compared with giflib's compositor.\n";
    return o.str();
}

std::string JsonReport(const RunInfo& run, const std::vector<FileResult>& files) {
    std::ostringstream o;
    o << "{\n  \"date\": \"" << Escape(run.date) << "\",\n  \"command\": \"" << Escape(run.command)
      << "\",\n  \"machine\": \"" << Escape(run.machine) << "\",\n  \"min_time_s\": " << run.minTime
      << ",\n  \"repetitions\": " << run.repetitions << ",\n  \"notes\": [";
    for (std::size_t i = 0; i < run.notes.size(); ++i) o << (i ? ", " : "") << "\"" << Escape(run.notes[i]) << "\"";
    o << "],\n  \"files\": [\n";
    for (std::size_t fi = 0; fi < files.size(); ++fi) {
        const FileResult& f = files[fi];
        o << "    {\"name\": \"" << Escape(f.name) << "\", \"description\": \"" << Escape(f.description)
          << "\", \"width\": " << f.width << ", \"height\": " << f.height << ", \"frames\": " << f.frames
          << ", \"bytes\": " << f.bytes << ",\n     \"players\": {\n";
        bool firstPeer = true;
        for (const std::string& kind : PeerNames()) {
            const Figures* fig = Find(f, kind);
            if (!fig) continue;
            o << (firstPeer ? "" : ",\n") << "       \"" << kind << "\": {";
            firstPeer = false;
            o << "\"first_frame_ms\": " << JsonNumber(Value(*fig, "first_frame"))
              << ", \"all_frames_ms\": " << JsonNumber(Value(*fig, "all_frames"))
              << ", \"per_displayed_frame_us\": " << JsonNumber(Value(*fig, "playback"))
              << ", \"peak_memory_mib\": " << JsonNumber(Value(*fig, "memory"));
            for (const char* metric : {"first_frame", "all_frames", "playback"}) {
                o << ", \"" << metric << "_cv\": " << JsonNumber(Number(*fig, std::string(metric) + "_cv"));
                if (kind != kPlayer) o << ", \"" << metric << "_ratio\": " << JsonNumber(RatioOf(f, kind, metric));
            }
            if (kind != kPlayer) o << ", \"memory_ratio\": " << JsonNumber(RatioOf(f, kind, "memory"));
            o << ", \"picture\": \"" << Escape(Picture(f, kind)) << "\"";
            for (const auto& [key, value] : *fig)
                if (key.find("error") != std::string::npos)
                    o << ", \"" << Escape(key) << "\": \"" << Escape(value) << "\"";
            o << "}";
        }
        o << "\n     },\n     \"targets\": [";
        bool firstTarget = true;
        for (const Target& t : Targets()) {
            const Verdict v = Judge(f, t);
            o << (firstTarget ? "" : ", ") << "{\"target\": \"" << Escape(t.label) << "\", \"met\": "
              << (v.known ? (v.met ? "true" : "false") : "null")
              << ", \"worst_ratio\": " << JsonNumber(v.known ? std::optional<double>(v.worst) : std::nullopt)
              << ", \"worst_peer\": \"" << Escape(v.worstPeer) << "\"}";
            firstTarget = false;
        }
        o << "]}" << (fi + 1 < files.size() ? "," : "") << "\n";
    }
    o << "  ]\n}\n";
    return o.str();
}

}  // namespace anigif::peers
