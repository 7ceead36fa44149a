/*
 * Answers for locked notes when none can be opened: queries report a note as closed, and the
 * single-note requests only show an alert.
 */
#include "Window/NoteLocks.h"

#include "Platform/Platform.h"

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

class UnavailableLocks : public NoteLocks {
public:
    bool isUnlocked(const QUuid &) const override { return false; }
    std::optional<QString> unlockedText(const QUuid &) const override { return std::nullopt; }
    void unlock(const Note &) override { explain(); }
    void lock(const Note &) override { explain(); }
    void removeLock(const Note &) override { explain(); }
    void lockAll() override {}
    // Throws where the others alert, so the caller can't take the text as saved.
    void saveUnlockedEdit(const QUuid &, const QString &) override
    {
        throw Error(u"Locked notes can’t be saved in this version of Wenk Halvira."_s);
    }

private:
    static void explain()
    {
        Platform::alert(u"Locked notes aren’t available yet"_s,
                        u"This version of Wenk Halvira can’t lock or unlock notes."_s);
    }
};

} // namespace

NoteLocks &NoteLocks::unavailable()
{
    // Made on the first call and never deleted, so the reference stays valid until the process
    // ends.
    static UnavailableLocks *locks = new UnavailableLocks;
    return *locks;
}

} // namespace wenk
