// Input and output files of vmzip. An output file is written under a temporary name in its final
// folder and renamed only when complete, so a failure never leaves a half-written file behind.
#pragma once

#include <string>

namespace vmzip {

// Opens a file for reading; -1 with `error` set on failure.
int OpenInput(const std::string& path, std::string* error);

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless Commit succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file beside `path`. Refuses to replace an existing file.
    bool Create(const std::string& path, std::string* error);
    int Descriptor() const { return fd_; }
    // Flushes the data to disk and gives the file its final name.
    bool Commit(std::string* error);

  private:
    void Discard();

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
};

}  // namespace vmzip
