#include "connection_table.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

namespace quillon::hud {
namespace {

// Kept back from connections whatever the limit: the standard streams, the
// listener, each runtime reactor's epoll, eventfd and timerfd, and whatever
// the parent left open.
constexpr std::size_t kReservedDescriptors = 16;
// And a share that grows with the limit, for evicted sockets not yet closed:
// their close is queued on the event loop while a burst is being accepted.
constexpr std::size_t kInFlightShare = 8;

}  // namespace

std::size_t connection_capacity(std::optional<std::size_t> descriptor_limit) {
    if (!descriptor_limit) return std::numeric_limits<std::size_t>::max();
    const std::size_t reserved = kReservedDescriptors + *descriptor_limit / kInFlightShare;
    return *descriptor_limit > reserved ? *descriptor_limit - reserved : 1;
}

ConnectionTable::ConnectionTable(std::size_t capacity, Clock::duration time_out)
    : capacity_(capacity), time_out_(time_out) {}

bool ConnectionTable::make_room() {
    if (open() < capacity_) return true;
    if (waiting_.empty()) return false;
    Place& longest = *waiting_.front().place;
    leave(longest);
    longest.evicted();
    return true;
}

void ConnectionTable::enter(Place& place, Place::Stage stage, Clock::time_point now) {
    leave(place);
    auto& list = stage == Place::Stage::waiting ? waiting_ : answering_;
    list.push_back(Place::Entry{now + time_out_, &place});
    place.stage_ = stage;
    place.entry_ = std::prev(list.end());
}

bool ConnectionTable::admit(Place& place, Clock::time_point now) {
    if (!make_room()) return false;
    enter(place, Place::Stage::waiting, now);
    return true;
}

bool ConnectionTable::admit_answering(Place& place, Clock::time_point now) {
    if (!make_room()) return false;
    enter(place, Place::Stage::answering, now);
    return true;
}

void ConnectionTable::answer(Place& place, Clock::time_point now) { enter(place, Place::Stage::answering, now); }

void ConnectionTable::leave(Place& place) {
    switch (place.stage_) {
        case Place::Stage::out: return;
        case Place::Stage::waiting: waiting_.erase(place.entry_); break;
        case Place::Stage::answering: answering_.erase(place.entry_); break;
    }
    place.stage_ = Place::Stage::out;
}

std::optional<ConnectionTable::Clock::time_point> ConnectionTable::expire_due(Clock::time_point now) {
    for (auto* list : {&waiting_, &answering_}) {
        while (!list->empty() && list->front().due <= now) {
            Place& due = *list->front().place;
            leave(due);
            due.expired();
        }
    }
    std::optional<Clock::time_point> next;
    for (const auto* list : {&waiting_, &answering_}) {
        if (!list->empty()) next = next ? std::min(*next, list->front().due) : list->front().due;
    }
    return next;
}

}  // namespace quillon::hud
