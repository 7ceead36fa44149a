/*
 * Takes one update check from the signed feed to a started installer, as a chain of network
 * replies in which the finished handler of one step starts the next. The order carries the trust:
 * the feed's signature is checked before its JSON is read, and the package's size and hash before
 * the user is asked to install it. Failures, refusals and a started installer alike go through
 * end(), which lets the next check start. One check runs at a time, so the steps share a single
 * reply and download folder.
 */
#include "Shell/Updates.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <QVersionNumber>

#include "Platform/CryptoLibrary.h"

#include "UpdateConfig.h"

#include <memory>

using namespace Qt::StringLiterals;


namespace wenk {

namespace {

QString trimmedOfSpacesAndTabs(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.mid(start, end - start);
}

bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == u"https"_s && !url.host().isEmpty();
}

// Takes a key or signature raw or in base64, told apart by length alone: for size 32, 32 bytes are
// taken as they are, while 44 characters of base64 decode to 32. Anything else gives an empty
// array, which verifySignature refuses.
QByteArray rawBytes(const QByteArray &given, qsizetype size)
{
    if (given.size() == size) return given;
    const QByteArray decoded = QByteArray::fromBase64(given.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded.size() == size ? decoded : QByteArray();
}

} // namespace

std::optional<QUrl> Updates::feedAddress(const QString &configured)
{
    const QString address = trimmedOfSpacesAndTabs(configured);
    if (!address.startsWith(u"https://"_s)) return std::nullopt;
    const QUrl url(address, QUrl::StrictMode);
    if (!isHttps(url)) return std::nullopt;
    return url;
}

bool Updates::verifySignature(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey)
{
    const QByteArray key = rawBytes(publicKey, 32);
    const QByteArray sig = rawBytes(signature, 64);
    const CryptoLibrary *lib = cryptoLibrary();
    if (key.isEmpty() || sig.isEmpty() || !lib) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        lib->EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char *>(key.constData()), size_t(key.size())),
        lib->EVP_PKEY_free);
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(lib->EVP_MD_CTX_new(), lib->EVP_MD_CTX_free);
    // Ed25519 hashes the message itself, so no digest is named, and the whole message goes in with
    // one EVP_DigestVerify call, not in pieces.
    if (!context || lib->EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Only 1 means a match. OpenSSL may return a negative value for an error, which a plain truth
    // test would take for success.
    return lib->EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(sig.constData()),
                                 size_t(sig.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                                 size_t(message.size()))
           == 1;
}

Updates &Updates::shared()
{
    static Updates *updates = new Updates({QString::fromUtf8(updateFeed), QByteArray(updatePublicKey)});
    return *updates;
}

// The feed address is settled here once. When it is refused, m_feed stays empty and canCheck() is
// false, which is what lets fetchFeed and fetchSignature dereference m_feed without a test.
Updates::Updates(const Config &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_feed(feedAddress(config.feed))
{
    runInstaller = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
}

Updates::~Updates()
{
    // Quietly: its handlers would report to an object that is going.
    if (m_reply) {
        // abort() emits finished before it returns, so the handlers must be cut off first.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

// With set -e, a failed copy or checksum ends the script before apt-get is reached, and the trap
// still removes root's folder. The two spaces in the printf format are what sha256sum expects
// between hash and file name.
QString Updates::installScript()
{
    // The package is in the user's folder until now, where any program of
    // the user's could swap it after it was checked: root takes a copy into
    // a folder of its own and checks that copy before installing it.
    return u"set -eu\n"
           u"folder=$(mktemp -d /var/tmp/wenk-halvira-update.XXXXXXXX)\n"
           u"trap 'rm -rf -- \"$folder\"' EXIT\n"
           u"cp -- \"$1\" \"$folder/update.deb\"\n"
           u"printf '%s  %s\\n' \"$2\" \"$folder/update.deb\" | sha256sum --check --status -\n"
           u"apt-get install --yes \"$folder/update.deb\"\n"_s;
}

QString Updates::upToDateMessage()
{
    return u"Wenk Halvira is up to date."_s;
}

QNetworkReply *Updates::get(const QUrl &url)
{
    if (!m_network) m_network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    // Never from https to anything less.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(m_config.timeoutMs);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!m_config.extraCertificates.isEmpty()) tls.addCaCertificates(m_config.extraCertificates);
    request.setSslConfiguration(tls);
    // Kept so that the destructor can cancel it. The steps follow one another, so the newest reply
    // is the one at work.
    m_reply = m_network->get(request);
    return m_reply;
}

QString Updates::failureText(QNetworkReply *reply) const
{
    if (reply->error() == QNetworkReply::InsecureRedirectError)
        return u"The download was sent on to an address that isn’t HTTPS, so it was stopped."_s;
    return u"Couldn’t check for updates: "_s + reply->errorString();
}

void Updates::checkForUpdates() { start(false); }

void Updates::startScheduledChecks()
{
    if (!hasUpdater() || m_schedule) return;
    m_schedule = new QTimer(this);
    m_schedule->setSingleShot(true);
    m_schedule->setInterval(m_config.firstScheduledCheckMs);
    connect(m_schedule, &QTimer::timeout, this, [this] {
        // The timer is set again before the check starts, so the schedule goes on whatever the
        // outcome: with the defaults it fires after 5 minutes, then 24 hours after that, and so
        // on.
        m_schedule->setInterval(m_config.scheduledCheckIntervalMs);
        m_schedule->start();
        // A check the user started is running: this one is not needed.
        start(true);
    });
    m_schedule->start();
}

void Updates::start(bool quiet)
{
    // This test comes before m_quiet changes, so a scheduled check that falls into one the user
    // started can't silence its messages.
    if (!canCheck()) return;
    m_running = true;
    m_quiet = quiet;
    m_lastMessage.clear();
    Q_EMIT canCheckChanged(false);
    fetchFeed();
}

void Updates::fetchFeed()
{
    QNetworkReply *reply = get(*m_feed);
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, body] {
        *body += reply->readAll();
        if (body->size() > m_config.maxFeedBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body] {
        reply->deleteLater();
        // Tested before the error: the abort above sets one too, and the user would read of a
        // cancelled operation instead of the size.
        if (body->size() > m_config.maxFeedBytes) return end(u"The update feed is too large to be read."_s);
        if (reply->error() != QNetworkReply::NoError) return end(failureText(reply));
        *body += reply->readAll();
        fetchSignature(*body);
    });
}

void Updates::fetchSignature(const QByteArray &feed)
{
    QUrl address = *m_feed;
    // Only the path gets the suffix, so a query stays behind it: "/feed.json?a=1" becomes
    // "/feed.json.sig?a=1".
    address.setPath(address.path() + u".sig"_s);
    QNetworkReply *reply = get(address);
    // The feed is captured as a copy, since the reference belongs to the feed reply's handlers,
    // which may be gone when the signature arrives.
    connect(reply, &QNetworkReply::finished, this, [this, reply, feed] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) return end(failureText(reply));
        checkFeed(feed, reply->read(1024));
    });
}

void Updates::checkFeed(const QByteArray &feed, const QByteArray &signature)
{
    if (!verifySignature(feed, signature, m_config.publicKey))
        return end(u"The update feed’s signature doesn’t match, so nothing was downloaded."_s);
    // Broken JSON gives an empty object here. The version is then empty and the size -1, so the
    // test below turns it away.
    const QJsonObject json = QJsonDocument::fromJson(feed).object();
    Offer offer;
    offer.version = json.value(u"version"_s).toString();
    offer.package = QUrl(json.value(u"url"_s).toString(), QUrl::StrictMode);
    offer.size = qint64(json.value(u"size"_s).toDouble(-1));
    offer.sha256 = json.value(u"sha256"_s).toString().toLower().toLatin1();
    offer.notes = json.value(u"notes"_s).toString();
    // Parsing stops at the first part that is no number: "2.1-beta" counts as 2.1, and
    // offer.version later becomes that.
    const QVersionNumber offered = QVersionNumber::fromString(offer.version);
    if (offered.isNull() || offer.size <= 0 || offer.sha256.size() != 64)
        return end(u"The update feed couldn’t be read."_s);
    // Strictly newer only: a feed offering this version or an older one,
    // however well signed, offers nothing.
    const QVersionNumber current = QVersionNumber::fromString(
        m_config.currentVersion.isEmpty() ? QString::fromLatin1(applicationVersion) : m_config.currentVersion);
    // Trailing zeros are no newer version: 2.0.0 is 2.0.
    if (current.isNull() || offered.normalized() <= current.normalized()) return end(upToDateMessage());
    if (!isHttps(offer.package)) return end(u"The update isn’t offered over HTTPS, so it wasn’t downloaded."_s);
    if (offer.size > m_config.hardCap) return end(u"The update is larger than any update may be, so it wasn’t downloaded."_s);
    offer.version = offered.toString(); // digits and dots only: it names the file
    download(offer);
}

void Updates::download(const Offer &offer)
{
    // Private: made 0700, removed with the object or the next check.
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/wenk-update-XXXXXX"_s);
    if (!m_folder->isValid()) return end(u"The update couldn’t be saved: "_s + m_folder->errorString());
    const QString path = m_folder->filePath(u"wenk-halvira-%1.deb"_s.arg(offer.version));
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return end(u"The update couldn’t be saved: "_s + file->errorString());
    auto hash = std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256);
    auto received = std::make_shared<qint64>(0);
    auto tooLarge = std::make_shared<bool>(false);
    QNetworkReply *reply = get(offer.package);
    const qint64 limit = std::min(offer.size, m_config.hardCap);
    // Stops an oversized package before its body is read: with a stated size of 1000, an announced
    // 1001 is enough. A missing or understated length is left to the count in readyRead.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, limit, tooLarge] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > limit) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, file, hash, received, limit, tooLarge] {
        const QByteArray chunk = reply->readAll();
        *received += chunk.size();
        // Counted before it is used, so the chunk that passes the limit is neither hashed nor
        // written.
        if (*received > limit) {
            *tooLarge = true;
            reply->abort();
            return;
        }
        hash->addData(chunk);
        file->write(chunk);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, hash, received, offer, tooLarge] {
        reply->deleteLater();
        file->close();
        if (*tooLarge) return end(u"The download was larger than the update says, so it was stopped."_s);
        if (reply->error() != QNetworkReply::NoError) return end(failureText(reply));
        if (*received != offer.size) return end(u"The download was shorter than the update says, so it wasn’t installed."_s);
        if (hash->result().toHex() != offer.sha256)
            return end(u"The download doesn’t match the update’s checksum, so it wasn’t installed."_s);
        // this-> is needed because the captured offer hides the method of the same name.
        this->offer(offer, file->fileName());
    });
}

void Updates::offer(const Offer &offer, const QString &package)
{
    // m_running stays true while the question is open, so no other check can start and replace
    // m_folder under the offered package. Scheduled checks ask too: m_quiet holds back only
    // inform.
    if (!askToInstall || !askToInstall(offer, package)) return end({});
    // sh -c takes the argument after the script as $0, so the name fills that place and the
    // package and hash arrive as $1 and $2.
    const QStringList arguments = {u"/bin/sh"_s, u"-c"_s, installScript(), u"wenk-halvira-update"_s, package,
                                   QString::fromLatin1(offer.sha256)};
    if (!runInstaller || !runInstaller(u"pkexec"_s, arguments)) return end(u"The installer couldn’t be started."_s);
    end({});
}

void Updates::useStandardDialogs()
{
    askToInstall = [](const Offer &offer, const QString &) {
        QMessageBox box(QApplication::activeWindow());
        box.setIcon(QMessageBox::Question);
        box.setText(u"Install Wenk Halvira %1?"_s.arg(offer.version));
        box.setInformativeText(offer.notes.isEmpty() ? u"The update was downloaded and checked."_s : offer.notes);
        QPushButton *install = box.addButton(u"Install"_s, QMessageBox::AcceptRole);
        box.addButton(u"Not Now"_s, QMessageBox::RejectRole);
        box.setDefaultButton(install);
        box.exec();
        return box.clickedButton() == install;
    };
    inform = [](const QString &message) {
        QMessageBox box(QApplication::activeWindow());
        box.setText(u"Software Update"_s);
        box.setInformativeText(message);
        box.exec();
    };
}

// A check that was started must end here, or m_running stays true and no later one can start. An
// empty message, as after a refusal or a started installer, shows nothing.
void Updates::end(const QString &message)
{
    m_running = false;
    m_lastMessage = message;
    if (!message.isEmpty() && !m_quiet && inform) inform(message);
    Q_EMIT canCheckChanged(canCheck());
    Q_EMIT finished();
}

} // namespace wenk
