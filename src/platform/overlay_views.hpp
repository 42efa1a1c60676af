#pragma once
// The other names of a file in an overlay file system. A file under an
// overlay's merged folder is also reachable under its upper and lower
// folders, and a lock taken through one name does not hold against a
// process that opens another: the overlay keeps locks on its own files, not
// on the files beneath. So whoever must be the only writer of a file locks
// it under each of its names.
#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform {

// Every other path that names the file at `path` (absolute, without
// symbolic links or dot segments) through an overlay mount listed in
// `mountinfo` (the text of /proc/self/mountinfo): for a file under a
// mount's merged folder, its upper or a lower folder, the same relative
// path under each of the others. Paths are as written, whether the file
// exists there or not; each one once, never `path` itself.
[[nodiscard]] std::vector<std::string> overlay_views(std::string_view mountinfo, std::string_view path);

}  // namespace quillon::platform
