#pragma once

#include <QString>

#include <optional>

namespace wenk::LanguageRecognizer {

// The language a text is written in ("de", "es", "pt-PT"), when the text
// classifier names exactly one; nothing when it names several, finds the
// text too short or knows none. Any thread; the first call loads the
// language profiles.
std::optional<QString> dominantLanguage(const QString &text);

// The language of one classifier answer: "[de--utf8]" gives "de"; several
// candidates, "SHORT" and "UNKNOWN" give nothing.
std::optional<QString> languageOf(const char *answer);

} // namespace wenk::LanguageRecognizer
