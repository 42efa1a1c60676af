// The audit log's reader, over a whole log: lines are checked in order from
// a new log's start, as a start-up or `audit verify` reads them. Whatever the
// bytes, the reader never crashes; each line it accepts moves the numbering
// on by exactly one, and a line it accepts once it refuses as the entry
// after itself (a repeated entry is never taken).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/audit/log.hpp"

namespace {

void require(bool holds, const char* what) {
    if (!holds) {
        __builtin_printf("property broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    quillon::AuditLogTail tail;
    quillon::AuditLogEntry entry;
    for (std::size_t lf = rest.find('\n'); lf != std::string_view::npos; lf = rest.find('\n')) {
        const std::string_view line = rest.substr(0, lf);
        rest.remove_prefix(lf + 1);
        const std::uint64_t before = tail.entries;
        if (!quillon::check_audit_log_line(line, tail, entry)) break;
        require(tail.entries == before + 1 && entry.seq == tail.entries, "an accepted line is the next entry");
        quillon::AuditLogTail again = tail;
        require(!quillon::check_audit_log_line(line, again, entry), "a repeated entry is refused");
        require(again.entries == tail.entries, "a refused line leaves the tail as it was");
    }
    return 0;
}
