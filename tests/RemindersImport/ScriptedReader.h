#pragma once

#include "RemindersImport/ImportedReminder.h"
#include "RemindersImport/RemindersReader.h"

#include <QCoreApplication>
#include <QPromise>

#include <memory>

namespace wenk::test {

// A reader whose answers the test gives, in whatever order it likes.
class ScriptedReader : public RemindersReader {
public:
    ScriptedReader() : RemindersReader(nullptr) {}

    bool access = false;
    bool grants = false;
    int accessRequests = 0;
    int cancels = 0;
    struct Read {
        std::optional<QDateTime> since;
        std::shared_ptr<QPromise<QList<ImportedList>>> promise;
    };
    QList<Read> reads;

    bool hasAccess() const override { return access; }
    QFuture<bool> requestAccess() override
    {
        ++accessRequests;
        if (grants) access = true;
        QPromise<bool> promise;
        promise.start();
        promise.addResult(grants);
        promise.finish();
        return promise.future();
    }
    QFuture<QList<ImportedList>> lists(std::optional<QDateTime> since) override
    {
        auto promise = std::make_shared<QPromise<QList<ImportedList>>>();
        promise->start();
        reads.append({since, promise});
        return promise->future();
    }
    void cancel() override { ++cancels; }

    // Ends read `index` with `lists`; the model hears of it on a later turn.
    void answer(qsizetype index, const QList<ImportedList> &lists)
    {
        reads[index].promise->addResult(lists);
        reads[index].promise->finish();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void answerLast(const QList<ImportedList> &lists) { answer(reads.size() - 1, lists); }
};

// A to-do, open or done, whose identifier follows its title.
inline ImportedReminder importedTodo(const QString &title, bool done = false)
{
    ImportedReminder r(QStringLiteral("id-") + title, title);
    r.done = done;
    return r;
}

// A list of the folder source, one untitled section.
inline ImportedList importedList(const QString &title, QList<ImportedReminder> reminders = {})
{
    return ImportedList{QStringLiteral("ics:") + title, title, std::nullopt,
                        {ImportedSection{std::nullopt, std::move(reminders)}}};
}

} // namespace wenk::test
