#pragma once

#include <QString>

#include <optional>

namespace wenk {

// One row of the sidebar's flat list: a section
// header or a place. Rows are told apart by `id`; two rows with the same id
// and equal fields draw the same, so a rebuild signals only the rows whose
// fields changed. The keyboard cursor is not a field: the sidebar's model
// knows where it stands and whether it shows.
struct SidebarRow {
    enum class Kind { header, location, favorite, library, pinned, tag };

    Kind kind = Kind::library;
    // "loc:builtin", "loc:" + folder path, "fav:" + favourites key, "lib:" +
    // place case name, "pin:" + tag, "tag:" + tag path; headers
    // "header:locations", "header:favorites", "header:library",
    // "header:pinned", "header:tags".
    QString id;
    QString title;
    // The symbol drawn before the title (SymbolIcons); none for headers.
    QString symbol;
    // Drawn at the trailing end while counts are revealed, when at least 1.
    std::optional<int> count;
    bool selected = false;
    // Nesting level: the depth of a tag-tree node, else 0.
    int depth = 0;
    // The chevron: none, collapsed (false) or expanded (true).
    std::optional<bool> disclosure;
    // Rows: the tooltip. Headers: the tooltip of their button.
    QString tooltip;
    // Headers: the symbol of the button at the trailing end; empty for none.
    QString buttonSymbol;
    // Headers: the first header has 4 points above it, the others 16.
    bool firstHeader = false;

    bool isHeader() const { return kind == Kind::header; }
    bool operator==(const SidebarRow &) const = default;
};

} // namespace wenk
