#include "Editor/DocumentText.h"

#include <algorithm>
#include <ranges>

namespace wenk {

namespace {

// Whether a CR LF pair straddles `boundary` (CR before it, LF after it).
bool straddles(QStringView text, qsizetype boundary)
{
    return boundary > 0 && boundary < text.size() && text[boundary - 1] == u'\r' && text[boundary] == u'\n';
}

} // namespace

DocumentText::DocumentText(const QString &text)
    : m_text(text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n') break;
        if (c == u'\r') {
            m_ending = i + 1 < text.size() && text[i + 1] == u'\n' ? QStringLiteral("\r\n") : QStringLiteral("\r");
            break;
        }
    }
    findPairs(0, text.size(), 0, m_pairs);
}

void DocumentText::findPairs(qsizetype from, qsizetype to, qsizetype before, std::vector<qsizetype> &into) const
{
    // `before` pairs lie before `from`; each shortens the document by one.
    for (qsizetype cr = m_text.indexOf(u'\r', from); cr >= 0 && cr + 1 < to; cr = m_text.indexOf(u'\r', cr + 1)) {
        if (m_text[cr + 1] != u'\n') continue;
        into.push_back(cr - before);
        ++before;
    }
}

std::size_t DocumentText::pairsBefore(qsizetype notePosition) const
{
    // Pair i has its CR at note index m_pairs[i] + i, which grows with i.
    const auto indices = std::views::iota(std::size_t(0), m_pairs.size());
    return *std::ranges::partition_point(indices, [&](std::size_t i) {
        return m_pairs[i] + qsizetype(i) < notePosition;
    });
}

qsizetype DocumentText::toDocument(qsizetype notePosition) const
{
    // A pair shortens every position past its LF, one after its CR.
    return notePosition - qsizetype(pairsBefore(notePosition - 1));
}

qsizetype DocumentText::toNote(qsizetype documentPosition) const
{
    const auto before = std::lower_bound(m_pairs.begin(), m_pairs.end(), documentPosition);
    return documentPosition + qsizetype(before - m_pairs.begin());
}

qsizetype DocumentText::breakBefore(QStringView text, qsizetype end)
{
    if (end <= 0) return 0;
    const QChar last = text[end - 1];
    if (last == u'\n') return end >= 2 && text[end - 2] == u'\r' ? 2 : 1;
    return last == u'\r' || last == QChar::ParagraphSeparator ? 1 : 0;
}

QString DocumentText::documentForm(QStringView noteText)
{
    QString form;
    form.reserve(noteText.size());
    for (qsizetype i = 0; i < noteText.size(); ++i) {
        const QChar c = noteText[i];
        if (c == u'\r') {
            if (i + 1 < noteText.size() && noteText[i + 1] == u'\n') ++i;
            form.append(blockBreak);
        } else if (c == u'\n') {
            form.append(blockBreak);
        } else {
            form.append(c);
        }
    }
    return form;
}

QString DocumentText::noteForm(QStringView documentText) const
{
    if (!documentText.contains(blockBreak)) return documentText.toString();
    QString form;
    form.reserve(documentText.size() + 16);
    for (const QChar c : documentText) {
        if (c == blockBreak) form.append(m_ending);
        else form.append(c);
    }
    return form;
}

bool DocumentText::replace(qsizetype position, qsizetype length, const QString &replacement)
{
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    length = std::clamp<qsizetype>(length, 0, m_text.size() - position);
    const bool startStraddled = straddles(m_text, position);
    const bool endStraddled = straddles(m_text, position + length);

    // The pairs with a character inside [position - 1, position + length]
    // are found again in the new text; those after move by the edit.
    const std::size_t first = pairsBefore(position - 1);
    const std::size_t last = pairsBefore(position + length + 1);

    m_text.replace(position, length, replacement);

    std::vector<qsizetype> found;
    found.reserve(4);
    const qsizetype windowStart = std::max<qsizetype>(0, position - 1);
    const qsizetype windowEnd = std::min<qsizetype>(m_text.size(), position + replacement.size() + 2);
    findPairs(windowStart, windowEnd, qsizetype(first), found);

    const qsizetype removedPairs = qsizetype(last - first);
    const qsizetype shift = (replacement.size() - length) - (qsizetype(found.size()) - removedPairs);
    for (std::size_t i = last; i < m_pairs.size(); ++i) m_pairs[i] += shift;
    m_pairs.erase(m_pairs.begin() + qsizetype(first), m_pairs.begin() + qsizetype(last));
    m_pairs.insert(m_pairs.begin() + qsizetype(first), found.begin(), found.end());

    if (straddles(m_text, position) != startStraddled
        || straddles(m_text, position + replacement.size()) != endStraddled) {
        m_pairs.clear();
        findPairs(0, m_text.size(), 0, m_pairs);
        return false;
    }
    return true;
}

} // namespace wenk
