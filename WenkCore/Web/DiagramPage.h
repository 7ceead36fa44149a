#pragma once

#include <QObject>
#include <QString>

namespace wenk {

// A page that draws diagram sources as SVG text, one at a time. The
// renderer talks to it only through this, so its queue and caches can be
// driven without a browser engine.
class DiagramPage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The font family the page draws labels in. Qt's SVG renderer must find
    // the same face, or labels measured with one font and drawn with another
    // spill out of their boxes: fontconfig's sans-serif face.
    static QString fontFamily() { return QStringLiteral("DejaVu Sans"); }

    // Starts loading the page with the drawing library set up by `config`
    // (a JSON object's text); answered once with `loaded`. Invokable, so
    // that a page made in the web module is driven by name.
    Q_INVOKABLE virtual void load(const QString &config) = 0;
    // Starts drawing `source` as the element `elementId`; answered once with
    // `rendered` or `failed` carrying the same token. Only after `loaded(true)`.
    Q_INVOKABLE virtual void render(quint64 token, const QString &source, const QString &elementId) = 0;

Q_SIGNALS:
    void loaded(bool ok);
    void rendered(quint64 token, const QString &svg);
    void failed(quint64 token, const QString &message);
};

} // namespace wenk
