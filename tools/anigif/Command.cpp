/*
 * Settles whether a subcommand ends at its arguments, then loads its whole input into memory.
 * ReadInput picks the stream or file reader by path and turns that reader's reason into one
 * diagnostic line. Both readers enforce the same size limit and report failure through their
 * return value and error text.
 */
#include "tools/anigif/Command.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <ostream>
#include <system_error>

#include "base/Limits.h"

namespace anigif::tool {
namespace {

// The player's own limit (base/Limits.h): a longer stream is refused before it is read.
constexpr std::uintmax_t kLargestInput = static_cast<std::uintmax_t>(kLargestGifStream);

}  // namespace

std::optional<int> EarlyExit(const char* command, const char* usage, bool help, const std::string& problem,
                             std::ostream& out, std::ostream& err) {
    // Help wins over a problem, so a faulty command line with --help still exits 0.
    if (help) {
        out << usage << "\n";
        return kExitOk;
    }
    if (problem.empty()) return std::nullopt;
    err << "anigif " << command << ": " << problem << "\n" << usage << "\n";
    return kExitTrouble;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // Checked before opening, since opening a pipe can block and its size means nothing.
    if (!fs::is_regular_file(status)) {
        error = fs::is_directory(status) ? "is a directory" : "not a regular file";
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    if (size > kLargestInput) {
        error = "too large";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A file that shrank since its size was taken comes up short here.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) {
        error = "read failed";
        return false;
    }
    return true;
}

bool ReadWholeStream(std::istream& in, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    char chunk[1 << 16];
    // The last, short read sets eof and fail, yet its bytes are still appended: 70000 bytes arrive
    // as 65536, then 4464.
    while (in) {
        in.read(chunk, sizeof chunk);
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (bytes.size() + got > kLargestInput) {
            error = "too large";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // Reaching the end also sets failbit, so only badbit tells a broken stream from a finished
    // one.
    if (in.bad()) {
        error = "read failed";
        return false;
    }
    return true;
}

bool ReadInput(const char* command, const std::string& path, std::istream& in, std::vector<uint8_t>& bytes,
               std::ostream& err) {
    std::string error;
    // A file really named - needs a path such as ./- to be read.
    const bool read = path == kStandardStream ? ReadWholeStream(in, bytes, error) : ReadWholeFile(path, bytes, error);
    if (read) return true;
    err << "anigif " << command << ": cannot read " << InputName(path) << ": " << error << "\n";
    return false;
}

std::string InputName(const std::string& path) { return path == kStandardStream ? "standard input" : path; }

std::string OutputName(const std::string& path) { return path == kStandardStream ? "standard output" : path; }

}  // namespace anigif::tool
