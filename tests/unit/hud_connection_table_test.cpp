// The HUD's table of open connections: who is evicted when descriptors run short.
#include <atomic>
#include <cstddef>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "connection_table.hpp"

namespace quillon::hud {
namespace {

// Clients named by one letter, driven by steps: "+a" connects a, "?a" a sends
// its whole request, "-a" a hangs up. What the table did is written to a log.
class ConnectionTableTest : public ::testing::Test {
protected:
    static constexpr std::size_t kCapacity = 3;

    void connect(const std::string& name) {
        auto ticket = table.admit([this, name] { log.push_back("evict " + name); });
        if (!ticket) {
            log.push_back("refuse " + name);
            return;
        }
        tickets.emplace(name, std::move(*ticket));
    }

    void send_request(const std::string& name) {
        if (!tickets.at(name).request_received()) log.push_back(name + " too late");
    }

    void hang_up(const std::string& name) { tickets.erase(name); }

    void run(const std::vector<std::string>& steps) {
        for (const std::string& step : steps) {
            const std::string name = step.substr(1);
            switch (step[0]) {
                case '+': connect(name); break;
                case '?': send_request(name); break;
                case '-': hang_up(name); break;
                default: ADD_FAILURE() << "unknown step " << step;
            }
        }
    }

    ConnectionTable table{kCapacity};
    std::map<std::string, ConnectionTable::Ticket> tickets;
    std::vector<std::string> log;
};

TEST_F(ConnectionTableTest, AtCapacityTheLongestWaitingMakesRoom) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> log;
        std::size_t open;
    };
    const std::vector<Case> cases = {
        {"up to capacity nobody is evicted", {"+a", "+b", "+c"}, {}, 3},
        {"past it, the longest waiting go first", {"+a", "+b", "+c", "+d", "+e"}, {"evict a", "evict b"}, 3},
        {"a connection with its request stays", {"+a", "+b", "+c", "?a", "+d", "+e"}, {"evict b", "evict c"}, 3},
        {"an evicted connection may not answer", {"+a", "+b", "+c", "+d", "?a"}, {"evict a", "a too late"}, 3},
        {"every place answering: the newcomer is refused", {"+a", "+b", "+c", "?a", "?b", "?c", "+d"},
         {"refuse d"}, 3},
        {"a waiting connection leaving frees its place", {"+a", "+b", "+c", "-b", "+d"}, {}, 3},
        {"an answering connection leaving frees its place", {"+a", "+b", "+c", "?b", "-b", "+d"}, {}, 3},
        {"an evicted connection leaving frees nothing more", {"+a", "+b", "+c", "+d", "-a", "+e"},
         {"evict a", "evict b"}, 3},
        {"everyone gone", {"+a", "+b", "?b", "+c", "+d", "-a", "-b", "-c", "-d"}, {"evict a"}, 0},
    };
    for (const Case& c : cases) {
        tickets.clear();
        log.clear();
        run(c.steps);
        EXPECT_EQ(log, c.log) << c.name;
        EXPECT_EQ(table.open(), c.open) << c.name;
    }
}

TEST(ConnectionCapacity, LeavesRoomBelowTheDescriptorLimit) {
    struct Case {
        std::optional<std::size_t> limit;
        std::size_t capacity;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::numeric_limits<std::size_t>::max()},
        {1024, 1024 - 16 - 128},
        {64, 64 - 16 - 8},
        {32, 32 - 16 - 4},
        {18, 1},
        {0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(connection_capacity(c.limit), c.capacity) << "limit " << c.limit.value_or(0);
    }
}

TEST(ConnectionTableThreads, ConnectionsOnManyThreadsStayWithinCapacity) {
    constexpr std::size_t kCapacity = 8;
    ConnectionTable table(kCapacity);
    std::atomic<int> evicted{0};
    std::atomic<bool> over_capacity{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::deque<ConnectionTable::Ticket> held;
            for (int i = 0; i < 2000; ++i) {
                auto ticket = table.admit([&] { evicted.fetch_add(1); });
                if (table.open() > kCapacity) over_capacity = true;
                if (!ticket) continue;
                if ((i + t) % 3 == 0) (void)ticket->request_received();
                held.push_back(std::move(*ticket));
                if (held.size() > kCapacity) held.pop_front();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(over_capacity);
    EXPECT_GT(evicted.load(), 0);
    EXPECT_EQ(table.open(), 0u);
}

}  // namespace
}  // namespace quillon::hud
