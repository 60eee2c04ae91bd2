// The requests waiting for the system's push answer. The system answers once for the whole
// process (one token, or one failure), so every request waiting at that moment gets a copy and
// the list starts over; an answer while nobody waits is lost.
#pragma once

#include <cstddef>

#include "push/channel.h"
#include "push/outcome.h"

namespace push {

// Adds one waiting request. Call it before asking the system for anything, so that an answer
// given at once still finds the request.
void add_push_waiter(OutcomeSender sender);

// Sends `outcome` to every waiting request, in the order they were added, and empties the
// list. Any thread.
void deliver_push_result(const PushOutcome& outcome);

// The number of entries in the list, including requests that have already given up (their
// entries go at the next delivery). For tests and diagnostics.
std::size_t push_waiter_count();

}  // namespace push
