// wenk-sync-server: keeps the synced libraries of its users and serves them
// to their devices.
#include "PostgresRecordStore.h"
#include "SyncServer.h"

#include "Records/SqliteRecordStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace wenk;

namespace {

const char *usage = R"(Usage:
  wenk-sync-server --data DIR [--database postgresql://...] [--listen ADDRESS:PORT]
                   [--cert FILE --key FILE] [--threads N]
  wenk-sync-server --data DIR add-user NAME [--email ADDRESS] [--expires DAYS] [--quota SIZE]
  wenk-sync-server --data DIR revoke NAME

Without --cert and --key the server listens on a loopback address only
(127.0.0.1:8443 unless --listen says otherwise). add-user prints the new
device key once; only its hash is kept. Other users may invite the user by
the e-mail ADDRESS as well as by NAME. SIZE is bytes, or a number with K, M or G.
The data folder holds the server's key file; the records are in a SQLite file
there, or in the PostgreSQL database --database names.
)";

// The message goes to stderr, so stdout carries only results such as a new device key. It returns
// 2, which lets callers end main with `return fail(...)`.
int fail(const QString &message)
{
    std::fprintf(stderr, "wenk-sync-server: %s\n", message.toLocal8Bit().constData());
    return 2;
}

// Turns "500M" into 500 * 1048576 = 524288000. The suffix may be in either case; empty text, a
// bare "K", a negative number or a total above 2^50 bytes gives nullopt.
std::optional<qint64> parseSize(const QString &text)
{
    if (text.isEmpty()) return std::nullopt;
    qint64 unit = 1;
    QString digits = text;
    switch (text.back().toUpper().unicode()) {
    case 'K': unit = 1ll << 10; break;
    case 'M': unit = 1ll << 20; break;
    case 'G': unit = 1ll << 30; break;
    default: break;
    }
    if (unit > 1) digits.chop(1);
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    // Dividing the limit by the unit, not multiplying `n` first, keeps the test itself from
    // overflowing: with G, `n` may be at most 2^20.
    if (!ok || n < 0 || n > (qint64(1) << 50) / unit) return std::nullopt;
    return n * unit;
}

// A file that cannot be opened or is larger than 1 MiB comes back empty, which the caller notices
// as a certificate or key that does not parse.
QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1 << 20) return {};
    return file.readAll();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString data, database, listen = u"127.0.0.1:8443"_s, cert, key;
    int threads = 4;
    QStringList rest;
    // Server options are recognised anywhere on the line and the remainder keeps its order, so
    // `add-user ann --quota 500M` arrives in `rest` as four entries for the command to parse.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // Moves `i` on so the loop does not read the value as an option. At the end of the line it
        // yields an empty string, so a trailing --data ends in the usage text.
        const auto value = [&]() -> QString { return i + 1 < args.size() ? args[++i] : QString(); };
        if (arg == u"--data"_s) data = value();
        else if (arg == u"--listen"_s) listen = value();
        else if (arg == u"--database"_s) database = value();
        else if (arg == u"--cert"_s) cert = value();
        else if (arg == u"--key"_s) key = value();
        else if (arg == u"--threads"_s) threads = value().toInt();
        else if (arg == u"--help"_s || arg == u"-h"_s) {
            std::fputs(usage, stdout);
            return 0;
        } else rest.append(arg);
    }
    if (data.isEmpty()) return fail(u"--data DIR is needed\n"_s + QString::fromLatin1(usage));
    if (!QDir().mkpath(data)) return fail(u"cannot make "_s + data);
    // Set on every start and before the key file or the SQLite file is created, so a folder that
    // already existed is narrowed to its owner too.
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    std::shared_ptr<RecordRules> rules;
    // Kept beside `rules` because the change notifications are started and stopped on the store
    // itself; it stays null with SQLite, and the checks further down rely on that.
    std::shared_ptr<PostgresRecordStore> postgres;
    try {
        // The key file is in the data folder with either store, which is why --data is needed even
        // together with --database.
        const QByteArray sealKey = loadOrCreateKeyFile(data + u"/server.key"_s);
        if (!database.isEmpty()) {
            postgres = PostgresRecordStore::open(database, sealKey);
            rules = std::make_shared<RecordRules>(postgres);
        } else {
            rules = std::make_shared<RecordRules>(SqliteRecordStore::open(data + u"/records.sqlite"_s, sealKey, true));
        }
    } catch (const Error &error) {
        return fail(error.description());
    }

    // Both commands work on the opened store and return before anything listens; an Error thrown
    // by the rules becomes exit code 2.
    try {
        if (!rest.isEmpty() && rest[0] == u"add-user"_s) {
            if (rest.size() < 2) return fail(u"add-user needs a NAME"_s);
            std::optional<int> expires;
            qint64 quota = 0;
            QString email;
            // Starts past the command and the name. An option that lacks its value fails the `i +
            // 1` test and is reported as unknown.
            for (qsizetype i = 2; i < rest.size(); ++i) {
                if (rest[i] == u"--expires"_s && i + 1 < rest.size()) {
                    bool ok = false;
                    expires = rest[++i].toInt(&ok);
                    if (!ok || *expires < 1) return fail(u"--expires takes a number of days"_s);
                } else if (rest[i] == u"--email"_s && i + 1 < rest.size()) {
                    email = rest[++i];
                    if (email.isEmpty()) return fail(u"--email takes an address"_s);
                } else if (rest[i] == u"--quota"_s && i + 1 < rest.size()) {
                    const auto size = parseSize(rest[++i]);
                    if (!size) return fail(u"--quota takes a size such as 500M"_s);
                    quota = *size;
                } else {
                    return fail(u"unknown option "_s + rest[i]);
                }
            }
            const QString deviceKey = rules->addUser(rest[1], expires, quota, email);
            std::printf("%s\n", deviceKey.toLatin1().constData());
            std::fflush(stdout);
            return 0;
        }
        if (!rest.isEmpty() && rest[0] == u"revoke"_s) {
            if (rest.size() != 2) return fail(u"revoke needs a NAME"_s);
            rules->revokeUser(rest[1]);
            return 0;
        }
    } catch (const Error &error) {
        return fail(error.description());
    }
    // Reached only when no command matched, so a misspelt server option stops the start here
    // instead of being ignored.
    if (!rest.isEmpty()) return fail(u"unknown argument "_s + rest[0]);

    SyncServerOptions options;
    // The last colon separates the port, since IPv6 addresses contain colons: "[::1]:8443" splits
    // into "[::1]" and 8443, and the brackets come off below. Without any colon `colon` is -1,
    // which the check below rejects.
    const qsizetype colon = listen.lastIndexOf(u':');
    bool portOk = false;
    const int port = listen.mid(colon + 1).toInt(&portOk);
    QString host = listen.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    // QHostAddress parses literal addresses and looks up no names, so localhost is translated by
    // hand and any other host name ends up null.
    options.address = QHostAddress(host == u"localhost"_s ? u"127.0.0.1"_s : host);
    if (colon <= 0 || !portOk || port < 0 || port > 65535 || options.address.isNull())
        return fail(u"--listen takes ADDRESS:PORT"_s);
    options.port = quint16(port);
    // Text that is not a number became 0 in toInt, so it runs with one thread.
    options.threads = std::clamp(threads, 1, 256);
    if (cert.isEmpty() != key.isEmpty()) return fail(u"--cert and --key go together"_s);
    if (!cert.isEmpty()) {
        const auto certificates = QSslCertificate::fromData(readSmallFile(cert), QSsl::Pem);
        // QSslKey must be told the algorithm and is null when the file holds another kind, hence
        // EC first and then RSA.
        options.privateKey = QSslKey(readSmallFile(key), QSsl::Ec, QSsl::Pem);
        if (options.privateKey.isNull()) options.privateKey = QSslKey(readSmallFile(key), QSsl::Rsa, QSsl::Pem);
        if (certificates.isEmpty() || options.privateKey.isNull()) return fail(u"cannot read the certificate or its key"_s);
        options.certificate = certificates.first();
    }
    SyncServer server(rules, options);
    QString error;
    if (!server.start(&error)) return fail(error);
    // Commits of other processes on the same database wake this one's long polls.
    if (postgres) {
        try {
            // The callback refers to locals of main, so it must not run once they are gone;
            // stopListening after the event loop ends it before `server` is destroyed.
            postgres->listen([&rules, &server] {
                rules->wake();
                server.wakeWaiters();
            });
        } catch (const Error &failure) {
            return fail(failure.description());
        }
    }
    // Address and port are read back from the server, so with port 0 the line shows the one
    // actually bound.
    std::printf("listening on %s:%u\n", server.serverAddress().toString().toLatin1().constData(), server.serverPort());
    // What a device's user compares before trusting a certificate of its own.
    if (!options.certificate.isNull())
        std::printf("certificate SHA-256 %s\n",
                    options.certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper().constData());
    // Stdout to a pipe is buffered in full, and exec does not return while serving; unflushed, a
    // parent process would wait for these lines.
    std::fflush(stdout);
    const int code = app.exec();
    if (postgres) postgres->stopListening();
    return code;
}
