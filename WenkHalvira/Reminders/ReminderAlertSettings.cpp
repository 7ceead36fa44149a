/*
 * Builds a small settings form for the alarm sound and the top-of-screen switch, with the stored
 * defaults as the one source of truth. A user's edit is written to the store. A change to one of
 * the watched keys, whoever made it, comes back through the store's changed signal into
 * showStored, which sets the widgets again. While it does so m_showing is raised, so the handlers
 * can tell a refresh from a user's choice and write nothing back. Preview and rescheduling go
 * through hooks, and an empty hook is skipped.
 */
#include "Reminders/ReminderAlertSettings.h"

#include "Appearance/SymbolIcons.h"
#include "Appearance/Prefs.h"
#include "Platform/Defaults.h"
#include "Reminders/AlarmPlayer.h"
#include "Reminders/ReminderScheduler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {
// Holds a sound's raw value beside its visible title. Header rows carry no data under this role,
// which is how soundChosen tells them apart.
constexpr int soundRole = Qt::UserRole + 1;
} // namespace

ReminderAlertSettings::Hooks ReminderAlertSettings::systemHooks()
{
    return Hooks{
        [](AlarmSound sound) { AlarmPlayer::shared().playOnce(sound); },
        [] { ReminderScheduler::shared().rescheduleAll(); },
    };
}

ReminderAlertSettings::ReminderAlertSettings(QWidget *parent)
    : ReminderAlertSettings(Defaults::standard(), systemHooks(), parent)
{
}

// The store is kept by reference, so it must outlive this widget.
ReminderAlertSettings::ReminderAlertSettings(Defaults &defaults, Hooks hooks, QWidget *parent)
    : QWidget(parent), m_defaults(defaults), m_hooks(std::move(hooks))
{
    auto *heading = new QLabel(u"Reminders"_s, this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);

    // Each family, then its calm sounds, under headers that cannot be chosen.
    m_sound = new QComboBox(this);
    auto *model = new QStandardItemModel(m_sound);
    const auto addHeader = [&](const QString &title) {
        auto *item = new QStandardItem(title);
        // Without flags the row is neither enabled nor selectable, so mouse and keyboard pass over
        // it.
        item->setFlags(Qt::NoItemFlags);
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
        model->appendRow(item);
    };
    const auto addSounds = [&](const QList<AlarmSound> &sounds) {
        for (const AlarmSound sound : sounds) {
            // The spaces only indent the title under its header. What gets stored is the raw value
            // below, so a title can change without touching saved settings.
            auto *item = new QStandardItem(u"    "_s + sound.title());
            item->setData(sound.rawValue(), soundRole);
            model->appendRow(item);
        }
    };
    for (const AlarmSound::Family family : AlarmSound::families) {
        addHeader(familyTitle(family));
        addSounds(AlarmSound::sounds(family));
        addHeader(familyTitle(family) + u" · Calm"_s);
        addSounds(AlarmSound::calmSounds(family));
    }
    // The box may pick a row by itself when it gets a model. No handler is connected yet, so that
    // pick is never stored.
    m_sound->setModel(model);

    auto *play = new QPushButton(SymbolIcons::icon(u"play.circle"_s), u"Play"_s, this);
    m_notch = new QCheckBox(u"Show reminders at the top of the screen"_s, this);
    m_footer = new QLabel(this);
    m_footer->setWordWrap(true);
    QPalette muted = m_footer->palette();
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    m_footer->setPalette(muted);

    auto *soundRow = new QHBoxLayout;
    soundRow->addWidget(m_sound, 1);
    soundRow->addWidget(play);
    auto *form = new QFormLayout;
    form->addRow(u"Sound"_s, soundRow);
    form->addRow(QString(), m_notch);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(heading);
    column->addLayout(form);
    column->addWidget(m_footer);

    // Filled before the connections below, so the first showing triggers no handler.
    showStored();
    connect(m_sound, &QComboBox::currentIndexChanged, this, &ReminderAlertSettings::soundChosen);
    connect(play, &QPushButton::clicked, this, [this] {
        if (m_hooks.preview) m_hooks.preview(AlarmSound::saved(m_defaults));
    });
    connect(m_notch, &QCheckBox::toggled, this, [this](bool on) {
        if (m_showing) return;
        m_defaults.set(u"alarmNotch"_s, on);
    });
    // Other windows and synced devices change these too.
    connect(&m_defaults, &Defaults::changed, this, [this](const QString &key) {
        // The sync key matters here because the footer's text depends on it.
        if (key == u"alarmSound"_s || key == u"alarmNotch"_s || key == Prefs::syncWithICloud) showStored();
    });
}

void ReminderAlertSettings::showStored()
{
    // Setting the index or the tick emits at once. Without this flag a change from elsewhere would
    // be written back and would play a preview.
    m_showing = true;
    const QString raw = AlarmSound::saved(m_defaults).rawValue();
    const int index = m_sound->findData(raw, soundRole);
    // A stored sound that the box does not list gives -1, and the box keeps its row.
    if (index >= 0 && index != m_sound->currentIndex()) m_sound->setCurrentIndex(index);
    // Only a stored false turns the panel off, as the panel reads it.
    const QVariant notch = m_defaults.object(u"alarmNotch"_s);
    // A missing value shows as ticked, and so does a value of another type, such as the text
    // "false". Only a real boolean false clears the tick.
    m_notch->setChecked(!(notch.typeId() == QMetaType::Bool && !notch.toBool()));
    // The sound travels to other devices only while sync is on.
    const QString rings = u"A reminder at the top of the screen rings six times, then stays there until you tick it, "
                          "snooze it or close it."_s;
    m_footer->setText(Prefs::syncOn(m_defaults) ? u"The sound syncs to your other devices. "_s + rings : rings);
    m_showing = false;
}

void ReminderAlertSettings::soundChosen(int index)
{
    if (m_showing) return;
    const QString raw = m_sound->itemData(index, soundRole).toString();
    // Empty for a header row and for index -1, so neither reaches the store.
    if (raw.isEmpty()) return;
    m_defaults.set(u"alarmSound"_s, raw);
    const AlarmSound sound = AlarmSound::fromRaw(raw).value_or(AlarmSound::chime);
    if (m_hooks.preview) m_hooks.preview(sound);
    // The hook gets no sound as an argument, so the new one has to be in the store before this
    // call.
    if (m_hooks.rescheduleAll) m_hooks.rescheduleAll();
}

} // namespace wenk
