// The desktop's task lists end to end: a list made through the calendar
// service, read back and imported. Runs under eds-test.sh.
#include "Platform/EdsReminderSource.h"
#include "RemindersImport/ReminderImport.h"
#include "RemindersImport/RemindersReader.h"

#include "Store/NoteStoreFixture.h"

#include <libecal/libecal.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// The quotes around T and Z in the pattern make them literal letters instead of format codes.
// Converting to UTC first is what makes the trailing Z true, for example 20250310T120000Z for noon
// UTC.
QByteArray utcStamp(const QDateTime &at)
{
    return at.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s).toLatin1();
}

// Makes a task list on the "local" backend and fills it.
class DesktopTaskList {
public:
    // Each failed step ends in fail(), which throws, so a finished object has a usable registry,
    // source and client. The source is committed to the registry before the client connects to it,
    // and -1 asks the connect call not to wait for the backend to come online.
    explicit DesktopTaskList(const char *name)
    {
        GError *error = nullptr;
        m_registry = e_source_registry_new_sync(nullptr, &error);
        if (!m_registry) fail(error);
        m_source = e_source_new(nullptr, nullptr, &error);
        e_source_set_parent(m_source, "local-stub");
        e_source_set_display_name(m_source, name);
        auto *extension = E_SOURCE_BACKEND(e_source_get_extension(m_source, E_SOURCE_EXTENSION_TASK_LIST));
        e_source_backend_set_backend_name(extension, "local");
        if (!e_source_registry_commit_source_sync(m_registry, m_source, nullptr, &error)) fail(error);
        EClient *client = e_cal_client_connect_sync(m_source, E_CAL_CLIENT_SOURCE_TYPE_TASKS, guint32(-1), nullptr,
                                                   &error);
        if (!client) fail(error);
        m_client = E_CAL_CLIENT(client);
    }
    // Goes in reverse order of setup: the client is released first, then the list is taken out of
    // the registry while its source is still held. Without the removal the list would stay on the
    // desktop after the run.
    ~DesktopTaskList()
    {
        if (m_client) g_object_unref(m_client);
        if (m_registry && m_source) e_source_remove_sync(m_source, nullptr, nullptr);
        if (m_source) g_object_unref(m_source);
        if (m_registry) g_object_unref(m_registry);
    }

    // The ASSERT leaves just this method when the text doesn't parse, while a refusal by the
    // service throws and so ends the calling test. The uid handed back is freed unused, since the
    // tasks carry their own.
    void add(const QByteArray &vtodo)
    {
        ICalComponent *component = i_cal_component_new_from_string(vtodo.constData());
        ASSERT_NE(component, nullptr) << vtodo.constData();
        GError *error = nullptr;
        gchar *uid = nullptr;
        const bool made = e_cal_client_create_object_sync(m_client, component, E_CAL_OPERATION_FLAG_NONE, &uid,
                                                          nullptr, &error);
        g_object_unref(component);
        g_free(uid);
        if (!made) fail(error);
    }

private:
    // Being noreturn, it lets callers use their pointers straight after the check.
    [[noreturn]] static void fail(GError *error)
    {
        throw std::runtime_error(error ? error->message : "the calendar service failed");
    }

    ESourceRegistry *m_registry = nullptr;
    ESource *m_source = nullptr;
    ECalClient *m_client = nullptr;
};

// `lines` must end in CRLF, because END:VTODO is appended directly behind it.
QByteArray todo(const QByteArray &uid, const QByteArray &created, const QByteArray &lines)
{
    return "BEGIN:VTODO\r\nUID:" + uid + "\r\nCREATED:" + created + "\r\n" + lines + "END:VTODO\r\n";
}

} // namespace

TEST_F(NoteStoreFixture, DesktopTaskListIsImported)
{
    LogCapture log;
    auto source = std::make_shared<EdsReminderSource>();
    ASSERT_NE(source->access(), ReminderSource::Access::denied) << "the calendar service is installed";
    RemindersReader reader(source);
    ASSERT_TRUE(reader.requestAccess().result());
    EXPECT_TRUE(reader.hasAccess());

    // One moment serves both the completion stamps and the cut-off below: 10 days ago falls inside
    // the 30 days, 40 days ago outside, whatever day the test runs.
    const QDateTime now = QDateTime::currentDateTime();
    std::unique_ptr<DesktopTaskList> list;
    // The constructor reports trouble by throwing, which this turns into a test failure carrying
    // the step's outcome.
    ASSERT_NO_THROW(list = std::make_unique<DesktopTaskList>("Household"));
    list->add(todo("rent", "20250101T100000Z", "SUMMARY:Pay rent\r\nDUE;VALUE=DATE:20300314\r\n"
                                               "CATEGORIES:Home Office\r\n"));
    list->add(todo("standup", "20250102T100000Z",
                   "SUMMARY:Standup\r\nDTSTART:20300318T093000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE\r\n"
                   "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Standup\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"));
    list->add(todo("agenda", "20250103T100000Z", "SUMMARY:Agenda\r\nRELATED-TO:standup\r\n"));
    list->add(todo("recent", "20250104T100000Z",
                   "SUMMARY:Water plants\r\nSTATUS:COMPLETED\r\nCOMPLETED:" + utcStamp(now.addDays(-10)) + "\r\n"));
    list->add(todo("old", "20250105T100000Z",
                   "SUMMARY:Old chore\r\nSTATUS:COMPLETED\r\nCOMPLETED:" + utcStamp(now.addDays(-40)) + "\r\n"));

    const QList<ImportedList> lists = reader.lists(now.addDays(-30)).result();
    // Looked up by title because the desktop may hold other task lists.
    const auto household = std::find_if(lists.cbegin(), lists.cend(),
                                        [](const ImportedList &l) { return l.title == u"Household"_s; });
    ASSERT_NE(household, lists.cend()) << log.lines().join(u'\n').toStdString();
    // Five tasks were added; "old" falls before the cut-off, and "agenda" counts although it is
    // nested under "standup".
    ASSERT_EQ(household->reminderCount(), 4) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(household->id.startsWith(u"eds:"_s));

    makeStore();
    open();
    const auto result = ReminderImport::importNow(*store, {*household}, u"Reminders"_s);
    // In order: notes created, earlier notes extended, to-dos added, already there, not written,
    // and the folder.
    EXPECT_EQ(result, (ReminderImportResult{1, 0, 4, 0, 0, u"Reminders"_s}));
    // The check below reads the file from disk, so pending changes have to be written first.
    store->saveNow();
    // The space in the category becomes an underscore, the start date serves as the reminder
    // because "standup" has no due date, and its alarm 15 minutes earlier leaves no mark in the
    // line.
    EXPECT_EQ(readFile(path(u"Reminders/Household.md"_s)), "# Household\n"
                                                           "\n"
                                                           "- [ ] Pay rent #Home_Office @when(2030-03-14)\n"
                                                           "- [ ] Standup @remind(2030-03-18 09:30) @every(mon, wed)\n"
                                                           "\t- [ ] Agenda\n"
                                                           "- [x] Water plants\n");
}
