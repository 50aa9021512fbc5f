/*
 * Keeps registry keys as folders and string values as files under one root folder, mapping paths
 * and names through the filestore encodings. CreateKey builds the chain of folders and returns a
 * FileRegistryKey. Its writes replace a value file by writing a temporary dot file and renaming it
 * over the old one. DeleteKey removes a key's files and then its folder, and it refuses a key that
 * has a subfolder. The reading methods find the same folders through KeyFolder. Each change ends
 * by flushing the folder that changed.
 */
#include "linux/FileRegistryStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace velmor::setup {
namespace {

using filestore::DecodeName;
using filestore::EncodeName;
using filestore::IsValidName;
using filestore::ParseValue;
using filestore::SerializeString;
using filestore::SplitKeyPath;

// mkdir applies the process's umask to kFolderMode; kValueMode is set with fchmod, which does not.
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kValueMode = 0644;

// Owns a file descriptor and closes it once.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded (it can report a failed write).
    bool Close() {
        // Clearing fd_ first keeps the destructor from closing the same number again, even after a
        // failed close.
        const int fd = std::exchange(fd_, -1);
        return fd >= 0 && ::close(fd) == 0;
    }

  private:
    int fd_;
};

// Follows symbolic links, unlike ListFolder, which classes a link as kOther.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Flushing the folder itself makes a created, renamed or removed name durable; flushing the file
// alone does not.
bool SyncFolder(const std::string& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.Valid() && ::fsync(fd.Get()) == 0;
}

// For example, "/a/b" gives "/a", "/a" gives "/", and "b" gives ".".
std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Creates `folder` unless it exists; a new folder is made durable in its parent.
bool MakeFolder(const std::string& folder) {
    // EEXIST is accepted only for an existing folder, so a value file with the same name makes the
    // key impossible to create.
    if (::mkdir(folder.c_str(), kFolderMode) == 0) return SyncFolder(ParentFolder(folder));
    return errno == EEXIST && IsFolder(folder);
}

// Creates `folder` and every missing folder above it.
bool MakeFolders(const std::string& folder) {
    if (folder.empty() || IsFolder(folder)) return !folder.empty();
    const std::size_t slash = folder.find_last_of('/');
    // For "/r/a/b" with only "/r" present, the recursion stops at "/r", then creates "/r/a" and
    // "/r/a/b" on the way back.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) {
        return false;
    }
    return MakeFolder(folder);
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // write may take only part of the bytes; a zero return counts as failure, so the loop
        // cannot spin.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> ReadAll(const std::string& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return std::nullopt;
    std::string bytes;
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

enum class EntryKind { kFolder, kFile, kOther };

// The entries of `folder` but "." and "..", as (file name, kind), sorted by name. Dot files, the
// store's temporary files, are listed only with `includeHidden`.
std::optional<std::vector<std::pair<std::string, EntryKind>>> ListFolder(const std::string& folder,
                                                                         bool includeHidden) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::vector<std::pair<std::string, EntryKind>> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!includeHidden && name[0] == '.') continue;
        struct stat info {};
        EntryKind kind = EntryKind::kOther;
        // AT_SYMLINK_NOFOLLOW makes a symbolic link kOther, and an entry that cannot be examined
        // is kOther too.
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(info.st_mode)) kind = EntryKind::kFolder;
            if (S_ISREG(info.st_mode)) kind = EntryKind::kFile;
        }
        entries.emplace_back(name, kind);
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<std::string> DecodedNames(const std::string& folder, EntryKind wanted) {
    std::vector<std::string> names;
    const auto entries = ListFolder(folder, false);
    if (!entries) return names;
    for (const auto& [fileName, kind] : *entries) {
        if (kind != wanted) continue;
        // File names that do not decode are left out.
        if (auto name = DecodeName(fileName)) names.push_back(std::move(*name));
    }
    // Sorted again because decoding can change the order: the file "%2Ex" sorts before "-a", but
    // its name ".x" sorts after it.
    std::sort(names.begin(), names.end());
    return names;
}

class FileRegistryKey final : public RegistryKey {
  public:
    explicit FileRegistryKey(std::string folder) : folder_(std::move(folder)) {}

    bool SetStringValue(const std::string& name, const std::string& text) override {
        if (!IsValidName(name)) return false;
        const std::string target = folder_ + '/' + EncodeName(name);
        // The name starts with a dot, which EncodeName never produces, so it cannot collide with a
        // value file.
        std::string temporary = folder_ + "/.tmp-XXXXXX";
        Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
        if (!fd.Valid()) return false;
        // mkostemp creates the file with mode 0600, so fchmod sets kValueMode. The fsync puts the
        // data on disk before the rename exposes it.
        const bool written = ::fchmod(fd.Get(), kValueMode) == 0 &&
                             WriteAll(fd.Get(), SerializeString(text)) && ::fsync(fd.Get()) == 0;
        // A failed close counts as a failed write. On any failure the temporary file is removed
        // and the old value stays as it was.
        if (!fd.Close() || !written || ::rename(temporary.c_str(), target.c_str()) != 0) {
            ::unlink(temporary.c_str());
            return false;
        }
        // The new value is already in place here; false then means only that the folder could not
        // be flushed.
        return SyncFolder(folder_);
    }

  private:
    std::string folder_;
};

}  // namespace

// Trailing slashes are dropped, but a lone "/" is kept: "/var/reg//" becomes "/var/reg".
FileRegistryStore::FileRegistryStore(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::optional<std::string> FileRegistryStore::KeyFolder(const std::string& path) const {
    const auto names = SplitKeyPath(path);
    if (!names) return std::nullopt;
    std::string folder = root_;
    // With root "/r", the path "Software\A b" gives "/r/Software/A b".
    for (const std::string& name : *names) folder += '/' + EncodeName(name);
    return folder;
}

std::unique_ptr<RegistryKey> FileRegistryStore::CreateKey(const std::string& path) {
    const auto names = SplitKeyPath(path);
    if (!names || !MakeFolders(root_)) return nullptr;
    std::string folder = root_;
    for (const std::string& name : *names) {
        folder += '/' + EncodeName(name);
        // Fails when a file of that name is in the way, such as a value named like the subkey.
        if (!MakeFolder(folder)) return nullptr;
    }
    // The key is opened for writing: refuse it, as the registry would, when it is read-only to us.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return nullptr;
    return std::make_unique<FileRegistryKey>(folder);
}

DeleteKeyResult FileRegistryStore::DeleteKey(const std::string& path) {
    const auto folder = KeyFolder(path);
    if (!folder || !IsFolder(*folder)) return DeleteKeyResult::kAbsent;
    const auto entries = ListFolder(*folder, true);
    if (!entries) return DeleteKeyResult::kRefused;
    // Subkeys are checked before anything is removed, so a refused delete leaves every value in
    // place.
    for (const auto& [fileName, kind] : *entries) {
        if (kind == EntryKind::kFolder) return DeleteKeyResult::kRefused;  // a subkey
    }
    // Values and left-over temporary files go first; then the key's folder itself.
    for (const auto& [fileName, kind] : *entries) {
        const std::string file = *folder + '/' + fileName;
        // ENOENT is tolerated: a file removed in the meantime is already gone.
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) return DeleteKeyResult::kRefused;
    }
    if (::rmdir(folder->c_str()) != 0) {
        return errno == ENOENT ? DeleteKeyResult::kAbsent : DeleteKeyResult::kRefused;
    }
    // The key is already gone, so a failed flush does not change the result.
    SyncFolder(ParentFolder(*folder));
    return DeleteKeyResult::kDeleted;
}

bool FileRegistryStore::KeyExists(const std::string& path) const {
    const auto folder = KeyFolder(path);
    return folder && IsFolder(*folder);
}

std::optional<StoredValue> FileRegistryStore::QueryValue(const std::string& path,
                                                         const std::string& name) const {
    const auto folder = KeyFolder(path);
    if (!folder || !IsValidName(name)) return std::nullopt;
    // A missing file, a read error and damaged contents all read as absent.
    const auto bytes = ReadAll(*folder + '/' + EncodeName(name));
    if (!bytes) return std::nullopt;
    return ParseValue(*bytes);
}

std::vector<std::string> FileRegistryStore::ValueNames(const std::string& path) const {
    const auto folder = KeyFolder(path);
    return folder ? DecodedNames(*folder, EntryKind::kFile) : std::vector<std::string>{};
}

std::vector<std::string> FileRegistryStore::SubkeyNames(const std::string& path) const {
    const auto folder = KeyFolder(path);
    return folder ? DecodedNames(*folder, EntryKind::kFolder) : std::vector<std::string>{};
}

}  // namespace velmor::setup
