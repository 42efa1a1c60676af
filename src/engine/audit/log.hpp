#pragma once
// The audit log's format, and the reading that checks a log whole.
//
// One compact JSON object per line, LF after each, members in this order:
// seq (1 for the first entry), timestamp, channel, payload_hash, chain_hash,
// tender_id, recipient, entry_hash. chain_hash follows the spine's chaining
// rule (audit_spine.hpp). entry_hash seals the whole entry: the SHA-256 of
// the previous entry's entry_hash in hex (kGenesisHash for the first entry)
// followed by the line's bytes from its "{" up to, not including, the comma
// before "entry_hash". A line is taken only in the exact form the writer
// gives it: strings escaped as json_text::append_string escapes them, the
// timestamp as rfc3339_utc writes it, the channel kWhatsAppChannel; since
// whoever rewrites a log can recompute its hashes, the form is checked too.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "engine/core/engine.hpp"
#include "platform/log_file.hpp"
#include "text/sha256.hpp"

namespace quillon {

// Where a log stands after its last entry: what the next entry continues.
struct AuditLogTail {
    std::uint64_t entries = 0;                // the last seq; 0 for an empty log
    std::optional<Sha256Digest> chain_hash;   // nothing for an empty log
    std::optional<Sha256Digest> entry_hash;   // nothing for an empty log
};

// What one entry of the log holds, as its line reads.
struct AuditLogEntry {
    std::uint64_t seq = 0;
    std::string timestamp;
    std::string channel;
    Sha256Digest payload_hash{};
    Sha256Digest chain_hash{};
    std::string tender_id;
    std::string recipient;
    Sha256Digest entry_hash{};
};

// The line (LF included) that the entry after `tail` is written as; `tail`
// becomes that entry's.
[[nodiscard]] std::string audit_log_line(AuditLogTail& tail, const AuditEntry& entry, std::string_view tender_id,
                                         std::string_view recipient);

// Checks one line (without its LF) as the entry after `tail`, and on success
// moves `tail` on to it. The error is what is wrong, for "PATH:LINE: ...".
[[nodiscard]] std::expected<void, std::string> check_audit_log_line(std::string_view line, AuditLogTail& tail,
                                                                    AuditLogEntry& entry);

// What reading a whole log found.
struct AuditLogScan {
    AuditLogTail tail;
    std::uint64_t whole_bytes = 0;  // up to and including the last LF
    std::uint64_t torn_bytes = 0;   // after it: a last line without its LF
    // The last line is a whole entry that checked, only without its LF (an
    // editor strips it): `tail` includes it, torn_bytes is 0, and whole_bytes
    // is the file's size; the writer puts the LF back before it appends.
    bool missing_line_feed = false;
};

// Called for each entry that checked; an error text is a fault at that line.
using AuditLogVisitor = std::function<std::expected<void, std::string>(const AuditLogEntry&)>;

// Reads `file` from its start and checks every whole line. A last line
// without its LF is kept when it is a whole entry that checks
// (missing_line_feed); it is counted as torn when it is what a write cut
// short leaves: a start of the next entry's line in the writer's form (its
// seq, and its chain_hash once whole), or that followed by zero bytes, or
// zero bytes alone; any other is a fault at its line. A fault is an Error
// "PATH:LINE: what is wrong" (a read failure "PATH: reason").
[[nodiscard]] std::expected<AuditLogScan, Error> scan_audit_log(const platform::LogFile& file,
                                                                 const std::string& path,
                                                                 const AuditLogVisitor& visit = {});

// The warning line for a torn last line that was, or would be, cut off.
[[nodiscard]] std::string torn_line_warning(const std::string& path, std::uint64_t bytes, bool removed);

// The line that tells of a last entry without its LF, whose LF was, or will
// be, written back.
[[nodiscard]] std::string missing_line_feed_note(const std::string& path, bool written);

}  // namespace quillon
