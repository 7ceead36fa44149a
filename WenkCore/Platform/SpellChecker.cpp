#include "Platform/SpellChecker.h"

#include <QLocale>

#include <cstdio>

#ifdef WENK_HAVE_ENCHANT
#include <enchant.h>
#endif

using namespace Qt::StringLiterals;

namespace wenk {

#ifdef WENK_HAVE_ENCHANT
namespace {

class EnchantChecker final : public SpellChecker {
public:
    EnchantChecker(EnchantBroker *broker, EnchantDict *dict)
        : m_broker(broker)
        , m_dict(dict)
    {
    }
    ~EnchantChecker() override
    {
        enchant_broker_free_dict(m_broker, m_dict);
        enchant_broker_free(m_broker);
    }

    bool isCorrect(QStringView word) override
    {
        const QByteArray utf8 = word.toUtf8();
        // Negative is an error of the dictionary: nothing is marked for it.
        return enchant_dict_check(m_dict, utf8.constData(), utf8.size()) <= 0;
    }

    QStringList suggestions(QStringView word) override
    {
        const QByteArray utf8 = word.toUtf8();
        size_t count = 0;
        char **list = enchant_dict_suggest(m_dict, utf8.constData(), utf8.size(), &count);
        QStringList result;
        if (!list) return result;
        for (size_t i = 0; i < count; ++i) result.append(QString::fromUtf8(list[i]));
        enchant_dict_free_string_list(m_dict, list);
        return result;
    }

private:
    EnchantBroker *m_broker;
    EnchantDict *m_dict;
};

} // namespace
#endif

std::unique_ptr<SpellChecker> SpellChecker::enchant(const QString &language)
{
#ifdef WENK_HAVE_ENCHANT
    EnchantBroker *broker = enchant_broker_init();
    if (!broker) return nullptr;
    const QByteArray tag = language.toUtf8();
    EnchantDict *dict = enchant_broker_dict_exists(broker, tag.constData())
                            ? enchant_broker_request_dict(broker, tag.constData())
                            : nullptr;
    if (!dict) {
        enchant_broker_free(broker);
        return nullptr;
    }
    return std::make_unique<EnchantChecker>(broker, dict);
#else
    Q_UNUSED(language);
    return nullptr;
#endif
}

SpellChecker *SpellChecker::shared()
{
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
