#pragma once

#include <QLibrary>
#include <QString>

#include <optional>

namespace wenk {

// A system library that only one feature needs (spelling, guessing a text's
// language, checking a password, reading HEIF images), opened the first time
// that feature asks rather than by the program's start: a start that needs
// none of them maps and relocates none of them.
//
// The functions are typed by the library's own header and named once, in an
// X-list:
//
//     #define ENCHANT(F) F(enchant_broker_init) F(enchant_broker_free)
//     struct Enchant { ENCHANT(WENK_LIBRARY_FUNCTION) };
//     const Enchant *api = LazyLibrary::shared<Enchant>(u"enchant-2"_s, 2, [](LazyLibrary &l, Enchant &a) {
//         ENCHANT(WENK_BIND_FUNCTION) });
//
// (WENK_BIND_FUNCTION expects the two names `l` and `a`.) The library is
// never closed: what it hands out may live as long as the process.
class LazyLibrary {
public:
    LazyLibrary(const QString &name, int major) : m_library(name, major) {}

    bool load() { return m_library.load(); }
    QString errorString() const { return m_library.errorString(); }

    // Looks `symbol` up into `slot`; a missing one leaves the library unusable.
    template <typename Function>
    void bind(Function *&slot, const char *symbol)
    {
        slot = reinterpret_cast<Function *>(m_library.resolve(symbol));
        if (!slot && m_missing.isEmpty()) m_missing = QString::fromLatin1(symbol);
    }

    // The table of `Api`'s functions, filled by `bind`; nothing (and the
    // reason logged once) when the library or one of its functions is missing.
    template <typename Api, typename Bind>
    static std::optional<Api> open(const QString &name, int major, Bind bindAll)
    {
        LazyLibrary library(name, major);
        if (!library.load()) {
            library.reportMissing();
            return std::nullopt;
        }
        Api api;
        bindAll(library, api);
        if (!library.m_missing.isEmpty()) {
            library.reportMissing();
            return std::nullopt;
        }
        return api;
    }

    // open() once per process, on the first call (from any thread); the
    // table lives as long as the process.
    template <typename Api, typename Bind>
    static const Api *shared(const QString &name, int major, Bind bindAll)
    {
        static const std::optional<Api> api = open<Api>(name, major, bindAll);
        return api ? &*api : nullptr;
    }

private:
    void reportMissing() const;

    QLibrary m_library;
    QString m_missing; // the first function not found

};

} // namespace wenk

// A member of an API table: the function `name` as its header declares it.
#define WENK_LIBRARY_FUNCTION(name) decltype(&::name) name = nullptr;
// Looks `name` up into the table `a` from the library `l`.
#define WENK_BIND_FUNCTION(name) l.bind(a.name, #name);
