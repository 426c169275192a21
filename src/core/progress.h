// Progress and cancellation of long loads and saves. The decoders and
// writers report how far they are with progressStep() as they go; a caller
// that wants to follow or stop them installs a ProgressSink for the thread
// that runs them with a ProgressScope. Without a sink progressStep() costs a
// thread-local read and never stops anything, so every other caller (the
// thumbnails, the clipboard) is unaffected.
//
// A cancelled decode or save fails through the same path as a damaged file
// or a failed write (the loader's failure code, the writer's -1, nothing
// allocated left behind, no temporary file left); the sink's cancelled()
// tells the two apart.
#ifndef VELMORA_PROGRESS_H
#define VELMORA_PROGRESS_H

#include <atomic>
#include <cstdint>

// Followed by one thread (the worker), asked and cancelled from any other.
class ProgressSink {
  public:
    virtual ~ProgressSink() = default;

    // Called by progressStep on the worker's thread: records the fraction
    // done and returns false once the work is to stop.
    virtual bool step(uint64_t done, uint64_t total);

    // Asks the work to stop at its next step. Any thread.
    void cancel() { stopped.store(true); }
    // True once cancel() was called (or a step refused to go on).
    bool cancelled() const { return stopped.load(); }
    // The fraction done at the last step, 0 to 1.
    double fraction() const { return done.load(); }

  protected:
    std::atomic<bool> stopped{false};
    std::atomic<double> done{0.0};
};

// Makes `sink` the current thread's sink while the scope lives (the one it
// replaces comes back afterwards). A null sink means none.
class ProgressScope {
  public:
    explicit ProgressScope(ProgressSink* sink);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

  private:
    ProgressSink* previous;
};

// Reports that `done` of `total` units of the current work are done (rows,
// strips, passes ...). Returns false when the work is to stop: the caller
// then fails as for damaged data. True when the thread has no sink.
bool progressStep(uint64_t done, uint64_t total);

// True when the current thread's sink was cancelled.
bool progressCancelled();

#endif
