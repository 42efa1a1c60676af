#include "connection_table.hpp"

#include <limits>
#include <map>
#include <mutex>
#include <utility>

namespace quillon::hud {
namespace {

// Kept back from connections whatever the limit: the standard streams, the
// listener, each runtime reactor's epoll, eventfd and timerfd, and whatever
// the parent left open.
constexpr std::size_t kReservedDescriptors = 16;
// And a share that grows with the limit, for evicted sockets not yet closed:
// their close is queued on the event loop while a burst is being accepted.
constexpr std::size_t kInFlightShare = 8;

// A value reachable only under its lock.
template <class T>
class Guarded {
public:
    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(value_);
    }

private:
    std::mutex mutex_;
    T value_;
};

struct Places {
    // Still waiting for their request, keyed by order of admission, so the
    // first is the one that has waited longest.
    std::map<std::uint64_t, ConnectionTable::Evict> waiting;
    std::size_t answering = 0;
    std::uint64_t next_id = 0;
};

}  // namespace

struct ConnectionTable::State {
    explicit State(std::size_t most) : capacity(most) {}

    const std::size_t capacity;
    Guarded<Places> places;
};

std::size_t connection_capacity(std::optional<std::size_t> descriptor_limit) {
    if (!descriptor_limit) return std::numeric_limits<std::size_t>::max();
    const std::size_t reserved = kReservedDescriptors + *descriptor_limit / kInFlightShare;
    return *descriptor_limit > reserved ? *descriptor_limit - reserved : 1;
}

ConnectionTable::ConnectionTable(std::size_t capacity) : state_(std::make_shared<State>(capacity)) {}

std::optional<ConnectionTable::Ticket> ConnectionTable::admit(Evict evict) {
    Evict evicted;
    const auto id = state_->places.with([&](Places& places) -> std::optional<std::uint64_t> {
        if (places.waiting.size() + places.answering >= state_->capacity) {
            if (places.waiting.empty()) return std::nullopt;
            auto longest = places.waiting.begin();
            evicted = std::move(longest->second);
            places.waiting.erase(longest);
        }
        const std::uint64_t admitted = places.next_id++;
        places.waiting.emplace(admitted, std::move(evict));
        return admitted;
    });
    // Outside the lock, so the callback may take locks of its own.
    if (evicted) evicted();
    if (!id) return std::nullopt;
    return Ticket(state_, *id);
}

std::size_t ConnectionTable::open() const {
    return state_->places.with([](Places& places) { return places.waiting.size() + places.answering; });
}

ConnectionTable::Ticket::Ticket(std::shared_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}

ConnectionTable::Ticket::Ticket(Ticket&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_), answering_(other.answering_) {}

ConnectionTable::Ticket::~Ticket() {
    if (!state_) return;
    state_->places.with([this](Places& places) {
        // An evicted connection was counted out when it was evicted; erasing
        // its absent entry changes nothing.
        if (answering_) {
            --places.answering;
        } else {
            places.waiting.erase(id_);
        }
    });
}

bool ConnectionTable::Ticket::request_received() {
    if (!answering_) {
        answering_ = state_->places.with([this](Places& places) {
            if (places.waiting.erase(id_) == 0) return false;
            ++places.answering;
            return true;
        });
    }
    return answering_;
}

}  // namespace quillon::hud
