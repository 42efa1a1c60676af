#pragma once
// Which HUD connections hold a descriptor, kept within a capacity, and when
// each one's time is up.
//
// A connection lives in three stages, each with its own deadline:
// - waiting for its request: the time-out from admission, in all;
// - answering, its reply going out: the time-out without the socket taking
//   a byte, so a slow but steady reader is never cut off;
// - closing, its reply all with the system, reading and dropping whatever
//   the client still sends until the client hangs up or the linger time
//   passes: closing over unread input would reset the connection, and the
//   reset throws away what the system has not sent yet.
//
// A server that runs out of descriptors stops accepting, and then one client
// that sends nothing locks out everyone until its idle time-out. So at
// capacity the connection that has waited longest without sending a complete
// request is evicted to admit the newcomer, or else the oldest closing one:
// a silent client costs only its own connection. A connection that is
// answering is never evicted; one evicted after its request was already read
// answers too. When every place is answering, admission is refused, and the
// server refuses the newcomer before it serves it anything.
//
// Within a stage every deadline is the same span from the moment of entry,
// and a connection that makes progress enters again at the end, so each
// stage's deadlines fall due in the order of its list: three lists stand in
// for a timer per connection.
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
// evicted or refused sockets whose close is still on its way; at least one
// connection is always allowed.
[[nodiscard]] std::size_t connection_capacity(std::optional<std::size_t> descriptor_limit);

enum class Stage { waiting, answering, closing };

// A connection as the table sees it. The table only tells it that its wait
// is over; ending what is pending on it is the connection's own business.
class Place {
public:
    // Evicted to make room: no longer counted. A waiting one must end its
    // wait for the request, and answer only if its request had been read
    // already; a closing one closes.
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
    struct Entry {
        std::chrono::steady_clock::time_point due;
        Place* place;
    };
    std::optional<Stage> stage_;  // nullopt: not in the table
    std::list<Entry>::iterator entry_;
};

class ConnectionTable {
public:
    using Clock = std::chrono::steady_clock;

    // `time_out` bounds waiting and each pause while answering;
    // `linger_time` bounds closing.
    ConnectionTable(std::size_t capacity, Clock::duration time_out, Clock::duration linger_time);
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;

    // Whether admit() would take a newcomer now.
    [[nodiscard]] bool has_room() const;

    // Admits a new connection into `stage`. At capacity the longest-waiting
    // connection, or else the oldest closing one, is evicted first; false
    // (nothing evicted, `place` not admitted) when every place is answering.
    [[nodiscard]] bool admit(Place& place, Stage stage, Clock::time_point now);
    [[nodiscard]] bool admit(Place& place, Clock::time_point now) { return admit(place, Stage::waiting, now); }

    // Moves `place` to `stage`, its deadline that stage's span from now. A
    // connection evicted or expired before is counted again: one that holds
    // a request that was read answers it, and one that answered closes.
    void enter(Place& place, Stage stage, Clock::time_point now);

    // Its request is complete: it answers, and can no longer be evicted.
    void answer(Place& place, Clock::time_point now) { enter(place, Stage::answering, now); }
    // An answering connection's socket took bytes: its pause starts again.
    void progress(Place& place, Clock::time_point now) { enter(place, Stage::answering, now); }
    // Its reply is all with the system: it lingers until the client hangs up.
    void linger(Place& place, Clock::time_point now) { enter(place, Stage::closing, now); }

    // Leaves the table, wherever it stands; for any place, any number of
    // times.
    void leave(Place& place);

    // Expires every connection due by `now` and returns when the next one
    // falls due.
    std::optional<Clock::time_point> expire_due(Clock::time_point now);

    // Connections admitted and neither gone, evicted nor expired.
    [[nodiscard]] std::size_t open() const { return waiting_.size() + answering_.size() + closing_.size(); }

private:
    bool make_room();
    std::list<Place::Entry>& list_of(Stage stage);

    const std::size_t capacity_;
    const Clock::duration time_out_;
    const Clock::duration linger_time_;
    std::list<Place::Entry> waiting_;    // in order of admission, the longest waiting first
    std::list<Place::Entry> answering_;  // in order of their last progress
    std::list<Place::Entry> closing_;    // in order of their reply's end
};

}  // namespace quillon::hud
