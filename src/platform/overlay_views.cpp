#include "platform/overlay_views.hpp"

#include <algorithm>
#include <optional>

namespace quillon::platform {
namespace {

// The kernel writes a space, tab, newline, comma, equals sign or backslash
// in a path as a backslash and three octal digits.
std::string unescape(std::string_view text) {
    const auto octal = [&](std::size_t at) { return text[at] >= '0' && text[at] <= '7'; };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// `text` cut at each `separator` that no backslash escapes.
std::vector<std::string_view> split_unescaped(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Overlay's own escape for a ':' or ',' within a folder's name.
std::string folder_name(std::string_view option_value) {
    std::string out;
    for (std::size_t i = 0; i < option_value.size(); ++i) {
        if (option_value[i] == '\\' && i + 1 < option_value.size()) ++i;
        out.push_back(option_value[i]);
    }
    return out;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) out.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The folders of one overlay mount: merged first, then upper and lowers.
std::vector<std::string> overlay_folders(std::string_view line) {
    const std::vector<std::string_view> fields = words(line);
    const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    // mount id, parent, device, root, mount point, options, optional fields, "-", type, source, super options
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4 || dash[1] != "overlay") return {};
    std::vector<std::string> folders{unescape(fields[4])};
    // A comma or equals sign inside a value is escaped, so the raw ones
    // separate; a ':' inside a lower folder's name carries overlay's own
    // backslash.
    for (const std::string_view option : split_unescaped(dash[3], ',')) {
        const std::size_t equals = option.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = option.substr(0, equals);
        const std::string unescaped = unescape(option.substr(equals + 1));
        const std::string_view value = unescaped;
        if (key == "upperdir") {
            folders.push_back(folder_name(value));
        } else if (key == "lowerdir" || key == "lowerdir+" || key == "datadir+") {
            for (const std::string_view lower : split_unescaped(value, ':')) folders.push_back(folder_name(lower));
        }
    }
    return folders;
}

// The part of `path` below `folder`, from its "/", when it lies below it.
std::optional<std::string_view> below(std::string_view path, std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    if (folder == "/") return path;
    if (!path.starts_with(folder) || path.size() <= folder.size() || path[folder.size()] != '/') return std::nullopt;
    return path.substr(folder.size());
}

}  // namespace

std::vector<std::string> overlay_views(std::string_view mountinfo, std::string_view path) {
    std::vector<std::string> views;
    for (const std::string_view line : split_unescaped(mountinfo, '\n')) {  // no raw backslash in the text
        const std::vector<std::string> folders = overlay_folders(line);
        for (const std::string& folder : folders) {
            const auto rest = below(path, folder);
            if (!rest) continue;
            for (const std::string& other : folders) {
                if (&other == &folder) continue;
                std::string view = other;
                while (view.size() > 1 && view.back() == '/') view.pop_back();
                if (view == "/") view.clear();
                view.append(*rest);
                if (view != path && std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
            }
            break;
        }
    }
    return views;
}

}  // namespace quillon::platform
