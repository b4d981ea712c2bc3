#include "tools/anigif/Command.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <system_error>

namespace anigif::tool {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = fs::is_directory(status) ? "is a directory" : "not a regular file";
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // Positions in the stream are 32-bit and 1-based.
    if (size >= static_cast<std::uintmax_t>(std::numeric_limits<int32_t>::max())) {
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
    if (static_cast<std::uintmax_t>(in.gcount()) != size) {
        error = "read failed";
        return false;
    }
    return true;
}

bool ReadInputFile(const char* command, const std::string& path, std::vector<uint8_t>& bytes, std::ostream& err) {
    std::string error;
    if (ReadWholeFile(path, bytes, error)) return true;
    err << "anigif " << command << ": cannot read " << path << ": " << error << "\n";
    return false;
}

}  // namespace anigif::tool
