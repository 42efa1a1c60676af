#pragma once
// Which HUD connections hold a descriptor, kept within a capacity.
//
// A server that runs out of descriptors stops accepting, and then one client
// that sends nothing locks out everyone until its idle time-out. So at
// capacity the connection that has waited longest without sending a complete
// request is evicted to admit the newcomer: a silent client costs only its
// own connection. A connection whose request is complete is answering and is
// never evicted.
//
// Thread safety: any member may be called from any thread. One internal lock
// guards the table; it is never held while an eviction callback runs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillon::hud {

// How many connections to keep open under a limit on descriptors (nullopt:
// no limit). The rest is kept back for the process's own descriptors and for
// evicted sockets whose close is still on its way; at least one connection
// is always allowed.
[[nodiscard]] std::size_t connection_capacity(std::optional<std::size_t> descriptor_limit);

class ConnectionTable {
    struct State;

public:
    // Ends a connection from outside: called at most once, on the admitting
    // thread, with no lock held. It must only start the close (the
    // connection's task ends on its own and releases its ticket).
    using Evict = std::function<void()>;

    // A connection's place in the table, held by the connection's task;
    // dropping it frees the place.
    class Ticket {
    public:
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket();

        // The request is complete, so the connection answers and can no longer
        // be evicted. False when it was evicted first: its close is under way
        // and it must not answer.
        [[nodiscard]] bool request_received();

    private:
        friend class ConnectionTable;
        Ticket(std::shared_ptr<State> state, std::uint64_t id);

        std::shared_ptr<State> state_;  // null once moved from
        std::uint64_t id_;
        bool answering_ = false;
    };

    explicit ConnectionTable(std::size_t capacity);

    // Admits a new connection. At capacity the longest-waiting connection
    // is evicted first; nullopt (nothing evicted) when every place is
    // answering, and the newcomer is to be closed.
    [[nodiscard]] std::optional<Ticket> admit(Evict evict);

    // Connections admitted and neither gone nor evicted.
    [[nodiscard]] std::size_t open() const;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quillon::hud
