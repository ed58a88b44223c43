#pragma once
// Moving an answer onto the main thread so that it arrives in a later frame than the request.
#include <functional>

#include "engine/main_thread_queue.h"

namespace ringshot::platform {

// Safe from any thread.
void DeliverInLaterFrame(engine::MainThreadQueue& queue, std::function<void()> fn);

}  // namespace ringshot::platform
