// peer_compare: this player against Qt's QMovie, gdk-pixbuf's animation API
// and giflib with a plain compositor, on the same files: the memory of each
// player in a process of its own, every player's frames checked against
// giflib's in a process of its own, the headless times of all of them on a
// file in one process with their repetitions shuffled together, the shown
// playback of this player's widget and QMovie on a QLabel in one more, and
// on the 1280 x 720 file the longest event-loop gap while each shown player
// loads and plays it in another.
//
//   peer_compare [--out DIR] [--viewer-gif FILE] [--corpus DIR] [--corpus-count N]
//                [--file PATH ...] [--min-time S] [--reps N] [--players a,b,...] [--command TEXT]
//                [--shown-frames N] [--shown-delay CS] [--shown-platform NAME]
//                [--shown-max-frames N] [--many-players N] [--many-seconds S]
//                [--stall-seconds S] [--peer NAME=LIBRARY.so ...]
//
// --peer adds a decoder of another project, a shared library that follows
// anigif_peer.h, as one more player under NAME (repeatable).
// --file measures PATH (a path, or one relative to the corpus; repeatable)
// in place of the corpus's pick: its N largest files and, unless one of them
// is such a file, the largest animation whose every frame has its own table.
// Writes the test files, compare.md and compare.json into DIR (default
// peer-compare) and prints the markdown. --corpus defaults to $ANIGIF_CORPUS.
// The measuring processes are this program again (see main), which can also
// be run by hand, under a profiler for instance.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/peers/ChildRun.h"
#include "bench/peers/Peers.h"
#include "bench/peers/Report.h"
#include "bench/peers/TestFiles.h"

namespace {

using namespace anigif::peers;

struct Options {
    std::string outDir = "peer-compare";
    std::string viewerGif;
    std::string corpus;
    int corpusCount = 3;
    std::vector<std::string> files;  // named: measured in place of the corpus's pick
    double minTime = 0.1;
    int repetitions = 5;
    std::vector<std::string> players = PeerNames();
    std::string command;
    // Shown playback: frames per repetition (0: none), every frame's delay
    // in hundredths of a second, Qt's platform plug-in.
    int shownFrames = 25;
    int shownDelayCs = 2;
    int shownMaxFrames = 150;  // longer animations: a first loop would take too long
    std::string shownPlatform = "offscreen";
    // Many players in one window (0: not measured), seconds of playback per repetition.
    int manyPlayers = 100;
    double manySeconds = 2;
    // The UI stall: seconds of playback after each load (0: not measured).
    double stallSeconds = 1.5;
};

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, sep);)
        if (!part.empty()) out.push_back(part);
    return out;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: peer_compare [--out DIR] [--viewer-gif FILE] [--corpus DIR] [--corpus-count N]\n"
                 "                    [--file PATH ...] [--min-time S] [--reps N] [--players a,b,...] [--command TEXT]\n"
                 "                    [--shown-frames N] [--shown-delay CS] [--shown-platform NAME]\n"
                 "                    [--shown-max-frames N] [--many-players N] [--many-seconds S]\n"
                 "                    [--stall-seconds S] [--peer NAME=LIBRARY.so ...]\n");
    return 2;
}

std::string Now() {
    const std::time_t t = std::time(nullptr);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", std::localtime(&t));
    return text;
}

std::string Machine() {
    std::ifstream in("/proc/cpuinfo");
    std::string line, model = "unknown CPU";
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) model = line.substr(colon + 2);
            break;
        }
    return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " CPUs";
}

// Runs this program again with `args` (after the program's name); its
// standard output is the figures, key=value, one a line.
Figures RunChildProcess(const std::vector<std::string>& args, const std::string& log) {
    Figures figures;
    int pipeFd[2];
    if (pipe(pipeFd) != 0) {
        figures["error"] = "no pipe";
        return figures;
    }
    std::vector<std::string> all = {"peer_compare"};
    const std::vector<std::string> external = ExternalPeerArgs();
    all.insert(all.end(), external.begin(), external.end());
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // What the toolkits say goes to the log, not into the report.
        const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (logFd >= 0) {
            dup2(logFd, STDERR_FILENO);
            close(logFd);
        }
        dup2(pipeFd[1], STDOUT_FILENO);
        close(pipeFd[0]);
        close(pipeFd[1]);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(pipeFd[1]);
    if (pid < 0) {
        close(pipeFd[0]);
        figures["error"] = "cannot start the measuring process";
        return figures;
    }
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFd[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) figures[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        figures["error"] = sig == SIGALRM ? "took too long" : "crashed (signal " + std::to_string(sig) + ")";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        figures["error"] = "exited with " + std::to_string(WEXITSTATUS(status));
    }
    return figures;
}

// A child's arguments for one file: its mode, the players, the file and its
// facts, then what the mode takes besides.
std::vector<std::string> FileArgs(const std::string& mode, const std::string& players, const std::string& path,
                                  const GifFacts& facts, std::initializer_list<std::string> rest = {}) {
    std::vector<std::string> args = {mode, players, path, std::to_string(facts.screenWidth),
                                     std::to_string(facts.screenHeight), std::to_string(facts.frames)};
    args.insert(args.end(), rest);
    return args;
}

std::string Join(const std::vector<std::string>& parts, char sep) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : std::string(1, sep)) + p;
    return out;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One line of progress on standard error: the step, who, how long, and the
// child's error when it had one.
void Say(const char* step, const std::string& who, std::chrono::steady_clock::time_point start,
         const Figures& figures, const char* errorKey = "error") {
    const auto error = figures.find(errorKey);
    std::fprintf(stderr, "  %-7s %-15s %5.1f s%s%s\n", step, who.c_str(), SecondsSince(start),
                 error != figures.end() ? ", " : "", error != figures.end() ? error->second.c_str() : "");
}

// Figures of several players from one process, keys "kind.figure"; a key
// without a player is the process's own failure, which every player gets
// under `prefix`.
void MergeByPlayer(const Figures& figures, const std::vector<std::string>& kinds, const std::string& prefix,
                   FileResult& r) {
    for (const auto& [key, value] : figures) {
        const auto dot = key.find('.');
        if (dot == std::string::npos) {
            for (const std::string& kind : kinds) r.byPeer[kind][prefix + key] = value;
            continue;
        }
        r.byPeer[key.substr(0, dot)][key.substr(dot + 1)] = value;
    }
}

// Memory of each player in a process of its own, then the times of all of
// them in one process.
void MeasureFile(const std::string& path, const GifFacts& facts, const Options& o, const std::string& log,
                 FileResult& r) {
    for (const std::string& kind : o.players) {
        const auto start = std::chrono::steady_clock::now();
        r.byPeer[kind] = RunChildProcess(FileArgs("--memory", kind, path, facts), log);
        Say("memory", kind, start, r.byPeer[kind]);
    }
    if (std::find(o.players.begin(), o.players.end(), "anigif") != o.players.end()) {
        // This player again, past its memory budget: its figures go with its own, under "budget_".
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> args = FileArgs("--memory", "anigif-budget", path, facts);
        const Figures budget = RunChildProcess(args, log);
        for (const auto& [key, value] : budget) r.byPeer["anigif"]["budget_" + key] = value;
        Say("memory", "anigif-budget", start, budget);
        // And its frames, decoded on show, against giflib's.
        const auto checkStart = std::chrono::steady_clock::now();
        args[0] = "--check";
        Figures check = RunChildProcess(args, log);
        if (check.count("error")) check["check_error"] = check["error"];
        check.erase("error");
        for (const auto& [key, value] : check) r.byPeer["anigif"]["budget_" + key] = value;
        Say("check", "anigif-budget", checkStart, check, "check_error");
    }
    for (const std::string& kind : o.players) {
        const auto start = std::chrono::steady_clock::now();
        Figures check = RunChildProcess(FileArgs("--check", kind, path, facts), log);
        if (check.count("error")) check["check_error"] = check["error"];
        check.erase("error");  // a failed check is not a failed player
        for (const auto& [key, value] : check) r.byPeer[kind][key] = value;
        Say("check", kind, start, check, "check_error");
    }
    {
        const auto start = std::chrono::steady_clock::now();
        const Figures times = RunChildProcess(FileArgs("--timing", Join(o.players, ','), path, facts,
                                                       {std::to_string(o.minTime), std::to_string(o.repetitions)}),
                                              log);
        MergeByPlayer(times, o.players, "times_", r);
        Say("times", "all players", start, times);
    }
    std::vector<std::string> shown;
    for (const std::string& kind : o.players)
        if (o.shownFrames > 0 && (kind == "anigif" || kind == "qmovie-cache" || kind == "qmovie-nocache"))
            shown.push_back(kind);
    // The floor that this player's shown frame is held to.
    if (!shown.empty() && std::find(shown.begin(), shown.end(), "anigif") != shown.end())
        shown.push_back("qwidget-floor");
    if (!shown.empty() && facts.frames > o.shownMaxFrames) {
        for (const std::string& kind : shown)
            r.byPeer[kind]["shown_error"] = "left out: more than " + std::to_string(o.shownMaxFrames) +
                                            " frames (--shown-max-frames)";
        shown.clear();
    }
    if (!shown.empty()) {
        const auto start = std::chrono::steady_clock::now();
        const Figures figures =
            RunChildProcess(FileArgs("--shown", Join(shown, ','), path, facts,
                                     {std::to_string(o.repetitions), std::to_string(o.shownFrames),
                                      std::to_string(o.shownDelayCs), o.shownPlatform}),
                            log);
        MergeByPlayer(figures, shown, "shown_", r);
        Say("shown", Join(shown, ','), start, figures);
    }
}

// The longest event-loop gap while each shown player loads the file and
// plays it, in a process of its own: a few repetitions of a few seconds each.
void MeasureStall(const std::string& path, const GifFacts& facts, const Options& o, const std::string& log,
                  FileResult& r) {
    if (o.stallSeconds <= 0) return;
    std::vector<std::string> kinds;
    for (const std::string& kind : o.players)
        if (kind == "anigif" || kind == "qmovie-cache") kinds.push_back(kind);
    if (std::find(kinds.begin(), kinds.end(), "anigif") != kinds.end())
        kinds.insert(kinds.end(), {"anigif-qml", "animatedimage"});
    if (kinds.empty()) return;
    const auto start = std::chrono::steady_clock::now();
    const Figures figures = RunChildProcess(FileArgs("--stall", Join(kinds, ','), path, facts,
                                                     {std::to_string(std::min(o.repetitions, 3)),
                                                      std::to_string(o.stallSeconds), o.shownPlatform}),
                                            log);
    MergeByPlayer(figures, kinds, "stall_", r);
    Say("stall", Join(kinds, ','), start, figures);
}

struct Job {
    std::string name, description, path;
};

int RunParent(const Options& o) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(o.outDir, ec);
    if (ec) {
        std::fprintf(stderr, "peer_compare: cannot make %s\n", o.outDir.c_str());
        return 1;
    }
    RunInfo run;
    run.date = Now();
    run.command = o.command;
    run.machine = Machine();
    run.minTime = o.minTime;
    run.repetitions = o.repetitions;
    run.shownFrames = o.shownFrames;
    run.shownDelayCs = o.shownDelayCs;
    run.shownPlatform = o.shownPlatform;
    run.manySeconds = o.manySeconds;

    std::vector<Job> jobs;
    auto generated = [&](const std::string& name, const std::string& description, std::vector<uint8_t> (*make)()) {
        const std::string path = (fs::path(o.outDir) / name).string();
        if (!WriteFile(path, make())) throw std::runtime_error("cannot write " + path);
        jobs.push_back({name, description, path});
    };
    std::vector<uint8_t> viewer;
    if (!o.viewerGif.empty() && ReadFile(o.viewerGif, viewer) && !viewer.empty()) {
        jobs.push_back({"viewer.gif", "the viewer's animation, as its generator writes it", o.viewerGif});
    } else {
        run.notes.push_back("The viewer's animation generator was not available; a generated stand-in of the same "
                            "shape (528 x 304, 51 frames, transparent sub-rectangles, index 144) was used.");
        generated("viewer-like.gif", "a stand-in for the viewer's animation", &MakeViewerLike);
    }
    generated("hd720.gif", "generated: full opaque frames, one global table", &MakeHd720);
    generated("hd720-partial.gif", "generated: changed sub-rectangles over a still picture, transparency",
              &MakeHd720Partial);
    generated("disposal-mix.gif", "generated: disposal 2 and 3 among 0 and 1, transparency, local tables",
              &MakeDisposalMix);
    if (!o.files.empty()) {
        for (const std::string& given : o.files) {
            const CorpusFile f = NamedFile(given, o.corpus);
            if (f.path.empty()) throw std::runtime_error("no such file: " + given);
            jobs.push_back({f.name, "named", f.path});
        }
    } else if (!o.corpus.empty()) {
        std::vector<std::string> skipped;
        for (const CorpusFile& f : DefaultCorpusFiles(o.corpus, o.corpusCount, skipped))
            jobs.push_back({f.name, "corpus", f.path});
        for (const std::string& s : skipped) run.notes.push_back("Corpus file left out, giflib refuses it: " + s);
    } else {
        run.notes.push_back("ANIGIF_CORPUS is not set: no corpus files.");
    }

    const std::string log = (fs::path(o.outDir) / "children.log").string();
    std::ofstream(log, std::ios::trunc).flush();
    std::vector<FileResult> results;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        std::vector<uint8_t> bytes;
        ReadFile(job.path, bytes);
        const GifFacts facts = ReadFacts(bytes);
        FileResult r;
        r.name = job.name;
        r.description = job.description;
        r.width = facts.screenWidth;
        r.height = facts.screenHeight;
        r.frames = facts.frames;
        r.bytes = bytes.size();
        r.pixels = facts.pixels;
        std::fprintf(stderr, "[%zu/%zu] %s\n", i + 1, jobs.size(), job.name.c_str());
        if (facts.ok) {
            MeasureFile(job.path, facts, o, log, r);
            if (job.name == kStallFile) MeasureStall(job.path, facts, o, log, r);
        } else {
            for (const std::string& kind : o.players) r.byPeer[kind]["error"] = facts.problem;
        }
        results.push_back(std::move(r));
    }

    if (o.manyPlayers > 0) {
        std::vector<std::string> kinds;
        for (const std::string& kind : o.players)
            if (kind == "anigif" || kind == "qmovie-cache") kinds.push_back(kind);
        if (std::find(kinds.begin(), kinds.end(), "anigif") != kinds.end())
            kinds.insert(kinds.end(), {"qwidget-floor", "anigif-qml", "animatedimage"});
        if (!kinds.empty()) {
            FileResult r;
            r.name = "many players";
            r.description = std::to_string(o.manyPlayers) + " players in one shown window, each playing";
            r.width = kManyWidth;
            r.height = kManyHeight;
            r.frames = kManyFrames;
            r.bytes = MakeManyLoop().size();
            r.manyPlayers = o.manyPlayers;
            std::fprintf(stderr, "[many] %d players\n", o.manyPlayers);
            const auto start = std::chrono::steady_clock::now();
            const Figures figures =
                RunChildProcess({"--many", Join(kinds, ','), std::to_string(o.repetitions), std::to_string(o.manyPlayers),
                                 std::to_string(o.manySeconds), o.shownPlatform},
                                log);
            MergeByPlayer(figures, kinds, "many_", r);
            Say("many", Join(kinds, ','), start, figures);
            results.push_back(std::move(r));
        }
    }

    const std::string md = MarkdownReport(run, results);
    const std::string json = JsonReport(run, results);
    std::ofstream(fs::path(o.outDir) / "compare.md") << md;
    std::ofstream(fs::path(o.outDir) / "compare.json") << json;
    std::cout << md;
    return 0;
}

}  // namespace

// Takes every "--peer NAME=LIBRARY" out of the arguments and adds the
// library; false, with the reason said, when one is refused.
bool TakeExternalPeers(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) != "--peer") {
            argv[kept++] = argv[i];
            continue;
        }
        const std::string given = i + 1 < argc ? argv[++i] : "";
        const auto eq = given.find('=');
        const std::string problem = eq == std::string::npos
                                        ? "--peer needs NAME=LIBRARY"
                                        : AddExternalPeer(given.substr(0, eq), given.substr(eq + 1));
        if (!problem.empty()) {
            std::fprintf(stderr, "peer_compare: %s\n", problem.c_str());
            return false;
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return true;
}

int main(int argc, char** argv) {
    std::string typed;  // the command as given, for the report
    for (int i = 0; i < argc; ++i) typed += (i ? " " : "") + std::string(argv[i]);
    if (!TakeExternalPeers(argc, argv)) return 2;
    // peer_compare --memory PLAYER FILE WIDTH HEIGHT FRAMES
    // peer_compare --check PLAYER FILE WIDTH HEIGHT FRAMES
    // peer_compare --timing PLAYER,... FILE WIDTH HEIGHT FRAMES MIN_TIME REPS [FILTER]
    // peer_compare --shown PLAYER,... FILE WIDTH HEIGHT FRAMES REPS FRAMES_PER_REP DELAY_CS PLATFORM
    // peer_compare --many PLAYER,... REPS PLAYERS SECONDS PLATFORM
    // peer_compare --stall PLAYER,... FILE WIDTH HEIGHT FRAMES REPS SECONDS PLATFORM
    // each after the --peer arguments of the libraries its players need
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "--many") {
        if (argc < 7) return Usage();
        anigif::peers::ChildOptions c;
        c.kinds = Split(argv[2], ',');
        c.repetitions = std::max(1, std::atoi(argv[3]));
        c.manyPlayers = std::max(1, std::atoi(argv[4]));
        c.manySeconds = std::max(0.1, std::atof(argv[5]));
        c.platform = argv[6];
        alarm(600);
        return anigif::peers::RunManyChild(c, 1, argv);
    }
    if (mode == "--memory" || mode == "--check" || mode == "--timing" || mode == "--shown" || mode == "--stall") {
        const int needed = mode == "--timing" ? 9 : mode == "--shown" ? 11 : mode == "--stall" ? 10 : 7;
        if (argc < needed) return Usage();
        anigif::peers::ChildOptions c;
        c.kinds = Split(argv[2], ',');
        c.file = argv[3];
        c.screenWidth = std::atoi(argv[4]);
        c.screenHeight = std::atoi(argv[5]);
        c.frames = std::atoi(argv[6]);
        // A player that hangs ends its process, not the comparison.
        alarm(mode == "--timing" ? 900 : 180);
        int childArgc = 1;  // the toolkits see the program's name only
        if (mode == "--stall") {
            c.repetitions = std::max(1, std::atoi(argv[7]));
            c.stallSeconds = std::max(0.1, std::atof(argv[8]));
            c.platform = argv[9];
            return anigif::peers::RunStallChild(c, childArgc, argv);
        }
        if (mode == "--memory") return anigif::peers::RunMemoryChild(c, childArgc, argv);
        if (mode == "--check") return anigif::peers::RunCheckChild(c, childArgc, argv);
        if (mode == "--shown") {
            c.repetitions = std::max(1, std::atoi(argv[7]));
            c.shownFrames = std::max(1, std::atoi(argv[8]));
            c.delayCs = std::max(1, std::atoi(argv[9]));
            c.platform = argv[10];
            return anigif::peers::RunShownChild(c, childArgc, argv);
        }
        c.minTime = std::atof(argv[7]);
        c.repetitions = std::max(1, std::atoi(argv[8]));
        if (argc > 9) c.only = argv[9];
        return anigif::peers::RunTimingChild(c, childArgc, argv);
    }
    Options o;
    o.players.insert(o.players.end(), ExternalPeerNames().begin(), ExternalPeerNames().end());
    if (const char* corpus = std::getenv("ANIGIF_CORPUS")) o.corpus = corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        try {
            if (a == "--out") o.outDir = value();
            else if (a == "--viewer-gif") o.viewerGif = value();
            else if (a == "--corpus") o.corpus = value();
            else if (a == "--corpus-count") o.corpusCount = std::stoi(value());
            else if (a == "--file") o.files.push_back(value());
            else if (a == "--min-time") o.minTime = std::stod(value());
            else if (a == "--reps") o.repetitions = std::max(1, std::stoi(value()));
            else if (a == "--players") o.players = Split(value(), ',');
            else if (a == "--command") o.command = value();
            else if (a == "--shown-frames") o.shownFrames = std::max(0, std::stoi(value()));
            else if (a == "--shown-delay") o.shownDelayCs = std::clamp(std::stoi(value()), 2, 100);
            else if (a == "--shown-platform") o.shownPlatform = value();
            else if (a == "--shown-max-frames") o.shownMaxFrames = std::stoi(value());
            else if (a == "--many-players") o.manyPlayers = std::max(0, std::stoi(value()));
            else if (a == "--many-seconds") o.manySeconds = std::max(0.1, std::stod(value()));
            else if (a == "--stall-seconds") o.stallSeconds = std::max(0.0, std::stod(value()));
            else return Usage();
        } catch (const std::exception&) {
            return Usage();
        }
    }
    for (const std::string& p : o.players) {
        bool known = false;
        for (const std::string& n : PeerNames()) known = known || n == p;
        known = known || IsExternalPeer(p);
        if (!known) {
            std::fprintf(stderr, "peer_compare: unknown player %s\n", p.c_str());
            return 2;
        }
    }
    if (o.command.empty()) o.command = typed;
    try {
        return RunParent(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "peer_compare: %s\n", e.what());
        return 1;
    }
}
