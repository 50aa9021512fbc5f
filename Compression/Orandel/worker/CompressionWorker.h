// One lane of the parallel deflate engine: a raw zlib deflate stream of its own, one thread, and
// two events through which the engine hands it a job and learns that the job is done.
//
// A job is one slice of the host's input, one output share of the host's output buffer and a flush
// value (Z_FULL_FLUSH, which ends the slice on a joint, or Z_FINISH). The thread compresses the
// slice straight into the share; whatever does not fit goes on into the worker's overflow buffer,
// so a job always consumes its whole slice and completes its flush. Every job starts from an empty
// history: the stream is reset before any job that follows another.
//
// Calling order, on the engine's thread: Init once; then cycles of SubmitJob, a wait until
// DoneEvent is signalled, and reads of the job's results; then End. Between SubmitJob and the
// signal, the stream, the job and its results belong to the worker's thread alone. A job may also
// run on the engine's thread itself (RunJobHere): the bytes are the same, and a small job saves
// the hand-over to the worker's thread and back.
#pragma once

#include <zlib.h>

#include <memory>
#include <vector>

#include "layout/StreamLayout.h"
#include "platform/Platform.h"

namespace velmor {

class CCompressionWorker {
  public:
    // How long End waits for the thread to stop.
    static constexpr std::uint32_t kStopTimeoutMs = 5000;

    CCompressionWorker();
    ~CCompressionWorker();
    CCompressionWorker(const CCompressionWorker&) = delete;
    CCompressionWorker& operator=(const CCompressionWorker&) = delete;

    // Initialises the raw stream with zlib's deflateInit2_ (rawWindowBits is negative), creates
    // both events and starts the thread. Returns Z_OK, zlib's code, or Z_ERRNO when an event or
    // the thread cannot be created. The slices' check values are computed for `wrapper`.
    int Init(int level, int method, int rawWindowBits, int memLevel, int strategy,
             const char* version, int streamSize, layout::Wrapper wrapper);

    // Hands one job to the thread. REQUIRES: initialised, idle, inputLength > 0.
    void SubmitJob(const Bytef* input, uInt inputLength, Bytef* output, uInt outputLength,
                   int flush);
    // Runs one job on the calling thread and returns when it is done. REQUIRES: as SubmitJob.
    void RunJobHere(const Bytef* input, uInt inputLength, Bytef* output, uInt outputLength,
                    int flush);

    platform::Event* DoneEvent() const;

    // The last job's results, valid once DoneEvent is signalled (or RunJobHere has returned).
    int Result() const;                          // zlib's result: Z_STREAM_END or Z_OK on success
    Bytef* OutputStart() const;                  // start of the job's output share
    uInt BytesProduced() const;                  // bytes the job wrote into its output share
    const std::vector<Bytef>& Overflow() const;  // the job's output beyond its share, in order
    uInt Consumed() const;                       // input bytes the job consumed
    uLong Check() const;                         // check value of the consumed slice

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
    static unsigned ThreadEntry(void* parameter);
    void SetJob(const Bytef* input, uInt inputLength, Bytef* output, uInt outputLength, int flush);
    void ForgetLastJob();  // resets the stream if a job has run on it since its last reset

    std::shared_ptr<Lane> lane_;  // shared with the thread, which may outlive a timed-out End
    platform::UniqueThread thread_;
    bool initialised_ = false;
};

}  // namespace velmor
