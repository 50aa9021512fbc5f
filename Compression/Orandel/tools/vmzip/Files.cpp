#include "vmzip/Files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace vmzip {
namespace {

// The temporary file being written, for the signal thread to remove. Creating, renaming and
// removing it hold the mutex, so the file never exists without being recorded here. Never
// destroyed: the signal thread may use it while the program exits.
struct PendingOutput {
    std::mutex mutex;
    std::string path;  // empty: none
};

PendingOutput& Pending() {
    static PendingOutput* const pending = new PendingOutput;
    return *pending;
}

// Gives `fd` the owner, group and permission bits of `source`, as far as this user may: only root
// gives a file away, and a user may pick only a group of their own. Set-id and sticky bits are
// dropped. A file left in another group than the source's gives that group no more than the
// source gave everyone. EPERM (no right, or a file system without owners or modes) is no
// failure: the file keeps the private mode it was created with. Returns 0 or an errno.
int CopyOwnerAndMode(int fd, const struct stat& source) {
    if (fchown(fd, static_cast<uid_t>(-1), source.st_gid) != 0 && errno != EPERM) return errno;
    if (fchown(fd, source.st_uid, static_cast<gid_t>(-1)) != 0 && errno != EPERM) return errno;
    struct stat now {};
    if (fstat(fd, &now) != 0) return errno;
    mode_t mode = source.st_mode & 0777;
    if (now.st_gid != source.st_gid) mode = (mode & 0707) | (mode & 070 & ((mode & 07) << 3));
    if (fchmod(fd, mode) != 0 && errno != EPERM) return errno;
    return 0;
}

}  // namespace

int OpenInput(const std::string& path, bool followLink, std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int failure = errno;
        struct stat link {};
        if (failure == ELOOP && !followLink && lstat(path.c_str(), &link) == 0 &&
            S_ISLNK(link.st_mode)) {
            *error = "is a symbolic link -- unchanged (-f follows it)";
        } else {
            *error = std::strerror(failure);
        }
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

void RemoveOutputOnSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    bool any = false;
    for (const int sig : {SIGHUP, SIGINT, SIGTERM, SIGXCPU, SIGXFSZ}) {
        struct sigaction action {};
        if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
        sigaddset(&signals, sig);
        any = true;
    }
    if (!any) return;
    // The signals are taken by a thread with sigwait rather than by a handler, which may run on
    // any thread at any point: this thread may wait for the mutex, so a temporary file being
    // created is either not there yet or recorded, and is removed either way. Threads inherit
    // the mask of the thread that starts them, so blocking here keeps the signals off all others.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        std::thread([signals] {
            int sig = 0;
            if (sigwait(&signals, &sig) != 0) return;
            PendingOutput& pending = Pending();
            pending.mutex.lock();  // never released: no temporary file is created after this
            if (!pending.path.empty()) unlink(pending.path.c_str());
            // Dies of the signal itself, so the parent sees how the program ended.
            signal(sig, SIG_DFL);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, sig);
            pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
            raise(sig);
            _exit(128 + sig);  // not reached
        }).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);  // without the thread, as before
    }
}

void EndOnPendingFileSizeSignal() {
    sigset_t pending;
    if (sigpending(&pending) != 0 || sigismember(&pending, SIGXFSZ) != 1) return;
    // Pending means blocked by RemoveOutputOnSignals (an ignored signal is dropped): let it in
    // with its default action.
    signal(SIGXFSZ, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGXFSZ);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& path, std::string* error) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        *error = path + " already exists";
        return false;
    }
    if (errno != ENOENT) {  // a name too long for the file system, say: fail before the work
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    // A short name in the same folder fits wherever the final name does; the dot keeps it out
    // of listings.
    const std::size_t slash = path.rfind('/');
    std::string name = path.substr(0, slash == std::string::npos ? 0 : slash + 1) + ".vmzip-XXXXXX";
    PendingOutput& pending = Pending();
    std::lock_guard<std::mutex> lock(pending.mutex);
    // mkstemp creates the file 0600: no one else reads it before Commit sets the final mode.
    fd_ = mkstemp(&name[0]);
    if (fd_ < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    temporary_ = name;
    pending.path = name;
    return true;
}

bool OutputFile::Commit(const struct stat& source, std::string* error) {
    int failure = CopyOwnerAndMode(fd_, source);
    if (failure == 0 && fsync(fd_) != 0) failure = errno;
    if (close(fd_) != 0 && failure == 0) failure = errno;
    fd_ = -1;
    if (failure == 0) {
        PendingOutput& pending = Pending();
        std::lock_guard<std::mutex> lock(pending.mutex);
        if (rename(temporary_.c_str(), path_.c_str()) == 0) {
            pending.path.clear();
            temporary_.clear();
            return true;
        }
        failure = errno;
    }
    *error = path_ + ": " + std::strerror(failure);
    Discard();
    return false;
}

void OutputFile::Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (temporary_.empty()) return;
    PendingOutput& pending = Pending();
    std::lock_guard<std::mutex> lock(pending.mutex);
    unlink(temporary_.c_str());
    pending.path.clear();
    temporary_.clear();
}

}  // namespace vmzip
