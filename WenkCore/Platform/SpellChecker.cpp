/*
 * Checks words against an Enchant dictionary, with the library opened at run time rather than
 * linked. enchant() gets the function table, starts a broker, asks it for a dictionary and hands
 * both to a checker that frees them. shared() makes one such checker for the process at the first
 * call. When a step fails the result is null, so callers must be ready to work without a checker.
 */
#include "Platform/SpellChecker.h"

#include "Platform/LazyLibrary.h"

#include <QLocale>

#include <cstdio>

#ifdef WENK_HAVE_ENCHANT
#include <enchant.h>
#endif

using namespace Qt::StringLiterals;

namespace wenk {

#ifdef WENK_HAVE_ENCHANT
namespace {

// Opened when the first word is checked: most starts check none before the window is up.
#define WENK_ENCHANT(F)                                                                                             \
    F(enchant_broker_init) F(enchant_broker_free) F(enchant_broker_dict_exists) F(enchant_broker_request_dict)       \
    F(enchant_broker_free_dict) F(enchant_dict_check) F(enchant_dict_suggest) F(enchant_dict_free_string_list)
// The list above serves twice, for these members and for binding them in enchantLibrary(), so a
// function called through the table has to be in it.
struct Enchant {
    WENK_ENCHANT(WENK_LIBRARY_FUNCTION)
};

const Enchant *enchantLibrary()
{
    return LazyLibrary::shared<Enchant>(u"enchant-2"_s, 2,
                                     [](LazyLibrary &l, Enchant &a) { WENK_ENCHANT(WENK_BIND_FUNCTION) });
}

// Owns the broker and the dictionary it is given; the function table is only referenced and must
// outlive the checker.
class EnchantChecker final : public SpellChecker {
public:
    EnchantChecker(const Enchant &api, EnchantBroker *broker, EnchantDict *dict)
        : m_api(api)
        , m_broker(broker)
        , m_dict(dict)
    {
    }
    ~EnchantChecker() override
    {
        // The dictionary belongs to the broker, so it goes first.
        m_api.enchant_broker_free_dict(m_broker, m_dict);
        m_api.enchant_broker_free(m_broker);
    }

    bool isCorrect(QStringView word) override
    {
        // Enchant takes the length in UTF-8 bytes, not characters: "né" is 3.
        const QByteArray utf8 = word.toUtf8();
        // Negative is an error of the dictionary: nothing is marked for it.
        return m_api.enchant_dict_check(m_dict, utf8.constData(), utf8.size()) <= 0;
    }

    QStringList suggestions(QStringView word) override
    {
        const QByteArray utf8 = word.toUtf8();
        size_t count = 0;
        // The list is Enchant's memory: its strings are copied, then it goes back through
        // Enchant's own function. Null means there are no suggestions.
        char **list = m_api.enchant_dict_suggest(m_dict, utf8.constData(), utf8.size(), &count);
        QStringList result;
        if (!list) return result;
        for (size_t i = 0; i < count; ++i) result.append(QString::fromUtf8(list[i]));
        m_api.enchant_dict_free_string_list(m_dict, list);
        return result;
    }

private:
    const Enchant &m_api;
    EnchantBroker *m_broker;
    EnchantDict *m_dict;
};

} // namespace
#endif

std::unique_ptr<SpellChecker> SpellChecker::enchant(const QString &language)
{
#ifdef WENK_HAVE_ENCHANT
    const Enchant *api = enchantLibrary();
    if (!api) return nullptr;
    EnchantBroker *broker = api->enchant_broker_init();
    if (!broker) return nullptr;
    const QByteArray tag = language.toUtf8();
    EnchantDict *dict = api->enchant_broker_dict_exists(broker, tag.constData())
                            ? api->enchant_broker_request_dict(broker, tag.constData())
                            : nullptr;
    // No checker has taken over the broker yet, so it is freed here.
    if (!dict) {
        api->enchant_broker_free(broker);
        return nullptr;
    }
    return std::make_unique<EnchantChecker>(*api, broker, dict);
#else
    Q_UNUSED(language);
    return nullptr;
#endif
}

SpellChecker *SpellChecker::shared()
{
    // Initialized once, even with several threads asking; a null result is kept too, so a
    // dictionary installed later is not noticed until the next start.
    static const std::unique_ptr<SpellChecker> checker = [] {
        // "C" and "POSIX" locales name no language: English then.
        const QString own = QLocale().name();
        std::unique_ptr<SpellChecker> found;
        if (own.contains(u'_')) found = enchant(own);
        if (!found) found = enchant(u"en_US"_s);
        if (!found) std::printf("[Wenk] spell checking off: no Enchant dictionary for %s or en_US\n", qPrintable(own));
        return found;
    }();
    return checker.get();
}

} // namespace wenk
