#include "ui/connection_table.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

namespace quillon::hud {
namespace {

// Kept back from connections whatever the limit: the standard streams, the
// listener, each runtime reactor's epoll, eventfd and timerfd, and whatever
// the parent left open.
constexpr std::size_t kReservedDescriptors = 16;
// And a share that grows with the limit, for evicted and refused sockets not
// yet closed: their close is queued on the event loop while a burst is being
// accepted.
constexpr std::size_t kInFlightShare = 8;

}  // namespace

std::size_t connection_capacity(std::optional<std::size_t> descriptor_limit) {
    if (!descriptor_limit) return std::numeric_limits<std::size_t>::max();
    const std::size_t reserved = kReservedDescriptors + *descriptor_limit / kInFlightShare;
    return *descriptor_limit > reserved ? *descriptor_limit - reserved : 1;
}

ConnectionTable::ConnectionTable(std::size_t capacity, Clock::duration time_out, Clock::duration linger_time)
    : capacity_(capacity), time_out_(time_out), linger_time_(linger_time) {}

std::list<Place::Entry>& ConnectionTable::list_of(Stage stage) {
    switch (stage) {
        case Stage::waiting: return waiting_;
        case Stage::answering: return answering_;
        case Stage::closing: break;
    }
    return closing_;
}

bool ConnectionTable::has_room() const { return open() < capacity_ || !waiting_.empty() || !closing_.empty(); }

bool ConnectionTable::make_room() {
    if (open() < capacity_) return true;
    // A waiting connection has had nothing yet; a closing one has had its
    // whole reply, which the system goes on sending after the close.
    auto& victims = waiting_.empty() ? closing_ : waiting_;
    if (victims.empty()) return false;
    Place& chosen = *victims.front().place;
    leave(chosen);
    chosen.evicted();
    return true;
}

void ConnectionTable::enter(Place& place, Stage stage, Clock::time_point now) {
    leave(place);
    auto& list = list_of(stage);
    list.push_back(Place::Entry{now + (stage == Stage::closing ? linger_time_ : time_out_), &place});
    place.stage_ = stage;
    place.entry_ = std::prev(list.end());
}

bool ConnectionTable::admit(Place& place, Stage stage, Clock::time_point now) {
    if (!make_room()) return false;
    enter(place, stage, now);
    return true;
}

void ConnectionTable::leave(Place& place) {
    if (!place.stage_) return;
    list_of(*place.stage_).erase(place.entry_);
    place.stage_.reset();
}

std::optional<ConnectionTable::Clock::time_point> ConnectionTable::expire_due(Clock::time_point now) {
    for (auto* list : {&waiting_, &answering_, &closing_}) {
        while (!list->empty() && list->front().due <= now) {
            Place& due = *list->front().place;
            leave(due);
            due.expired();
        }
    }
    std::optional<Clock::time_point> next;
    for (const auto* list : {&waiting_, &answering_, &closing_}) {
        if (!list->empty()) next = next ? std::min(*next, list->front().due) : list->front().due;
    }
    return next;
}

}  // namespace quillon::hud
