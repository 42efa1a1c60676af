// The names of a file under an overlay, read from the mount table.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/overlay_views.hpp"

namespace quillon::platform {
namespace {

// Feeds overlay_views a mount table written out as text, so no overlay has to be mounted. The
// table mixes overlay mounts with ext4 and tmpfs ones, and its doubled backslashes reach the
// parser as single ones. Results are compared as whole vectors, so order counts: the merged folder
// first, then the others as the mount's options list them.
constexpr std::string_view kMounts =
    "22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "48 22 0:41 / /srv/merged rw,relatime shared:30 - overlay overlay "
    "rw,lowerdir=/srv/lower:/srv/base,upperdir=/srv/upper,workdir=/srv/work,uuid=on\n"
    "49 22 0:42 / /mnt/with\\040space rw - overlay overlay "
    "rw,lowerdir=/data/low\\134:colon,upperdir=/data/up\\054comma,workdir=/data/w\n"
    "50 22 0:43 / /new rw - overlay overlay rw,lowerdir+=/layers/a,lowerdir+=/layers/b,upperdir=/layers/up\n"
    "51 22 0:44 / /tmp rw - tmpfs tmpfs rw\n";

TEST(OverlayViews, AFileUnderAnyFolderOfAnOverlayHasItsPathUnderEachOther) {
    struct Case {
        const char* path;
        // Empty when no folder matches: "/srv/merged2" goes on with "2" where a "/" is needed,
        // workdir is not one of the names, and "/srv/merged" has nothing below the folder.
        std::vector<std::string> views;
    };
    // \040 is 4*8 = 32, a space, and \054 is 5*8+4 = 44, a comma that must be decoded only after
    // the options are split. \134 is 64+24+4 = 92, a backslash, which then keeps the ':' after it
    // from splitting the lower folder's name.
    const std::vector<Case> cases = {
        {"/srv/merged/logs/spine.jsonl",
         {"/srv/lower/logs/spine.jsonl", "/srv/base/logs/spine.jsonl", "/srv/upper/logs/spine.jsonl"}},
        {"/srv/upper/spine.jsonl", {"/srv/merged/spine.jsonl", "/srv/lower/spine.jsonl", "/srv/base/spine.jsonl"}},
        {"/srv/base/spine.jsonl", {"/srv/merged/spine.jsonl", "/srv/lower/spine.jsonl", "/srv/upper/spine.jsonl"}},
        // Escapes in the table: octal from the kernel, a backslash before
        // ':' from overlay's own list of lower folders.
        {"/mnt/with space/a", {"/data/low:colon/a", "/data/up,comma/a"}},
        {"/data/up,comma/a", {"/mnt/with space/a", "/data/low:colon/a"}},
        {"/new/x", {"/layers/a/x", "/layers/b/x", "/layers/up/x"}},
        // Not under an overlay, or only beside one of its folders.
        {"/tmp/spine.jsonl", {}},
        {"/srv/merged2/spine.jsonl", {}},
        {"/srv/work/spine.jsonl", {}},
        {"/srv/merged", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(overlay_views(kMounts, c.path), c.views) << c.path;
}

TEST(OverlayViews, AnOverlayOnTheRootHasTheWholePathUnderItsFolders) {
    // The slash ending "/u/" must go before the path is joined on, or the view would read
    // "/u//var".
    const std::string_view root = "1 0 0:30 / / rw - overlay overlay rw,lowerdir=/l,upperdir=/u/,workdir=/w\n";
    EXPECT_EQ(overlay_views(root, "/var/log/spine.jsonl"),
              (std::vector<std::string>{"/l/var/log/spine.jsonl", "/u/var/log/spine.jsonl"}));
    EXPECT_EQ(overlay_views("", "/var/log/spine.jsonl"), std::vector<std::string>{});
    // Neither line has the five fields a mount needs, so both are dropped before a field is read
    // by position.
    EXPECT_EQ(overlay_views("garbage\n - overlay\n", "/x"), std::vector<std::string>{});
}

}  // namespace
}  // namespace quillon::platform
