/*
 * Passes texts from producers to one consumer under a single mutex, with bytes_ kept equal to the
 * summed sizes of texts_. Pushing wakes the consumer through on_item_, popping or closing wakes
 * producers waiting on room_.
 */
#include "apps/desktop/server/ws_outgoing_queue.hpp"

namespace velmora {

bool WsOutgoingQueue::push_wait(std::string text, std::stop_token stop) {
  {
    std::unique_lock lock(mutex_);
    if (!room_.wait(lock, stop, [&] { return closed_ || texts_.size() < capacity_; })) {
      return false;
    }
    // Closing also ends the wait, so a true result does not yet mean there is room.
    if (closed_) return false;
    bytes_ += text.size();
    texts_.push_back(std::move(text));
  }
  on_item_();
  return true;
}

bool WsOutgoingQueue::try_push(std::string text) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || texts_.size() >= capacity_) return false;
    bytes_ += text.size();
    texts_.push_back(std::move(text));
  }
  on_item_();
  return true;
}

std::optional<std::string> WsOutgoingQueue::try_pop() {
  std::optional<std::string> text;
  {
    std::lock_guard lock(mutex_);
    if (texts_.empty()) return std::nullopt;
    text = std::move(texts_.front());
    texts_.pop_front();
    // The size is read from the moved-out text, since the queue's own element is gone by now.
    bytes_ -= text->size();
  }
  room_.notify_all();
  return text;
}

std::size_t WsOutgoingQueue::bytes() {
  std::lock_guard lock(mutex_);
  return bytes_;
}

void WsOutgoingQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    texts_.clear();
    bytes_ = 0;
  }
  room_.notify_all();
}

}  // namespace velmora
