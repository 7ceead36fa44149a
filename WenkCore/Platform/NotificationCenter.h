#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace wenk {

// One button of a notification category.
struct NotificationAction {
    QString identifier;
    QString title;
    bool operator==(const NotificationAction &) const = default;
};

struct NotificationCategory {
    QString identifier;
    QList<NotificationAction> actions;
    bool operator==(const NotificationCategory &) const = default;
};

// A notification to show at a time. Requests are told apart by `key`, so two
// with the same identifier at different times are both kept.
struct NotificationRequest {
    QString key;
    QString identifier;
    QString title;
    QString body;
    QString category;
    bool playsSound = true;
    QString soundFile; // a WAV; empty for the desktop's own notification sound
    bool timeSensitive = false;
    QVariantMap userInfo;
    // Shown at the start of this minute, or at this very moment when `exact`
    // (a countdown's end, which must not come up to a minute early).
    QDateTime date;
    bool exact = false;

    QDateTime fireDate() const;
    bool operator==(const NotificationRequest &) const = default;
};

// The user's answer to a shown notification: one of its category's actions,
// or defaultActionIdentifier for a click on the notification itself.
struct NotificationResponse {
    QString actionIdentifier;
    NotificationRequest request;
};

// The notifications of the program: requests wait here, in the process (so
// nothing is shown while the program is closed), and are handed to the
// desktop when their minute starts. One timer serves them all; it looks at
// least once a minute, so a changed clock or a wake is caught, and recheck()
// looks at once. Subclasses talk to the desktop; tests use one of their own.
// Main thread only.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    static constexpr const char16_t *defaultActionIdentifier = u"default";
    // The longest the timer sleeps.
    static constexpr int maxSleepMs = 60'000;

    explicit NotificationCenter(QObject *parent = nullptr);
    ~NotificationCenter() override;

    // The program's centre: the desktop's notification service, made on first
    // use, unless another one was installed.
    static NotificationCenter &shared();
    // Installs `center` (not owned) in place of the desktop's; nullptr restores it.
    static void install(NotificationCenter *center);

    void setClock(Clock clock);
    QDateTime now() const;

    void setCategories(const QList<NotificationCategory> &categories) { m_categories = categories; }
    const QList<NotificationCategory> &categories() const { return m_categories; }
    std::optional<NotificationCategory> category(const QString &identifier) const;

    // Whether notifications can be shown; answered later, on this thread.
    virtual void requestAuthorization(std::function<void(bool allowed)> done) = 0;

    // Adds a request; one with the same key is replaced. A request whose
    // minute has begun is shown on the next turn of the event loop.
    void add(const NotificationRequest &request);
    const QList<NotificationRequest> &pendingRequests() const { return m_pending; }
    // Shows a request at once, as if its minute had just begun.
    void deliverNow(const NotificationRequest &request);
    void removeAllPending();
    void removePending(const QStringList &keys);

    // The notifications shown and not yet closed, oldest first.
    const QList<NotificationRequest> &delivered() const { return m_delivered; }
    void removeDelivered(const QStringList &keys);

    // Asked just before a request is shown; false keeps it off the screen.
    using PresentationFilter = std::function<bool(const NotificationRequest &request)>;
    void setPresentationFilter(PresentationFilter filter) { m_filter = std::move(filter); }
    // Plays a shown request's sound where the desktop cannot.
    using SoundPlayer = std::function<void(const NotificationRequest &request)>;
    void setSoundPlayer(SoundPlayer player) { m_soundPlayer = std::move(player); }

    // Where the time up to which requests were handled is kept between runs;
    // without it nothing is kept.
    void setRecordFile(const QString &path);
    // That time from the last run (or this one); none before the first record.
    std::optional<QDateTime> lastDelivery() const { return m_lastDelivery; }

    // Looks at the pending requests now and re-arms the timer (after a wake).
    void recheck();

Q_SIGNALS:
    // The user answered a notification.
    void responded(const wenk::NotificationResponse &response);
    // The desktop's notification service appeared on the bus.
    void serviceAppeared();
    // A request's minute came and it was handed to the desktop (or kept off
    // the screen by the filter: `shown` false).
    void fired(const wenk::NotificationRequest &request, bool shown);
    // Requests were added or removed.
    void pendingChanged();

protected:
    // Shows a request on the desktop. The subclass calls closed() when the
    // desktop closes it, respond() when the user answers.
    virtual void show(const NotificationRequest &request) = 0;
    // Takes a shown request off the desktop.
    virtual void hide(const NotificationRequest &request) = 0;
    // Whether the desktop plays a request's sound itself.
    virtual bool playsSounds() const = 0;

    void closed(const QString &key);
    void respond(const QString &key, const QString &action);
    void playSound(const NotificationRequest &request);

private:
    void arm();
    void pass();
    void fire(const NotificationRequest &request);
    void record(const QDateTime &through, bool force);

    Clock m_clock;
    QList<NotificationCategory> m_categories;
    QList<NotificationRequest> m_pending;
    QList<NotificationRequest> m_delivered;
    PresentationFilter m_filter;
    SoundPlayer m_soundPlayer;
    QTimer m_timer;
    QString m_recordFile;
    std::optional<QDateTime> m_lastDelivery;
    QDateTime m_lastWrite;
};

} // namespace wenk

Q_DECLARE_METATYPE(wenk::NotificationResponse)
