#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTemporaryDir;
class QTimer;

namespace wenk {

// Software updates: our own checker of a signed feed. The feed is JSON
// ("version", "url" of the package, "size" in bytes, "sha256", "notes") with
// a detached Ed25519 signature at the feed's address + ".sig", checked
// against the key built into the program. Only a version strictly newer
// than the running one is offered, so an old signed feed can neither take
// the program back nor be played again. The package comes over https
// only, is cut off past its stated size or a hard cap, hashed as it arrives
// and kept in a private folder; it is installed only when signature, hash,
// size and https all check out and the user agrees, from a copy in a folder
// only root can change, whose hash is checked again right before apt-get
// installs it (installScript, run by pkexec). TLS errors are never ignored.
// Without an https feed address there is no updater at all.
class Updates : public QObject {
    Q_OBJECT
public:
    struct Config {
        QString feed;              // as configured; see feedAddress
        QByteArray publicKey;      // the raw 32-byte Ed25519 key, or its base64
        QList<QSslCertificate> extraCertificates; // trusted beside the system's (tests)
        // The running version, which an offer must exceed; empty: the build's.
        QString currentVersion;
        qint64 hardCap = 512LL * 1024 * 1024;
        qint64 maxFeedBytes = 256 * 1024;
        int timeoutMs = 60000;
        // Checks that run by themselves: the first a while after launch,
        // then one a day.
        int firstScheduledCheckMs = 5 * 60 * 1000;
        int scheduledCheckIntervalMs = 24 * 60 * 60 * 1000;
    };

    // An update the feed offers, once its signature was checked.
    struct Offer {
        QString version;
        QUrl package;
        qint64 size = 0;
        QByteArray sha256; // lower-case hexadecimal
        QString notes;
    };

    // The feed address when `configured`, trimmed of spaces and tabs,
    // begins exactly with "https://"; otherwise none.
    static std::optional<QUrl> feedAddress(const QString &configured);
    // Whether `signature` is `publicKey`'s Ed25519 signature of `message`.
    static bool verifySignature(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey);

    // The process's updater, from the build's feed address and key.
    static Updates &shared();

    explicit Updates(const Config &config, QObject *parent = nullptr);
    ~Updates() override;

    // Whether there is an updater at all (an https feed is configured).
    bool hasUpdater() const { return m_feed.has_value(); }
    // Whether a check the user asks for may start now: false without an
    // updater and while a check runs.
    bool canCheck() const { return m_feed && !m_running; }

    // Starts a check: feed, signature, package, hash, then the question.
    void checkForUpdates();
    // Checks by itself from now on (nothing without an updater). A scheduled
    // check tells nothing unless it has an update to offer: being up to date
    // or offline is no news the user asked for.
    void startScheduledChecks();
    bool checksOnSchedule() const { return m_schedule != nullptr; }

    // The question before installing; true when the user agrees. Called
    // with the downloaded package's path.
    std::function<bool(const Offer &offer, const QString &package)> askToInstall;
    // Tells the user how a check ended (a reason, or that all is current).
    std::function<void(const QString &message)> inform;
    // Runs the installer; the default starts pkexec apt-get install.
    std::function<bool(const QString &program, const QStringList &arguments)> runInstaller;

    // How the last check ended: empty while it runs or when it installed.
    const QString &lastMessage() const { return m_lastMessage; }

    static QString upToDateMessage();
    // What pkexec runs as root, with the package's path and its SHA-256 as
    // $1 and $2: copy into a new folder of root's, check the hash of the
    // copy, install the copy. Nothing the user's own programs can still
    // change is installed.
    static QString installScript();
    // Asks and tells with message boxes on the active window.
    void useStandardDialogs();

Q_SIGNALS:
    void canCheckChanged(bool canCheck);
    void finished();

private:
    QNetworkReply *get(const QUrl &url);
    void fetchFeed();
    void fetchSignature(const QByteArray &feed);
    void checkFeed(const QByteArray &feed, const QByteArray &signature);
    void download(const Offer &offer);
    void offer(const Offer &offer, const QString &package);
    void start(bool quiet);
    void end(const QString &message);
    QString failureText(QNetworkReply *reply) const;

    Config m_config;
    std::optional<QUrl> m_feed;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<QTemporaryDir> m_folder;
    QPointer<QNetworkReply> m_reply;
    bool m_running = false;
    bool m_quiet = false;
    QTimer *m_schedule = nullptr;
    QString m_lastMessage;
};

} // namespace wenk
