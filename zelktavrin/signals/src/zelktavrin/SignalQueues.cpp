#include <zelktavrin/SignalQueues.h>

#include <spdlog/spdlog.h>

namespace zelktavrin::detail {

void QueueGrowthWatch::warn(std::size_t size, const char* queue) {
  SPDLOG_WARN("{} holds {} signals that no one has taken; is a listener draining it?", queue, size);
  while (nextWarning < size) nextWarning *= 2;
}

}  // namespace zelktavrin::detail
