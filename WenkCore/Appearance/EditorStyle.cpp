#include "Appearance/EditorStyle.h"

#include "Appearance/Prefs.h"

namespace wenk {

EditorStyle EditorStyle::fromPreferences(ColorScheme scheme)
{
    return fromPreferences(scheme, Defaults::standard());
}

EditorStyle EditorStyle::fromPreferences(ColorScheme scheme, const Defaults &defaults)
{
    EditorStyle style;
    style.theme = Theme::resolve(Prefs::text(Prefs::theme, defaults), scheme, defaults);
    style.font = Prefs::font(defaults);
    // The numbers come through the sanitising readers: a NaN would make the
    // style unequal to itself and restyle the editor on every render.
    style.size = Prefs::fontSize(defaults);
    style.lineHeight = Prefs::lineHeightMultiple(defaults);
    style.maxWidth = Prefs::columnWidth(defaults);
    style.hideMarkup = Prefs::boolean(Prefs::hideMarkup, defaults);
    style.spellcheck = Prefs::boolean(Prefs::spellcheck, defaults);
    return style;
}

} // namespace wenk
