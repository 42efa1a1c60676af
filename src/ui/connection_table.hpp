#pragma once
// Which HUD connections hold a descriptor, kept within a capacity, and when
// each one's time is up.
//
// A server that runs out of descriptors stops accepting, and then one client
// that sends nothing locks out everyone until its idle time-out. So at
// capacity the connection that has waited longest without sending a complete
// request is evicted to admit the newcomer: a silent client costs only its
// own connection. A connection whose request is complete is answering and is
// never evicted; one evicted after its request was already read answers too.
//
// Every connection has one deadline at a time, the same time-out from when
// it was admitted (for its request) or began answering (for the reply's
// bytes), so each stage's deadlines fall due in the order of entry: two
// lists in that order stand in for a timer per connection.
//
// Thread safety: none. The table belongs to one event loop, which makes
// every call and receives every callback.
#include <chrono>
#include <cstddef>
#include <list>
#include <optional>

namespace quillon::hud {

// How many connections to keep open under a limit on descriptors (nullopt:
// no limit). The rest is kept back for the process's own descriptors and for
// evicted sockets whose close is still on its way; at least one connection
// is always allowed.
[[nodiscard]] std::size_t connection_capacity(std::optional<std::size_t> descriptor_limit);

// A connection as the table sees it. The table only tells it that its wait
// is over; ending what is pending on it is the connection's own business.
class Place {
public:
    // Evicted to make room: no longer counted. It must end its wait for the
    // request, and answer only if its request had been read already.
    virtual void evicted() = 0;
    // Its deadline passed: no longer counted. It must end what it waits for.
    virtual void expired() = 0;

protected:
    Place() = default;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() = default;

private:
    friend class ConnectionTable;
    enum class Stage { out, waiting, answering };
    struct Entry {
        std::chrono::steady_clock::time_point due;
        Place* place;
    };
    Stage stage_ = Stage::out;
    std::list<Entry>::iterator entry_;
};

class ConnectionTable {
public:
    using Clock = std::chrono::steady_clock;

    ConnectionTable(std::size_t capacity, Clock::duration time_out);
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;

    // Admits a new connection, waiting for its request until now + the
    // time-out. At capacity the longest-waiting connection is evicted first;
    // false (nothing evicted, `place` not admitted) when every place is
    // answering and the newcomer is to be closed.
    [[nodiscard]] bool admit(Place& place, Clock::time_point now);

    // A connection admitted for its answer alone (its request came whole
    // with its accept), as admit() admits one.
    [[nodiscard]] bool admit_answering(Place& place, Clock::time_point now);

    // Its request is complete: it answers until now + the time-out and can
    // no longer be evicted. A connection evicted or expired before is
    // counted again: it holds a request that was read, which is answered.
    void answer(Place& place, Clock::time_point now);

    // Leaves the table, wherever it stands; for any place, any number of
    // times.
    void leave(Place& place);

    // Expires every connection due by `now` and returns when the next one
    // falls due.
    std::optional<Clock::time_point> expire_due(Clock::time_point now);

    // Connections admitted and neither gone, evicted nor expired.
    [[nodiscard]] std::size_t open() const { return waiting_.size() + answering_.size(); }

private:
    bool make_room();
    void enter(Place& place, Place::Stage stage, Clock::time_point now);

    const std::size_t capacity_;
    const Clock::duration time_out_;
    std::list<Place::Entry> waiting_;    // in order of admission, the longest waiting first
    std::list<Place::Entry> answering_;  // in order of answer
};

}  // namespace quillon::hud
