/*
 * Collects output bytes and passes them in large pieces to a platform output handle, refusing
 * targets that are inputs of the command. Inputs must be registered before an OutputFile is
 * constructed, since the check runs only there. Writes are then gathered until commit() puts the
 * result in place; without it the destructor discards the output. done_ marks a handle already
 * committed or discarded, so it is not used again.
 */
#include "tools/output_file.h"

#include <stdexcept>

namespace kivo::tools {
namespace {

constexpr size_t WRITE_SIZE = 1 << 16;
constexpr platform::FileHandle STANDARD_OUTPUT = 1;

struct Input {
    std::string path;
    platform::FileIdentity identity;
};
std::vector<Input>& inputs() {
    static std::vector<Input> list;
    return list;
}

}  // namespace

void protect_input(const std::string& path) {
    platform::FileIdentity identity;
    if (path != "-" && platform::file_identity(path.c_str(), &identity)) inputs().push_back({path, identity});
}

void forget_inputs() { inputs().clear(); }

std::string output_refusal(const std::string& path) {
    platform::FileIdentity identity;
    // Standard output is looked up by its handle, which also catches a redirection to an input. A
    // path with no identity, such as a file yet to be created, is allowed.
    const bool known = path == "-" ? platform::file_handle_identity(STANDARD_OUTPUT, &identity)
                                   : platform::file_identity(path.c_str(), &identity);
    // Only a regular file is clobbered by being written: a terminal or pipe read and written is not.
    if (!known || !identity.regular) return "";
    for (const Input& input : inputs()) {
        // Device and inode identify the file itself, so a link or another spelling of the path
        // still matches.
        if (input.identity.device == identity.device && input.identity.inode == identity.inode) {
            const std::string name = path == "-" ? "standard output" : path;
            return name + " is the same file as the input " + input.path + "; nothing was written";
        }
    }
    return "";
}

OutputFile::OutputFile(const std::string& path, bool executable) : path_(path) {
    // Must come before output_open, so that an input is refused before it is opened for writing.
    if (const std::string refusal = output_refusal(path); !refusal.empty()) throw std::runtime_error(refusal);
    if (path == "-") {
        platform::output_borrow(STANDARD_OUTPUT, &output_);
    } else if (const int error = platform::output_open(path.c_str(), executable, &output_); error != 0) {
        throw std::runtime_error("cannot create '" + path + "': " + platform::file_error_text(error));
    }
    replaces_ = output_.replaces;
    held_.reserve(WRITE_SIZE);
}

OutputFile::~OutputFile() {
    if (!done_) platform::output_discard(&output_);
}

void OutputFile::fail(const char* doing, int error) {
    platform::output_discard(&output_);
    // Keeps the destructor from discarding a second time and makes later writes throw.
    done_ = true;
    throw std::runtime_error(std::string("cannot ") + doing + " '" + path_ +
                             "': " + platform::file_error_text(error));
}

void OutputFile::flush() {
    if (held_.empty()) return;
    const int error = platform::output_write(&output_, held_.data(), held_.size());
    held_.clear();
    if (error != 0) fail("write", error);
}

void OutputFile::write(const void* bytes, size_t size) {
    if (done_) throw std::runtime_error("cannot write '" + path_ + "': it is closed");
    const auto* from = static_cast<const uint8_t*>(bytes);
    // Held bytes go out before a large piece is written directly, which keeps the order. With
    // 60000 held, 10000 more would pass 65536, so the 60000 are written and the 10000 held.
    if (held_.size() + size > WRITE_SIZE) flush();
    if (size >= WRITE_SIZE) {
        if (const int error = platform::output_write(&output_, from, size); error != 0) fail("write", error);
        return;
    }
    held_.insert(held_.end(), from, from + size);
}

void OutputFile::write_at(uint64_t offset, const void* bytes, size_t size) {
    if (done_) throw std::runtime_error("cannot write '" + path_ + "': it is closed");
    // The bytes to be rewritten may still be held; written later, they would not be at their
    // offset yet.
    flush();
    if (const int error = platform::output_write_at(&output_, offset, bytes, size); error != 0)
        fail("write", error);
}

void OutputFile::commit() {
    if (done_) throw std::runtime_error("cannot write '" + path_ + "': it is closed");
    flush();
    // Set after flush(), which can still fail and discard by itself, and before the commit, so the
    // object is closed whichever way that goes.
    done_ = true;
    if (const int error = platform::output_commit(&output_); error != 0) {
        throw std::runtime_error("cannot write '" + path_ + "': " + platform::file_error_text(error));
    }
}

}  // namespace kivo::tools
