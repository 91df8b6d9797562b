#include "tools/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace kivo::tools {
namespace {

std::string temporary_name_for(const std::string& path) {
    std::random_device random;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(random()));
    return path + suffix;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path == "-") {
        to_stdout_ = true;
        file_ = stdout;
        return;
    }
    temporary_ = temporary_name_for(path);
    file_ = std::fopen(temporary_.c_str(), "wb");
    if (file_ == nullptr) {
        throw std::runtime_error("cannot create '" + path + "': " + std::strerror(errno));
    }
}

OutputFile::~OutputFile() {
    if (to_stdout_ || committed_) return;
    if (file_ != nullptr) std::fclose(file_);
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
}

void OutputFile::write(const void* bytes, size_t size) {
    if (size != 0 && std::fwrite(bytes, 1, size, file_) != size) {
        throw std::runtime_error("cannot write '" + path_ + "': " + std::strerror(errno));
    }
}

void OutputFile::commit() {
    if (to_stdout_) {
        if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write to stdout");
        committed_ = true;
        return;
    }
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) throw std::runtime_error("cannot write '" + path_ + "': " + std::strerror(errno));
    std::error_code error;
    std::filesystem::rename(temporary_, path_, error);
    if (error) throw std::runtime_error("cannot rename onto '" + path_ + "': " + error.message());
    committed_ = true;
}

}  // namespace kivo::tools
