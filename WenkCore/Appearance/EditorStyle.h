#pragma once

#include "Appearance/EditorFont.h"
#include "Appearance/Theme.h"

namespace wenk {

class Defaults;

// Everything the editor is styled from. The windows build it from the
// preferences on every render; the editor restyles only when it differs from
// the style it applied last.
struct EditorStyle {
    Theme theme = Theme::paper();
    EditorFont font = EditorFont::avenir;
    double size = 16.0;       // points
    double lineHeight = 1.4;  // multiple of size
    double maxWidth = 720.0;  // points, the widest the text column gets
    bool hideMarkup = true;
    bool spellcheck = true;

    // Themes compare by id only, so a rebuilt style with the same choices is equal.
    bool operator==(const EditorStyle &) const = default;

    // The style of the stored preferences in the given appearance.
    static EditorStyle fromPreferences(ColorScheme scheme);
    static EditorStyle fromPreferences(ColorScheme scheme, const Defaults &defaults);
};

} // namespace wenk
