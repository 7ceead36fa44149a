/*
 * Shows who takes part in a shared folder and, for its owner, lets people be invited, changed and
 * removed. The constructor builds the fixed parts once, and `showShare` rebuilds the list of
 * people from `m_share` each time a new one arrives. A change goes to the sync controller, whose
 * answer leads through `reload` to a fresh share and a new list, so the list follows the server
 * and not the click. Answers can arrive after the dialog has closed, which is why each callback
 * checks a QPointer first.
 */
#include "Sharing/ShareDialog.h"

#include "Sharing/FolderSharing.h"

#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Names come from other users: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The invitation controls and the status label exist only in the owner's dialog and stay null in a
// participant's. Code that touches them must therefore be reachable from the owner's controls
// alone.
ShareDialog::ShareDialog(SyncController &sync, SharedFolder folder, CkShare share, QWidget *parent)
    : QDialog(parent), m_sync(sync), m_folder(std::move(folder)), m_share(std::move(share))
{
    setWindowTitle(u"Sharing “"_s + m_folder.title + u"”"_s);
    auto *layout = new QVBoxLayout(this);
    QLabel *heading = plainLabel(u"“"_s + m_folder.title + u"”"_s, this);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(plainLabel(m_folder.isOwner ? u"You share this folder."_s : u"This folder is shared with you."_s, this));

    if (m_folder.isOwner) {
        auto *row = new QHBoxLayout;
        m_user = new QLineEdit(this);
        m_user->setPlaceholderText(u"User name or e-mail"_s);
        m_user->setMinimumWidth(220);
        m_permission = new QComboBox(this);
        m_permission->addItems({u"Can edit"_s, u"Can view"_s});
        m_invite = new QPushButton(u"Invite"_s, this);
        m_invite->setEnabled(false);
        row->addWidget(m_user, 1);
        row->addWidget(m_permission);
        row->addWidget(m_invite);
        layout->addLayout(row);
        auto *addressRow = new QHBoxLayout;
        m_status = plainLabel({}, this);
        m_status->setWordWrap(true);
        m_copy = new QPushButton(u"Copy Address"_s, this);
        m_copy->setEnabled(false);
        addressRow->addWidget(m_status, 1);
        addressRow->addWidget(m_copy);
        layout->addLayout(addressRow);
        // The button follows the trimmed text, so a field of blanks leaves it disabled, as it
        // starts.
        connect(m_user, &QLineEdit::textChanged, this,
                [this](const QString &text) { m_invite->setEnabled(!text.trimmed().isEmpty()); });
        connect(m_user, &QLineEdit::returnPressed, this, [this] {
            // Return is signalled whether or not the button is enabled, so the check keeps an
            // empty name, or a second press during an invitation, from being sent.
            if (m_invite->isEnabled()) invite();
        });
        connect(m_invite, &QPushButton::clicked, this, &ShareDialog::invite);
        connect(m_copy, &QPushButton::clicked, this, [this] {
            if (!m_address.isEmpty()) QGuiApplication::clipboard()->setText(m_address);
        });
    }

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    // A plain line in the theme's quiet colour: the sunken default is glaring in a dark theme.
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    layout->addWidget(line);
    layout->addWidget(plainLabel(u"People"_s, this));
    m_people = new QVBoxLayout;
    layout->addLayout(m_people);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    m_end = new QPushButton(m_folder.isOwner ? u"Stop Sharing…"_s : u"Leave Shared Folder…"_s, this);
    auto *done = new QPushButton(u"Done"_s, this);
    // In the owner's dialog Return in the user field sends an invitation, so "Done" is not made
    // the default there.
    done->setDefault(!m_folder.isOwner);
    buttons->addWidget(m_end);
    buttons->addStretch(1);
    buttons->addWidget(done);
    layout->addLayout(buttons);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_end, &QPushButton::clicked, this, [this] {
        // All that the question needs is copied before `close`, because `showDialog` sets the
        // dialog to delete itself on closing. The question then sits on the window underneath.
        QWidget *window = parentWidget();
        SharedFolder folder = m_folder;
        SyncController &sync = m_sync;
        close();
        FolderSharing::stopOrLeave(sync, window, folder);
    });
    // Comes last, since it fills `m_people`, which has to exist and be in the layout.
    showShare();
}

QString ShareDialog::statusText(const CkShareParticipant &participant)
{
    // Tested before the acceptance status, so an owner reads "Owner" whatever that status says.
    if (participant.isOwner) return u"Owner"_s;
    switch (participant.acceptanceStatus) {
    case CkShareParticipant::AcceptanceStatus::pending:
        return u"Invited"_s;
    case CkShareParticipant::AcceptanceStatus::accepted:
        return u"Joined"_s;
    case CkShareParticipant::AcceptanceStatus::removed:
        return u"Removed"_s;
    case CkShareParticipant::AcceptanceStatus::unknown:
        // Leaves the switch for the shared ending, which also serves a value that matches no case.
        break;
    }
    return u"Unknown"_s;
}

QString ShareDialog::permissionText(CkShareParticipant::Permission permission)
{
    switch (permission) {
    case CkShareParticipant::Permission::readWrite:
        return u"Can edit"_s;
    case CkShareParticipant::Permission::readOnly:
        return u"Can view"_s;
    case CkShareParticipant::Permission::none:
        return u"No access"_s;
    case CkShareParticipant::Permission::unknown:
        break;
    }
    return u"Unknown"_s;
}

// Gives the stored texts, which name the permission even in rows where the label leaves it to the
// menu.
QStringList ShareDialog::participantLines() const
{
    QStringList lines;
    for (const Line &line : m_lines) lines << line.text;
    return lines;
}

// Null also for a person who has a line but no menu. The pointer lasts until `showShare` next
// rebuilds the rows, so it should not be kept across a change.
QComboBox *ShareDialog::permissionMenu(const QString &user) const
{
    for (const Line &line : m_lines)
        if (line.user == user) return line.permission;
    return nullptr;
}

QPushButton *ShareDialog::removeButton(const QString &user) const
{
    for (const Line &line : m_lines)
        if (line.user == user) return line.remove;
    return nullptr;
}

void ShareDialog::showShare()
{
    // Deleting the row widget takes its label, menu and button along and removes it from the
    // layout. The list is cleared right after, so no lookup can return a deleted control.
    for (const Line &line : std::as_const(m_lines)) delete line.row;
    m_lines.clear();
    // A copy is sorted; the share itself keeps the order it came in.
    QList<CkShareParticipant> people = m_share.participants;
    // The owner first, then by name.
    std::stable_sort(people.begin(), people.end(), [](const CkShareParticipant &a, const CkShareParticipant &b) {
        // When just one of the two is the owner, that one goes first and names are not compared.
        // People whose names compare equal keep their order in the share.
        if (a.isOwner != b.isOwner) return a.isOwner;
        return a.userName.localeAwareCompare(b.userName) < 0;
    });
    for (const CkShareParticipant &person : std::as_const(people)) {
        // The current user is recognised by user name and may be absent from the share, in which
        // case nobody is marked.
        const QString you = m_share.currentUserParticipant && m_share.currentUserParticipant->userName == person.userName
                                ? u" (you)"_s
                                : QString();
        // A pending guest who may only read becomes "guest · Invited · Can view"; an owner looking
        // at their own line gets "name (you) · Owner", without a permission. The two control
        // pointers stay null until set below.
        Line line{person.userName, person.userName + you + u" · "_s + statusText(person)
                                       + (person.isOwner ? QString() : u" · "_s + permissionText(person.permission)),
                  new QWidget(this)};
        auto *row = new QHBoxLayout(line.row);
        row->setContentsMargins(0, 0, 0, 0);
        // Controls need both an owner's dialog and a person other than the owner, so owners cannot
        // remove or restrict themselves here.
        const bool manages = m_folder.isOwner && !person.isOwner;
        // The owner's menu says the permission, so the line does not.
        row->addWidget(plainLabel(manages ? person.userName + u" · "_s + statusText(person) : line.text, line.row), 1);
        if (manages) {
            // The handlers below outlive this loop and its sorted copy, so they take the name by
            // value.
            const QString user = person.userName;
            line.permission = new QComboBox(line.row);
            line.permission->addItems({u"Can edit"_s, u"Can view"_s});
            // Index 0 is "Can edit", and the handler below reads it the same way. Every other
            // permission, `none` and `unknown` included, shows as "Can view".
            line.permission->setCurrentIndex(person.permission == CkShareParticipant::Permission::readWrite ? 0 : 1);
            line.permission->setAccessibleName(u"Permission of "_s + user);
            line.remove = new QPushButton(u"Remove"_s, line.row);
            line.remove->setAccessibleName(u"Remove "_s + user);
            row->addWidget(line.permission);
            row->addWidget(line.remove);
            // `activated` fires when the user chooses an item, not when code sets the index, so
            // filling the menu sends no change.
            connect(line.permission, &QComboBox::activated, this,
                    [this, user](int index) { setPermission(user, index == 0); });
            connect(line.remove, &QPushButton::clicked, this, [this, user] { remove(user); });
        }
        m_people->addWidget(line.row);
        m_lines.append(line);
    }
    if (people.isEmpty()) {
        // The label itself serves as the row, so the next rebuild deletes it like the others. Its
        // user is empty and it has no controls.
        Line line{{}, u"Nobody yet."_s, plainLabel(u"Nobody yet."_s, this)};
        m_people->addWidget(line.row);
        m_lines.append(line);
    }
}

// Locks the person's menu while the change is under way, so a second choice cannot overtake the
// first. It is not unlocked here: the reload that follows replaces it with a new one.
void ShareDialog::setPermission(const QString &user, bool readWrite)
{
    for (const Line &line : std::as_const(m_lines))
        if (line.user == user && line.permission) line.permission->setEnabled(false);
    QPointer guard(this);
    m_sync.setParticipantPermission(m_folder, user, readWrite,
                                    [guard, user](const std::optional<SyncController::SharingFailure> &failure) {
                                        if (guard) guard->changed(u"Couldn’t change what "_s + user + u" may do: "_s, failure);
                                    });
}

void ShareDialog::remove(const QString &user)
{
    for (const Line &line : std::as_const(m_lines))
        if (line.user == user && line.remove) line.remove->setEnabled(false);
    QPointer guard(this);
    m_sync.removeParticipant(m_folder, user, [guard, user](const std::optional<SyncController::SharingFailure> &failure) {
        if (!guard) return;
        // Written before `changed`, which touches the status line only on failure, so the message
        // stays while the list reloads.
        if (!failure) guard->m_status->setText(u"Removed "_s + user + u"."_s);
        guard->changed(u"Couldn’t remove "_s + user + u": "_s, failure);
    });
}

void ShareDialog::changed(const QString &failedText, const std::optional<SyncController::SharingFailure> &failure)
{
    if (failure) m_status->setText(failedText + FolderSharing::errorText(*failure));
    // The server's share, failed or not: a failed change shows what holds.
    reload();
}

void ShareDialog::invite()
{
    // Name and permission are read once, before the call, so typing during the wait does not alter
    // what is sent or reported.
    const QString user = m_user->text().trimmed();
    const bool readWrite = m_permission->currentIndex() == 0;
    m_invite->setEnabled(false);
    m_status->setText(u"Inviting "_s + user + u"…"_s);
    QPointer guard(this);
    m_sync.invite(m_folder, user, readWrite,
                  [guard, user](const std::optional<QString> &address, const std::optional<SyncController::SharingFailure> &failure) {
                      if (!guard) return;
                      // Set from the field as it is now, since its text may have been edited while
                      // the invitation was under way.
                      guard->m_invite->setEnabled(!guard->m_user->text().trimmed().isEmpty());
                      // The missing address is what marks a failure; a missing reason is replaced
                      // by an empty one. The field keeps its text for another try, and an address
                      // from an earlier invitation can still be copied.
                      if (!address) {
                          guard->m_status->setText(u"Couldn’t invite "_s + user + u": "_s +
                                                   FolderSharing::errorText(failure.value_or(SyncController::SharingFailure{})));
                          return;
                      }
                      guard->m_address = *address;
                      guard->m_copy->setEnabled(true);
                      guard->m_status->setText(u"Invited "_s + user +
                                               u". Copy the address and send it to them; only they can open it."_s);
                      // Clearing fires `textChanged`, which disables "Invite" again until another
                      // name is typed.
                      guard->m_user->clear();
                      guard->reload();
                  });
}

// Without a share in the outcome, the list keeps showing the last one received and no message
// appears.
void ShareDialog::reload()
{
    QPointer guard(this);
    m_sync.existingShare(m_folder, [guard](const SyncController::ShareOutcome &outcome) {
        if (!guard || !outcome.share) return;
        guard->m_share = *outcome.share;
        guard->showShare();
    });
}

} // namespace wenk
