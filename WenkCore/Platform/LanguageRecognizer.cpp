/*
 * Guesses a text's language with the exttextcat library, which is opened together with its
 * profiles on first use. One shared handle serves the whole process, and its mutex covers both
 * loading and classifying. The classifier's raw answer is then reduced to a language name, or to
 * nothing when it is not a single candidate.
 */
#include "Platform/LanguageRecognizer.h"

#include "Platform/LazyLibrary.h"

#include <QByteArray>
#include <QMutex>

#include <textcat.h>

namespace wenk::LanguageRecognizer {

namespace {

using namespace Qt::StringLiterals;

// Opened with the classifier's profiles, when the first text is classified.
#define WENK_TEXTCAT(F) F(special_textcat_Init) F(textcat_Classify) F(textcat_Done)
struct Textcat {
    WENK_TEXTCAT(WENK_LIBRARY_FUNCTION)
};

const Textcat *textcatLibrary()
{
    return LazyLibrary::shared<Textcat>(u"exttextcat-2.0"_s, 0,
                                     [](LazyLibrary &l, Textcat &a) { WENK_TEXTCAT(WENK_BIND_FUNCTION) });
}

// The classifier and its one lock: a handle classifies one text at a time.
struct Classifier {
    QMutex lock;
    void *handle = nullptr;
    bool loaded = false;
    const Textcat *api = nullptr;

    ~Classifier()
    {
        // A handle exists only once `api` was set, so testing the handle is enough.
        if (handle) api->textcat_Done(handle);
    }
};

Classifier &classifier()
{
    static Classifier shared;
    return shared;
}

} // namespace

std::optional<QString> languageOf(const char *answer)
{
    if (!answer) return std::nullopt;
    const QByteArray text(answer);
    // One candidate reads "[name--encoding]"; several follow each other.
    if (!text.startsWith('[') || !text.endsWith(']') || text.count('[') != 1) return std::nullopt;
    // "[pt-PT--utf8]" becomes "pt-PT--utf8"; the double dash is at 5, so the name is "pt-PT", its
    // single dash untouched.
    const QByteArray inner = text.mid(1, text.size() - 2);
    const qsizetype dashes = inner.indexOf("--");
    const QByteArray name = dashes < 0 ? inner : inner.left(dashes);
    if (name.isEmpty()) return std::nullopt;
    return QString::fromUtf8(name);
}

std::optional<QString> dominantLanguage(const QString &text)
{
    const QByteArray bytes = text.trimmed().toUtf8();
    // Blank text returns before the lock, so it never loads the profiles.
    if (bytes.isEmpty()) return std::nullopt;
    Classifier &shared = classifier();
    QMutexLocker locked(&shared.lock);
    if (!shared.loaded) {
        // Set before the attempt: a failed load is not repeated, and later calls stop at the null
        // handle.
        shared.loaded = true;
        shared.api = textcatLibrary();
        if (shared.api)
            shared.handle = shared.api->special_textcat_Init(WENK_TEXTCAT_DATA "/fpdb.conf", WENK_TEXTCAT_DATA "/");
    }
    if (!shared.handle) return std::nullopt;
    // The answer is copied into a QString before the lock is released, so the next classification
    // cannot disturb it.
    return languageOf(shared.api->textcat_Classify(shared.handle, bytes.constData(), size_t(bytes.size())));
}

} // namespace wenk::LanguageRecognizer
