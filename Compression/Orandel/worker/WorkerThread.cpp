#include "WorkerThread.h"

#include <new>

#include "FaultInjection.h"

namespace velmor {

// What the new thread receives: its own reference to the context, and the body to run.
struct CWorkerThread::Launch {
    std::shared_ptr<void> context;
    void (*body)(void*);
};

CWorkerThread::~CWorkerThread() {
    if (!thread_) return;
    if (InThisProcess()) {
        thread_.reset();  // a running thread is let go; a finished one is joined
    } else {
        Abandon();
    }
}

bool CWorkerThread::Start(std::shared_ptr<void> context, void (*body)(void*)) {
    auto* launch = new (std::nothrow) Launch{std::move(context), body};
    if (launch == nullptr) return false;
    thread_.reset(platform::CreateThread(&CWorkerThread::Entry, launch));
    if (!thread_) {
        delete launch;
        return false;
    }
    owner_ = platform::CurrentProcessId();
    return true;
}

unsigned CWorkerThread::Entry(void* parameter) {
    auto* launch = static_cast<Launch*>(parameter);
    const std::shared_ptr<void> context = std::move(launch->context);
    void (*body)(void*) = launch->body;
    delete launch;
    body(context.get());
    faults::OnThreadStopping();
    return 0;
}

bool CWorkerThread::InThisProcess() const {
    return thread_ != nullptr && owner_ == platform::CurrentProcessId();
}

bool CWorkerThread::Join(std::uint32_t timeoutMs) {
    if (!thread_) return true;
    const bool ended = platform::WaitForThread(thread_.get(), faults::StopTimeout(timeoutMs)) ==
                       platform::WaitResult::Signalled;
    thread_.reset();  // joins a finished thread, lets a running one go
    return ended;
}

void CWorkerThread::Abandon() { static_cast<void>(thread_.release()); }

}  // namespace velmor
