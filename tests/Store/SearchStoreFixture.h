#pragma once

#include "NoteStoreFixture.h"

#include "Store/SearchIndex.h"

#include <QThreadPool>

namespace wenk::test {

// A store over a search index of its own in the test's data folder, or over none.
class SearchStoreFixture : public NoteStoreFixture {
protected:
    std::shared_ptr<SearchIndex> index;

    void TearDown() override
    {
        NoteStoreFixture::TearDown();
        // Updates still queued hold the index, whose file goes with the test.
        NoteStore::searchIndexQueue().waitForDone();
    }

    // Uses `index` when one is set already, else opens one.
    NoteStore &makeSearchStore(bool withIndex = true)
    {
        if (store) settle();
        store.reset();
        if (withIndex && !index) index = std::make_shared<SearchIndex>(data.file(QStringLiteral("SearchIndex.sqlite")));
        NoteStoreOptions o = options();
        o.searchIndex = withIndex ? index : nullptr;
        store = std::make_unique<NoteStore>(o);
        return *store;
    }

    // Lets the debounced index update run and finish.
    void waitForIndex()
    {
        spin(900);
        NoteStore::searchIndexQueue().waitForDone();
    }
};

} // namespace wenk::test
