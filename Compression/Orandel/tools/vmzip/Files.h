// Input and output files of vmzip. An output file is written under a temporary name in its final
// folder and renamed only when complete, so a failure never leaves a half-written file behind.
#pragma once

#include <sys/stat.h>

#include <string>

namespace vmzip {

// Opens a regular file for reading; -1 with `error` set on failure. Unless `followLink`, a
// symbolic link is refused.
int OpenInput(const std::string& path, bool followLink, std::string* error);

// Makes SIGHUP, SIGINT, SIGTERM and the limits' SIGXCPU and SIGXFSZ remove the temporary file
// being written before the program dies of them. Call first in main, before any other thread
// starts: the signals stay blocked in every later thread and are taken by one thread of their own.
// Signals ignored when vmzip started (nohup) stay ignored.
void RemoveOutputOnSignals();

// A write beyond the file size limit (ulimit -f) fails with EFBIG and leaves SIGXFSZ pending on
// the writing thread, where the signal thread cannot take it. Call on that thread once the
// failed output is removed: the program then dies of the signal.
void EndOnPendingFileSizeSignal();

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless Commit succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file, readable by its owner only, in the folder of `path`. Refuses to
    // replace an existing file.
    bool Create(const std::string& path, std::string* error);
    int Descriptor() const { return fd_; }
    // Gives the file the owner and permission bits of `source` (never wider), flushes it to disk
    // and gives it its final name.
    bool Commit(const struct stat& source, std::string* error);

  private:
    void Discard();

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
};

}  // namespace vmzip
