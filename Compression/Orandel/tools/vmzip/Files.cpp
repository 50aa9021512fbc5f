#include "vmzip/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vmzip {

int OpenInput(const std::string& path, std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
        close(fd);
        *error = "not a regular file";
        return -1;
    }
    return fd;
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& path, std::string* error) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        *error = path + " already exists";
        return false;
    }
    path_ = path;
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".vmzip-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    fd_ = mkstemp(name.data());
    if (fd_ < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    temporary_ = name.data();
    fchmod(fd_, 0644);
    return true;
}

bool OutputFile::Commit(std::string* error) {
    const bool synced = fsync(fd_) == 0;
    const int syncError = errno;
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed) {
        *error = path_ + ": " + std::strerror(synced ? errno : syncError);
        Discard();
        return false;
    }
    if (rename(temporary_.c_str(), path_.c_str()) != 0) {
        *error = path_ + ": " + std::strerror(errno);
        Discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void OutputFile::Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace vmzip
