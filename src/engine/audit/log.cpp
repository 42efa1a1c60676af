#include "engine/audit/log.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "engine/audit/spine.hpp"
#include "text/hex.hpp"
#include "text/json_read.hpp"
#include "text/json_write.hpp"
#include "text/time_text.hpp"
#include "text/utf8.hpp"

namespace quillon {
namespace {

constexpr std::string_view kMemberOrder =
    "seq, timestamp, channel, payload_hash, chain_hash, tender_id, recipient, entry_hash";
constexpr std::string_view kEntryHashMember = ",\"entry_hash\":\"";

// A line longer than any the writer makes (an MCP line is at most 4 MiB, and
// escaping can make a recipient six times its length) is damage, and is not
// read into memory whole.
constexpr std::size_t kLongestLine = 32 * 1024 * 1024;
constexpr std::size_t kReadChunk = 1024 * 1024;

Sha256Digest entry_hash_of(const std::optional<Sha256Digest>& previous, std::string_view sealed) {
    // One buffer per thread: a check of a long log hashes every line, and
    // would otherwise allocate for each.
    thread_local std::string text;
    if (previous) {
        text.resize(64);
        write_hex(*previous, text.data());
    } else {
        text.assign(kGenesisHash);
    }
    text.append(sealed);
    const Sha256Digest digest = sha256(text);
    if (text.capacity() > 64 * 1024) std::string().swap(text);  // an unusually long line gives its memory back
    return digest;
}

// Whether a byte is a digit of the log's hex, which is lowercase only: the
// writer writes no other, so a digest in capitals is not a line it wrote.
bool is_log_hex_digit(char c) { return hex_digit_value(c) >= 0 && !(c >= 'A' && c <= 'F'); }

std::optional<Sha256Digest> digest_from_hex(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    Sha256Digest digest{};
    // Faults are gathered and tested once at the end, as nearly every digest
    // read is sound. Of the hex digits, only the capitals lack the 0x20 bit.
    int fault = 0;
    int common_bits = 0xFF;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const char high_digit = hex[2 * i];
        const char low_digit = hex[2 * i + 1];
        const int high = hex_digit_value(high_digit);
        const int low = hex_digit_value(low_digit);
        fault |= high | low;
        common_bits &= high_digit & low_digit;
        digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    if (fault < 0 || (common_bits & 0x20) == 0) return std::nullopt;
    return digest;
}

// The one string a quoted token is, as the reader decodes it.
class StringToken final : public json_text::Events {
public:
    std::string text;

    bool string(std::string& value) override {
        text = std::move(value);
        return true;
    }
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(std::int64_t) override { return false; }
    bool number_unsigned(std::uint64_t) override { return false; }
    bool number_float(double, const std::string&) override { return false; }
    bool start_object(std::size_t) override { return false; }
    bool key(std::string&) override { return false; }
    bool end_object() override { return false; }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
};

// Reads the line in the one form the writer gives it, front to back. Any
// step that fails sends the line to the diagnosis below, which says what is
// wrong; this pass only has to be right and fast.
class CompactReader {
public:
    explicit CompactReader(std::string_view line) : line_(line) {}

    bool literal(std::string_view text) {
        if (line_.substr(at_, text.size()) != text) return false;
        at_ += text.size();
        return true;
    }

    bool seq(std::uint64_t& value) {
        const char* begin = line_.data() + at_;
        const char* end = line_.data() + line_.size();
        if (begin == end || *begin == '0') return false;  // no leading zero, and seq starts at 1
        const auto [stop, ec] = std::from_chars(begin, end, value);
        if (ec != std::errc{}) return false;
        at_ += static_cast<std::size_t>(stop - begin);
        return true;
    }

    // A JSON string; its raw text (between the quotes) and decoded value.
    bool string(std::string_view& raw, std::string* decoded) {
        if (at_ >= line_.size() || line_[at_] != '"') return false;
        std::size_t end = at_ + 1;
        bool plain = true;
        while (end < line_.size() && line_[end] != '"') {
            const auto byte = static_cast<unsigned char>(line_[end]);
            if (byte == '\\') {
                plain = false;
                ++end;
            } else if (byte < 0x20) {
                return false;
            } else if (byte >= 0x80) {
                plain = false;
            }
            ++end;
        }
        if (end >= line_.size()) return false;
        raw = line_.substr(at_ + 1, end - at_ - 1);
        const std::string_view quoted = line_.substr(at_, end - at_ + 1);
        at_ = end + 1;
        if (plain) {
            if (decoded != nullptr) decoded->assign(raw);
            return true;
        }
        // Escapes or bytes beyond ASCII: the JSON reader checks and decodes them.
        StringToken token;
        if (!json_text::read(quoted, token)) return false;
        const std::string& text = token.text;
        // The writer escapes only what JSON requires, and always alike: one
        // value has one form, so a line rewritten with other escapes (and
        // its hashes recomputed) is not taken for one the writer wrote.
        std::string rewritten;
        json_text::append_string(rewritten, text);
        if (rewritten != quoted) return false;
        if (decoded != nullptr) *decoded = std::move(token.text);
        return true;
    }

    bool hex_digest(Sha256Digest& digest) {
        if (at_ + 66 > line_.size() || line_[at_] != '"' || line_[at_ + 65] != '"') return false;
        const auto read = digest_from_hex(line_.substr(at_ + 1, 64));
        if (!read) return false;
        digest = *read;
        at_ += 66;
        return true;
    }

    [[nodiscard]] std::size_t at() const { return at_; }
    [[nodiscard]] bool at_end() const { return at_ == line_.size(); }

private:
    std::string_view line_;
    std::size_t at_ = 0;
};

// The fast reading; false when the line is not exactly in the writer's form.
bool read_compact(std::string_view line, AuditLogEntry& entry, std::size_t& sealed_length) {
    CompactReader reader(line);
    std::string_view raw;
    if (!reader.literal("{\"seq\":") || !reader.seq(entry.seq)) return false;
    if (!reader.literal(",\"timestamp\":") || !reader.string(raw, &entry.timestamp)) return false;
    if (!reader.literal(",\"channel\":") || !reader.string(raw, &entry.channel)) return false;
    if (!reader.literal(",\"payload_hash\":") || !reader.hex_digest(entry.payload_hash)) return false;
    if (!reader.literal(",\"chain_hash\":") || !reader.hex_digest(entry.chain_hash)) return false;
    if (!reader.literal(",\"tender_id\":") || !reader.string(raw, &entry.tender_id)) return false;
    if (!reader.literal(",\"recipient\":") || !reader.string(raw, &entry.recipient)) return false;
    sealed_length = reader.at();
    if (!reader.literal(",\"entry_hash\":") || !reader.hex_digest(entry.entry_hash)) return false;
    return reader.literal("}") && reader.at_end();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first 19 characters of every timestamp the writer writes.
constexpr std::string_view kTimestampShape = "dddd-dd-ddTdd:dd:dd";
constexpr std::string_view kUtcOffset = "+00:00";

bool fits_timestamp_shape(std::string_view text) {
    for (std::size_t i = 0; i < text.size() && i < kTimestampShape.size(); ++i) {
        if (kTimestampShape[i] == 'd' ? !is_digit(text[i]) : text[i] != kTimestampShape[i]) return false;
    }
    return true;
}

// The writer's form (rfc3339_utc): RFC 3339 in UTC with "+00:00", a fraction
// of 3, 6 or 9 digits unless it is zero; and a date and time that exist, as
// the system clock gives them (no leap second, no year 0).
bool is_log_timestamp(std::string_view text) {
    if (text.size() < kTimestampShape.size() + kUtcOffset.size() || !text.ends_with(kUtcOffset)) return false;
    if (!fits_timestamp_shape(text.substr(0, kTimestampShape.size()))) return false;
    const std::string_view fraction =
        text.substr(kTimestampShape.size(), text.size() - kTimestampShape.size() - kUtcOffset.size());
    if (!fraction.empty()) {
        const std::string_view digits = fraction.substr(1);
        if (fraction[0] != '.' || (digits.size() != 3 && digits.size() != 6 && digits.size() != 9)) return false;
        if (!std::all_of(digits.begin(), digits.end(), is_digit)) return false;
        if (digits.find_first_not_of('0') == std::string_view::npos) return false;
    }
    const auto number = [text](std::size_t at, std::size_t width) {
        int value = 0;
        for (std::size_t i = at; i < at + width; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const std::chrono::year_month_day date{std::chrono::year{number(0, 4)},
                                           std::chrono::month{static_cast<unsigned>(number(5, 2))},
                                           std::chrono::day{static_cast<unsigned>(number(8, 2))}};
    return number(0, 4) >= 1 && date.ok() && number(11, 2) < 24 && number(14, 2) < 60 && number(17, 2) < 60;
}

// Reads how far a text goes along the writer's form of the entry after a
// given one, for a last line that has no LF. Each step is false once the
// text departs from the form; once the text has run out, every later step
// holds, as the rest of the line is what the write did not get to.
class CutLineReader {
public:
    explicit CutLineReader(std::string_view text) : rest_(text) {}

    [[nodiscard]] bool ended() const { return ended_; }

    bool literal(std::string_view expected) {
        if (ended_) return true;
        const std::size_t n = std::min(expected.size(), rest_.size());
        if (rest_.substr(0, n) != expected.substr(0, n)) return false;
        rest_.remove_prefix(n);
        ended_ = n < expected.size();
        return true;
    }

    bool hex_digest(Sha256Digest& digest) {
        if (!literal("\"")) return false;
        if (ended_) return true;
        const std::string_view hex = rest_.substr(0, 64);
        if (!std::all_of(hex.begin(), hex.end(), is_log_hex_digit)) return false;
        rest_.remove_prefix(hex.size());
        if (hex.size() < 64) {
            ended_ = true;
            return true;
        }
        digest = *digest_from_hex(hex);
        return literal("\"");
    }

    // A JSON string, read no further than its escapes: whether its bytes
    // are UTF-8 would need the bytes that the cut took away.
    bool string(std::string_view& raw) {
        if (!literal("\"")) return false;
        if (ended_) return true;
        std::size_t at = 0;
        while (at < rest_.size() && rest_[at] != '"') {
            const auto byte = static_cast<unsigned char>(rest_[at]);
            if (byte < 0x20) return false;
            if (byte == '\\') {
                if (++at == rest_.size()) break;
                if (std::string_view("\"\\/bfnrtu").find(rest_[at]) == std::string_view::npos) return false;
                if (rest_[at] == 'u') {
                    for (int i = 0; i < 4 && at + 1 < rest_.size(); ++i) {
                        if (hex_digit_value(rest_[++at]) < 0) return false;
                    }
                }
            }
            ++at;
        }
        raw = rest_.substr(0, at);
        if (at >= rest_.size()) {
            ended_ = true;
            return true;
        }
        rest_.remove_prefix(at + 1);
        return true;
    }

    bool timestamp() {
        std::string_view raw;
        if (!string(raw)) return false;
        if (!ended_) return is_log_timestamp(raw);
        // Cut inside: its start has the shape, and what follows could be a
        // fraction or the offset.
        return fits_timestamp_shape(raw) &&
               raw.substr(std::min(raw.size(), kTimestampShape.size())).find_first_not_of("0123456789.+:") ==
                   std::string_view::npos;
    }

private:
    std::string_view rest_;
    bool ended_ = false;
};

// Whether `text` is what a write cut short leaves of the entry after
// `tail`: a proper prefix of a line in the writer's form, with the next seq
// and a chain_hash that follows, as far as the text has them.
bool is_cut_entry(std::string_view text, const AuditLogTail& tail) {
    CutLineReader reader(text);
    const std::string channel = fmt::format("\"{}\"", kWhatsAppChannel);
    Sha256Digest payload_hash{};
    Sha256Digest chain_hash{};
    Sha256Digest entry_hash{};
    std::string_view raw;
    if (!reader.literal("{\"seq\":") || !reader.literal(std::to_string(tail.entries + 1))) return false;
    if (!reader.literal(",\"timestamp\":") || !reader.timestamp()) return false;
    if (!reader.literal(",\"channel\":") || !reader.literal(channel)) return false;
    if (!reader.literal(",\"payload_hash\":") || !reader.hex_digest(payload_hash)) return false;
    if (!reader.literal(",\"chain_hash\":") || !reader.hex_digest(chain_hash)) return false;
    if (!reader.ended() && chain_hash != chain_hash_after(tail.chain_hash, payload_hash, kWhatsAppChannel)) {
        return false;
    }
    if (!reader.literal(",\"tender_id\":") || !reader.string(raw)) return false;
    if (!reader.literal(",\"recipient\":") || !reader.string(raw)) return false;
    if (!reader.literal(",\"entry_hash\":") || !reader.hex_digest(entry_hash)) return false;
    return reader.literal("}") && reader.ended();
}

// What a line's outermost object holds, as the diagnosis looks at it: the
// names as the line has them, repeated ones too, and the kind of each one's
// value, with its text for a string and its value for an unsigned integer.
class LineMembers final : public json_text::Events {
public:
    enum class Kind : std::uint8_t { unsigned_integer, string, other };
    struct Member {
        std::string name;
        Kind kind = Kind::other;
        std::uint64_t number = 0;
        std::string text;
    };

    bool is_object = false;
    std::vector<Member> members;

    // The member of that name; only for a name the line has.
    [[nodiscard]] const Member& operator[](std::string_view name) const {
        return *std::find_if(members.begin(), members.end(), [name](const Member& m) { return m.name == name; });
    }

    bool null() override { return scalar(Kind::other); }
    bool boolean(bool) override { return scalar(Kind::other); }
    bool number_integer(std::int64_t) override { return scalar(Kind::other); }
    bool number_unsigned(std::uint64_t value) override { return scalar(Kind::unsigned_integer, value); }
    bool number_float(double, const std::string&) override { return scalar(Kind::other); }
    bool string(std::string& value) override { return scalar(Kind::string, 0, &value); }
    bool start_object(std::size_t) override {
        if (depth_++ == 0) is_object = true;
        return true;
    }
    bool key(std::string& name) override {
        if (depth_ == 1) members.push_back({std::move(name), Kind::other, 0, {}});
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        ++depth_;
        return true;
    }
    bool end_array() override { return close(); }

private:
    // A scalar, kept when it is a member's value; never stops the read.
    bool scalar(Kind kind, std::uint64_t number = 0, std::string* text = nullptr) {
        if (depth_ != 1 || !is_object) return true;
        Member& member = members.back();
        member.kind = kind;
        member.number = number;
        if (text != nullptr) member.text = std::move(*text);
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
};

// What is wrong with a line the fast reading refused.
std::string diagnose(std::string_view line) {
    // Read as nlohmann's parser read it when it made this diagnosis, so that
    // each line is told the same: it skipped a byte-order mark, took a NUL
    // byte for the end of the text and had no limit to nesting.
    std::string_view text = line;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    text = text.substr(0, text.find('\0'));
    LineMembers value;
    if (!json_text::read(text, value, SIZE_MAX)) return "not JSON";
    if (!value.is_object) return "not a JSON object";
    std::string listed;
    for (const LineMembers::Member& member : value.members) listed += (listed.empty() ? "" : ", ") + member.name;
    if (listed != kMemberOrder) {
        return fmt::format("members are {}; expected {} in this order", listed.empty() ? "none" : listed,
                           kMemberOrder);
    }
    using Kind = LineMembers::Kind;
    const auto& seq = value["seq"];
    if (seq.kind != Kind::unsigned_integer || seq.number == 0) return "seq is not a positive integer";
    for (const char* name : {"timestamp", "channel", "tender_id", "recipient"}) {
        if (value[name].kind != Kind::string) return fmt::format("{} is not a string", name);
    }
    for (const char* hash : {"payload_hash", "chain_hash", "entry_hash"}) {
        const auto& member = value[hash];
        if (member.kind != Kind::string || !digest_from_hex(member.text)) {
            return fmt::format("{} is not 64 lowercase hexadecimal digits", hash);
        }
    }
    return "not in the log's compact form (white space or escapes where the writer puts none)";
}

}  // namespace

std::string audit_log_line(AuditLogTail& tail, const AuditEntry& entry, std::string_view tender_id,
                           std::string_view recipient) {
    const std::uint64_t seq = tail.entries + 1;
    std::string line;
    line.reserve(420 + tender_id.size() + recipient.size());
    line.append("{\"seq\":").append(std::to_string(seq));
    line.append(",\"timestamp\":");
    json_text::append_string(line, rfc3339_utc(entry.timestamp));
    line.append(",\"channel\":");
    json_text::append_string(line, channel_name(entry.channel));
    line.append(",\"payload_hash\":\"").append(to_hex(entry.payload_hash));
    line.append("\",\"chain_hash\":\"").append(to_hex(entry.chain_hash)).append("\"");
    line.append(",\"tender_id\":");
    json_text::append_string(line, tender_id);
    line.append(",\"recipient\":");
    json_text::append_string(line, recipient);
    const Sha256Digest entry_hash = entry_hash_of(tail.entry_hash, line);
    line.append(kEntryHashMember).append(to_hex(entry_hash)).append("\"}\n");
    tail = AuditLogTail{seq, entry.chain_hash, entry_hash};
    return line;
}

std::expected<void, std::string> check_audit_log_line(std::string_view line, AuditLogTail& tail,
                                                      AuditLogEntry& entry) {
    if (line.empty()) return std::unexpected(std::string("blank line"));
    std::size_t sealed = 0;
    if (!read_compact(line, entry, sealed)) return std::unexpected(diagnose(line));
    if (entry.seq != tail.entries + 1) {
        return std::unexpected(fmt::format("seq is {}; expected {}", entry.seq, tail.entries + 1));
    }
    // The hashes cover both, but whoever rewrites a log can recompute them:
    // a value the writer never writes is found by its form.
    if (!is_log_timestamp(entry.timestamp)) {
        return std::unexpected(std::string(
            "timestamp is not RFC 3339 as the log writes it (YYYY-MM-DDTHH:MM:SS, a fraction of 3, 6 or 9 "
            "digits unless it is zero, +00:00)"));
    }
    if (entry.channel != kWhatsAppChannel) {
        return std::unexpected(fmt::format("channel is not {}, the only one the log holds", kWhatsAppChannel));
    }
    if (entry.chain_hash != chain_hash_after(tail.chain_hash, entry.payload_hash, entry.channel)) {
        return std::unexpected(
            std::string(tail.entries == 0 ? "chain_hash does not follow from the genesis value"
                                          : "chain_hash does not follow from the entry before"));
    }
    if (entry.entry_hash != entry_hash_of(tail.entry_hash, line.substr(0, sealed))) {
        return std::unexpected(std::string("entry_hash does not match the entry"));
    }
    tail = AuditLogTail{entry.seq, entry.chain_hash, entry.entry_hash};
    return {};
}

std::expected<AuditLogScan, Error> scan_audit_log(const platform::LogFile& file, const std::string& path,
                                                  const AuditLogVisitor& visit) {
    AuditLogScan scan;
    std::vector<char> buffer(kReadChunk);
    std::string carried;  // the start of a line that the last read cut
    std::uint64_t offset = 0;
    std::uint64_t line_number = 0;
    AuditLogEntry entry;
    const auto fault = [&](std::string_view what) {
        return std::unexpected(Error::io(fmt::format("{}:{}: {}", path, line_number, what)));
    };
    for (;;) {
        auto got = file.read_at(offset, buffer);
        if (!got) return std::unexpected(Error::io(fmt::format("{}: {}", path, got.error())));
        if (*got == 0) break;
        offset += *got;
        std::string_view chunk(buffer.data(), *got);
        for (std::size_t lf = chunk.find('\n'); lf != std::string_view::npos; lf = chunk.find('\n')) {
            ++line_number;
            std::string_view line = chunk.substr(0, lf);
            if (!carried.empty()) {
                carried.append(line);
                line = carried;
            }
            if (line.size() > kLongestLine) return fault("line longer than any entry");
            if (auto checked = check_audit_log_line(line, scan.tail, entry); !checked) return fault(checked.error());
            if (visit) {
                if (auto visited = visit(entry); !visited) return fault(visited.error());
            }
            carried.clear();
            chunk.remove_prefix(lf + 1);
        }
        if (carried.size() + chunk.size() > kLongestLine) {
            ++line_number;
            return fault("line longer than any entry");
        }
        carried.append(chunk);
    }
    if (!carried.empty()) {
        ++line_number;
        // A power cut can leave the end of the last write as zero bytes.
        const std::string_view written(carried.data(), carried.find_last_not_of('\0') + 1);
        AuditLogTail after = scan.tail;
        const auto checked = check_audit_log_line(written, after, entry);
        if (checked && written.size() == carried.size()) {
            // A whole entry that lost only its LF (an editor strips it):
            // nothing of it is missing, so it stays.
            if (visit) {
                if (auto visited = visit(entry); !visited) return fault(visited.error());
            }
            scan.tail = after;
            scan.missing_line_feed = true;
            carried.clear();
        } else if (!checked && !is_cut_entry(written, scan.tail)) {
            return fault(fmt::format("{}; the line has no line feed, and is not the start of entry {} either",
                                     checked.error(), scan.tail.entries + 1));
        }
        // Else torn: the start of the next entry, or an entry whose LF never
        // reached the disk (zero bytes in its place), as a write cut short
        // leaves them. Its dispatch was never answered.
    }
    scan.torn_bytes = carried.size();
    scan.whole_bytes = offset - carried.size();
    return scan;
}

std::string torn_line_warning(const std::string& path, std::uint64_t bytes, bool removed) {
    return fmt::format("Warning: {}: the last line has no line feed (a write cut short); {} {} byte{}", path,
                       removed ? "removed its" : "left out its", bytes, bytes == 1 ? "" : "s");
}

std::string missing_line_feed_note(const std::string& path, bool written) {
    return fmt::format("Note: {}: the last entry checks but has no line feed after it; {}", path,
                       written ? "wrote it" : "the next start with --audit-log writes it");
}

}  // namespace quillon
