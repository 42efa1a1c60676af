// The HUD's table of open connections: who is evicted when descriptors run short.
#include <chrono>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/connection_table.hpp"

namespace quillon::hud {
namespace {

using namespace std::chrono_literals;

// A client as the table sees it: what the table told it is written to a log.
class Client final : public Place {
public:
    Client(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void evicted() override { log_.push_back("evict " + name_); }
    void expired() override { log_.push_back("expire " + name_); }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// Clients named by one letter, driven by steps: "+a" connects a, "?a" a's
// whole request is read, "~a" a's reply is all sent and it lingers, "-a" a
// hangs up, "*" the time-out passes once.
class ConnectionTableTest : public ::testing::Test {
protected:
    static constexpr std::size_t kCapacity = 3;
    static constexpr auto kTimeOut = 10s;
    static constexpr auto kLingerTime = 5s;

    void connect(const std::string& name) {
        auto client = std::make_unique<Client>(name, log);
        if (!table.admit(*client, now)) {
            log.push_back("refuse " + name);
            return;
        }
        clients.emplace(name, std::move(client));
    }

    void read_request(const std::string& name) { table.answer(*clients.at(name), now); }

    void hang_up(const std::string& name) {
        table.leave(*clients.at(name));
        clients.erase(name);
    }

    void run(const std::vector<std::string>& steps) {
        for (const std::string& step : steps) {
            const std::string name = step.substr(1);
            now += 1s;
            switch (step[0]) {
                case '+': connect(name); break;
                case '?': read_request(name); break;
                case '~': table.linger(*clients.at(name), now); break;
                case '-': hang_up(name); break;
                case '*':
                    now += kTimeOut;
                    (void)table.expire_due(now);
                    break;
                default: ADD_FAILURE() << "unknown step " << step;
            }
        }
    }

    ConnectionTable table{kCapacity, kTimeOut, kLingerTime};
    ConnectionTable::Clock::time_point now{};
    std::map<std::string, std::unique_ptr<Client>> clients;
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
        // Its bytes were read before it learned of the eviction: what the
        // server has read, it answers, and the place is counted again.
        {"an evicted connection whose request was read answers", {"+a", "+b", "+c", "+d", "?a"}, {"evict a"}, 4},
        {"every place answering: the newcomer is refused", {"+a", "+b", "+c", "?a", "?b", "?c", "+d"},
         {"refuse d"}, 3},
        {"a waiting connection leaving frees its place", {"+a", "+b", "+c", "-b", "+d"}, {}, 3},
        {"an answering connection leaving frees its place", {"+a", "+b", "+c", "?b", "-b", "+d"}, {}, 3},
        {"an evicted connection leaving frees nothing more", {"+a", "+b", "+c", "+d", "-a", "+e"},
         {"evict a", "evict b"}, 3},
        {"everyone gone", {"+a", "+b", "?b", "+c", "+d", "-a", "-b", "-c", "-d"}, {"evict a"}, 0},
        // A lingering connection has had its whole reply: it goes before
        // any answering one, but after every waiting one.
        {"a waiting connection goes before a lingering one", {"+a", "+b", "?a", "~a", "?b", "+c", "+d"},
         {"evict c"}, 3},
        {"with none waiting, the oldest lingering goes", {"+a", "+b", "+c", "?a", "?b", "?c", "~b", "~a", "+d"},
         {"evict b"}, 3},
        {"a lingering connection leaving frees its place", {"+a", "+b", "+c", "?a", "?b", "?c", "~a", "-a", "+d"},
         {}, 3},
    };
    for (const Case& c : cases) {
        clients.clear();
        log.clear();
        run(c.steps);
        EXPECT_EQ(log, c.log) << c.name;
        EXPECT_EQ(table.open(), c.open) << c.name;
        for (auto& [name, client] : clients) table.leave(*client);
    }
}

// Waiting for a request and answering each have the time-out, counted from
// admission and from the request's read; an expired connection holds no
// place, and leaving the table twice changes nothing.
TEST_F(ConnectionTableTest, EveryConnectionHasOneDeadlineAtATime) {
    run({"+a", "+b", "?b"});
    EXPECT_EQ(table.expire_due(now), now - 2s + kTimeOut);  // a, admitted two steps before b's read
    now += kTimeOut - 2s;
    EXPECT_EQ(table.expire_due(now), now + 2s);  // only a was due; b answers two seconds longer
    EXPECT_EQ(log, std::vector<std::string>{"expire a"});
    EXPECT_EQ(table.open(), 1u);
    now += 2s;
    EXPECT_EQ(table.expire_due(now), std::nullopt);
    EXPECT_EQ(log, (std::vector<std::string>{"expire a", "expire b"}));
    EXPECT_EQ(table.open(), 0u);
    hang_up("a");
    hang_up("b");
    EXPECT_EQ(table.open(), 0u);
}

// An answering connection's deadline is a pause, not a total: every byte
// the socket takes starts it again. Lingering has a shorter deadline of its
// own, which may fall before one set earlier.
TEST_F(ConnectionTableTest, AnsweringIsTimedFromTheLastProgressAndLingeringByItsOwnTime) {
    run({"+a", "?a", "+b", "?b"});
    now += kTimeOut - 1s;
    table.progress(*clients.at("a"), now);
    EXPECT_EQ(table.expire_due(now), now + 1s);  // b, which made no progress
    now += 1s;
    EXPECT_EQ(table.expire_due(now), now + kTimeOut - 1s);  // a, from its progress
    EXPECT_EQ(log, std::vector<std::string>{"expire b"});
    table.linger(*clients.at("a"), now);
    EXPECT_EQ(table.expire_due(now), now + kLingerTime);
    now += kLingerTime;
    EXPECT_EQ(table.expire_due(now), std::nullopt);
    EXPECT_EQ(log, (std::vector<std::string>{"expire b", "expire a"}));
    EXPECT_EQ(table.open(), 0u);
    hang_up("a");
    hang_up("b");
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

}  // namespace
}  // namespace quillon::hud
