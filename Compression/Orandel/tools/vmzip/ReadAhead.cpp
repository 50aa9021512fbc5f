/*
 * Two buffers alternate between the reader thread, which fills them, and Next, which hands them
 * out. The full_ flags, under mutex_, pass each buffer from one side to the other. A byte on the
 * wake pipe breaks the reader's poll when the destructor stops it. Without read-ahead there is one
 * buffer, and Next reads it on the caller's thread.
 */
#include "vmzip/ReadAhead.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vmzip {

ReadAhead::ReadAhead(int fd, std::size_t chunkSize, bool ahead)
    : fd_(fd), chunkSize_(chunkSize), ahead_(ahead) {
    buffers_[0].reset(new unsigned char[chunkSize]);
    if (!ahead_) return;
    // Without a wake-up pipe the thread could not be stopped while it waits: Next reads instead.
    if (pipe(wake_) != 0) {
        ahead_ = false;
        return;
    }
    buffers_[1].reset(new unsigned char[chunkSize]);
    thread_ = std::thread(&ReadAhead::Run, this);
}

ReadAhead::~ReadAhead() {
    if (!ahead_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    const char wake = 0;
    // The byte ends the reader's poll; the notify above reaches a reader that is waiting for a
    // free buffer instead.
    while (write(wake_[1], &wake, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
}

bool ReadAhead::WaitForInput() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
        // When poll fails, read runs anyway and its errno is reported in the chunk.
        if (errno != EINTR) return true;  // read reports what is wrong
    }
    // Returns true only if the wake pipe is quiet; when both input and the pipe are ready,
    // stopping wins.
    return fds[1].revents == 0;
}

ReadAhead::Chunk ReadAhead::ReadChunk(int slot) {
    Chunk chunk;
    chunk.data = buffers_[slot].get();
    std::size_t done = 0;
    // Short reads, from a pipe say, are joined until the chunk is full, so only the last chunk is
    // short.
    while (done < chunkSize_) {
        if (ahead_ && !WaitForInput()) break;  // stopping: the chunk is not used
        const ssize_t n = read(fd_, buffers_[slot].get() + done, chunkSize_ - done);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            chunk.error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    chunk.size = chunk.error != 0 ? -1 : static_cast<ssize_t>(done);
    return chunk;
}

void ReadAhead::Run() {
    for (int slot = 0;; slot ^= 1) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Waits until the consumer has released this slot.
            changed_.wait(lock, [&] { return stopping_ || !full_[slot]; });
            if (stopping_) return;
        }
        const Chunk chunk = ReadChunk(slot);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            chunks_[slot] = chunk;
            full_[slot] = true;
        }
        changed_.notify_all();
        // The reader ends after its first short or failed chunk.
        if (chunk.size != static_cast<ssize_t>(chunkSize_)) return;  // the end, an error or a stop
    }
}

ReadAhead::Chunk ReadAhead::Next() {
    if (!ahead_) return ReadChunk(0);
    std::unique_lock<std::mutex> lock(mutex_);
    // The buffer handed out last is released only now, because its chunk stays valid until this
    // call.
    if (holding_ >= 0) {
        full_[holding_] = false;
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return full_[next_]; });
    holding_ = next_;
    next_ ^= 1;
    return chunks_[holding_];
}

}  // namespace vmzip
