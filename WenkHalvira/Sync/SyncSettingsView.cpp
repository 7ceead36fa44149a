/*
 * Builds the widgets of the sync settings and keeps them in step with the model. User actions call
 * the model, and its changed() signal leads back to refresh(), which reads everything shown again
 * except the two text fields. Those go the other way: saveAccount() hands their content to the
 * model. Colours are fixed in the labels' palettes, so refresh() also has to run when the widget's
 * own palette changes.
 */
#include "Sync/SyncSettingsView.h"

#include "Appearance/SymbolIcons.h"
#include "Sync/SyncSettingsModel.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

QLabel *footer(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    // Relative to the inherited size, so it follows the application's font: 10 pt becomes 9 pt.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    return label;
}

void colour(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    // The text of a label is painted in the WindowText role; the other roles keep their colours.
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

SyncSettingsView::SyncSettingsView(SyncSettingsModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    m_toggle = new QCheckBox(SyncSettingsModel::toggleTitle, this);
    m_server = new QLineEdit(this);
    m_server->setPlaceholderText(u"https://sync.example.org"_s);
    m_key = new QLineEdit(this);
    // The key is typed once and goes to the keyring: never shown, never read back.
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setPlaceholderText(u"Kept in the keyring"_s);

    m_statusRow = new QWidget(this);
    m_symbol = new QLabel(m_statusRow);
    m_statusText = new QLabel(m_statusRow);
    // Plain text here and in the labels below: by default a label guesses the format, and a
    // message or folder name that looks like HTML would be rendered as markup.
    m_statusText->setTextFormat(Qt::PlainText);
    m_syncNow = new QPushButton(u"Sync Now"_s, m_statusRow);
    auto *statusLayout = new QHBoxLayout(m_statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(8);
    statusLayout->addWidget(m_symbol);
    statusLayout->addWidget(m_statusText, 1);
    statusLayout->addWidget(m_syncNow);

    m_failure = new QLabel(this);
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setWordWrap(true);
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notice = new QLabel(this);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);

    m_certificateRow = new QWidget(this);
    m_certificate = new QLabel(m_certificateRow);
    m_certificate->setTextFormat(Qt::PlainText);
    m_certificate->setWordWrap(true);
    // Selectable, so the fingerprint can be copied and compared elsewhere.
    m_certificate->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_trust = new QPushButton(u"Trust Certificate"_s, m_certificateRow);
    auto *certificateLayout = new QHBoxLayout(m_certificateRow);
    certificateLayout->setContentsMargins(0, 0, 0, 0);
    certificateLayout->addWidget(m_certificate, 1);
    // Aligned to the top, so the button stays beside the first line when the fingerprint wraps.
    certificateLayout->addWidget(m_trust, 0, Qt::AlignTop);

    m_folder = new QLabel(this);
    m_folder->setTextFormat(Qt::PlainText);
    m_change = new QPushButton(u"Change…"_s, this);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(m_change);

    auto *first = new QFormLayout;
    first->addRow(m_toggle);
    first->addRow(u"Server"_s, m_server);
    first->addRow(u"Device key"_s, m_key);
    m_statusCaption = new QLabel(u"Status"_s, this);
    first->addRow(m_statusCaption, m_statusRow);
    first->addRow(m_failure);
    first->addRow(m_notice);
    m_certificateCaption = new QLabel(u"Certificate"_s, this);
    first->addRow(m_certificateCaption, m_certificateRow);
    auto *second = new QFormLayout;
    second->addRow(u"Synced folder"_s, folderRow);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(first);
    // The footers are kept in a list because refresh() has to recolour them.
    m_footers.append(footer(SyncSettingsModel::firstFooter, this));
    layout->addWidget(m_footers.last());
    layout->addSpacing(16);
    layout->addLayout(second);
    m_footers.append(footer(SyncSettingsModel::secondFooter, this));
    layout->addWidget(m_footers.last());
    layout->addStretch(1);

    // The address is put into the field only here. refresh() leaves the field alone, so a change
    // signal that arrives while the user types does not overwrite the text.
    m_server->setText(model.serverAddress());
    // clicked comes from the user only. toggled would also come from the setChecked() in refresh()
    // and send the model's own state back to it.
    connect(m_toggle, &QCheckBox::clicked, this, [this](bool on) {
        // The fields are saved first, so sync is switched on with the address and key that were
        // just typed.
        saveAccount();
        m_model.setSyncEnabled(on);
        // The click has already flipped the box; this puts it back to the model's state when no
        // folder was chosen.
        refresh();
    });
    connect(m_server, &QLineEdit::editingFinished, this, &SyncSettingsView::saveAccount);
    connect(m_key, &QLineEdit::editingFinished, this, &SyncSettingsView::saveAccount);
    connect(m_syncNow, &QPushButton::clicked, &m_model, &SyncSettingsModel::syncNow);
    connect(m_trust, &QPushButton::clicked, &m_model, &SyncSettingsModel::trustCertificate);
    connect(m_change, &QPushButton::clicked, this, [this] {
        m_model.chooseSyncFolder();
        // chooseSyncFolder() emits nothing itself, so the folder row is read again here.
        refresh();
    });
    connect(&m_model, &SyncSettingsModel::changed, this, &SyncSettingsView::refresh);
    refresh();
}

void SyncSettingsView::saveAccount()
{
    const QString server = m_server->text().trimmed();
    const QString key = m_key->text();
    // editingFinished can come without an edit, for instance when the field just loses the focus,
    // so an unchanged address with no key saves nothing.
    if (server == m_model.serverAddress() && key.isEmpty()) return;
    // The key is already copied. Clearing the field before the model is called means that a
    // further editingFinished finds no key and does not save it twice.
    m_key->clear();
    m_model.saveAccount(server, key);
}

bool SyncSettingsView::statusShown() const
{
    // isHidden() tells what refresh() last set. isVisible() would also be false while the window
    // or the tab itself is not shown.
    return !m_statusRow->isHidden();
}

void SyncSettingsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // refresh() changes the palettes of the labels and not of this widget, so it does not call
    // itself through this event.
    if (event->type() == QEvent::PaletteChange) refresh();
}

void SyncSettingsView::refresh()
{
    const bool on = m_model.isEnabled();
    m_toggle->setChecked(on);
    m_statusCaption->setVisible(on);
    m_statusRow->setVisible(on);
    const QColor muted = palette().color(QPalette::PlaceholderText);
    // The colour is part of the pixmap, so the symbol is made anew each time and for the screen's
    // pixel ratio.
    m_symbol->setPixmap(SymbolIcons::pixmap(m_model.statusSymbol(), 16, muted, devicePixelRatioF()));
    m_statusText->setText(m_model.statusText());
    colour(m_statusText, muted);
    m_syncNow->setEnabled(m_model.canSyncNow());

    const auto failure = m_model.failureLine();
    m_failure->setVisible(failure.has_value());
    m_failure->setText(failure.value_or(QString()));
    colour(m_failure, QColor(0xd7, 0x30, 0x27));
    const auto notice = m_model.noticeLine();
    m_notice->setVisible(notice.has_value());
    m_notice->setText(notice.value_or(QString()));
    colour(m_notice, QColor(0xe0, 0x82, 0x14));

    const auto certificate = m_model.certificateLine();
    m_certificateCaption->setVisible(certificate.has_value());
    m_certificateRow->setVisible(certificate.has_value());
    m_certificate->setText(certificate.value_or(QString()));
    // The button needs a refused certificate: for one already pinned the row shows its line
    // without the button.
    m_trust->setVisible(m_model.canTrustCertificate());

    m_folder->setText(m_model.folderText());
    m_folder->setToolTip(m_model.folderPath());
    if (m_model.folderMissing()) {
        m_folder->setText(m_model.folderText() + u" (missing)"_s);
        colour(m_folder, QColor(0xd7, 0x30, 0x27));
    } else {
        // The colour is set in both branches, as a label once painted red would otherwise stay red
        // when the folder is back. "None" is muted like a placeholder.
        colour(m_folder, m_model.folderPath().isEmpty() ? muted : palette().color(QPalette::Text));
    }
    for (QLabel *label : m_footers) colour(label, muted);
}

} // namespace wenk
