// Reads a file in chunks, either on a thread of its own, one chunk ahead of its consumer, so that
// copying the data in overlaps the work on the previous chunk, or, with half the memory, when
// asked.
//
// The reader thread may wait for input that never comes (a pipe whose writer stalls) while the
// consumer gives up, on a write error say. It waits in poll() on the input and on a wake-up pipe
// rather than in read(), so the destructor can wake it and join it at once. A thread blocked in
// read() could not be joined, nor be left running, as it fills this object's buffers; ending the
// process from here instead would skip the caller's own clean-up.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace vmzip {

class ReadAhead {
  public:
    struct Chunk {
        const unsigned char* data = nullptr;
        ssize_t size = 0;  // chunkSize, fewer at the end of the input, 0 after it, -1 on error
        int error = 0;     // errno of a failed read
    };

    // With `ahead`, starts reading `fd` at once on a thread; otherwise Next reads.
    ReadAhead(int fd, std::size_t chunkSize, bool ahead);
    // Stops the reader, even one waiting for input, and waits for it.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Waits for the next chunk. It stays valid until the following call.
    Chunk Next();

  private:
    void Run();
    Chunk ReadChunk(int slot);
    bool WaitForInput();  // false when woken to stop

    const int fd_;
    const std::size_t chunkSize_;
    bool ahead_;
    int wake_[2] = {-1, -1};  // the destructor writes to wake_[1] to stop the reader
    // Left uninitialised: read() fills them, and zeroing megabytes first would cost a pass of its
    // own.
    std::unique_ptr<unsigned char[]> buffers_[2];
    // Guarded by mutex_; the reader fills a buffer only while it is not full, the consumer reads
    // one only while it is.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool full_[2] = {false, false};
    Chunk chunks_[2];
    bool stopping_ = false;
    int next_ = 0;      // consumer: the buffer Next returns
    int holding_ = -1;  // consumer: the buffer handed out last, released by the next call
    std::thread thread_;
};

}  // namespace vmzip
