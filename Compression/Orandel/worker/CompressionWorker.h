// One worker of the per-call layout: a raw zlib deflate stream of its own, one thread (a
// CWorkerThread), and two events through which the engine hands it a job and learns that the job
// is done. Without a thread it is the zlib stream alone, running jobs on the calling thread (the
// per-call layout's first worker, and the zlib mode's block compressors).
//
// A job is one slice of input, an output share to write into, and a flush value (Z_FULL_FLUSH or
// Z_SYNC_FLUSH, which end the slice on a byte boundary, Z_FINISH, or kAlignedBlock). The worker
// compresses the slice straight into the share; whatever does not fit goes on into the result's
// overflow buffer, so a job always consumes its whole slice and completes its flush. Every job
// starts from an empty history, or from the dictionary the job names.
//
// Calling order, on the engine's thread: Init once; then cycles of a job (handed over through a
// JobBatch, or RunJobHere) and, once it is done, reads of Result(); then End. While a job is handed
// over, the stream, the job and its result belong to the worker's thread alone.
//
// After fork() the child has the worker's memory but not its thread: such a worker runs every job
// on the calling thread and, at End, lets go of the thread's handle and events without touching
// them.
#pragma once

#include <zlib.h>

#include <memory>
#include <vector>

#include "Platform.h"
#include "StreamLayout.h"
#include "WorkerThread.h"

namespace velmor {

// One job: what the worker compresses, where it writes, and how the data ends.
struct Job {
    const Bytef* input = nullptr;
    uInt inputLength = 0;
    Bytef* output = nullptr;  // the output share; may be null when outputLength is 0
    uInt outputLength = 0;
    int flush = Z_FULL_FLUSH;
    // History the slice is compressed against (at most the last 32 KiB count); none when empty.
    const Bytef* dictionary = nullptr;
    uInt dictionaryLength = 0;
    // Parameters for this job; kKeep leaves the stream's as they are.
    static constexpr int kKeep = -1;
    int level = kKeep;
    int strategy = kKeep;
    // Whether the result carries the slice's check value (an engine that checks the input as it
    // takes it does not need one).
    bool checkSlice = true;
    // The slice follows the previous job's input directly in the stream and is compressed on from
    // the stream's state as it stands (no reset, no dictionary), with the same parameters.
    bool continuesPrevious = false;
};

// What a job hands back. Written by the thread that runs the job; read by the engine only after
// the job's done event is signalled (or RunJobHere has returned), and until the next job.
struct JobResult {
    int result = Z_ERRNO;  // zlib's: Z_STREAM_END or Z_OK on success
    Bytef* outputStart = nullptr;
    uInt produced = 0;            // bytes written into the output share
    std::vector<Bytef> overflow;  // output beyond the share, in order
    uInt consumed = 0;            // input bytes consumed
    uLong check = 0;              // check value of the consumed input, for the stream's wrapper
};

class CCompressionWorker {
  public:
    // A flush value of the library's own: end the slice's last block on a byte boundary with the
    // fewest bytes the format allows (empty fixed blocks where they reach the boundary, an empty
    // stored block otherwise), so that the next slice can follow without a marker of its own.
    static constexpr int kAlignedBlock = 100;

    CCompressionWorker();
    ~CCompressionWorker();
    CCompressionWorker(const CCompressionWorker&) = delete;
    CCompressionWorker& operator=(const CCompressionWorker&) = delete;

    // Initialises the raw stream with zlib's deflateInit2_ (rawWindowBits is negative), creates
    // both events and starts the thread. Returns Z_OK, zlib's code, or Z_ERRNO when an event or
    // the thread cannot be created. The slices' check values are computed for `wrapper`. A worker
    // without a thread (withThread false) only runs jobs here.
    int Init(int level, int method, int rawWindowBits, int memLevel, int strategy,
             const char* version, int streamSize, layout::Wrapper wrapper, bool withThread = true);

    // Hands one job to the thread and returns at once. REQUIRES: initialised, idle, HasLiveThread.
    void SubmitJob(const Job& job);
    // Runs one job on the calling thread and returns when it is done. REQUIRES: initialised, idle.
    void RunJobHere(const Job& job);
    // Whether the thread that SubmitJob hands jobs to exists in this process.
    bool HasLiveThread() const;
    platform::Event* DoneEvent() const;

    const JobResult& Result() const;

    // Between jobs: forget all history (a preset dictionary included), change parameters, or
    // preset a dictionary for the next job. The last two answer zlib's result.
    void ForgetHistory();
    int SetParams(int level, int strategy);
    int SetDictionary(const Bytef* dictionary, uInt length);

    // Ends the stream and stops the thread. Returns deflateEnd's result, Z_OK when not
    // initialised, or Z_ERRNO when the thread did not stop in time (it then stays initialised).
    int End();

  private:
    struct Lane;
    static void ThreadBody(void* lane);
    void ForgetLastJob();  // resets the stream if a job has run on it since its last reset

    std::shared_ptr<Lane> lane_;  // shared with the thread, which may outlive a timed-out End
    CWorkerThread thread_;
    bool initialised_ = false;
};

}  // namespace velmor
