/*
 * Drives the CSV grammar and the record reader directly, with no catalogue load around them.
 * csv_rows feeds text through a RecordBuffer piece by piece, and its callback turns the splitter's
 * outcome into the buffer's next step. record_outcome calls a reader until it gives something
 * other than a skip, and returns that as text.
 */
#include "support/catalogue_reading.hpp"

#include "engine/catalogue/csv.hpp"
#include "engine/catalogue/record_buffer.hpp"
#include "engine/records_json.hpp"

namespace quillon::testing_support {

CsvRows csv_rows(std::string_view text, std::size_t piece) {
    CsvRows out;
    CsvRowSplitter splitter;
    const auto take = [&](std::string_view& bytes, bool at_end, std::uint64_t line) {
        switch (splitter.split(bytes, at_end)) {
            case CsvRowSplitter::Split::more: return RecordBuffer::Step::more;
            case CsvRowSplitter::Split::blank: return RecordBuffer::Step::next;
            case CsvRowSplitter::Split::broken:
                out.fault = std::to_string(line) + ": " + std::string(splitter.fault());
                return RecordBuffer::Step::stop;
            case CsvRowSplitter::Split::row: break;
        }
        // Rows and lines grow together, so lines[i] is where rows[i] starts; a blank adds to
        // neither.
        out.rows.emplace_back(splitter.fields().begin(), splitter.fields().end());
        out.lines.push_back(line);
        return RecordBuffer::Step::next;
    };
    RecordBuffer buffer;
    bool going = true;
    // `piece` must not be 0, or `at` would stay where it is. The last piece may be short: 10 bytes
    // with a piece of 4 are fed as 4, 4 and 2.
    for (std::size_t at = 0; going && at < text.size(); at += piece) going = buffer.feed(text.substr(at, piece), take);
    buffer.finish(take);
    return out;
}

std::string record_outcome(RecordReader& reader, std::string_view bytes, TextArena* arena) {
    for (;;) {
        if (bytes.empty() && reader.past_head()) return "blank";
        std::string out;
        switch (reader.read(bytes, true, arena)) {
            case RecordReader::Read::more: return "more at the end of the bytes";
            case RecordReader::Read::skip:
                // The skip may have used up the last bytes, which leaves no record to report.
                if (bytes.empty() && reader.past_head()) return "blank";
                continue;
            case RecordReader::Read::fault:
            case RecordReader::Read::broken: return "fault: " + reader.fault;
            case RecordReader::Read::tender: append_direct(out, reader.tender); return out;
            case RecordReader::Read::auction: append_direct(out, reader.auction); return out;
        }
        return out;
    }
}

}  // namespace quillon::testing_support
