#pragma once
// The quick load of catalogue files: each file cut into parts at record
// boundaries, the parts read at once on every processor by the formats'
// readers (record_reader.hpp) with the records' texts kept in arenas
// (text_arena.hpp), the ids checked for repeats by their hashes at the end.
//
// It takes only files without a fault: it gives the records exactly as the
// plain load does, or none as soon as any part finds anything else. The
// faults a run reports (the first ones, in file order, a repeated id naming
// both places) are the plain load's to find, which load_catalogue_files then
// runs. So the quick load never costs more than its own reading before the
// plain load starts, and it holds nothing by then.
#include <optional>
#include <string>
#include <vector>

#include "engine/catalogue/load.hpp"

namespace quillon {

[[nodiscard]] std::optional<LoadedRecords> quick_load(const std::vector<std::string>& paths, LoadShape shape = {},
                                                     const ReaderOptions& options = {});

}  // namespace quillon
