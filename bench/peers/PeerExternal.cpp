// Decoders of other projects behind the plug-in interface of anigif_peer.h:
// each library is opened once per process with dlopen and driven like the
// built-in peers. Its frames come as RGBA over a transparent screen, so
// presenting is the plain copy over the background that the RGBA peers use.

#include <dlfcn.h>

#include <algorithm>
#include <map>

#include "bench/peers/Peers.h"
#include "bench/peers/anigif_peer.h"

namespace anigif::peers {
namespace {

struct Library {
    std::string path;
    std::string title;
    anigif_peer_open_fn open = nullptr;
    anigif_peer_next_frame_fn next = nullptr;
    anigif_peer_build_fn build = nullptr;  // optional
    anigif_peer_close_fn close = nullptr;
};

std::map<std::string, Library>& Libraries() {
    static std::map<std::string, Library> libraries;
    return libraries;
}

std::vector<std::string>& Names() {
    static std::vector<std::string> names;
    return names;
}

class ExternalPeer final : public OwnSurfacePeer {
public:
    ExternalPeer(const Library& library, const Input& input) : OwnSurfacePeer(input), lib_(library) {}
    ~ExternalPeer() override { Close(); }

    // The library decodes in order only: the first frame and every frame
    // after it are the same walk, with or without `everything`.
    bool Load(bool) override { return Open() && Next() == 1; }

    bool ComposeNext() override {
        if (!peer_) return false;
        const int got = Next();
        if (got != 0) return got == 1;
        // Past the last frame: the next loop starts from a fresh decoder.
        return Open() && Next() == 1;
    }

    void Present() override {
        if (!frame_.rgba) return;
        PresentRgba(frame_.rgba, static_cast<int>(frame_.width), static_cast<int>(frame_.height), frame_.stride, 4,
                    surface_.data(), input_.screenWidth, input_.screenHeight);
    }

    bool PlayNext() override {
        if (!ComposeNext()) return false;
        Present();
        return true;
    }

    bool CanBuild() const override { return lib_.build != nullptr; }
    bool Build() override { return lib_.build && Open() && lib_.build(peer_) == 1; }

private:
    bool Open() {
        Close();
        peer_ = lib_.open(input_.bytes, input_.size);
        return peer_ != nullptr;
    }

    void Close() {
        frame_ = {};
        if (peer_) lib_.close(peer_);
        peer_ = nullptr;
    }

    int Next() {
        anigif_peer_frame got{};
        const int result = lib_.next(peer_, &got);
        if (result == 1) frame_ = got;
        return result;
    }

    const Library& lib_;
    anigif_peer* peer_ = nullptr;
    anigif_peer_frame frame_{};
};

}  // namespace

std::string AddExternalPeer(const std::string& name, const std::string& path) {
    if (name.empty() || name.find_first_of(",.=") != std::string::npos)
        return "a peer's name must be non-empty and without ',', '.' or '='";
    for (const std::string& builtIn : RowNames())
        if (builtIn == name) return "the name " + name + " is taken";
    if (Libraries().count(name)) return "the name " + name + " is taken";
    // Kept open for the life of the process: the peers' code lives in it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return why ? why : "cannot open " + path;
    }
    auto symbol = [handle](const char* n) { return dlsym(handle, n); };
    const auto abi = reinterpret_cast<anigif_peer_abi_fn>(symbol("anigif_peer_abi"));
    const auto title = reinterpret_cast<anigif_peer_name_fn>(symbol("anigif_peer_name"));
    Library lib;
    lib.path = path;
    lib.open = reinterpret_cast<anigif_peer_open_fn>(symbol("anigif_peer_open"));
    lib.next = reinterpret_cast<anigif_peer_next_frame_fn>(symbol("anigif_peer_next_frame"));
    lib.close = reinterpret_cast<anigif_peer_close_fn>(symbol("anigif_peer_close"));
    lib.build = reinterpret_cast<anigif_peer_build_fn>(symbol("anigif_peer_build"));
    if (!abi || !title || !lib.open || !lib.next || !lib.close) {
        dlclose(handle);
        return path + " lacks one of anigif_peer_abi, _name, _open, _next_frame, _close";
    }
    if (abi() != ANIGIF_PEER_ABI) {
        const int theirs = abi();
        dlclose(handle);
        return path + " follows interface " + std::to_string(theirs) + ", not " + std::to_string(ANIGIF_PEER_ABI);
    }
    const char* text = title();
    lib.title = text && *text ? text : name;
    Libraries()[name] = lib;
    Names().push_back(name);
    return {};
}

const std::vector<std::string>& ExternalPeerNames() { return Names(); }

bool IsExternalPeer(const std::string& name) { return Libraries().count(name) != 0; }

std::string ExternalPeerTitle(const std::string& name) {
    const auto it = Libraries().find(name);
    return it == Libraries().end() ? std::string() : it->second.title;
}

bool ExternalPeerBuilds(const std::string& name) {
    const auto it = Libraries().find(name);
    return it != Libraries().end() && it->second.build != nullptr;
}

std::vector<std::string> ExternalPeerArgs() {
    std::vector<std::string> args;
    for (const std::string& name : Names()) args.insert(args.end(), {"--peer", name + "=" + Libraries().at(name).path});
    return args;
}

std::unique_ptr<Peer> MakeExternalPeer(const std::string& name, const Input& input) {
    const auto it = Libraries().find(name);
    if (it == Libraries().end()) return nullptr;
    return std::make_unique<ExternalPeer>(it->second, input);
}

}  // namespace anigif::peers
