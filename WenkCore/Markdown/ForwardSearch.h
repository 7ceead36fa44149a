#pragma once

#include <QChar>
#include <QStringView>

#include "Platform/TextScan.h"

#include <algorithm>
#include <vector>

// Searches forward in a text for pattern readers that must stay linear in
// its length however often they ask. Not for other users.
namespace wenk::ForwardSearch {

// The first position at or after a query where a fixed test holds, for
// queries that never go back: an answer serves every later query up to it,
// so a walk of the text reads each unit once however often it asks.
class NextWhere {
public:
    template <typename Test>
    qsizetype find(QStringView t, qsizetype from, Test test)
    {
        return answer(from, [&] {
            qsizetype at = from;
            while (at < t.size() && !test(at)) ++at;
            return at;
        });
    }

    // The same for a test of one unit that can hold only outside printable
    // ASCII, as for line ends: runs of printable ASCII are passed over
    // eight units at a time.
    template <typename Is>
    qsizetype findRare(QStringView t, qsizetype from, Is is)
    {
        return answer(from, [&] {
            const qsizetype at = Text::indexOfRare(t, from, is);
            return at < 0 ? std::max(from, t.size()) : at;
        });
    }

    // The same for a test that can hold only where `first` stands: the text
    // is searched for that unit, many times faster than testing each unit.
    template <typename Test>
    qsizetype findAt(QStringView t, qsizetype from, QChar first, Test test)
    {
        return answer(from, [&] {
            const qsizetype n = t.size();
            qsizetype at = from;
            while (at < n) {
                // A few units are looked at one by one first: where marks stand
                // close together ("****…"), a call per mark would cost more.
                const qsizetype near = std::min(n, at + 16);
                while (at < near && t[at] != first) ++at;
                if (at == near) {
                    at = near < n ? t.indexOf(first, near) : -1;
                    if (at < 0) at = n;
                    if (at == n) break;
                }
                if (test(at)) break;
                ++at;
            }
            return std::max(at, from);
        });
    }

private:
    // The answer kept from an earlier query serves any query up to it;
    // otherwise `search` answers, and is kept.
    template <typename Search>
    qsizetype answer(qsizetype from, Search search)
    {
        if (m_from >= 0 && from >= m_from && from <= m_at) return m_at;
        m_from = from;
        m_at = search();
        return m_at;
    }

    qsizetype m_from = -1;
    qsizetype m_at = -1;
};

// The next position at or after `from` that holds `c`, for queries that never go back.
class NextChar {
public:
    explicit NextChar(QChar c) : m_c(c) {}
    qsizetype find(QStringView t, qsizetype from)
    {
        if (m_at < from && m_at != t.size()) {
            m_at = t.indexOf(m_c, from);
            if (m_at < 0) m_at = t.size();
        }
        return m_at;
    }

private:
    QChar m_c;
    qsizetype m_at = -1;
};

// The first position at or after any position where a fixed test holds,
// for queries in any order: one walk back over the text answers them all.
class Ahead {
public:
    template <typename Test>
    Ahead(QStringView t, Test test) : m_next(std::size_t(t.size()) + 1)
    {
        m_next[std::size_t(t.size())] = t.size();
        for (qsizetype i = t.size() - 1; i >= 0; --i) m_next[std::size_t(i)] = test(i) ? i : m_next[std::size_t(i + 1)];
    }
    qsizetype find(qsizetype from) const { return m_next[std::size_t(from)]; }

private:
    std::vector<qsizetype> m_next;
};

} // namespace wenk::ForwardSearch
