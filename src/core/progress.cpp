/*
 * Keeps each thread's current sink in a thread-local pointer; ProgressScope swaps it in and
 * restores the previous one, so scopes nest, and without a sink progressStep always continues.
 */
#include "progress.h"

namespace {

thread_local ProgressSink* current = nullptr;

} // namespace

bool ProgressSink::step(uint64_t doneUnits, uint64_t total) {
    // A zero total leaves the fraction as it was but still reports whether to stop.
    if (total > 0)
        done.store(doneUnits >= total ? 1.0 : double(doneUnits) / double(total));
    return !stopped.load();
}

ProgressScope::ProgressScope(ProgressSink* sink) : previous(current) {
    current = sink;
}

ProgressScope::~ProgressScope() {
    current = previous;
}

bool progressStep(uint64_t done, uint64_t total) {
    return current == nullptr || current->step(done, total);
}

bool progressCancelled() {
    return current != nullptr && current->cancelled();
}
